#include "app/QuvarelTool.h"

#include <regex>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Crypto.h"
#include "platform/foundation/NSDateFormatter.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/foundation/TextUtil.h"
#include "platform/ui/TextEngine.h"
#include "platform/ui/UIScreen.h"

namespace {

bool matchesAny(const std::string& text, std::initializer_list<const std::regex*> patterns) {
    for (const std::regex* pattern : patterns)
        if (std::regex_match(text, *pattern)) return true;
    return false;
}

std::string now(const char* pattern) {
    return platform::formatDate(platform::Clock::current().nowMs(), pattern);
}

int64_t unitWidth(char16_t unit) { return unit < 256 ? 1 : 2; }

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The UTF-16 unit of a "\uXXXX" (or "\UXXXX") escape at pos, or -1.
int32_t escapedUnit(std::string_view text, size_t pos) {
    if (pos + 6 > text.size() || text[pos] != '\\' || (text[pos + 1] != 'u' && text[pos + 1] != 'U')) return -1;
    int32_t unit = 0;
    for (size_t i = pos + 2; i < pos + 6; ++i) {
        int digit = hexDigit(text[i]);
        if (digit < 0) return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

bool isHighSurrogate(int32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(int32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

bool QuvarelTool::isValidCode(std::string_view text) { return platform::utf16Length(text) > 3; }
bool QuvarelTool::isValidPassword(std::string_view text) { return !text.empty(); }
bool QuvarelTool::isValidUserName(std::string_view text) { return !text.empty(); }

bool QuvarelTool::isValidatePhone(const std::string& text) {
    static const std::regex anyMobile(R"(^1(3[0-9]|5[0-35-9]|7[068]|8[02345-9])\d{8}$)");
    static const std::regex firstCarrier(R"(^1(34[0-8]|(3[5-9]|5[017-9]|8[2578])\d)\d{7}$)");
    static const std::regex secondCarrier(R"(^1(3[0-2]|5[256]|8[56])\d{8}$)");
    static const std::regex thirdCarrier(R"(^1((33|53|8[09])[0-9]|349)\d{7}$)");
    return matchesAny(text, {&anyMobile, &firstCarrier, &secondCarrier, &thirdCarrier});
}

bool QuvarelTool::isValidateEmail(const std::string& text) {
    static const std::regex email(R"([A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,4})");
    return matchesAny(text, {&email});
}

std::string QuvarelTool::md5(std::string_view text) {
    return platform::md5Hex(text.substr(0, text.find('\0')));
}

std::string QuvarelTool::nowTime() { return now("yyyy-MM-dd HH:mm:ss"); }
std::string QuvarelTool::netWorkNowTime() { return now("yyyy-MM-dd HH:mm"); }

int64_t QuvarelTool::charAtIndexByCount(std::string_view text, int64_t count) {
    std::u16string units = platform::utf16FromUtf8(text);
    if (units.empty()) return 0;  // whatever the width, even a negative one
    int64_t width = 0;
    int64_t walked = 0;
    for (char16_t unit : units) {
        width += unitWidth(unit);
        ++walked;
        if (width >= count) break;
    }
    return width > count ? walked - 1 : walked;
}

std::string QuvarelTool::stringAtIndexByCount(std::string_view text, int64_t count) {
    const std::u16string units = platform::utf16FromUtf8(text);
    int64_t width = 0;
    for (char16_t unit : units) {
        width += unitWidth(unit);
        if (width > count) {
            // Cut between whole characters: an emoji keeps its skin tone, a flag its two letters.
            const std::string whole = platform::utf8FromUtf16(units);
            const auto fit = static_cast<size_t>(charAtIndexByCount(whole, count - 3));
            return whole.substr(0, platform::ui::text::wholeCharactersWithin(whole, fit)) + "...";
        }
    }
    return std::string(text);
}

std::optional<std::string> QuvarelTool::URLDecodedString(std::string_view text) {
    return platform::percentDecode(text);
}

std::string QuvarelTool::URLEncodedString(std::string_view text) {
    return platform::percentEscapeLegacy(text, platform::kLegacyReservedCharacters);
}

std::string QuvarelTool::replaceUnicode(std::string_view text) {
    // One pass, so that decoded characters are never read as escapes again.
    std::u16string out;
    size_t pos = 0;
    while (pos < text.size()) {
        if (text.substr(pos, 4) == "\\r\\n") {
            out += u'\n';
            pos += 4;
            continue;
        }
        int32_t unit = escapedUnit(text, pos);
        if (unit >= 0 && !isHighSurrogate(unit) && !isLowSurrogate(unit)) {
            out += static_cast<char16_t>(unit);
            pos += 6;
            continue;
        }
        if (isHighSurrogate(unit)) {
            int32_t low = escapedUnit(text, pos + 6);
            if (isLowSurrogate(low)) {
                out += static_cast<char16_t>(unit);
                out += static_cast<char16_t>(low);
                pos += 12;
                continue;
            }
        }
        // Plain text, or an escape that names no character: copied as it is.
        size_t next = text.find('\\', pos + 1);
        if (next == std::string_view::npos) next = text.size();
        out += platform::utf16FromUtf8(text.substr(pos, next - pos));
        pos = next;
    }
    return platform::utf8FromUtf16(out);
}

std::string QuvarelTool::utf8ToUnicode(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (char16_t unit : platform::utf16FromUtf8(text)) {
        bool alnum = (unit >= '0' && unit <= '9') || (unit >= 'a' && unit <= 'z') || (unit >= 'A' && unit <= 'Z');
        if (alnum) {
            out += static_cast<char>(unit);
            continue;
        }
        std::string hex;
        for (unsigned value = unit; value != 0 || hex.empty(); value >>= 4) hex.insert(hex.begin(), kHex[value & 15]);
        out += "\\u" + hex;
    }
    return out;
}

QuvarelTool::ToastStyle QuvarelTool::toastStyle(std::string text, double screenHeight) {
    ToastStyle style;
    style.text = std::move(text);
    style.fontSize = platform::ui::isSmallScreenHeight(screenHeight) ? 14 : 13;
    return style;
}

QuvarelTool::DashLine QuvarelTool::dashLine(double frameWidth, double frameHeight, int32_t lineLength,
                                            int32_t lineSpacing) {
    return DashLine{frameWidth, frameHeight, frameWidth / 2, frameHeight, frameHeight, frameWidth,
                    {lineLength, lineSpacing}};
}
