/*
 * Converts JSON scalars to bool, integer, double or text, accepting mismatched types instead of
 * failing. Each jsonTo function switches on the scalar's type and hands strings to the matching
 * lenient parser, which skips blanks, reads a leading value and ignores what follows. Null gives
 * nullopt, while text that holds no number gives 0 or false. Integers out of range are clamped to
 * the int64_t limits.
 */
#include "platform/kits/JsonLenient.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace platform {
namespace {

constexpr int64_t kMaxInt = std::numeric_limits<int64_t>::max();
constexpr int64_t kMinInt = std::numeric_limits<int64_t>::min();

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view skipBlanks(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    return text.substr(i);
}

// Strips a leading sign; true when it was a minus.
bool takeSign(std::string_view& text) {
    if (text.empty() || (text[0] != '-' && text[0] != '+')) return false;
    bool negative = text[0] == '-';
    text.remove_prefix(1);
    return negative;
}

// Truncates toward zero. NaN fails both comparisons and would reach the cast, which is undefined
// for it, so the caller must rule it out first; infinities clamp.
int64_t clampToInteger(double d) {
    // 2^63 is exactly representable; every double below it fits.
    if (d >= 9223372036854775808.0) return kMaxInt;
    if (d < -9223372036854775808.0) return kMinInt;
    return static_cast<int64_t>(d);
}

}  // namespace

JsonScalar JsonScalar::ofDouble(double v) {
    // Infinity and NaN become null, as JSON has no notation for them.
    if (!std::isfinite(v)) return null();
    JsonScalar s;
    s.type = Type::Double;
    s.real = v;
    return s;
}

// Reads the leading digits, so "12abc" gives 12 and "abc" gives 0. Only one sign is taken: "--5"
// gives 0.
int64_t lenientInteger(std::string_view text) {
    text = skipBlanks(text);
    bool negative = takeSign(text);
    // Accumulate as a negative number: its range holds INT64_MIN.
    int64_t value = 0;
    for (char c : text) {
        if (!isDigit(c)) break;
        int digit = c - '0';
        // Tests before multiplying, since signed overflow is undefined. With value at
        // -922337203685477580, a next digit of 8 passes and lands exactly on INT64_MIN, while 9
        // makes the bound -922337203685477579 and clamps.
        if (value < (kMinInt + digit) / 10) return negative ? kMinInt : kMaxInt;
        value = value * 10 - digit;
    }
    if (negative) return value;
    // INT64_MIN has no positive counterpart, so "9223372036854775808" without a minus clamps to
    // the maximum.
    return value == kMinInt ? kMaxInt : -value;
}

double lenientDouble(std::string_view text) {
    text = skipBlanks(text);
    // from_chars rejects a leading plus, so the sign is taken off here and a minus is applied at
    // the end.
    bool negative = takeSign(text);
    // Only a digit or a decimal point may start the number: no "inf", no "nan".
    bool startsNumber = !text.empty() && (isDigit(text[0]) || (text[0] == '.' && text.size() > 1 && isDigit(text[1])));
    if (!startsNumber) return 0;
    double value = 0;
    auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), value);
    (void)end;
    // A number out of range, such as "1e999", gives 0 here; it is not clamped as integers are.
    if (err != std::errc() || !std::isfinite(value)) return 0;
    return negative ? -value : value;
}

bool lenientBool(std::string_view text) {
    text = skipBlanks(text);
    if (text.empty()) return false;
    switch (text[0]) {
    case 't': case 'T': case 'y': case 'Y': return true;
    case 'f': case 'F': case 'n': case 'N': return false;
    // Only the integer part counts: "0.5" is false, though the double 0.5 is true in jsonToBool.
    default: return lenientInteger(text) != 0;
    }
}

std::string shortestNumberText(double value) {
    // Fixed notation up to 1e21 is at most 22 digits before the point; below
    // 1e-6 the exponent form is used, so the buffer bounds both forms.
    char buffer[64];
    double magnitude = std::fabs(value);
    // Zero is let in explicitly, being below 1e-6. So 1e20 is written out in full, while 1e21
    // becomes "1e+21".
    bool plain = magnitude < 1e21 && (magnitude >= 1e-6 || magnitude == 0);
    auto [end, err] = plain ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed)
                            : std::to_chars(buffer, buffer + sizeof buffer, value);
    if (err != std::errc()) return {};
    return std::string(buffer, end);
}

std::optional<bool> jsonToBool(const JsonScalar& s) {
    switch (s.type) {
    case JsonScalar::Type::Null: return std::nullopt;
    case JsonScalar::Type::Bool: return s.boolean;
    case JsonScalar::Type::Integer: return s.integer != 0;
    case JsonScalar::Type::Unsigned: return s.unsignedInteger != 0;
    case JsonScalar::Type::Double: return s.real != 0;
    case JsonScalar::Type::String: return lenientBool(s.text);
    }
    return std::nullopt;
}

std::optional<int64_t> jsonToInteger(const JsonScalar& s) {
    switch (s.type) {
    case JsonScalar::Type::Null: return std::nullopt;
    case JsonScalar::Type::Bool: return s.boolean ? 1 : 0;
    case JsonScalar::Type::Integer: return s.integer;
    case JsonScalar::Type::Unsigned:
        // The comparison is made in unsigned arithmetic; the cast is reached only by values that
        // fit.
        return s.unsignedInteger > static_cast<uint64_t>(kMaxInt) ? kMaxInt : static_cast<int64_t>(s.unsignedInteger);
    case JsonScalar::Type::Double:
        // Infinity is not rejected here, unlike in jsonToDouble: it clamps to the nearest limit.
        if (std::isnan(s.real)) return std::nullopt;
        return clampToInteger(s.real);
    case JsonScalar::Type::String: return lenientInteger(s.text);
    }
    return std::nullopt;
}

std::optional<double> jsonToDouble(const JsonScalar& s) {
    switch (s.type) {
    case JsonScalar::Type::Null: return std::nullopt;
    case JsonScalar::Type::Bool: return s.boolean ? 1.0 : 0.0;
    // Beyond 2^53 not every integer has a double, so the result may be rounded: 9007199254740993
    // becomes 9007199254740992.
    case JsonScalar::Type::Integer: return static_cast<double>(s.integer);
    case JsonScalar::Type::Unsigned: return static_cast<double>(s.unsignedInteger);
    case JsonScalar::Type::Double:
        if (!std::isfinite(s.real)) return std::nullopt;
        return s.real;
    case JsonScalar::Type::String: return lenientDouble(s.text);
    }
    return std::nullopt;
}

std::optional<std::string> jsonToText(const JsonScalar& s) {
    switch (s.type) {
    case JsonScalar::Type::Null: return std::nullopt;
    case JsonScalar::Type::Bool: return std::string(s.boolean ? "true" : "false");
    case JsonScalar::Type::Integer: return std::to_string(s.integer);
    case JsonScalar::Type::Unsigned: return std::to_string(s.unsignedInteger);
    case JsonScalar::Type::Double:
        if (!std::isfinite(s.real)) return std::nullopt;
        return shortestNumberText(s.real);
    case JsonScalar::Type::String: return std::string(s.text);
    }
    // Reached only when type holds none of the values listed above.
    return std::nullopt;
}

}  // namespace platform
