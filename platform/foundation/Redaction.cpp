#include "platform/foundation/Redaction.h"

#include "platform/foundation/TextUtil.h"

#include <array>
#include <cctype>

namespace platform {
namespace {

// "key" and "randomCode" carry an alarm's short key, which alone opens the alarm's details.
constexpr std::array<std::string_view, 8> kSecretKeys = {"_qv_auth_token", "randomCode", "password", "authkey",
                                                         "passwd",         "token",      "pwd",      "key"};

constexpr char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether a built-in key starts with this character, in any case: most positions of a
// text start none, and are passed over without comparing every key.
bool startsABuiltInKey(char c) {
    static const auto table = [] {
        std::array<bool, 256> t{};
        for (std::string_view key : kSecretKeys) {
            t[static_cast<unsigned char>(asciiLower(key[0]))] = true;
            t[static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(key[0])))] = true;
        }
        return t;
    }();
    return table[static_cast<unsigned char>(c)];
}

bool isKeyChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool startsWithIgnoringCase(std::string_view text, size_t at, std::string_view word) {
    return text.size() - at >= word.size() && equalsIgnoringCase(text.substr(at, word.size()), word);
}

// A key may start here: at the start, after a non-key character, or right
// after a percent escape such as "%26" or "%3F".
bool keyMayStartAt(std::string_view s, size_t p) {
    if (p == 0 || !isKeyChar(s[p - 1])) return true;
    return p >= 3 && s[p - 3] == '%' && isHex(s[p - 2]) && isHex(s[p - 1]);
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
    size_t valueBegin, valueEnd, resumeAt;
};

// Recognises "<secret key><separator><value>" at p, the key already matched with length n.
bool matchValue(std::string_view s, size_t p, size_t n, Match& m) {
    size_t j = p + n;
    if (j < s.size() && isKeyChar(s[j])) return false;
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
        ++j;
    } else if (startsWithIgnoringCase(s, j, "%3D")) {
        encodedPair = true;
        j += 3;
    } else {
        return false;
    }
    j = skipBlanks(s, j);
    for (std::string_view q : {std::string_view("\\\""), std::string_view("\"")}) {
        if (s.compare(j, q.size(), q) == 0) {
            size_t end = quotedEnd(s, j + q.size(), q);
            if (end == std::string_view::npos) end = s.size();
            m = {j + q.size(), end, end};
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
    m = {j, end, end};
    return true;
}

}  // namespace

bool isSecretKey(std::string_view key) {
    for (std::string_view k : kSecretKeys) {
        if (equalsIgnoringCase(key, k)) return true;
    }
    return false;
}

std::string redactSecrets(std::string_view s) { return redactSecrets(s, {}); }

std::string redactSecrets(std::string_view s, std::span<const std::string_view> extraKeys) {
    std::string out;
    out.reserve(s.size());
    size_t copied = 0;
    for (size_t p = 0; p < s.size();) {
        Match m{};
        bool found = false;
        if (keyMayStartAt(s, p)) {
            const bool builtIn = startsABuiltInKey(s[p]);
            for (auto keys : {std::span<const std::string_view>(kSecretKeys), extraKeys}) {
                if (!builtIn && keys.data() == kSecretKeys.data()) continue;
                for (std::string_view key : keys) {
                    if (startsWithIgnoringCase(s, p, key) && matchValue(s, p, key.size(), m)) {
                        found = true;
                        break;
                    }
                }
                if (found) break;
            }
        }
        if (!found || m.valueBegin == m.valueEnd) {
            ++p;
            continue;
        }
        out.append(s.substr(copied, m.valueBegin - copied));
        out.append(kRedactionMask);
        copied = m.valueEnd;
        p = m.resumeAt > p ? m.resumeAt : p + 1;
    }
    out.append(s.substr(copied));
    return out;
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
