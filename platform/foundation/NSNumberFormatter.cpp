/*
 * Turns a double into text by a stored pattern. The setters split and parse a pattern once, and
 * stringFromNumber only reads the fields they leave, so one parse serves many numbers. Formatting
 * works on decimal digits held as text: they are cut at the point, rounded, trimmed or padded,
 * grouped, then wrapped in the affixes for the sign.
 */
#include "platform/foundation/NSNumberFormatter.h"

#include "platform/foundation/NumberText.h"

#include <cmath>
#include <string_view>

namespace {

struct ParsedPattern {
    std::string prefix, suffix;
    int minInteger = 0, groupSize = 0, minFraction = 0, maxFraction = 0;
    int multiplier = 1;
};

bool isNumberChar(char c) { return c == '#' || c == '0' || c == ',' || c == '.'; }

// Reads literal text up to the first unquoted number character (or the end).
std::string readAffix(std::string_view p, size_t& i, int& multiplier) {
    std::string out;
    while (i < p.size()) {
        char c = p[i];
        if (c == '\'') {
            // A doubled quote yields one quote character; a quote that is never closed takes the
            // rest of the pattern as literal.
            size_t close = p.find('\'', i + 1);
            if (close == i + 1) {
                out += '\'';
            } else {
                out += p.substr(i + 1, (close == std::string_view::npos ? p.size() : close) - i - 1);
            }
            i = close == std::string_view::npos ? p.size() : close + 1;
            continue;
        }
        if (isNumberChar(c)) break;
        // The sign is still copied to the output. A quoted one is consumed above and leaves the
        // multiplier alone.
        if (c == '%') multiplier = 100;
        out += c;
        ++i;
    }
    return out;
}

ParsedPattern parsePattern(std::string_view p) {
    ParsedPattern out;
    size_t i = 0;
    out.prefix = readAffix(p, i, out.multiplier);
    bool inFraction = false;
    // -1 until a comma is seen. Each comma restarts the count, so "#,##0" and "#,##,##0" both give
    // 3.
    int sinceGroup = -1;
    for (; i < p.size() && isNumberChar(p[i]); ++i) {
        char c = p[i];
        if (c == '.') {
            inFraction = true;
        } else if (c == ',') {
            if (!inFraction) sinceGroup = 0;
        } else if (inFraction) {
            ++out.maxFraction;
            // The last "0" sets the minimum, so ".0#" gives 1 to 2 digits and ".#0" exactly 2.
            if (c == '0') out.minFraction = out.maxFraction;
        } else {
            if (c == '0') ++out.minInteger;
            if (sinceGroup >= 0) ++sinceGroup;
        }
    }
    out.groupSize = sinceGroup > 0 ? sinceGroup : 0;
    out.suffix = readAffix(p, i, out.multiplier);
    return out;
}

// Splits a pattern at its first unquoted ";".
std::pair<std::string, std::string> splitPattern(const std::string& pattern) {
    bool quoted = false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        // A doubled quote toggles twice, leaving the state as it was.
        if (pattern[i] == '\'') quoted = !quoted;
        if (pattern[i] == ';' && !quoted) return {pattern.substr(0, i), pattern.substr(i + 1)};
    }
    return {pattern, {}};
}

// Adds one in the last place of a digit string; "99" becomes "100".
void increment(std::string& digits) {
    // The test runs before the decrement, so the unsigned index reaches 0 without wrapping.
    for (size_t i = digits.size(); i-- > 0;) {
        if (digits[i] != '9') {
            ++digits[i];
            return;
        }
        digits[i] = '0';
    }
    digits.insert(digits.begin(), '1');
}

}  // namespace

void NSNumberFormatter::setPositiveFormat(const std::string& pattern) {
    positiveFormat_ = pattern;
    auto [pos, neg] = splitPattern(pattern);
    ParsedPattern p = parsePattern(pos);
    positive_ = {p.prefix, p.suffix};
    multiplier_ = p.multiplier;
    minInteger_ = p.minInteger;
    groupSize_ = p.groupSize;
    minFraction_ = p.minFraction;
    maxFraction_ = p.maxFraction;
    if (!neg.empty()) setNegativeFormat(neg);
}

