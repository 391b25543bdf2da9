// One pass over the text: a run of name characters is a candidate key; a secret one
// followed by a separator has its value masked. "://" (or its percent-encoded form) starts
// an authority whose user-info is dropped. Positions inside a run are never looked at
// twice, so the pass is linear in the text.
#include "platform/foundation/Redaction.h"

#include "platform/foundation/TextUtil.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace platform {
namespace {

// Parts that make a name secret wherever they stand in it, in lower case.
constexpr std::array<std::string_view, 18> kSecretParts = {
    "token",   "secret",    "key", "pass", "password", "passwd",       "pwd",           "session", "sessionid",
    "sid",     "sig",       "signature", "auth", "authenticate", "authorization", "cookie", "credential",
    "credentials"};
// Whole names that are secret although no part of them is: "randomCode" carries an alarm's
// short key, which alone opens the alarm's details.
constexpr std::array<std::string_view, 4> kSecretNames = {"authkey", "randomcode", "jsessionid", "phpsessid"};

// Every text is scanned for names (each log line too), and nearly all of them are no
// secret: a part whose length or first letter no secret part has is ruled out at once.
struct PartFilter {
    size_t shortest = std::string_view::npos, longest = 0;
    std::array<bool, 128> firstLetters{};
};
constexpr PartFilter kPartFilter = [] {
    PartFilter filter;
    for (std::string_view part : kSecretParts) {
        filter.shortest = std::min(filter.shortest, part.size());
        filter.longest = std::max(filter.longest, part.size());
        filter.firstLetters[static_cast<unsigned char>(part[0])] = true;
    }
    return filter;
}();

constexpr bool isLower(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

constexpr char lowered(char c) { return isUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

// `lower` is in lower case already, so only `text` is folded.
constexpr bool equalsLowered(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (lowered(text[i]) != lower[i]) return false;
    }
    return true;
}

bool isKeyChar(char c) { return isLower(c) || isUpper(c) || isDigit(c) || c == '_' || c == '-' || c == '.'; }

bool isSeparator(char c) { return c == '_' || c == '-' || c == '.'; }

bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool startsWithIgnoringCase(std::string_view text, size_t at, std::string_view word) {
    return text.size() >= at && text.size() - at >= word.size() && equalsIgnoringCase(text.substr(at, word.size()), word);
}

bool isPercentEscape(std::string_view s, size_t p) {
    return p + 2 < s.size() && s[p] == '%' && isHex(s[p + 1]) && isHex(s[p + 2]);
}

// A part starts at i: "accessToken" -> access|Token, "APIKey" -> API|Key, "v2key" -> v|2|key.
bool partStartsAt(std::string_view name, size_t i) {
    const char before = name[i - 1], c = name[i];
    if (isLower(before) && isUpper(c)) return true;
    if (isUpper(before) && isUpper(c) && i + 1 < name.size() && isLower(name[i + 1])) return true;
    return isDigit(before) != isDigit(c);
}

bool isSecretPart(std::string_view part) {
    if (part.size() < kPartFilter.shortest || part.size() > kPartFilter.longest) return false;
    const auto first = static_cast<unsigned char>(lowered(part[0]));
    if (first >= kPartFilter.firstLetters.size() || !kPartFilter.firstLetters[first]) return false;
    for (std::string_view secret : kSecretParts) {
        if (equalsLowered(part, secret)) return true;
    }
    return false;
}

size_t skipBlanks(std::string_view s, size_t i) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    return i;
}

// End of a quoted value whose opening quote ends just before `i`; `quote` is
// "\"" or the escaped form "\\\"". npos when it never closes.
size_t quotedEnd(std::string_view s, size_t i, std::string_view quote) {
    for (; i < s.size(); ++i) {
        if (s.compare(i, quote.size(), quote) == 0) return i;
        if (quote.size() == 1 && s[i] == '\\') ++i;  // an escaped character inside a JSON string
    }
    return std::string_view::npos;
}

// End of an unquoted value starting at `i`.
size_t rawEnd(std::string_view s, size_t i, bool header, bool encodedPair) {
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (c == '\r' || c == '\n') break;
        if (header) continue;
        if (c == '&' || c == ';' || c == '#' || c == ' ' || c == '\t' || c == '"' || c == '<' || c == '>' || c == '\\' ||
            c == ',' || c == '}' || c == ']') {
            break;
        }
        if (encodedPair && c == '%' && startsWithIgnoringCase(s, i, "%26")) break;
    }
    return i;
}

