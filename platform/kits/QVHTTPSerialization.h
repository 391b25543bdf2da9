// The HTTP session manager's serializers: a form request serializer whose
// headers and time-out are shared state, and a JSON reply serializer that
// checks status and content type before parsing.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/foundation/NSError.h"
#include "platform/foundation/PropertyList.h"
#include "platform/net/NSURLRequest.h"
#include "platform/net/NSURLResponse.h"

// User-info keys of reply validation errors (the reply itself stays on the task).
inline constexpr const char* QVResponseStatusCodeKey = "QVResponseStatusCode";
inline constexpr const char* QVResponseHeadersKey = "QVResponseHeaders";
inline constexpr const char* QVResponseDataKey = "QVResponseData";

class QVHTTPRequestSerializer : public NSObject {
    QV_OBJECT(QVHTTPRequestSerializer)
public:
    QVHTTPRequestSerializer() = default;
    static std::shared_ptr<QVHTTPRequestSerializer> serializer() { return std::make_shared<QVHTTPRequestSerializer>(); }

    // A header for every request built from now on, until set again (nullopt removes it).
    void setValue(std::optional<std::string> value, const std::string& field);
    std::optional<std::string> valueForHTTPHeaderField(const std::string& field) const;
    std::map<std::string, std::string> HTTPRequestHeaders() const;
    double timeoutInterval() const;
    void setTimeoutInterval(double seconds);
    // Methods whose parameters travel in the URL query (GET, HEAD, DELETE by default).
    std::set<std::string> HTTPMethodsEncodingParametersInURI() const;
    void setHTTPMethodsEncodingParametersInURI(std::set<std::string> methods);

    // The request for method and URL with the parameters form-encoded into the
    // query or the body; nullptr and *error (-1000) for text that is no URL.
    std::shared_ptr<NSMutableURLRequest> requestWithMethod(const std::string& method, const std::string& URLString,
                                                           const std::optional<platform::PlistDictionary>& parameters,
                                                           NSError* error = nullptr) const;
    // "a=1&b%5B%5D=x": keys in sorted order, each key and value percent-encoded
    // on its own; nested dictionaries as key[sub], arrays as key[].
    static std::string queryString(const platform::PlistDictionary& parameters);

private:
    mutable std::mutex mutex_;  // guards the fields below
    platform::HTTPHeaderFields headers_;
    double timeout_ = 60;
    std::set<std::string> uriMethods_ = {"GET", "HEAD", "DELETE"};
};

class QVJSONResponseSerializer : public NSObject {
    QV_OBJECT(QVJSONResponseSerializer)
public:
    QVJSONResponseSerializer() = default;
    static std::shared_ptr<QVJSONResponseSerializer> serializer() { return std::make_shared<QVJSONResponseSerializer>(); }

    std::set<std::string> acceptableContentTypes() const;
    void setAcceptableContentTypes(std::set<std::string> types);

    // Refuses a status outside 200-299 (-1011) and a body of a MIME type
    // outside the acceptable set (-1016), both in NSURLErrorDomain.
    bool validateResponse(const std::shared_ptr<NSURLResponse>& response, const std::string& data,
                          NSError* error) const;
    // The parsed body (null for an empty one); a body that is no JSON gives
    // a null value and 3840 in NSCocoaErrorDomain.
    platform::PlistValue responseObjectForResponse(const std::shared_ptr<NSURLResponse>& response,
                                                   const std::string& data, NSError* error) const;

private:
    mutable std::mutex mutex_;  // guards types_
    std::set<std::string> types_ = {"application/json", "text/json", "text/javascript"};
};
