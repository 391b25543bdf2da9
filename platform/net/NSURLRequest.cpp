/*
 * Stores what a request consists of: header fields, a small property bag, an in-memory body stream
 * and the request objects that own them. Header and bag lookups are linear searches that keep each
 * name once. Copying a request goes through one helper for both the immutable and the mutable
 * kind. The bag alone has a lock and a flag beside it; the other request fields have no locking,
 * so a mutable request must not be changed while another thread reads or copies it.
 */
#include "platform/net/NSURLRequest.h"

#include <algorithm>
#include <cstring>

#include "platform/foundation/TextUtil.h"

namespace platform {

// The pointer leads into the field list, so a later set, add or assignDistinct can leave it
// dangling. Names of different length are ruled out before any folding.
const std::string* HTTPHeaderFields::find(std::string_view name) const {
    // Names mostly come spelt as asked: the byte compare settles those without folding.
    for (const auto& [k, v] : fields_)
        if (k.size() == name.size() && (k == name || equalsIgnoringCase(k, name))) return &v;
    return nullptr;
}

std::optional<std::string> HTTPHeaderFields::value(std::string_view name) const {
    if (const std::string* v = find(name)) return *v;
    return std::nullopt;
}

// Changes a field where it stands: after "Accept: a", setting "ACCEPT" to "b" leaves one field,
// "Accept: b", in its old position.
void HTTPHeaderFields::set(std::string_view name, std::optional<std::string> value) {
    auto it = std::find_if(fields_.begin(), fields_.end(), [&](const auto& f) { return equalsIgnoringCase(f.first, name); });
    if (!value) {
        // Removing a name that is not there does nothing.
        if (it != fields_.end()) fields_.erase(it);
    } else if (it != fields_.end()) {
        it->second = std::move(*value);
    } else {
        fields_.emplace_back(std::string(name), std::move(*value));
    }
}

// Adding "no-store" to a field that holds "no-cache" makes "no-cache, no-store"; a name not yet
// present becomes a new field.
void HTTPHeaderFields::add(std::string_view name, const std::string& value) {
    auto it = std::find_if(fields_.begin(), fields_.end(), [&](const auto& f) { return equalsIgnoringCase(f.first, name); });
    if (it == fields_.end()) {
        fields_.emplace_back(std::string(name), value);
    } else {
        it->second += ", ";
        it->second += value;
    }
}

// The map sorts by name, so the order of the fields is lost here; use fields() where it matters.
std::map<std::string, std::string> HTTPHeaderFields::dictionary() const {
    return std::map<std::string, std::string>(fields_.begin(), fields_.end());
}

const Value* PropertyBag::find(std::string_view key) const {
    if (!first_) return nullptr;
    if (first_->first == key) return &first_->second;
    for (const auto& [k, v] : more_)
        if (k == key) return &v;
    return nullptr;
}

// Looks for the key first so that it is never held twice. The const_cast only lets this non-const
// method reuse the const lookup.
void PropertyBag::set(std::string_view key, Value&& value) {
    if (auto* held = const_cast<Value*>(find(key))) {
        *held = std::move(value);
    } else if (!first_) {
        first_.emplace(std::string(key), std::move(value));
    } else {
        more_.emplace_back(std::string(key), std::move(value));
    }
}

// With entries a, b, c, removing a moves b into first place and leaves c behind it. An empty first
// place would make find and empty() treat the bag as empty and lose b and c.
void PropertyBag::remove(std::string_view key) {
    if (!first_) return;
    if (first_->first == key) {
        // The bag's later entries move up, so that a bag with any entry has a first one.
        if (more_.empty()) {
            first_.reset();
        } else {
            *first_ = std::move(more_.front());
            // Drops the moved-from entry, whose content now sits in first_.
            more_.erase(more_.begin());
        }
        return;
    }
    auto it = std::find_if(more_.begin(), more_.end(), [&](const Entry& e) { return e.first == key; });
    if (it != more_.end()) more_.erase(it);
}

}  // namespace platform

std::shared_ptr<NSInputStream> NSInputStream::inputStreamWithData(std::string data) {
    auto s = std::make_shared<NSInputStream>();
    s->data_ = std::move(data);
    return s;
}

// Copies what is left, up to maxLength. Ten bytes read in fours give 4, 4, 2 and then 0.
long NSInputStream::read(char* buffer, size_t maxLength) {
    if (!opened_) return -1;
    // The subtraction cannot wrap, since offset_ never passes the data's size: reads stop there
    // and readAll sets it exactly there.
    size_t n = std::min(maxLength, data_.size() - offset_);
    std::memcpy(buffer, data_.data() + offset_, n);
    offset_ += n;
    return static_cast<long>(n);
}

// Works without open() and consumes the stream, so a second call returns an empty string.
std::string NSInputStream::readAll() {
    std::string rest = data_.substr(std::min(offset_, data_.size()));
    offset_ = data_.size();
    return rest;
}

QV_REGISTER_CLASS(NSInputStream, NSObject)

