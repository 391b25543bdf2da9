#include "app/UIColorExtension.h"

#include <cctype>
#include <string>

namespace UIColor_Extension {
namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The platform's hexadecimal scanner: blanks, optional 0x, digits, saturating.
uint32_t scanHex32(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') && i + 2 < text.size() &&
        hexDigit(text[i + 2]) >= 0)
        i += 2;
    uint64_t value = 0;
    for (; i < text.size() && hexDigit(text[i]) >= 0; ++i) {
        value = value * 16 + static_cast<uint64_t>(hexDigit(text[i]));
        if (value > 0xFFFFFFFFull) return 0xFFFFFFFFu;
    }
    return static_cast<uint32_t>(value);
}

// Single precision, as the platform divides.
double component(uint32_t byte) { return static_cast<double>(static_cast<float>(byte) / 255.0f); }

}  // namespace

std::shared_ptr<UIColor> colorFromHexCode(std::string_view hex) {
    std::string text;
    for (char c : hex)
        if (c != '#') text += c;
    if (text.size() == 3) text = {text[0], text[0], text[1], text[1], text[2], text[2]};
    if (text.size() == 6) text += "ff";
    uint32_t v = scanHex32(text);
    return UIColor::colorWithRed(component(v >> 24), component((v >> 16) & 0xff), component((v >> 8) & 0xff),
                                 component(v & 0xff));
}

std::shared_ptr<UIColor> colorWith255Red(unsigned red, unsigned green, unsigned blue, double alpha) {
    return UIColor::colorWithRed(red / 255.0, green / 255.0, blue / 255.0, alpha);
}

std::shared_ptr<UIColor> colorWithHex(int64_t hex, double alpha) {
    return UIColor::colorWithRed(((hex >> 16) & 0xff) / 255.0, ((hex >> 8) & 0xff) / 255.0, (hex & 0xff) / 255.0, alpha);
}

}  // namespace UIColor_Extension
