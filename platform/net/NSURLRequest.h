// NSURLRequest / NSMutableURLRequest: what to load (URL, method, headers, body or
// body stream, cache policy, time-out) plus the property bag URL protocols use.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <string>
#include <utility>
#include <vector>

#include "platform/net/NSURL.h"
#include "platform/runtime/NSObject.h"
#include "platform/runtime/SpinLock.h"

enum NSURLRequestCachePolicy : long {
    NSURLRequestUseProtocolCachePolicy = 0,
    NSURLRequestReloadIgnoringLocalCacheData = 1,
    NSURLRequestReturnCacheDataElseLoad = 2,
    NSURLRequestReturnCacheDataDontLoad = 3,
    NSURLRequestReloadIgnoringLocalAndRemoteCacheData = 4,
    NSURLRequestReloadRevalidatingCacheData = 5,
};

namespace platform {

// Header fields in the order first set; names compare without regard to case
// and keep the spelling they were first set with.
class HTTPHeaderFields {
public:
    std::optional<std::string> value(std::string_view name) const;
    // The field's value in place, or nullptr: for a reader that need not copy it.
    const std::string* find(std::string_view name) const;
    // Replaces the value; an empty optional removes the field.
    void set(std::string_view name, std::optional<std::string> value);
    // Appends ", value" to an existing field (how repeated reply headers combine).
    void add(std::string_view name, const std::string& value);
    bool empty() const { return fields_.empty(); }
    void reserve(size_t count) { fields_.reserve(count); }
    // Takes fields whose names are known to differ, ignoring case.
    void assignDistinct(std::vector<std::pair<std::string, std::string>>&& fields) { fields_ = std::move(fields); }
    const std::vector<std::pair<std::string, std::string>>& fields() const { return fields_; }
    std::map<std::string, std::string> dictionary() const;

private:
    std::vector<std::pair<std::string, std::string>> fields_;
};

// A request's property bag: the few keys URL protocols set, searched in order, the
// first one in place (most requests that have one have only the one).
class PropertyBag {
public:
    bool empty() const { return !first_; }
    const Value* find(std::string_view key) const;
    void set(std::string_view key, Value&& value);
    void remove(std::string_view key);

private:
    using Entry = std::pair<std::string, Value>;
    std::optional<Entry> first_;  // set whenever the bag holds anything
    std::vector<Entry> more_;
};

}  // namespace platform

// A stream over bytes held in memory (a request's body stream).
class NSInputStream : public NSObject {
    QV_OBJECT(NSInputStream)
public:
    static std::shared_ptr<NSInputStream> inputStreamWithData(std::string data);
    void open() { opened_ = true; }
    void close() { opened_ = false; }
    bool hasBytesAvailable() const { return opened_ && offset_ < data_.size(); }
    // Up to maxLength bytes into buffer; 0 at the end, -1 when not open.
    long read(char* buffer, size_t maxLength);
    // Everything left, for loaders that send a body in one piece.
    std::string readAll();

private:
    std::string data_;
    size_t offset_ = 0;
    bool opened_ = false;
};

class NSMutableURLRequest;

class NSURLRequest : public NSObject {
    QV_OBJECT(NSURLRequest)
public:
    NSURLRequest() = default;
    static std::shared_ptr<NSURLRequest> requestWithURL(std::shared_ptr<NSURL> url,
                                                        NSURLRequestCachePolicy cachePolicy = NSURLRequestUseProtocolCachePolicy,
                                                        double timeoutInterval = 60);

    std::shared_ptr<NSURL> URL() const { return url_; }
    const std::string& HTTPMethod() const { return method_; }
    std::optional<std::string> valueForHTTPHeaderField(std::string_view name) const { return headers_.value(name); }
    std::map<std::string, std::string> allHTTPHeaderFields() const { return headers_.dictionary(); }
    const platform::HTTPHeaderFields& headerFields() const { return headers_; }
    const std::optional<std::string>& HTTPBody() const { return body_; }
    const std::shared_ptr<NSInputStream>& HTTPBodyStream() const { return bodyStream_; }
    NSURLRequestCachePolicy cachePolicy() const { return cachePolicy_; }
    double timeoutInterval() const { return timeout_; }
    std::shared_ptr<NSURL> mainDocumentURL() const { return mainDocumentURL_; }
    bool HTTPShouldHandleCookies() const { return handleCookies_; }

