// One pass over the text: a run of name characters is a candidate key; a secret one
// followed by a separator has its value masked. "://" (or its percent-encoded form) starts
// an authority whose user-info is dropped. Positions inside a run are never looked at
// twice, so the pass is linear in the text.
//
// Every URL the agent records and every log line goes through here, and nearly none has
// anything to mask: each byte is classed by one table look-up, bytes that start nothing
// are skipped in a tight loop, a name is asked whether it is secret only once a separator
// follows it, and the copy is made only when the first mask is due.
#include "platform/foundation/Redaction.h"

#include "platform/foundation/TextUtil.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace platform {
namespace {

// Parts that make a name secret wherever they stand in it, in lower case.
constexpr std::array<std::string_view, 22> kSecretParts = {
    "token",  "secret",     "key",        "pass",   "password",     "passwd",        "pwd",    "session",
    "sessionid", "sid",     "sig",        "signature", "auth",      "authenticate",  "authorization", "cookie",
    "credential", "credentials", "passcode", "otp",      "totp",      "jwt"};
// Parts whose plural names secrets too ("passwords", "api_keys"). A bare "tokens" counts
// pieces of text far more often than it holds credentials, so it stays readable.
constexpr std::array<std::string_view, 3> kPluralParts = {"key", "secret", "password"};
// One-word compounds ("apikey", "ACCESSTOKEN", "devicetokens") have no change of case to split
// them at: a part made of one of these words and then a key, token or secret (or their
// plural) is secret. Any other beginning ("monkey", "mytoken") is not. The same words as a
// part of their own make the plural "tokens" after them secret ("access_tokens").
constexpr std::array<std::string_view, 14> kCompoundHeads = {"api",  "access", "auth",   "client", "refresh",
                                                             "session", "id",  "private", "secret", "csrf",
                                                             "xsrf", "device", "user",   "push"};
constexpr std::array<std::string_view, 3> kCompoundTails = {"key", "token", "secret"};
// Parts that make a "code" after them a one-time secret ("mfaCode", "verification_code");
// alone they name a method or a flag.
constexpr std::array<std::string_view, 5> kCodeHeads = {"otp", "totp", "mfa", "pin", "verification"};
// Parts after a secret that make the name one of its settings, not its value ("otpDigits",
// "jwtAlgorithm", "passwordLength").
constexpr std::array<std::string_view, 3> kSettingParts = {"digits", "length", "algorithm"};
// Whole names that are secret although no part of them is: "randomCode" carries an alarm's
// short key, which alone opens the alarm's details; "pin" as a part of a name is a map's or
// a list's more often than a secret.
constexpr std::array<std::string_view, 5> kSecretNames = {"authkey", "randomcode", "jsessionid", "phpsessid", "pin"};
// Openings of the parts that name a secret only together with the next, for the first
// filter below. "verification" is known there by its "rif": its first letters would let
// every name with "ver" in it ("appVersion") past that filter.
constexpr std::array<std::string_view, 3> kPairOpenings = {"mfa", "rif", "oau"};

// What a byte can be to the scan; a byte may be several.
enum ByteClass : uint16_t {
    kLower = 1 << 0,
    kUpper = 1 << 1,
    kDigit = 1 << 2,
    kPartSeparator = 1 << 3,  // "_", "-", "."
    kHexDigit = 1 << 4,
    kStartsSomething = 1 << 5,  // a name character, ":" ("://") or "%" (an escape)
    kEndsAuthority = 1 << 6,
    kEndsRawValue = 1 << 7,
    kEndsLine = 1 << 8,
    kBlank = 1 << 9,
    kMayFollowName = 1 << 10,  // what a name needs after it to be a key: "=", ":", "%3D", a blank or a quote
    kNameChar = kLower | kUpper | kDigit | kPartSeparator,
};

constexpr std::array<uint16_t, 256> kByteClasses = [] {
    std::array<uint16_t, 256> classes{};
    auto add = [&](std::string_view bytes, uint16_t cls) {
        for (char c : bytes) classes[static_cast<unsigned char>(c)] |= cls;
    };
    for (int c = 0; c < 26; ++c) {
        classes['a' + c] |= kLower;
        classes['A' + c] |= kUpper;
    }
    add("0123456789", kDigit | kHexDigit);
    add("abcdefABCDEF", kHexDigit);
    add("_-.", kPartSeparator);
    for (auto& cls : classes) {
        if (cls & kNameChar) cls |= kStartsSomething;
    }
    add(":%", kStartsSomething);
    add(std::string_view("/?#\\\"'<> \t\r\n"), kEndsAuthority);
    add(std::string_view("&;# \t\"<>\\,}]\r\n"), kEndsRawValue);
    add("\r\n", kEndsLine);
    add(" \t", kBlank);
    add("=:% \t\"\\", kMayFollowName);
    return classes;
}();

constexpr bool is(char c, uint16_t cls) { return (kByteClasses[static_cast<unsigned char>(c)] & cls) != 0; }

// Every secret part and whole name holds one of a few three-letter openings of secret
// words: a name in which none of them stands, in any case, is no secret. Nearly all names
// are ruled out so, in one pass, before the cache or the split into parts. A letter is 1-26
// in five bits (0 for any other byte), and the last three bytes of a name index a table of
// 2^15 bits in which only those openings are set.
constexpr std::array<uint8_t, 256> kLetterCodes = [] {
    std::array<uint8_t, 256> codes{};
    for (int c = 0; c < 26; ++c) codes['a' + c] = codes['A' + c] = static_cast<uint8_t>(c + 1);
    return codes;
}();
struct Trigrams {
    std::array<uint64_t, (1u << 15) / 64> bits{};
    constexpr bool has(uint32_t index) const { return (bits[index / 64] >> (index % 64)) & 1u; }
};
constexpr uint32_t trigramIndex(std::string_view three) {
    uint32_t index = 0;
    for (char c : three) index = index << 5 | kLetterCodes[static_cast<unsigned char>(c)];
    return index;
}
constexpr Trigrams kSecretTrigrams = [] {
    Trigrams trigrams;
    // A word that holds an opening already set needs none of its own: "totp" holds "otp"'s,
    // and its "tot" would let every "total" past.
    auto add = [&](std::string_view word) {
        if (word.size() < 3) throw "a secret word shorter than three letters";
        for (char c : word) {
            if (c < 'a' || c > 'z') throw "a secret word not in lower-case letters";
        }
        for (size_t i = 0; i + 3 <= word.size(); ++i) {
            if (trigrams.has(trigramIndex(word.substr(i, 3)))) return;
        }
        const uint32_t index = trigramIndex(word.substr(0, 3));
        trigrams.bits[index / 64] |= uint64_t{1} << (index % 64);
    };
    for (std::string_view opening : kPairOpenings) add(opening);
    for (std::string_view part : kSecretParts) add(part);
    for (std::string_view name : kSecretNames) add(name);
    return trigrams;
}();

// Every text is scanned for names (each log line too), and nearly all of them are no
// secret: a part whose length or first letter no secret part has is ruled out at once.
struct PartFilter {
    size_t shortest = std::string_view::npos, longest = 0;
    std::array<bool, 128> firstLetters{};
};
// `longest` is of the single parts; plurals and compounds are longer.
constexpr PartFilter kPartFilter = [] {
    PartFilter filter;
    auto add = [&](std::string_view word) { filter.firstLetters[static_cast<unsigned char>(word[0])] = true; };
    for (std::string_view part : kSecretParts) {
        filter.shortest = std::min(filter.shortest, part.size());
        filter.longest = std::max(filter.longest, part.size());
        add(part);
    }
    for (std::string_view head : kCompoundHeads) add(head);
    return filter;
}();

constexpr char lowered(char c) { return is(c, kUpper) ? static_cast<char>(c - 'A' + 'a') : c; }

// `lower` is in lower case already, so only `text` is folded.
constexpr bool equalsLowered(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (lowered(text[i]) != lower[i]) return false;
    }
    return true;
}

