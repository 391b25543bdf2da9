// NSHTTPCookie and NSHTTPCookieStorage: cookies parsed from Set-Cookie lines
// (domain, path, expiry, secure) and the store that sends them back.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/PropertyList.h"
#include "platform/net/NSURL.h"
#include "platform/runtime/NSObject.h"

class NSHTTPURLResponse;

class NSHTTPCookie : public NSObject {
    QV_OBJECT(NSHTTPCookie)
public:
    struct Properties {
        std::string name, value, domain, path = "/";
        std::optional<platform::Date> expiresDate;  // none: a session cookie
        bool secure = false, httpOnly = false;
        bool hostOnly = true;  // no Domain attribute: only the exact host
    };
    // nullptr without a name or a domain.
    static std::shared_ptr<NSHTTPCookie> cookieWithProperties(Properties properties);
    // The cookies of the Set-Cookie lines among `lines` that `url` may set;
    // malformed lines and foreign domains are skipped.
    static std::vector<std::shared_ptr<NSHTTPCookie>> cookiesWithResponseHeaderLines(
        const std::vector<std::pair<std::string, std::string>>& lines, const NSURL& url);
    // "a=1; b=2" for a request's Cookie field.
    static std::string requestHeaderValue(const std::vector<std::shared_ptr<NSHTTPCookie>>& cookies);

    const std::string& name() const { return p_.name; }
    const std::string& value() const { return p_.value; }
    const std::string& domain() const { return p_.domain; }
    const std::string& path() const { return p_.path; }
    const std::optional<platform::Date>& expiresDate() const { return p_.expiresDate; }
    bool isSecure() const { return p_.secure; }
    bool isHTTPOnly() const { return p_.httpOnly; }
    bool isSessionOnly() const { return !p_.expiresDate; }
    bool isHostOnly() const { return p_.hostOnly; }
    bool isExpiredAt(int64_t nowMs) const { return p_.expiresDate && p_.expiresDate->ms <= nowMs; }
    // Whether a request to `url` carries this cookie (domain, path, secure).
    bool matchesURL(const NSURL& url) const;

private:
    Properties p_;
};

enum NSHTTPCookieAcceptPolicy : long {
    NSHTTPCookieAcceptPolicyAlways = 0,
    NSHTTPCookieAcceptPolicyNever = 1,
    NSHTTPCookieAcceptPolicyOnlyFromMainDocumentDomain = 2,
};

// In memory, for the life of the process.
class NSHTTPCookieStorage : public NSObject {
    QV_OBJECT(NSHTTPCookieStorage)
public:
    NSHTTPCookieStorage() = default;
    // The one store that default sessions and connections share.
    static std::shared_ptr<NSHTTPCookieStorage> sharedHTTPCookieStorage();

    // Live cookies, oldest first.
    std::vector<std::shared_ptr<NSHTTPCookie>> cookies() const;
    // Live cookies for a request to url, longer paths first.
    std::vector<std::shared_ptr<NSHTTPCookie>> cookiesForURL(const NSURL& url) const;
    // Replaces a cookie of the same name, domain and path; an expired one deletes it.
    void setCookie(const std::shared_ptr<NSHTTPCookie>& cookie);
    void setCookies(const std::vector<std::shared_ptr<NSHTTPCookie>>& cookies);
    void deleteCookie(const std::shared_ptr<NSHTTPCookie>& cookie);
    void removeAllCookies();
    void setCookieAcceptPolicy(NSHTTPCookieAcceptPolicy policy);
    NSHTTPCookieAcceptPolicy cookieAcceptPolicy() const;
    // Takes the Set-Cookie lines of a reply to url.
    void storeCookiesFromResponse(const NSHTTPURLResponse& response, const NSURL& url);

private:
    mutable std::mutex mutex_;  // guards cookies_ and policy_
    std::vector<std::shared_ptr<NSHTTPCookie>> cookies_;
    // cookies_.size(), written under mutex_: most stores are empty, and every request asks.
    std::atomic<size_t> count_{0};
    NSHTTPCookieAcceptPolicy policy_ = NSHTTPCookieAcceptPolicyAlways;
};