std::shared_ptr<NSURLRequest> NSURLRequest::requestWithURL(std::shared_ptr<NSURL> url,
                                                           NSURLRequestCachePolicy cachePolicy, double timeoutInterval) {
    auto r = std::make_shared<NSURLRequest>();
    r->url_ = std::move(url);
    r->cachePolicy_ = cachePolicy;
    r->timeout_ = timeoutInterval;
    return r;
}

// The target is a request its caller has just made and no other thread can see, so only the
// source's bag is locked.
void NSURLRequest::copyInto(NSURLRequest& target) const {
    target.url_ = url_;
    target.method_ = method_;
    target.headers_ = headers_;
    target.body_ = body_;
    // Copies share one stream object and its read position: bytes read through one request are
    // gone for the other.
    target.bodyStream_ = bodyStream_;
    target.cachePolicy_ = cachePolicy_;
    target.timeout_ = timeout_;
    target.mainDocumentURL_ = mainDocumentURL_;
    target.handleCookies_ = handleCookies_;
    std::lock_guard lock(propertiesLock_);
    target.properties_ = properties_;
    // Without the flag, propertyForKey on the copy would answer empty and never look at the copied
    // bag.
    if (!properties_.empty()) target.hadProperties_.store(true, std::memory_order_release);
}

std::shared_ptr<NSURLRequest> NSURLRequest::copy() const {
    auto r = std::make_shared<NSURLRequest>();
    copyInto(*r);
    return r;
}

std::shared_ptr<NSMutableURLRequest> NSURLRequest::mutableCopy() const {
    auto r = std::make_shared<NSMutableURLRequest>();
    copyInto(*r);
    return r;
}

platform::Value NSURLRequest::propertyForKey(std::string_view key) const {
    // The flag is never cleared, so after the last property is removed a lookup just takes the
    // lock and finds nothing.
    if (!hadProperties_.load(std::memory_order_acquire)) return platform::Value();
    std::lock_guard lock(propertiesLock_);
    const platform::Value* value = properties_.find(key);
    // The value is copied before the lock is released; a pointer into the bag could be invalidated
    // by another thread.
    return value ? *value : platform::Value();
}

void NSURLRequest::setPropertyForKey(platform::Value value, std::string_view key) {
    std::lock_guard lock(propertiesLock_);
    if (auto* held = const_cast<platform::Value*>(properties_.find(key))) {
        // The replaced value goes with the parameter, after the lock: its end may reach this bag.
        std::swap(*held, value);
        return;
    }
    properties_.set(key, std::move(value));
    // Set only once the entry is in the bag, so a reader that sees the flag finds it.
    hadProperties_.store(true, std::memory_order_release);
}

void NSURLRequest::removePropertyForKey(std::string_view key) {
    platform::Value removed;  // released after the lock: its end may reach this bag
    std::lock_guard lock(propertiesLock_);
    if (auto* held = const_cast<platform::Value*>(properties_.find(key))) {
        // Moved out first, so that remove() does not end the held value under the lock.
        removed = std::move(*held);
        properties_.remove(key);
    }
}

std::string NSURLRequest::descriptionImpl() {
    // Uses the object's runtime class, so a mutable request without a URL prints as
    // "<NSMutableURLRequest> { URL: (null) }".
    return "<" + std::string(object_getClassName(this)) + "> { URL: " + (url_ ? url_->absoluteString() : "(null)") + " }";
}

QV_REGISTER_CLASS(NSURLRequest, NSObject,
    QV_METHOD("URL", URLMessage),
    QV_METHOD("HTTPMethod", HTTPMethodMessage),
    QV_METHOD("HTTPBody", HTTPBodyMessage),
    QV_METHOD("valueForHTTPHeaderField:", valueForHTTPHeaderFieldMessage),
    QV_METHOD("cachePolicy", cachePolicyMessage),
    QV_METHOD("timeoutInterval", timeoutIntervalMessage),
    QV_METHOD("mainDocumentURL", mainDocumentURLMessage),
    QV_METHOD("copy", copyMessage),
    QV_METHOD("mutableCopy", mutableCopyMessage),
    QV_METHOD("description", descriptionImpl))

std::shared_ptr<NSMutableURLRequest> NSMutableURLRequest::requestWithURL(std::shared_ptr<NSURL> url,
                                                                         NSURLRequestCachePolicy cachePolicy,
                                                                         double timeoutInterval) {
    auto r = std::make_shared<NSMutableURLRequest>();
    r->url_ = std::move(url);
    r->cachePolicy_ = cachePolicy;
    r->timeout_ = timeoutInterval;
    return r;
}

// Merges into the present headers: fields the map does not name stay. If two keys differ only in
// case, the later one in map order supplies the value.
void NSMutableURLRequest::setAllHTTPHeaderFields(const std::map<std::string, std::string>& fields) {
    for (const auto& [k, v] : fields) headers_.set(k, v);
}

QV_REGISTER_CLASS(NSMutableURLRequest, NSURLRequest,
    QV_METHOD("setValue:forHTTPHeaderField:", setValueMessage),
    QV_METHOD("setHTTPMethod:", setHTTPMethodMessage),
    QV_METHOD("setHTTPBody:", setHTTPBodyMessage),
    QV_METHOD("setURL:", setURLMessage))
