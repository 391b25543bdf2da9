// NSURL: a parsed URL (scheme, authority, path, query, fragment), absolute or
// relative to a base; nil for text that is no URL. Creation goes through messages.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/runtime/NSObject.h"

class NSURL : public NSObject {
    QV_OBJECT(NSURL)
public:
    // nullptr for empty text, a character that may not stand in a URL, a bad "%"
    // escape or a bad port. A string without scheme gives a relative URL.
    static std::shared_ptr<NSURL> URLWithString(const std::string& text) {
        return msgSend<std::shared_ptr<NSURL>>(staticClass(), QV_SEL("URLWithString:"), text);
    }
    // The initialiser form; a class-side factory message of its own.
    static std::shared_ptr<NSURL> initWithString(const std::string& text) {
        return msgSend<std::shared_ptr<NSURL>>(staticClass(), QV_SEL("initWithString:"), text);
    }
    // `text` resolved against `base` (RFC 3986); the result keeps `base`.
    static std::shared_ptr<NSURL> URLWithStringRelativeToURL(const std::string& text,
                                                            const std::shared_ptr<NSURL>& base) {
        return msgSend<std::shared_ptr<NSURL>>(staticClass(), QV_SEL("URLWithString:relativeToURL:"), text, base);
    }
    // "file://" + the path, escaped.
    static std::shared_ptr<NSURL> fileURLWithPath(const std::string& path);
    // The host URLWithString(text) would give (lower case, IPv6 without brackets), "" for
    // none or no URL; without making the URL or sending a message, so no hook of the
    // creation messages runs.
    static std::string hostOfURLString(std::string_view text);
    // Steps the calling thread's parsing and resolution of URL text have taken so far: bytes
    // read, compared, copied and moved. One URLWithString of n bytes, or one resolution of
    // n bytes against a base of b, takes at most kTextWorkPerByte * (n + b) + kTextWorkPerCall
    // of them, whatever the text holds: a path of many segments, "./" and "../" included.
    // A resolution's passes (both texts split, the paths merged, the dot segments removed,
    // the result joined and parsed) add up to about 32 steps a byte; the bound leaves a
    // pass's room more. For the tests and the fuzz target.
    static uint64_t textWork();
    static constexpr uint64_t kTextWorkPerByte = 48;
    static constexpr uint64_t kTextWorkPerCall = 64;

    // The full text (resolved against the base for a relative URL).
    const std::string& absoluteString() const { return absolute_; }
    // The text as given.
    const std::string& relativeString() const { return relative_; }
    const std::shared_ptr<NSURL>& baseURL() const { return base_; }
    // Lower-cased; "" for a relative URL without scheme.
    const std::string& scheme() const { return scheme_; }
    const std::string& host() const { return host_; }  // without brackets for IPv6
    std::optional<int> port() const { return port_; }
    // Percent-decoded path ("" when absent).
    std::string path() const;
    const std::string& percentEncodedPath() const { return path_; }
    const std::optional<std::string>& query() const { return query_; }
    const std::optional<std::string>& fragment() const { return fragment_; }
    const std::string& user() const { return user_; }
    const std::string& password() const { return password_; }
    bool isFileURL() const { return scheme_ == "file"; }
    // The port given or the scheme's default (80, 443), 0 when unknown.
    int effectivePort() const;
    // "host:port" as a request names it.
    std::string hostAndPort() const;

    bool isEqualToURL(const NSURL& other) const { return absolute_ == other.absolute_; }

protected:
    // Both creation messages take a nil string too (nil back), as the platform's do.
    static std::shared_ptr<NSURL> URLWithStringImpl(Class self, const std::optional<std::string>& text);
    static std::shared_ptr<NSURL> URLWithStringRelativeImpl(Class self, const std::string& text,
                                                           const std::shared_ptr<NSURL>& base);
    std::string absoluteStringMessage() { return absolute_; }
    std::string schemeMessage() { return scheme_; }
    std::string hostMessage() { return host_; }
    std::string pathMessage() { return path(); }
    std::optional<std::string> queryMessage() { return query_; }
    bool isFileURLMessage() { return isFileURL(); }
    std::string descriptionImpl() { return absolute_; }
    bool isEqualImpl(const std::shared_ptr<NSObject>& other);
    uint64_t hashImpl();

private:
    // Fills the parts from absolute or relative text; false when it is no URL.
    bool parse(const std::string& text);

    std::string absolute_, relative_;
    std::shared_ptr<NSURL> base_;
    std::string scheme_, user_, password_, host_, path_;
    std::optional<int> port_;
    std::optional<std::string> query_, fragment_;
    bool hasAuthority_ = false;
};