// Whether the escape "%<hex><hex>" stands at `at`; `escape` is in lower case.
bool escapeAt(std::string_view s, size_t at, std::string_view escape) {
    return at < s.size() && s[at] == '%' && s.size() - at >= 3 && s[at + 1] == escape[1] &&
           lowered(s[at + 2]) == escape[2];
}

bool isPercentEscape(std::string_view s, size_t p) {
    return p + 2 < s.size() && s[p] == '%' && is(s[p + 1], kHexDigit) && is(s[p + 2], kHexDigit);
}

// A part starts at i: "accessToken" -> access|Token, "APIKey" -> API|Key, "v2key" -> v|2|key.
bool partStartsAt(std::string_view name, size_t i) {
    const char before = name[i - 1], c = name[i];
    if (is(before, kLower) && is(c, kUpper)) return true;
    if (is(before, kUpper) && is(c, kUpper) && i + 1 < name.size() && is(name[i + 1], kLower)) return true;
    return is(before, kDigit) != is(c, kDigit);
}

constexpr bool startsWithLowered(std::string_view text, std::string_view lower) {
    return text.size() >= lower.size() && equalsLowered(text.substr(0, lower.size()), lower);
}

// `part` without a final "s" when it has one, else empty.
constexpr std::string_view singular(std::string_view part) {
    return part.size() > 1 && lowered(part.back()) == 's' ? part.substr(0, part.size() - 1) : std::string_view();
}

