// NSURL's text: parsing by one look-up a byte, and RFC 3986 resolution against a base, each
// a fixed number of passes over its texts. What every pass reads, compares and copies is
// counted per thread (NSURL::textWork), so that a fuzz target holds the cost to the bytes.
#include "platform/net/NSURL.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/foundation/PercentEncoding.h"

namespace {

// Steps this thread's URL text work has taken (NSURL::textWork).
thread_local uint64_t tlsTextWork = 0;

void spent(size_t steps) { tlsTextWork += steps; }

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
    spent(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (is(c, kAllowed)) continue;
        if (c != '%' || i + 2 >= s.size() || !is(s[i + 1], kHex) || !is(s[i + 2], kHex)) return false;
    }
    return true;
}

// `s.find(c, from)` (or rfind from the end), counted as the bytes it passed.
size_t find(std::string_view s, char c, size_t from = 0) {
    const size_t at = s.find(c, from);
    spent((at == std::string_view::npos ? s.size() : at + 1) - std::min(from, s.size()));
    return at;
}

size_t rfind(std::string_view s, char c) {
    const size_t at = s.rfind(c);
    spent(at == std::string_view::npos ? s.size() : s.size() - at);
    return at;
}

// A part of the text copied out, counted as its bytes.
std::string copied(std::string_view part) {
    spent(part.size());
    return std::string(part);
}

// The length of the scheme that ends at the first ":" of `s`, 0 for none.
size_t schemeLength(std::string_view s) {
    const size_t colon = find(s, ':');
    if (colon == std::string_view::npos || colon == 0 || !is(s[0], kAlpha)) return 0;
    spent(colon);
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
    if (auto at = rfind(auth, '@'); at != std::string_view::npos) {
        a.userInfo = auth.substr(0, at);
        auth = auth.substr(at + 1);
    }
    std::string_view portText;
    if (!auth.empty() && auth[0] == '[') {
        auto close = find(auth, ']');
        if (close == std::string_view::npos) return std::nullopt;
        a.host = auth.substr(1, close - 1);
        std::string_view rest = auth.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':') return std::nullopt;
            portText = rest.substr(1);
        }
    } else {
        auto colon = rfind(auth, ':');
        a.host = auth.substr(0, colon);
        if (colon != std::string_view::npos) portText = auth.substr(colon + 1);
        spent(2 * a.host.size());
        if (a.host.find_first_of("[]") != std::string_view::npos) return std::nullopt;
    }
    if (!portText.empty()) {
        if (portText.size() > 5) return std::nullopt;
        spent(portText.size());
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

std::string lower(std::string_view text) {
    std::string s = copied(text);
    spent(s.size());
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

struct Parts {
    std::optional<std::string> scheme, authority, query, fragment;
    std::string path;
};

Parts split(std::string_view s) {
    Parts p;
    if (auto hash = find(s, '#'); hash != std::string_view::npos) {
        p.fragment = copied(s.substr(hash + 1));
        s = s.substr(0, hash);
    }
    if (auto q = find(s, '?'); q != std::string_view::npos) {
        p.query = copied(s.substr(q + 1));
        s = s.substr(0, q);
    }
    if (const size_t scheme = schemeLength(s)) {
        p.scheme = copied(s.substr(0, scheme));
        s = s.substr(scheme + 1);
    }
    if (s.starts_with("//")) {
        s = s.substr(2);
        auto slash = find(s, '/');
        p.authority = copied(s.substr(0, slash));
        s = slash == std::string_view::npos ? std::string_view() : s.substr(slash);
    }
    p.path = copied(s);
    return p;
}

// RFC 3986 5.2.4 in one forward pass: each step reads the input from `i` and moves past
// what it consumed (a step that would leave "/" in front of the rest leaves `i` on the
// rest's own "/"), and the output only grows at its end or loses its last segment, so
// every byte is read, appended and dropped at most once.
std::string removeDotSegments(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    auto dropLastSegment = [&out] {
        const size_t last = rfind(out, '/');
        out.resize(last == std::string::npos ? 0 : last);
    };
    size_t i = 0;
    while (i < in.size()) {
        const std::string_view rest = in.substr(i);
        spent(1);  // each test below looks at most four bytes
        if (rest.starts_with("../")) {
            i += 3;
        } else if (rest.starts_with("./")) {
            i += 2;
        } else if (rest.starts_with("/./")) {
            i += 2;
        } else if (rest == "/.") {
            out += '/';
            i = in.size();
        } else if (rest.starts_with("/../")) {
            dropLastSegment();
            i += 3;
        } else if (rest == "/..") {
            dropLastSegment();
            out += '/';
            i = in.size();
        } else if (rest == "." || rest == "..") {
            i = in.size();
        } else {
            // The first segment, with its leading "/", up to the next "/".
            const size_t next = std::min(find(in, '/', i + 1), in.size());
            spent(next - i);
            out.append(in.substr(i, next - i));
            i = next;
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
    spent(s.size());
    return s;
}

// RFC 3986 5.2.2 (strict).
std::string resolve(const std::string& baseText, const std::string& ref) {
    Parts b = split(baseText), r = split(ref), t;
    spent(baseText.size() + ref.size());  // the parts copied into the target: each at most once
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
                        auto last = rfind(b.path, '/');
                        merged = (last == std::string::npos ? std::string() : b.path.substr(0, last + 1)) + r.path;
                    }
                    spent(merged.size());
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
    path_ = std::move(p.path);
    query_ = std::move(p.query);
    fragment_ = std::move(p.fragment);
    hasAuthority_ = p.authority.has_value();
    if (p.authority) {
        const auto authority = splitAuthority(*p.authority);
        if (!authority) return false;
        if (authority->userInfo) {
            const std::string_view info = *authority->userInfo;
            const auto colon = find(info, ':');
            user_ = copied(info.substr(0, colon));
            if (colon != std::string_view::npos) password_ = copied(info.substr(colon + 1));
        }
        host_ = lower(authority->host);
        port_ = authority->port;
    }
    return true;
}

std::string NSURL::hostOfURLString(std::string_view text) {
    if (text.empty() || !validUrlText(text)) return {};
    // As split: the fragment, then the query, then the scheme go before the authority.
    text = text.substr(0, find(text, '#'));
    text = text.substr(0, find(text, '?'));
    if (const size_t scheme = schemeLength(text)) text = text.substr(scheme + 1);
    if (!text.starts_with("//")) return {};
    text = text.substr(2);
    const auto authority = splitAuthority(text.substr(0, find(text, '/')));
    return authority ? lower(authority->host) : std::string();
}

uint64_t NSURL::textWork() { return tlsTextWork; }

std::shared_ptr<NSURL> NSURL::URLWithStringImpl(Class, const std::optional<std::string>& text) {
    if (!text) return nullptr;
    auto url = std::make_shared<NSURL>();
    if (!url->parse(*text)) return nullptr;
    spent(2 * text->size());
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
    spent(absolute.size() + text.size());
    url->absolute_ = std::move(absolute);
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