struct Match {
    size_t valueBegin, valueEnd;
};

// A "name:" that names a host and port ("api.key.example:443", "//auth:8080") and not a header.
bool namesAHost(std::string_view s, size_t p, size_t n) {
    if (s.substr(p, n).find('.') != std::string_view::npos) return true;
    return p > 0 && (s[p - 1] == '/' || s[p - 1] == '@');
}

bool isExtraKey(std::string_view key, std::span<const std::string_view> extraKeys) {
    for (std::string_view extra : extraKeys) {
        if (equalsIgnoringCase(key, extra)) return true;
    }
    return false;
}

// Recognises "<secret key><separator><value>" at p, the key being the n characters there.
// Most names in a text (path segments, words, values) have no separator after them: the
// key is asked whether it is secret only once one follows.
bool matchValue(std::string_view s, size_t p, size_t n, std::span<const std::string_view> extraKeys, Match& m) {
    size_t j = p + n;
    // A quoted key ("token" or \"token\") must close the same way.
    bool quoted = false;
    std::string_view quote;
    if (p >= 1 && s[p - 1] == '"') {
        quote = p >= 2 && s[p - 2] == '\\' ? std::string_view("\\\"") : std::string_view("\"");
        if (s.compare(j, quote.size(), quote) != 0) return false;
        j += quote.size();
        quoted = true;
    }
    j = skipBlanks(s, j);
    bool encodedPair = false, colon = false;
    if (j < s.size() && (s[j] == '=' || s[j] == ':')) {
        colon = s[j] == ':';
        if (colon && !quoted && namesAHost(s, p, n)) return false;
        ++j;
    } else if (startsWithIgnoringCase(s, j, "%3D")) {
        encodedPair = true;
        j += 3;
    } else {
        return false;
    }
    const std::string_view key = s.substr(p, n);
    if (!isSecretKey(key) && !isExtraKey(key, extraKeys)) return false;
    j = skipBlanks(s, j);
    for (std::string_view q : {std::string_view("\\\""), std::string_view("\"")}) {
        if (s.compare(j, q.size(), q) == 0) {
            size_t end = quotedEnd(s, j + q.size(), q);
            if (end == std::string_view::npos) end = s.size();
            m = {j + q.size(), end};
            return true;
        }
    }
    // Nested JSON is left to the keys inside it.
    if (j < s.size() && (s[j] == '{' || s[j] == '[')) return false;
    const bool header = colon && !quoted;
    size_t end = rawEnd(s, j, header, encodedPair);
    if (header) {
        while (end > j && (s[end - 1] == ' ' || s[end - 1] == '\t')) --end;
    }
    m = {j, end};
    return true;
}

bool endsAuthority(char c) {
    return c == '/' || c == '?' || c == '#' || c == '\\' || c == '"' || c == '\'' || c == '<' || c == '>' || c == ' ' ||
           c == '\t' || c == '\r' || c == '\n';
}

// Where the host starts after an authority that begins at `a` (just after "://"): past the
// last "@" before the authority ends; `a` itself when there is no user-info.
size_t hostStart(std::string_view s, size_t a) {
    size_t host = a;
    for (size_t i = a; i < s.size() && !endsAuthority(s[i]); ++i) {
        if (s[i] == '@') host = i + 1;
    }
    return host;
}

// The same inside a percent-encoded URL ("https%3A%2F%2Fbob%3Apw%40host%2F"): the
// authority ends at an encoded "/", "?" or "#", or at a character that ends a value.
size_t encodedHostStart(std::string_view s, size_t a) {
    size_t host = a;
    for (size_t i = a; i < s.size(); ++i) {
        const char c = s[i];
        if (endsAuthority(c) || c == '&' || c == ';') break;
        if (startsWithIgnoringCase(s, i, "%2F") || startsWithIgnoringCase(s, i, "%3F") ||
            startsWithIgnoringCase(s, i, "%23")) {
            break;
        }
        if (startsWithIgnoringCase(s, i, "%40")) host = i + 3;
    }
    return host;
}

