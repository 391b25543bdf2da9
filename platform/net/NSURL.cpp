#include "platform/net/NSURL.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/foundation/PercentEncoding.h"

namespace {

// What a byte may be in URL text, by one look-up: every URL a request or a recorded
// segment names is checked byte by byte.
enum UrlByte : uint8_t {
    kAllowed = 1 << 0,  // unreserved and reserved characters; "%" starts an escape instead
    kHex = 1 << 1,
    kAlpha = 1 << 2,
    kSchemeChar = 1 << 3,  // after a scheme's first letter
    kDigitByte = 1 << 4,
};

constexpr std::array<uint8_t, 256> kUrlBytes = [] {
    std::array<uint8_t, 256> bytes{};
    auto add = [&](std::string_view chars, uint8_t cls) {
        for (char c : chars) bytes[static_cast<unsigned char>(c)] |= cls;
    };
    constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ", kDigits = "0123456789";
    add(kLetters, kAllowed | kAlpha | kSchemeChar);
    add(kDigits, kAllowed | kHex | kSchemeChar | kDigitByte);
    add("abcdefABCDEF", kHex);
    add("-._~:/?#[]@!$&'()*+,;=", kAllowed);
    add("+-.", kSchemeChar);
    return bytes;
}();

constexpr bool is(char c, uint8_t cls) { return (kUrlBytes[static_cast<unsigned char>(c)] & cls) != 0; }

// Characters that may stand in a URL: unreserved, reserved and "%" escapes.
bool validUrlText(std::string_view s) {
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (is(c, kAllowed)) continue;
        if (c != '%' || i + 2 >= s.size() || !is(s[i + 1], kHex) || !is(s[i + 2], kHex)) return false;
    }
    return true;
}

// The length of the scheme that ends at the first ":" of `s`, 0 for none.
size_t schemeLength(std::string_view s) {
    const size_t colon = s.find(':');
    if (colon == std::string_view::npos || colon == 0 || !is(s[0], kAlpha)) return 0;
    for (size_t i = 1; i < colon; ++i) {
        if (!is(s[i], kSchemeChar)) return 0;
    }
    return colon;
}

// An authority's parts, user-info and host viewed in the text; nullopt for a bad IPv6
// literal or port.
struct Authority {
    std::optional<std::string_view> userInfo;
    std::string_view host;
    std::optional<int> port;  // none when empty
};

std::optional<Authority> splitAuthority(std::string_view auth) {
    Authority a;
    if (auto at = auth.rfind('@'); at != std::string_view::npos) {
        a.userInfo = auth.substr(0, at);
        auth = auth.substr(at + 1);
    }
    std::string_view portText;
    if (!auth.empty() && auth[0] == '[') {
        auto close = auth.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        a.host = auth.substr(1, close - 1);
        std::string_view rest = auth.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':') return std::nullopt;
            portText = rest.substr(1);
        }
    } else {
        auto colon = auth.rfind(':');
        a.host = auth.substr(0, colon);
        if (colon != std::string_view::npos) portText = auth.substr(colon + 1);
        if (a.host.find_first_of("[]") != std::string_view::npos) return std::nullopt;
    }
    if (!portText.empty()) {
        if (portText.size() > 5) return std::nullopt;
        int port = 0;
        for (char c : portText) {
            if (!is(c, kDigitByte)) return std::nullopt;
            port = port * 10 + (c - '0');
        }
        if (port > 65535) return std::nullopt;
        a.port = port;
    }
    return a;
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

struct Parts {
    std::optional<std::string> scheme, authority, query, fragment;
    std::string path;
};

Parts split(std::string_view s) {
    Parts p;
    if (auto hash = s.find('#'); hash != std::string_view::npos) {
        p.fragment = std::string(s.substr(hash + 1));
        s = s.substr(0, hash);
    }
    if (auto q = s.find('?'); q != std::string_view::npos) {
        p.query = std::string(s.substr(q + 1));
        s = s.substr(0, q);
    }
    if (const size_t scheme = schemeLength(s)) {
        p.scheme = std::string(s.substr(0, scheme));
        s = s.substr(scheme + 1);
    }
    if (s.substr(0, 2) == "//") {
        s = s.substr(2);
        auto slash = s.find('/');
        p.authority = std::string(s.substr(0, slash));
        s = slash == std::string_view::npos ? std::string_view() : s.substr(slash);
    }
    p.path = std::string(s);
    return p;
}

// RFC 3986 5.2.4.
std::string removeDotSegments(std::string in) {
    std::string out;
    while (!in.empty()) {
        if (in.rfind("../", 0) == 0) in.erase(0, 3);
        else if (in.rfind("./", 0) == 0) in.erase(0, 2);
        else if (in.rfind("/./", 0) == 0) in.replace(0, 3, "/");
        else if (in == "/.") in = "/";
        else if (in.rfind("/../", 0) == 0 || in == "/..") {
            in = in.size() == 3 ? "/" : in.substr(3);
            auto last = out.rfind('/');
            out.erase(last == std::string::npos ? 0 : last);
        } else if (in == "." || in == "..") in.clear();
        else {
            size_t next = in.find('/', in[0] == '/' ? 1 : 0);
            out += in.substr(0, next);
            in.erase(0, next == std::string::npos ? in.size() : next);
        }
    }
    return out;
}

std::string join(const Parts& p) {
    std::string s;
    if (p.scheme) s += *p.scheme + ":";
    if (p.authority) s += "//" + *p.authority;
    s += p.path;
    if (p.query) s += "?" + *p.query;
    if (p.fragment) s += "#" + *p.fragment;
    return s;
}

