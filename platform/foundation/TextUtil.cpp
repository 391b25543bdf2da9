/*
 * Converts between UTF-8 and UTF-16, and measures, cuts, trims and compares text. The functions
 * that read UTF-8 share one decoder, which moves its index on by at least one byte per call, so
 * their loops end on any input. A failed decode stands for one U+FFFD, which keeps lengths and
 * conversions in step. Case comparison works on bytes and does not decode.
 */
#include "platform/foundation/TextUtil.h"

#include <cstdint>

namespace platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at `i`; an ill-formed sequence yields nothing and
// consumes its first byte only.
bool decode(std::string_view s, size_t& i, char32_t& cp) {
    const auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    const uint8_t lead = b(i);
    if (lead < 0x80) {
        cp = lead;
        ++i;
        return true;
    }
    int extra;
    char32_t min;
    // C0 and C1 could only start overlong forms of ASCII, so they are no leads. For "中" (E4 B8 AD)
    // extra is 2 and cp grows from 4 to 0x138 to 0x4E2D.
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1, min = 0x80, cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2, min = 0x800, cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3, min = 0x10000, cp = lead & 0x07;
    } else {
        ++i;
        return false;
    }
    // The last byte needed is at i + extra, so a sequence cut off by the end of the text fails
    // before anything is read past it.
    if (i + static_cast<size_t>(extra) >= s.size()) {
        ++i;
        return false;
    }
    for (int k = 1; k <= extra; ++k) {
        uint8_t c = b(i + static_cast<size_t>(k));
        if ((c & 0xC0) != 0x80) {
            ++i;
            return false;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    // The lead byte alone does not rule these out: E0 80 80 gives 0, below min, and ED A0 80 gives
    // the surrogate D800.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return false;
    }
    i += static_cast<size_t>(extra) + 1;
    return true;
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool isWhitespace(char32_t c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

bool isValidUtf8(std::string_view text) {
    char32_t cp;
    for (size_t i = 0; i < text.size();) {
        if (!decode(text, i, cp)) return false;
    }
    return true;
}

std::string sanitizeUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    char32_t cp;
    for (size_t i = 0; i < text.size();) appendUtf8(out, decode(text, i, cp) ? cp : kReplacement);
    return out;
}

std::u16string utf16FromUtf8(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    char32_t cp;
    for (size_t i = 0; i < text.size();) {
        if (!decode(text, i, cp)) cp = kReplacement;
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600 here; its upper bits give D83D and its low ten bits DE00.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string utf8FromUtf16(std::u16string_view text) {
    std::string out;
    // Three bytes per unit is the most needed: a surrogate pair takes four bytes for two units.
    out.reserve(text.size() * 3);
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t u = text[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // The ++i consumes the low half too, so the loop does not meet it again as a lone
            // surrogate.
            appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (text[++i] - 0xDC00));
        } else {
            appendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? kReplacement : u);
        }
    }
    return out;
}

size_t utf16Length(std::string_view text) {
    size_t n = 0;
    char32_t cp;
    for (size_t i = 0; i < text.size();) n += decode(text, i, cp) && cp >= 0x10000 ? 2 : 1;
    return n;
}

std::string utf16Substring(std::string_view text, size_t start, size_t length) {
    std::u16string units = utf16FromUtf8(text);
    // substr throws when start lies past the end, hence this test; it clamps the length by itself.
    if (start >= units.size()) return {};
    return utf8FromUtf16(std::u16string_view(units).substr(start, length));
}

std::string trimWhitespace(std::string_view text) {
    // begin == text.size() means that nothing but white space was seen so far. For "  a b " begin
    // becomes 2 and end 5. Ill-formed bytes count as text and are kept.
    size_t begin = text.size(), end = 0;
    char32_t cp;
    for (size_t i = 0; i < text.size();) {
        size_t at = i;
        bool ok = decode(text, i, cp);
        if (!ok || !isWhitespace(cp)) {
            if (begin == text.size()) begin = at;
            end = i;
        }
    }
    return begin < end ? std::string(text.substr(begin, end - begin)) : std::string();
}

int caseInsensitiveCompare(std::string_view a, std::string_view b) {
    // The result is unsigned, so bytes from 0x80 up sort after ASCII whether or not char is
    // signed.
    const auto fold = [](char c) {
        return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    };
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        int d = fold(a[i]) - fold(b[i]);
        if (d != 0) return d < 0 ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace platform
