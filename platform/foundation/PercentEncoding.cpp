/*
 * Escapes and decodes text one byte at a time, so a multi-byte UTF-8 character becomes several
 * escapes. The two encoders differ only in which bytes they let through, and share appendEscape;
 * formEncode builds on the strict one.
 */
#include "platform/foundation/PercentEncoding.h"

#include "platform/foundation/TextUtil.h"

#include <cstdint>

namespace platform {
namespace {

bool isUnreserved(uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// "%" is not in this set, so escapes already in a URL survive.
bool neverInUrl(uint8_t c) {
    return c <= 0x20 || c >= 0x7F || std::string_view("\"<>\\^`{|}").find(static_cast<char>(c)) != std::string_view::npos;
}

void appendEscape(std::string& out, uint8_t c) {
    static const char digits[] = "0123456789ABCDEF";
    out += '%';
    out += digits[c >> 4];
    out += digits[c & 0xF];
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string percentEncodeComponent(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 3);
    for (char ch : text) {
        uint8_t c = static_cast<uint8_t>(ch);
        if (isUnreserved(c)) out += ch;
        else appendEscape(out, c);
    }
    return out;
}

std::string percentEscapeLegacy(std::string_view text, std::string_view alsoEscape) {
    std::string out;
    out.reserve(text.size() * 3);
    for (char ch : text) {
        uint8_t c = static_cast<uint8_t>(ch);
        // With "%" in alsoEscape, existing escapes are escaped again: "%20" becomes "%2520".
        if (neverInUrl(c) || alsoEscape.find(ch) != std::string_view::npos) appendEscape(out, c);
        else out += ch;
    }
    return out;
}

std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must lie inside the text: "%4" fails here, "%41" passes.
        if (i + 2 >= text.size()) return std::nullopt;
        int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi << 4 | lo);
        i += 2;
    }
    // Checked only on the whole result, because one character may span several escapes, as in
    // "%C3%A9".
    if (!isValidUtf8(out)) return std::nullopt;
    return out;
}

std::string formEncode(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string out;
    for (const auto& [key, value] : pairs) {
        // Even an empty first pair has written "=", so out is empty only before the first pair.
        if (!out.empty()) out += '&';
        out += percentEncodeComponent(key) + "=" + percentEncodeComponent(value);
    }
    return out;
}

}  // namespace platform