bool isOneOf(std::string_view part, std::span<const std::string_view> lowerWords) {
    for (std::string_view word : lowerWords) {
        if (equalsLowered(part, word)) return true;
    }
    return false;
}

bool isCompoundTail(std::string_view tail) {
    return isOneOf(tail, kCompoundTails) || isOneOf(singular(tail), kCompoundTails);
}

bool isCompound(std::string_view part) {
    for (std::string_view head : kCompoundHeads) {
        if (part.size() > head.size() && startsWithLowered(part, head) && isCompoundTail(part.substr(head.size())))
            return true;
    }
    return false;
}

bool isSecretPart(std::string_view part) {
    if (part.size() < kPartFilter.shortest) return false;
    const auto first = static_cast<unsigned char>(lowered(part[0]));
    if (first >= kPartFilter.firstLetters.size() || !kPartFilter.firstLetters[first]) return false;
    if (part.size() <= kPartFilter.longest && isOneOf(part, kSecretParts)) return true;
    return isOneOf(singular(part), kPluralParts) || isCompound(part);
}

size_t skipBlanks(std::string_view s, size_t i) {
    while (i < s.size() && is(s[i], kBlank)) ++i;
    return i;
}

// End of a quoted value whose opening quote ends just before `i`; `escapedQuote` for the
// quote "\\\"" in place of "\"". npos when it never closes.
size_t quotedEnd(std::string_view s, size_t i, bool escapedQuote) {
    if (escapedQuote) return s.find("\\\"", i);
    for (; i < s.size(); ++i) {
        if (s[i] == '"') return i;
        if (s[i] == '\\') ++i;  // an escaped character inside a JSON string
    }
    return std::string_view::npos;
}

// End of an unquoted value starting at `i`.
size_t rawEnd(std::string_view s, size_t i, bool header, bool encodedPair) {
    const uint16_t ends = header ? kEndsLine : kEndsRawValue;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (is(c, ends)) break;
        if (encodedPair && escapeAt(s, i, "%26")) break;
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
    const bool quoted = p >= 1 && s[p - 1] == '"';
    if (quoted) {
        const bool escaped = p >= 2 && s[p - 2] == '\\';
        if (escaped) {
            if (s.compare(j, 2, "\\\"") != 0) return false;
            j += 2;
        } else {
            if (j >= s.size() || s[j] != '"') return false;
            ++j;
        }
    }
    j = skipBlanks(s, j);
    if (j >= s.size()) return false;
    bool encodedPair = false, colon = false;
    if (s[j] == '=' || s[j] == ':') {
        colon = s[j] == ':';
        if (colon && !quoted && namesAHost(s, p, n)) return false;
        ++j;
    } else if (escapeAt(s, j, "%3d")) {
        encodedPair = true;
        j += 3;
    } else {
        return false;
    }
    const std::string_view key = s.substr(p, n);
    if (!isSecretKey(key) && !isExtraKey(key, extraKeys)) return false;
    j = skipBlanks(s, j);
    if (j < s.size() && (s[j] == '"' || (s[j] == '\\' && j + 1 < s.size() && s[j + 1] == '"'))) {
        const bool escaped = s[j] == '\\';
        const size_t begin = j + (escaped ? 2 : 1);
        size_t end = quotedEnd(s, begin, escaped);
        if (end == std::string_view::npos) end = s.size();
        m = {begin, end};
        return true;
    }
    // Nested JSON is left to the keys inside it.
    if (j < s.size() && (s[j] == '{' || s[j] == '[')) return false;
    const bool header = colon && !quoted;
    size_t end = rawEnd(s, j, header, encodedPair);
    if (header) {
        while (end > j && is(s[end - 1], kBlank)) --end;
    }
    m = {j, end};
    return true;
}

