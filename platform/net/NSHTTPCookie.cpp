/*
 * Turns Set-Cookie lines into cookies and keeps them in a store that picks which ones a request
 * carries. Each line is split at its semicolons, checked against the host of the URL that sent it
 * and given defaults from that URL. The store holds at most one cookie per name, domain and path,
 * under a mutex. A request asks cookiesForURL, which filters a snapshot of live cookies by host,
 * scheme and path, and requestHeaderValue joins the result.
 */
#include "platform/net/NSHTTPCookie.h"

#include <algorithm>
#include <cctype>

#include "platform/foundation/Clock.h"
#include "platform/foundation/NSDateFormatter.h"
#include "platform/foundation/TextUtil.h"
#include "platform/net/NSURLResponse.h"

namespace {

// An all-blank input must return early, since substr would throw when given npos as its start. For
// " a b " b is 1 and e is 3, so three characters are kept, the inner space among them.
std::string trim(std::string_view s) {
    size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
    return b == std::string_view::npos ? std::string() : std::string(s.substr(b, e - b + 1));
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Tries the patterns in order and the first that parses wins; nullopt when none does, which leaves
// the cookie's expiry as it was.
std::optional<platform::Date> parseCookieDate(const std::string& text) {
    for (const char* pattern : {platform::kHttpDateRfc1123, platform::kHttpDateRfc850, platform::kHttpDateAsctime,
                                "EEE, dd-MMM-yyyy HH:mm:ss zz"}) {
        NSDateFormatter f;
        f.setDateFormat(pattern);
        f.setTimeZone(platform::TimeZone::gmt());
        if (auto d = f.dateFromString(text)) return d;
    }
    return std::nullopt;
}

// RFC 6265 5.1.3.
bool domainMatches(const std::string& host, const std::string& domain) {
    if (host == domain) return true;
    return host.size() > domain.size() && host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
           host[host.size() - domain.size() - 1] == '.' &&
           host.find_first_not_of("0123456789.") != std::string::npos;
}

// RFC 6265 5.1.4.
bool pathMatches(const std::string& requestPath, const std::string& cookiePath) {
    if (requestPath == cookiePath) return true;
    if (requestPath.rfind(cookiePath, 0) != 0) return false;
    // Here requestPath is strictly longer than cookiePath, so the index is in range. Cookie path
    // "/docs" takes "/docs/a" but not "/docsets", whose byte 5 is "s". back() needs a cookiePath
    // that is not empty.
    return cookiePath.back() == '/' || requestPath[cookiePath.size()] == '/';
}

// Cuts the request path before its last slash: "/a/b" gives "/a", while "/a" gives "/".
std::string defaultPath(const NSURL& url) {
    std::string p = url.percentEncodedPath();
    if (p.empty() || p[0] != '/') return "/";
    auto last = p.rfind('/');
    return last == 0 ? "/" : p.substr(0, last);
}

// The first part must be the name=value pair; the rest are attributes, where a later usable one
// overrides an earlier one and unknown ones are ignored. nowMs turns Max-Age into an absolute
// date.
std::shared_ptr<NSHTTPCookie> parseSetCookie(const std::string& line, const NSURL& url, int64_t nowMs) {
    NSHTTPCookie::Properties p;
    p.path.clear();  // set from the attribute, else from the request below
    size_t start = 0;
    bool first = true;
    std::optional<int64_t> maxAge;
    while (start <= line.size()) {
        size_t end = line.find(';', start);
        std::string part = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // One past the end stops the loop after the last part; an empty line still gets one pass
        // and is refused for its missing "=".
        start = end == std::string::npos ? line.size() + 1 : end + 1;
        auto eq = part.find('=');
        // Only the first "=" splits, so "a=b=c" has the value "b=c".
        std::string key = trim(part.substr(0, eq));
        std::string value = eq == std::string::npos ? std::string() : trim(part.substr(eq + 1));
        if (first) {
            if (eq == std::string::npos || key.empty()) return nullptr;
            p.name = key;
            p.value = value;
            first = false;
            continue;
        }
        std::string k = lower(key);
        if (k == "domain" && !value.empty()) {
            // One leading dot is dropped, because domainMatches supplies the dot itself when it
            // compares.
            if (value[0] == '.') value = value.substr(1);
            p.domain = lower(value);
            p.hostOnly = false;
        } else if (k == "path" && !value.empty() && value[0] == '/') {
            p.path = value;
        } else if (k == "expires") {
            if (auto d = parseCookieDate(value)) p.expiresDate = d;
        } else if (k == "max-age" && !value.empty()) {
            bool neg = value[0] == '-';
            std::string digits = neg ? value.substr(1) : value;
            // At most 11 digits get through, so neither stoll nor the later multiplication by 1000
            // can overflow 64 bits.
            if (!digits.empty() && digits.size() < 12 && digits.find_first_not_of("0123456789") == std::string::npos)
                maxAge = neg ? -std::stoll(digits) : std::stoll(digits);
        } else if (k == "secure") {
            p.secure = true;
        } else if (k == "httponly") {
            p.httpOnly = true;
        }
    }
    // Applied after the loop so that Max-Age beats Expires in whichever order they came. With
    // nowMs 1000000, a Max-Age of 60 gives 1060000; zero or less gives date 0, which setCookie
    // treats as a deletion.
    if (maxAge) p.expiresDate = platform::Date{*maxAge <= 0 ? 0 : nowMs + *maxAge * 1000};
    std::string host = url.host();
    // Without a Domain attribute the cookie is tied to the exact host; with one, the host must lie
    // within that domain or the cookie is refused.
    if (p.hostOnly) p.domain = host;
    else if (!domainMatches(host, p.domain)) return nullptr;
    if (p.path.empty() || p.path[0] != '/') p.path = defaultPath(url);
    return NSHTTPCookie::cookieWithProperties(std::move(p));
}

}  // namespace

std::shared_ptr<NSHTTPCookie> NSHTTPCookie::cookieWithProperties(Properties properties) {
    if (properties.name.empty() || properties.domain.empty()) return nullptr;
    auto c = std::make_shared<NSHTTPCookie>();
    c->p_ = std::move(properties);
    return c;
}

std::vector<std::shared_ptr<NSHTTPCookie>> NSHTTPCookie::cookiesWithResponseHeaderLines(
    const std::vector<std::pair<std::string, std::string>>& lines, const NSURL& url) {
    std::vector<std::shared_ptr<NSHTTPCookie>> out;
    std::optional<int64_t> now;  // read at the first cookie: most replies set none
    for (const auto& [name, value] : lines) {
        if (!platform::equalsIgnoringCase(name, "Set-Cookie")) continue;
        // All cookies of one reply count their Max-Age from the same instant.
        if (!now) now = platform::Clock::current().nowMs();
        if (auto c = parseSetCookie(value, url, *now)) out.push_back(std::move(c));
    }
    return out;
}

std::string NSHTTPCookie::requestHeaderValue(const std::vector<std::shared_ptr<NSHTTPCookie>>& cookies) {
    std::string out;
    for (const auto& c : cookies) {
        if (!out.empty()) out += "; ";
        out += c->name() + "=" + c->value();
    }
    return out;
}

bool NSHTTPCookie::matchesURL(const NSURL& url) const {
    std::string host = url.host();
    if (p_.hostOnly ? host != p_.domain : !domainMatches(host, p_.domain)) return false;
    if (p_.secure && url.scheme() != "https") return false;
    // A URL without a path is matched as "/", so that cookies for the root path still go with it.
    std::string path = url.percentEncodedPath().empty() ? "/" : url.percentEncodedPath();
    return pathMatches(path, p_.path);
}

QV_REGISTER_CLASS(NSHTTPCookie, NSObject)

std::shared_ptr<NSHTTPCookieStorage> NSHTTPCookieStorage::sharedHTTPCookieStorage() {
    static const auto shared = std::make_shared<NSHTTPCookieStorage>();
    return shared;
}

std::vector<std::shared_ptr<NSHTTPCookie>> NSHTTPCookieStorage::cookies() const {
    int64_t now = platform::Clock::current().nowMs();
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<NSHTTPCookie>> out;
    // Expired cookies are left out of the copy but stay in cookies_, so count_ may be higher than
    // the number returned.
    for (const auto& c : cookies_)
        if (!c->isExpiredAt(now)) out.push_back(c);
    return out;
}

std::vector<std::shared_ptr<NSHTTPCookie>> NSHTTPCookieStorage::cookiesForURL(const NSURL& url) const {
    std::vector<std::shared_ptr<NSHTTPCookie>> out;
    // Answers for an empty store without taking the mutex or reading the clock.
    if (count_.load(std::memory_order_acquire) == 0) return out;
    for (auto& c : cookies())
        if (c->matchesURL(url)) out.push_back(c);
    // The sort must be stable: cookies with paths of equal length keep their oldest-first order
    // from cookies().
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a->path().size() > b->path().size(); });
    return out;
}