    // Copies (the property bag travels with them).
    std::shared_ptr<NSURLRequest> copy() const;
    std::shared_ptr<NSMutableURLRequest> mutableCopy() const;

    // The bag that URL protocols use (NSURLProtocol's property calls); safe
    // from any thread, also on an immutable request.
    platform::Value propertyForKey(std::string_view key) const;
    void setPropertyForKey(platform::Value value, std::string_view key);
    void removePropertyForKey(std::string_view key);

protected:
    std::shared_ptr<NSURL> URLMessage() { return url_; }
    std::string HTTPMethodMessage() { return method_; }
    std::optional<std::string> HTTPBodyMessage() { return body_; }
    std::optional<std::string> valueForHTTPHeaderFieldMessage(const std::string& name) { return headers_.value(name); }
    long cachePolicyMessage() { return cachePolicy_; }
    double timeoutIntervalMessage() { return timeout_; }
    std::shared_ptr<NSURL> mainDocumentURLMessage() { return mainDocumentURL_; }
    std::shared_ptr<NSURLRequest> copyMessage() { return copy(); }
    std::shared_ptr<NSMutableURLRequest> mutableCopyMessage() { return mutableCopy(); }
    std::string descriptionImpl();
    void copyInto(NSURLRequest& target) const;

    std::shared_ptr<NSURL> url_;
    std::string method_ = "GET";
    platform::HTTPHeaderFields headers_;
    std::optional<std::string> body_;
    std::shared_ptr<NSInputStream> bodyStream_;
    NSURLRequestCachePolicy cachePolicy_ = NSURLRequestUseProtocolCachePolicy;
    double timeout_ = 60;
    std::shared_ptr<NSURL> mainDocumentURL_;
    bool handleCookies_ = true;

private:
    mutable platform::SpinLock propertiesLock_;  // guards properties_
    platform::PropertyBag properties_;
    // Set with the first property: most requests never get one, and then answer without the lock.
    std::atomic<bool> hadProperties_{false};
};

class NSMutableURLRequest : public NSURLRequest {
    QV_OBJECT(NSMutableURLRequest)
public:
    static std::shared_ptr<NSMutableURLRequest> requestWithURL(std::shared_ptr<NSURL> url,
                                                               NSURLRequestCachePolicy cachePolicy = NSURLRequestUseProtocolCachePolicy,
                                                               double timeoutInterval = 60);

    void setURL(std::shared_ptr<NSURL> url) { url_ = std::move(url); }
    void setHTTPMethod(std::string method) { method_ = std::move(method); }
    // Replaces the field; nullopt removes it.
    void setValue(std::optional<std::string> value, std::string_view field) { headers_.set(field, std::move(value)); }
    void addValue(const std::string& value, std::string_view field) { headers_.add(field, value); }
    void setAllHTTPHeaderFields(const std::map<std::string, std::string>& fields);
    // Setting a body drops the body stream and the other way round.
    void setHTTPBody(std::optional<std::string> body) {
        body_ = std::move(body);
        bodyStream_.reset();
    }
    void setHTTPBodyStream(std::shared_ptr<NSInputStream> stream) {
        bodyStream_ = std::move(stream);
        body_.reset();
    }
    void setCachePolicy(NSURLRequestCachePolicy policy) { cachePolicy_ = policy; }
    void setTimeoutInterval(double seconds) { timeout_ = seconds; }
    void setMainDocumentURL(std::shared_ptr<NSURL> url) { mainDocumentURL_ = std::move(url); }
    void setHTTPShouldHandleCookies(bool on) { handleCookies_ = on; }

protected:
    void setValueMessage(std::optional<std::string> value, const std::string& field) { setValue(std::move(value), field); }
    void setHTTPMethodMessage(const std::string& method) { method_ = method; }
    void setHTTPBodyMessage(std::optional<std::string> body) { setHTTPBody(std::move(body)); }
    void setURLMessage(std::shared_ptr<NSURL> url) { url_ = std::move(url); }
};
