// The one door to the service: a process-wide HTTP session manager whose shared
// request serializer (time-out, headers) every request builder sends through.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/NSError.h"
#include "platform/foundation/PropertyList.h"
#include "platform/kits/JsonModel.h"
#include "platform/net/NSURLSession.h"

class QVHTTPSessionManager;

class BaseNetManager : public NSObject {
    QV_OBJECT(BaseNetManager)
public:
    using DataTask = std::shared_ptr<NSURLSessionDataTask>;
    using Parameters = std::optional<platform::PlistDictionary>;
    // Exactly once per request, on the main thread: the reply object and no
    // error, or a null object and the error (-999 when cancelled).
    using Completion = std::function<void(const platform::PlistValue& responseObject, const std::optional<NSError>& error)>;
    template <class M>
    using ModelCompletion = std::function<void(const std::shared_ptr<M>& model, const std::optional<NSError>& error)>;

    static constexpr double kPostTimeout = 120;
    static constexpr double kGetTimeout = 40;

    // Made and configured on first use, once; lives as long as the process.
    static std::shared_ptr<QVHTTPSessionManager> sharedHTTPManager();

    // Sets the shared time-out (120 s) and starts a POST whose parameters travel
    // form-encoded in the URL query. Returns the running task (nullptr for text
    // that is no URL: the completion still runs, with the error).
    static DataTask POST(const std::string& url, const Parameters& parameters, Completion completionHandler);
    // The same as a GET with a 40 s time-out.
    static DataTask GET(const std::string& url, const Parameters& parameters, Completion completionHandler);
    // A header on the shared serializer: every request from now on carries it.
    static void setValue(const std::string& value, const std::string& field);
    // `url` + "?k=v&k=v" in the dictionary's order. The URL is escaped where
    // it holds characters that may never stand in one; each key and value is
    // percent-encoded on its own, so "&", "=", "#" and "+" in free text reach
    // the service as text.
    static std::string percentPathWithPath(const std::string& url, const platform::PlistDictionary& params);
    // Shows the error's description through the error display.
    static void handleError(const NSError& error);

    // The reply object mapped into M; nullptr for no reply or one that is not an object.
    template <class M>
    static std::shared_ptr<M> mapReply(const platform::PlistValue& responseObject) {
        if (responseObject.isNull()) return nullptr;
        return platform::modelFromJSON<M>(replyText(responseObject));
    }
    // POST, then the reply mapped into M: the pattern of every request builder.
    template <class M>
    static DataTask POSTModel(const std::string& url, const Parameters& parameters, ModelCompletion<M> completion) {
        return POST(url, parameters, mapping<M>(std::move(completion)));
    }
    // A completion that maps the reply into M and hands it on.
    template <class M>
    static Completion mapping(ModelCompletion<M> completion) {
        return [completion = std::move(completion)](const platform::PlistValue& object,
                                                    const std::optional<NSError>& error) {
            if (completion) completion(mapReply<M>(object), error);
        };
    }

    // A stored user-defaults value as request text; "" when nothing is stored.
    static std::string storedText(const std::string& key);

    // The report host: the base URL the sign-in reply named (stored "appHost"),
    // used unchanged, joined to a path directly ("%@%@") or with a slash ("%@/%@").
    enum class Join { Direct, Slash };
    // nullopt when no host is stored or the stored one is refused
    // (see ServiceURL::isAcceptableServiceBase).
    static std::optional<std::string> reportURL(std::string_view path, Join join);
    // POST to the report host; a missing or refused host sends nothing and
    // completes on the main thread with NSURLErrorUnsupportedURL.
    static DataTask POSTReport(std::string_view path, Join join, const Parameters& parameters,
                               Completion completionHandler);
    // POSTReport with the reply mapped into M.
    template <class M>
    static DataTask POSTReportModel(std::string_view path, Join join, const Parameters& parameters,
                                    ModelCompletion<M> completion) {
        return POSTReport(path, join, parameters, mapping<M>(std::move(completion)));
    }
    // For a request refused before it is sent: calls fail soon on the main thread
    // with an error of the URL domain.
    static void failSoon(std::function<void(const NSError&)> fail, long code = NSURLErrorUnsupportedURL);

private:
    static std::string replyText(const platform::PlistValue& responseObject);
};