// The answer for a name from its parts; isSecretKey keeps the last answers of a thread.
bool namesASecret(std::string_view key) {
    for (std::string_view name : kSecretNames) {
        if (equalsLowered(key, name)) return true;
    }
    size_t begin = 0;
    for (size_t i = 0; i <= key.size(); ++i) {
        const bool separator = i < key.size() && isSeparator(key[i]);
        if (i == key.size() || separator || (i > begin && partStartsAt(key, i))) {
            if (i > begin && isSecretPart(key.substr(begin, i - begin))) return true;
            begin = separator ? i + 1 : i;
        }
    }
    return false;
}

// A thread's last answers by a hash of the name: texts carry the same few names again and
// again (a URL's query keys, a log line's fields), and looking a name up costs a fraction
// of splitting it into parts. Longer names are not kept.
constexpr size_t kKeptNameLength = 23;
constexpr size_t kKeptNames = 32;
struct KeptName {
    uint8_t length = 0;  // 0: empty slot (an empty name is never kept)
    bool secret = false;
    char text[kKeptNameLength];
};

}  // namespace

bool isSecretKey(std::string_view key) {
    if (key.empty() || key.size() > kKeptNameLength) return namesASecret(key);
    thread_local std::array<KeptName, kKeptNames> kept;
    uint32_t hash = 2166136261u;  // FNV-1a
    for (char c : key) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    KeptName& slot = kept[hash % kKeptNames];
    if (slot.length == key.size() && std::memcmp(slot.text, key.data(), key.size()) == 0) return slot.secret;
    const bool secret = namesASecret(key);
    slot.length = static_cast<uint8_t>(key.size());
    slot.secret = secret;
    std::memcpy(slot.text, key.data(), key.size());
    return secret;
}

std::string redactSecrets(std::string_view s) { return redactSecrets(s, {}); }

std::string redactSecrets(std::string_view s, std::span<const std::string_view> extraKeys) {
    std::string out;
    size_t copied = 0;
    // Text [copied, from) is kept, [from, to) dropped or masked.
    auto replace = [&](size_t from, size_t to, std::string_view with) {
        if (out.empty()) out.reserve(s.size());
        out.append(s.substr(copied, from - copied));
        out.append(with);
        copied = to;
    };
    for (size_t p = 0; p < s.size();) {
        const char c = s[p];
        if (c == ':' && s.compare(p, 3, "://") == 0) {
            const size_t host = hostStart(s, p + 3);
            if (host > p + 3) replace(p + 3, host, {});
            p = host;
            continue;
        }
        if (c == '%' && startsWithIgnoringCase(s, p, "%3A%2F%2F")) {
            const size_t host = encodedHostStart(s, p + 9);
            if (host > p + 9) replace(p + 9, host, {});
            p = host;
            continue;
        }
        // The two hex digits of an escape ("%26token") are no part of the key after them.
        if (c == '%' && isPercentEscape(s, p)) {
            p += 3;
            continue;
        }
        if (!isKeyChar(c)) {
            ++p;
            continue;
        }
        size_t end = p;
        while (end < s.size() && isKeyChar(s[end])) ++end;
        const std::string_view key = s.substr(p, end - p);
        Match m{};
        if (matchValue(s, p, key.size(), extraKeys, m) && m.valueBegin < m.valueEnd) {
            replace(m.valueBegin, m.valueEnd, kRedactionMask);
            p = m.valueEnd;
        } else {
            p = end;
        }
    }
    if (copied == 0) return std::string(s);
    out.append(s.substr(copied));
    return out;
}

std::string redactedValue(std::string_view name, std::string_view value) {
    return isSecretKey(name) ? std::string(kRedactionMask) : redactSecrets(value);
}

PlistValue redactSecretsInPlist(const PlistValue& value) {
    if (const auto* text = value.stringValue()) return redactSecrets(*text);
    if (const auto* array = value.arrayValue()) {
        PlistArray out;
        out.reserve(array->size());
        for (const auto& v : *array) out.push_back(redactSecretsInPlist(v));
        return out;
    }
    if (const auto* dict = value.dictionaryValue()) {
        PlistDictionary out;
        for (const auto& [key, v] : *dict) {
            out.emplace(key, isSecretKey(key) ? PlistValue(std::string(kRedactionMask)) : redactSecretsInPlist(v));
        }
        return out;
    }
    return value;
}

}  // namespace platform
