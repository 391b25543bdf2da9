/*
 * Turns numbers into text by two separate routes. shortestDigits takes the shortest round-trip
 * digits from std::to_chars, and numberDescription places the point or exponent around them.
 * formatFixed goes through printf, and formatFixedTrimming feeds its text back through strtod to
 * round again. The printf and strtod route follows the C locale's decimal point; the to_chars
 * route does not.
 */
#include "platform/foundation/NumberText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace platform {

// Drops the sign, so callers add it themselves. 12.5 prints as "1.25e+01", which gives digits
// "125" and pointPosition 2.
DecimalDigits shortestDigits(double value) {
    if (value == 0) return {"0", 1};
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
    std::string_view text(buf, static_cast<size_t>(res.ptr - buf));  // "d.ddde+XX"
    size_t e = text.find('e');
    DecimalDigits out;
    for (char c : text.substr(0, e)) {
        if (c != '.') out.digits += c;
    }
    while (out.digits.size() > 1 && out.digits.back() == '0') out.digits.pop_back();
    int exponent = 0;
    std::string_view exp = text.substr(e + 1);
    // from_chars accepts no leading "+"; left in, the exponent would stay 0.
    if (!exp.empty() && exp.front() == '+') exp.remove_prefix(1);
    std::from_chars(exp.data(), exp.data() + exp.size(), exponent);
    out.pointPosition = exponent + 1;
    return out;
}

std::string numberDescription(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    DecimalDigits d = shortestDigits(value);
    // signbit also sees the sign of -0.0, which a test for value < 0 would miss.
    std::string out = std::signbit(value) ? "-" : "";
    const int exponent = d.pointPosition - 1;
    const int n = static_cast<int>(d.digits.size());
    if (exponent < -4 || exponent >= 17) {
        out += d.digits[0];
        if (n > 1) out += "." + d.digits.substr(1);
        char exp[16];
        std::snprintf(exp, sizeof exp, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        return out + exp;
    }
    // 0.001 has pointPosition -2, so two zeros go between "0." and "1".
    if (d.pointPosition <= 0) return out + "0." + std::string(static_cast<size_t>(-d.pointPosition), '0') + d.digits;
    if (d.pointPosition >= n) return out + d.digits + std::string(static_cast<size_t>(d.pointPosition - n), '0');
    return out + d.digits.substr(0, static_cast<size_t>(d.pointPosition)) + "." +
           d.digits.substr(static_cast<size_t>(d.pointPosition));
}

std::string numberDescription(int64_t value) { return std::to_string(value); }

std::string formatFixed(double value, int decimals) {
    if (decimals < 0) decimals = 0;
    int size = std::snprintf(nullptr, 0, "%.*f", decimals, value);
    std::string out(static_cast<size_t>(size), '\0');
    // The measured size excludes the terminator, which lands on the string's own closing null.
    std::snprintf(out.data(), out.size() + 1, "%.*f", decimals, value);
    return out;
}

std::string formatFixedTrimming(double value, std::initializer_list<int> precisions) {
    std::string text;
    bool first = true;
    for (int p : precisions) {
        if (first) {
            text = formatFixed(value, p);
            first = false;
        } else if (!text.empty() && text.back() == '0') {
            // Rounds the already rounded text, not the original value. Once the text ends in
            // another digit, the remaining precisions change nothing.
            text = formatFixed(std::strtod(text.c_str(), nullptr), p);
        }
    }
    return text;
}

std::string groupedInteger(int64_t value, char separator) {
    std::string digits = std::to_string(value);
    size_t start = digits[0] == '-' ? 1 : 0;
    // Works from the right so that insertions never shift positions still to be visited. Counting
    // from after the sign keeps "-100" from becoming "-,100".
    for (size_t i = digits.size(); i > start + 3; i -= 3) digits.insert(i - 3, 1, separator);
    return digits;
}

}  // namespace platform