// RFC 3986 5.2.2 (strict).
std::string resolve(const std::string& baseText, const std::string& ref) {
    Parts b = split(baseText), r = split(ref), t;
    if (r.scheme) {
        t = r;
        t.path = removeDotSegments(r.path);
    } else {
        if (r.authority) {
            t.authority = r.authority;
            t.path = removeDotSegments(r.path);
            t.query = r.query;
        } else {
            if (r.path.empty()) {
                t.path = b.path;
                t.query = r.query ? r.query : b.query;
            } else {
                if (r.path[0] == '/') {
                    t.path = removeDotSegments(r.path);
                } else {
                    std::string merged;
                    if (b.authority && b.path.empty()) merged = "/" + r.path;
                    else {
                        auto last = b.path.rfind('/');
                        merged = (last == std::string::npos ? std::string() : b.path.substr(0, last + 1)) + r.path;
                    }
                    t.path = removeDotSegments(merged);
                }
                t.query = r.query;
            }
            t.authority = b.authority;
        }
        t.scheme = b.scheme;
    }
    t.fragment = r.fragment;
    return join(t);
}

}  // namespace

bool NSURL::parse(const std::string& text) {
    if (text.empty() || !validUrlText(text)) return false;
    Parts p = split(text);
    scheme_ = p.scheme ? lower(*p.scheme) : std::string();
    path_ = p.path;
    query_ = p.query;
    fragment_ = p.fragment;
    hasAuthority_ = p.authority.has_value();
    if (p.authority) {
        const auto authority = splitAuthority(*p.authority);
        if (!authority) return false;
        if (authority->userInfo) {
            const std::string_view info = *authority->userInfo;
            const auto colon = info.find(':');
            user_ = std::string(info.substr(0, colon));
            if (colon != std::string_view::npos) password_ = std::string(info.substr(colon + 1));
        }
        host_ = lower(std::string(authority->host));
        port_ = authority->port;
    }
    return true;
}

std::string NSURL::hostOfURLString(std::string_view text) {
    if (text.empty() || !validUrlText(text)) return {};
    // As split: the fragment, then the query, then the scheme go before the authority.
    text = text.substr(0, text.find('#'));
    text = text.substr(0, text.find('?'));
    if (const size_t scheme = schemeLength(text)) text = text.substr(scheme + 1);
    if (!text.starts_with("//")) return {};
    text = text.substr(2);
    const auto authority = splitAuthority(text.substr(0, text.find('/')));
    return authority ? lower(std::string(authority->host)) : std::string();
}

std::shared_ptr<NSURL> NSURL::URLWithStringImpl(Class, const std::optional<std::string>& text) {
    if (!text) return nullptr;
    auto url = std::make_shared<NSURL>();
    if (!url->parse(*text)) return nullptr;
    url->absolute_ = url->relative_ = *text;
    return url;
}

std::shared_ptr<NSURL> NSURL::URLWithStringRelativeImpl(Class self, const std::string& text,
                                                       const std::shared_ptr<NSURL>& base) {
    if (!base) return URLWithStringImpl(self, std::optional<std::string>(text));
    if (!validUrlText(text)) return nullptr;
    auto url = std::make_shared<NSURL>();
    std::string absolute = resolve(base->absolute_, text);
    if (!url->parse(absolute)) return nullptr;
    url->absolute_ = absolute;
    url->relative_ = text;
    url->base_ = base;
    return url;
}

std::shared_ptr<NSURL> NSURL::fileURLWithPath(const std::string& path) {
    std::string escaped;
    for (char c : path) {
        if (c == '/') escaped += c;
        else escaped += platform::percentEncodeComponent(std::string_view(&c, 1));
    }
    return URLWithString("file://" + escaped);
}

std::string NSURL::path() const {
    if (auto decoded = platform::percentDecode(path_)) return *decoded;
    return path_;
}

int NSURL::effectivePort() const {
    if (port_) return *port_;
    if (scheme_ == "http") return 80;
    if (scheme_ == "https") return 443;
    return 0;
}

std::string NSURL::hostAndPort() const {
    std::string h = host_.find(':') != std::string::npos ? "[" + host_ + "]" : host_;
    return port_ ? h + ":" + std::to_string(*port_) : h;
}

bool NSURL::isEqualImpl(const std::shared_ptr<NSObject>& other) {
    auto url = std::dynamic_pointer_cast<NSURL>(other);
    return url && url->absolute_ == absolute_;
}

uint64_t NSURL::hashImpl() { return std::hash<std::string>()(absolute_); }

QV_REGISTER_CLASS(NSURL, NSObject,
    QV_CLASS_METHOD("URLWithString:", URLWithStringImpl),
    QV_CLASS_METHOD("initWithString:", URLWithStringImpl),
    QV_CLASS_METHOD("URLWithString:relativeToURL:", URLWithStringRelativeImpl),
    QV_METHOD("absoluteString", absoluteStringMessage),
    QV_METHOD("scheme", schemeMessage),
    QV_METHOD("host", hostMessage),
    QV_METHOD("path", pathMessage),
    QV_METHOD("query", queryMessage),
    QV_METHOD("isFileURL", isFileURLMessage),
    QV_METHOD("description", descriptionImpl),
    QV_METHOD("isEqual:", isEqualImpl),
    QV_METHOD("hash", hashImpl))
