#include "app/BaseNetManager.h"

#include <utility>

#include "app/Common.h"
#include "app/ServiceURL.h"
#include "app/SessionKeys.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/NumberText.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/kits/QVHTTPSessionManager.h"
#include "platform/net/NSURLError.h"

QV_REGISTER_CLASS(BaseNetManager, NSObject)

std::shared_ptr<QVHTTPSessionManager> BaseNetManager::sharedHTTPManager() {
    static dispatch_once_t once;
    static std::shared_ptr<QVHTTPSessionManager> manager;
    dispatch_once(&once, [] {
        auto m = QVHTTPSessionManager::manager();
        auto request = QVHTTPRequestSerializer::serializer();
        request->setHTTPMethodsEncodingParametersInURI({"POST", "GET", "HEAD"});
        request->setValue("application/x-www-form-urlencoded;charset=utf8", "Content-Type");
        m->setRequestSerializer(request);
        auto reply = QVJSONResponseSerializer::serializer();
        reply->setAcceptableContentTypes({"text/html", "application/json", "text/json", "text/javascript", "text/plain"});
        m->setResponseSerializer(reply);
        manager = std::move(m);
    });
    return manager;
}

BaseNetManager::DataTask BaseNetManager::POST(const std::string& url, const Parameters& parameters,
                                              Completion completionHandler) {
    auto manager = sharedHTTPManager();
    manager->requestSerializer()->setTimeoutInterval(kPostTimeout);
    return manager->POST(url, parameters, QVHTTPSessionManager::Completion(std::move(completionHandler)));
}

BaseNetManager::DataTask BaseNetManager::GET(const std::string& url, const Parameters& parameters,
                                             Completion completionHandler) {
    auto manager = sharedHTTPManager();
    manager->requestSerializer()->setTimeoutInterval(kGetTimeout);
    return manager->GET(url, parameters, QVHTTPSessionManager::Completion(std::move(completionHandler)));
}

void BaseNetManager::setValue(const std::string& value, const std::string& field) {
    sharedHTTPManager()->requestSerializer()->setValue(value, field);
}

namespace {

std::string valueText(const platform::PlistValue& value) {
    if (auto* s = value.stringValue()) return *s;
    if (auto* i = value.integerValue()) return std::to_string(*i);
    if (auto* d = value.doubleValue()) return platform::numberDescription(*d);
    if (auto* b = value.boolValue()) return *b ? "1" : "0";
    return {};
}

}  // namespace

std::string BaseNetManager::percentPathWithPath(const std::string& url, const platform::PlistDictionary& params) {
    std::string out = platform::percentEscapeLegacy(url);
    bool first = true;
    for (const auto& [key, value] : params) {
        out += first ? '?' : '&';
        first = false;
        out += platform::percentEncodeComponent(key);
        out += '=';
        out += platform::percentEncodeComponent(valueText(value));
    }
    return out;
}

void BaseNetManager::handleError(const NSError& error) {
    auto self = std::make_shared<BaseNetManager>();
    Common::showErrorMsg(self.get(), error.localizedDescription());
}

std::string BaseNetManager::storedText(const std::string& key) {
    return valueText(NSUserDefaults::standardUserDefaults()->objectForKey(key));
}

std::optional<std::string> BaseNetManager::reportURL(std::string_view path, Join join) {
    auto host = NSUserDefaults::standardUserDefaults()->stringForKey(QVKey::appHost);
    if (!host || !ServiceURL::isAcceptableServiceBase(*host)) return std::nullopt;
    std::string url = *host;
    if (join == Join::Slash) url += '/';
    url += path;
    return url;
}

std::string BaseNetManager::replyText(const platform::PlistValue& responseObject) {
    return platform::dumpJson(platform::jsonFromPlist(responseObject));
}

BaseNetManager::DataTask BaseNetManager::POSTReport(std::string_view path, Join join, const Parameters& parameters,
                                                    Completion completionHandler) {
    auto url = reportURL(path, join);
    if (!url) {
        failSoon([completionHandler](const NSError& e) {
            if (completionHandler) completionHandler(platform::PlistValue(), e);
        });
        return nullptr;
    }
    return POST(*url, parameters, std::move(completionHandler));
}

void BaseNetManager::failSoon(std::function<void(const NSError&)> fail, long code) {
    dispatch_async(dispatch_get_main_queue(), [fail = std::move(fail), code] { fail(platform::urlError(code)); });
}