void NSHTTPCookieStorage::setCookie(const std::shared_ptr<NSHTTPCookie>& cookie) {
    if (!cookie) return;
    int64_t now = platform::Clock::current().nowMs();
    std::lock_guard lock(mutex_);
    // Comes before the erase, so under this policy an expired cookie deletes nothing either.
    if (policy_ == NSHTTPCookieAcceptPolicyNever) return;
    // The old entry goes first and the new one is appended, so a replaced cookie counts as the
    // newest.
    std::erase_if(cookies_, [&](const auto& c) {
        return c->name() == cookie->name() && c->domain() == cookie->domain() && c->path() == cookie->path();
    });
    if (!cookie->isExpiredAt(now)) cookies_.push_back(cookie);
    count_.store(cookies_.size(), std::memory_order_release);
}

void NSHTTPCookieStorage::setCookies(const std::vector<std::shared_ptr<NSHTTPCookie>>& cookies) {
    // Each cookie takes the lock by itself, in list order, so the last of several with the same
    // name, domain and path remains.
    for (const auto& c : cookies) setCookie(c);
}

void NSHTTPCookieStorage::deleteCookie(const std::shared_ptr<NSHTTPCookie>& cookie) {
    std::lock_guard lock(mutex_);
    // Compares pointers, so it removes this very object and not another cookie with equal fields.
    std::erase(cookies_, cookie);
    count_.store(cookies_.size(), std::memory_order_release);
}

void NSHTTPCookieStorage::removeAllCookies() {
    std::lock_guard lock(mutex_);
    cookies_.clear();
    count_.store(0, std::memory_order_release);
}

void NSHTTPCookieStorage::setCookieAcceptPolicy(NSHTTPCookieAcceptPolicy policy) {
    std::lock_guard lock(mutex_);
    // Affects later setCookie calls only; cookies already held stay and are still sent.
    policy_ = policy;
}

NSHTTPCookieAcceptPolicy NSHTTPCookieStorage::cookieAcceptPolicy() const {
    std::lock_guard lock(mutex_);
    return policy_;
}

void NSHTTPCookieStorage::storeCookiesFromResponse(const NSHTTPURLResponse& response, const NSURL& url) {
    setCookies(NSHTTPCookie::cookiesWithResponseHeaderLines(response.headerLines(), url));
}

QV_REGISTER_CLASS(NSHTTPCookieStorage, NSObject)