// Where the host starts after an authority that begins at `a` (just after "://"): past the
// last "@" before the authority ends; `a` itself when there is no user-info.
size_t hostStart(std::string_view s, size_t a) {
    size_t host = a;
    for (size_t i = a; i < s.size() && !is(s[i], kEndsAuthority); ++i) {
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
        if (is(c, kEndsAuthority) || c == '&' || c == ';') break;
        if (c != '%') continue;
        if (escapeAt(s, i, "%2f") || escapeAt(s, i, "%3f") || escapeAt(s, i, "%23")) break;
        if (escapeAt(s, i, "%40")) host = i + 3;
    }
    return host;
}

bool encodedSchemeEndAt(std::string_view s, size_t p) {
    return escapeAt(s, p, "%3a") && escapeAt(s, p + 3, "%2f") && escapeAt(s, p + 6, "%2f");
}

bool mayNameASecret(std::string_view key) {
    uint32_t index = 0;
    for (size_t i = 0; i < key.size(); ++i) {
        index = (index << 5 | kLetterCodes[static_cast<unsigned char>(key[i])]) & 0x7fff;
        if (i >= 2 && kSecretTrigrams.has(index)) return true;
    }
    return false;
}

// Whether `part` names a secret together with the part before it (empty for the first).
bool pairNamesASecret(std::string_view previous, std::string_view part) {
    if (previous.empty()) return false;
    if (equalsLowered(part, "tokens")) return isOneOf(previous, kCompoundHeads);
    if (equalsLowered(part, "code")) return isOneOf(previous, kCodeHeads);
    return equalsLowered(part, "verifier") && equalsLowered(previous, "oauth");
}

// A key after "sort" is what a collection is ordered by.
bool isSortKey(std::string_view previous, std::string_view part) {
    return equalsLowered(previous, "sort") && (equalsLowered(part, "key") || equalsLowered(part, "keys"));
}

// The answer for a name from its parts; isSecretKey keeps the last answers of a thread. A
// secret part decides once the part after it is known: a setting of it is no secret.
bool namesASecret(std::string_view key) {
    for (std::string_view name : kSecretNames) {
        if (equalsLowered(key, name)) return true;
    }
    std::string_view previous;
    bool previousSecret = false;
    size_t begin = 0;
    for (size_t i = 0; i <= key.size(); ++i) {
        const bool separator = i < key.size() && is(key[i], kPartSeparator);
        if (i == key.size() || separator || (i > begin && partStartsAt(key, i))) {
            if (i > begin) {
                const std::string_view part = key.substr(begin, i - begin);
                if (previousSecret && !isOneOf(part, kSettingParts)) return true;
                previousSecret = (isSecretPart(part) && !isSortKey(previous, part)) || pairNamesASecret(previous, part);
                previous = part;
            }
            begin = separator ? i + 1 : i;
        }
    }
    return previousSecret;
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
    if (!mayNameASecret(key)) return false;
    if (key.size() > kKeptNameLength) return namesASecret(key);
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
    const size_t size = s.size();
    for (size_t p = 0;;) {
        while (p < size && !is(s[p], kStartsSomething)) ++p;
        if (p == size) break;
        const char c = s[p];
        if (c == ':') {
            if (p + 2 < size && s[p + 1] == '/' && s[p + 2] == '/') {
                const size_t host = hostStart(s, p + 3);
                if (host > p + 3) replace(p + 3, host, {});
                p = host;
            } else {
                ++p;
            }
            continue;
        }
        if (c == '%') {
            if (encodedSchemeEndAt(s, p)) {
                const size_t host = encodedHostStart(s, p + 9);
                if (host > p + 9) replace(p + 9, host, {});
                p = host;
            } else {
                // The two hex digits of an escape ("%26token") are no part of the key after them.
                p += isPercentEscape(s, p) ? 3 : 1;
            }
            continue;
        }
        size_t end = p + 1;
        while (end < size && is(s[end], kNameChar)) ++end;
        // Path segments, words and values: nothing after them makes them a key.
        if (end == size || !is(s[end], kMayFollowName)) {
            p = end;
            continue;
        }
        Match m{};
        if (matchValue(s, p, end - p, extraKeys, m) && m.valueBegin < m.valueEnd) {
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