void NSNumberFormatter::setNegativeFormat(const std::string& pattern) {
    ParsedPattern p = parsePattern(splitPattern(pattern).first);
    // Only the affixes are kept: digit counts, grouping and multiplier come from the positive
    // pattern.
    negative_ = {p.prefix, p.suffix};
    hasNegative_ = true;
}

std::string NSNumberFormatter::stringFromNumber(double value) const {
    if (std::isnan(value)) return "NaN";
    // The sign bit is also set for -0.0, which therefore gets the negative affixes.
    const bool negative = std::signbit(value);
    const Affixes affixes = !negative ? positive_ : hasNegative_ ? negative_ : Affixes{"-" + positive_.prefix, positive_.suffix};
    if (std::isinf(value)) return affixes.prefix + "\xE2\x88\x9E" + affixes.suffix;  // ∞

    platform::DecimalDigits d = platform::shortestDigits(std::fabs(value) * multiplier_);
    std::string integer, fraction;
    const int n = static_cast<int>(d.digits.size());
    if (d.digits == "0") {
        integer = "0";
    } else if (d.pointPosition <= 0) {
        // The digits read as 0.digits times ten to pointPosition: "5" at -1 is 0.05, at 0 is 0.5,
        // at 3 is 500.
        fraction = std::string(static_cast<size_t>(-d.pointPosition), '0') + d.digits;
    } else if (d.pointPosition >= n) {
        integer = d.digits + std::string(static_cast<size_t>(d.pointPosition - n), '0');
    } else {
        integer = d.digits.substr(0, static_cast<size_t>(d.pointPosition));
        fraction = d.digits.substr(static_cast<size_t>(d.pointPosition));
    }

    if (static_cast<int>(fraction.size()) > maxFraction_) {
        const size_t keep = static_cast<size_t>(maxFraction_);
        const char next = fraction[keep];
        const bool restNonZero = fraction.find_first_not_of('0', keep + 1) != std::string::npos;
        // Integer and fraction are joined so a carry can cross the point: 0.999 at two places
        // keeps "99", becomes "100" and splits into "1" and "00".
        std::string kept = integer + fraction.substr(0, keep);
        const bool lastOdd = !kept.empty() && (kept.back() - '0') % 2 == 1;
        // An exact half goes up only after an odd digit: 2.5 gives 2, 3.5 gives 4.
        const bool up = next > '5' || (next == '5' && (restNonZero || lastOdd));
        if (kept.empty()) kept = "0";
        if (up) increment(kept);
        integer = kept.substr(0, kept.size() - keep);
        fraction = kept.substr(kept.size() - keep);
    }
    while (static_cast<int>(fraction.size()) > minFraction_ && fraction.back() == '0') fraction.pop_back();
    while (static_cast<int>(fraction.size()) < minFraction_) fraction += '0';
    // A lone zero is dropped too, so "#.##" shows 0.5 as ".5"; minInteger_ puts back required
    // zeros.
    size_t firstNonZero = integer.find_first_not_of('0');
    integer = firstNonZero == std::string::npos ? "" : integer.substr(firstNonZero);
    while (static_cast<int>(integer.size()) < minInteger_) integer.insert(integer.begin(), '0');
    if (groupSize_ > 0) {
        // Going right to left keeps the remaining positions valid: "1234567" gets commas at 4,
        // then 1. Stopping at 0 avoids a leading comma.
        for (int i = static_cast<int>(integer.size()) - groupSize_; i > 0; i -= groupSize_) {
            integer.insert(static_cast<size_t>(i), 1, ',');
        }
    }
    std::string number = integer;
    if (!fraction.empty()) number += "." + fraction;
    // Reached when zero meets a pattern with no required digits, such as "#".
    if (number.empty()) number = "0";
    return affixes.prefix + number + affixes.suffix;
}
