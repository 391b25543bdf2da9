#include "platform/kits/QVHTTPSerialization.h"

#include <utility>
#include <vector>

#include "platform/foundation/NSJSONSerialization.h"
#include "platform/foundation/NumberText.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/net/NSURLError.h"

namespace {

void addPairs(const std::string& key, const platform::PlistValue& value, std::vector<std::string>& out) {
    if (const auto* dict = value.dictionaryValue()) {
        for (const auto& [k, v] : *dict) addPairs(key + "[" + k + "]", v, out);
        return;
    }
    if (const auto* array = value.arrayValue()) {
        for (const auto& v : *array) addPairs(key + "[]", v, out);
        return;
    }
    std::string text;
    if (value.isNull()) {
        out.push_back(platform::percentEncodeComponent(key));
        return;
    }
    if (const auto* s = value.stringValue()) text = *s;
    else if (const auto* b = value.boolValue()) text = *b ? "1" : "0";
    else if (const auto* i = value.integerValue()) text = platform::numberDescription(*i);
    else if (const auto* d = value.doubleValue()) text = platform::numberDescription(*d);
    else text = NSJSONSerialization::dataWithJSONObject(value);
    out.push_back(platform::formEncode({{key, text}}));
}

std::string statusText(long status) {
    return "请求失败：" + NSHTTPURLResponse::localizedStringForStatusCode(status) + " (" + std::to_string(status) + ")";
}

}  // namespace

void QVHTTPRequestSerializer::setValue(std::optional<std::string> value, const std::string& field) {
    std::lock_guard lock(mutex_);
    headers_.set(field, std::move(value));
}

std::optional<std::string> QVHTTPRequestSerializer::valueForHTTPHeaderField(const std::string& field) const {
    std::lock_guard lock(mutex_);
    return headers_.value(field);
}

std::map<std::string, std::string> QVHTTPRequestSerializer::HTTPRequestHeaders() const {
    std::lock_guard lock(mutex_);
    return headers_.dictionary();
}

double QVHTTPRequestSerializer::timeoutInterval() const {
    std::lock_guard lock(mutex_);
    return timeout_;
}

void QVHTTPRequestSerializer::setTimeoutInterval(double seconds) {
    std::lock_guard lock(mutex_);
    timeout_ = seconds;
}

std::set<std::string> QVHTTPRequestSerializer::HTTPMethodsEncodingParametersInURI() const {
    std::lock_guard lock(mutex_);
    return uriMethods_;
}

void QVHTTPRequestSerializer::setHTTPMethodsEncodingParametersInURI(std::set<std::string> methods) {
    std::lock_guard lock(mutex_);
    uriMethods_ = std::move(methods);
}

std::string QVHTTPRequestSerializer::queryString(const platform::PlistDictionary& parameters) {
    std::vector<std::string> pairs;
    for (const auto& [k, v] : parameters) addPairs(k, v, pairs);
    std::string out;
    for (const auto& p : pairs) {
        if (!out.empty()) out += '&';
        out += p;
    }
    return out;
}

std::shared_ptr<NSMutableURLRequest> QVHTTPRequestSerializer::requestWithMethod(
    const std::string& method, const std::string& URLString, const std::optional<platform::PlistDictionary>& parameters,
    NSError* error) const {
    std::string query = parameters ? queryString(*parameters) : std::string();
    platform::HTTPHeaderFields headers;
    double timeout;
    bool inURI;
    {
        std::lock_guard lock(mutex_);
        headers = headers_;
        timeout = timeout_;
        inURI = uriMethods_.count(method) > 0;
    }
    std::string text = URLString;
    if (inURI && !query.empty()) {
        auto hash = text.find('#');
        std::string fragment = hash == std::string::npos ? std::string() : text.substr(hash);
        text = text.substr(0, hash);
        text += (text.find('?') == std::string::npos ? "?" : "&") + query + fragment;
    }
    auto url = NSURL::URLWithString(text);
    if (!url) {
        if (error) *error = platform::urlError(NSURLErrorBadURL, URLString);
        return nullptr;
    }
    auto request = NSMutableURLRequest::requestWithURL(url, NSURLRequestUseProtocolCachePolicy, timeout);
    request->setHTTPMethod(method);
    for (const auto& [k, v] : headers.fields())
        if (!request->valueForHTTPHeaderField(k)) request->setValue(v, k);
    if (!inURI && parameters) {
        if (!request->valueForHTTPHeaderField("Content-Type"))
            request->setValue("application/x-www-form-urlencoded", "Content-Type");
        request->setHTTPBody(query);
    }
    return request;
}

QV_REGISTER_CLASS(QVHTTPRequestSerializer, NSObject)

std::set<std::string> QVJSONResponseSerializer::acceptableContentTypes() const {
    std::lock_guard lock(mutex_);
    return types_;
}

void QVJSONResponseSerializer::setAcceptableContentTypes(std::set<std::string> types) {
    std::lock_guard lock(mutex_);
    types_ = std::move(types);
}

bool QVJSONResponseSerializer::validateResponse(const std::shared_ptr<NSURLResponse>& response, const std::string& data,
                                                NSError* error) const {
    auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(response);
    if (!http) return true;
    std::string url = http->URL() ? http->URL()->absoluteString() : std::string();
    auto fail = [&](long code, std::string description) {
        if (!error) return false;
        platform::PlistDictionary headers;
        for (const auto& [k, v] : http->allHeaderFields()) headers[k] = v;
        *error = NSError(NSURLErrorDomain, code,
                         {{NSLocalizedDescriptionKey, std::move(description)},
                          {NSURLErrorFailingURLErrorKey, url},
                          {NSURLErrorFailingURLStringErrorKey, url},
                          {QVResponseStatusCodeKey, static_cast<int64_t>(http->statusCode())},
                          {QVResponseHeadersKey, std::move(headers)},
                          {QVResponseDataKey, data.substr(0, 4096)}});
        return false;
    };
    if (http->statusCode() < 200 || http->statusCode() > 299)
        return fail(NSURLErrorBadServerResponse, statusText(http->statusCode()));
    if (!data.empty() && !acceptableContentTypes().count(http->MIMEType()))
        return fail(NSURLErrorCannotDecodeContentData,
                    "请求失败：不可接受的内容类型 " + (http->MIMEType().empty() ? "(无)" : http->MIMEType()));
    return true;
}

platform::PlistValue QVJSONResponseSerializer::responseObjectForResponse(const std::shared_ptr<NSURLResponse>& response,
                                                                         const std::string& data, NSError* error) const {
    if (!validateResponse(response, data, error)) return {};
    if (data.find_first_not_of(" \t\r\n") == std::string::npos) return {};
    NSError parseError;
    auto value = NSJSONSerialization::JSONObjectWithData(data, &parseError);
    if (parseError.code() != 0) {
        if (error) *error = parseError;
        return {};
    }
    return value;
}

QV_REGISTER_CLASS(QVJSONResponseSerializer, NSObject)
