// NumberText: numbers as the platform writes them: a number object's own text,
// printf-style fixed decimals, grouped integers, and the shortest decimal digits.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

namespace platform {

// A number object's "%@" text. Integers in decimal; doubles in the shortest
// form that reads back as the same double (1.0 -> "1", 0.1 -> "0.1", -0.0 ->
// "-0"), with an exponent below 1e-4 and from 1e17 on ("1e+21", "1.5e-05");
// "nan", "inf", "-inf".
std::string numberDescription(double value);
std::string numberDescription(int64_t value);

// printf "%.<decimals>f": the binary value rounded, ties to even ("%.f" of 12.5 is "12").
std::string formatFixed(double value, int decimals);

// Formats with the first precision, then, while the text ends in "0", formats
// the text's own value again with each further precision in turn:
// {3, 2} takes 2.1004 to "2.100" and then "2.10".
std::string formatFixedTrimming(double value, std::initializer_list<int> precisions);

// "1,234,567", "-1,000".
std::string groupedInteger(int64_t value, char separator = ',');

// The shortest decimal digits of a finite, non-negative double: value =
// 0.<digits> x 10^pointPosition ("125", 1 for 12.5; "1", -2 for 0.001).
struct DecimalDigits {
    std::string digits;  // no leading or trailing zeros; "0" for zero
    int pointPosition = 0;
};
DecimalDigits shortestDigits(double value);

}  // namespace platform
