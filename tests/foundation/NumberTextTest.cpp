/*
 * Checks how numbers become text: the shortest description that reads back as the same double, a
 * fixed number of decimals with optional trimming, digit grouping, and the patterns of
 * NSNumberFormatter. The checks compare whole strings, largely from tables of cases, and lean
 * towards ties, carries, signs and very large or small values.
 */
#include "platform/foundation/NSNumberFormatter.h"
#include "platform/foundation/NumberText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using platform::formatFixed;
using platform::numberDescription;

TEST(NumberText, DescriptionIsTheShortestTextThatReadsBack) {
    // The cases sit on both sides of the change to exponent form: 1e16 is written out while 1e17
    // is not, and 0.0001 is written out while 1.5e-5 is not.
    struct Case {
        double value;
        const char* expected;
    } cases[] = {
        {1.0, "1"},           {0.1, "0.1"},         {9.931, "9.931"},       {12.5, "12.5"},
        {0.0, "0"},           {-0.0, "-0"},         {0.1 + 0.2, "0.30000000000000004"},
        {-3.25, "-3.25"},     {1465056000000.0, "1465056000000"},           {1e16, "10000000000000000"},
        {1e17, "1e+17"},      {1e21, "1e+21"},      {1.5e-5, "1.5e-05"},    {0.0001, "0.0001"},
        {123456789.125, "123456789.125"},           {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {5e-324, "5e-324"},   {std::nan(""), "nan"}, {-INFINITY, "-inf"},
    };
    for (const auto& c : cases) {
        std::string text = numberDescription(c.value);
        EXPECT_EQ(text, c.expected);
        // NaN is unequal even to itself, so it would fail the comparison. Zero and minus zero
        // compare equal, so the sign of -0.0 is checked by the text alone.
        if (std::isfinite(c.value)) {
            EXPECT_EQ(std::strtod(text.c_str(), nullptr), c.value) << text;
        }
    }
    // Built by subtraction because 9223372036854775808 does not fit in an int64_t before the minus
    // sign is applied.
    EXPECT_EQ(numberDescription(int64_t{-9223372036854775807 - 1}), "-9223372036854775808");
}

TEST(NumberText, FixedDecimalsRoundLikePrintfAndTrimmingStopsAtTheIntegerPart) {
    EXPECT_EQ(formatFixed(12.345, 2), "12.35");  // 12.3450000000000006394884621841
    EXPECT_EQ(formatFixed(2.675, 2), "2.67");    // 2.67499999999999982236431605997
    EXPECT_EQ(formatFixed(12.5, 0), "12");       // an exact tie goes to the even neighbour
    EXPECT_EQ(formatFixed(13.5, 0), "14");
    // The sign stays even when every remaining digit is zero.
    EXPECT_EQ(formatFixed(-0.004, 2), "-0.00");
    // The value lies beyond the 64-bit integer range, so its digits cannot be produced by way of
    // an int64_t.
    EXPECT_EQ(formatFixed(1e20, 1), "100000000000000000000.0");

    // The first precision does the rounding, and each further one may take off one trailing zero:
    // 12.0 goes from 12.00 to 12.0 to 12, while 3.142 ends in 2 and stays.
    struct Case {
        double value;
        std::initializer_list<int> precisions;
        const char* expected;
    } cases[] = {
        {0.1234, {3, 2}, "0.123"},
        {2.1004, {3, 2}, "2.10"},  // one trimming step only
        {1.10049, {3, 2}, "1.10"},
        {12.0, {2, 1, 0}, "12"},
        {10.0, {2, 1, 0}, "10"},  // the integer part keeps its zero
        {0.5, {4, 3, 2, 1, 0}, "0.5"},
        {3.14159, {3, 2}, "3.142"},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::formatFixedTrimming(c.value, c.precisions), c.expected) << c.value;

    EXPECT_EQ(platform::groupedInteger(1234567), "1,234,567");
    EXPECT_EQ(platform::groupedInteger(-1000), "-1,000");
    EXPECT_EQ(platform::groupedInteger(999), "999");
}

TEST(NSNumberFormatter, PatternsGiveDigitsGroupingAndAffixes) {
    // The pattern's five optional decimals round 0.000004 to 0 and carry 99999.999999 up to
    // 100000. A percent sign multiplies by 100 first, so 0.1234 becomes 12.34 and then 12.3%.
    struct Case {
        const char* pattern;
        double value;
        const char* expected;
    } cases[] = {
        {"###0.#####;", 2.5, "2.5"},
        {"###0.#####;", 3.0, "3"},
        {"###0.#####;", 0.0, "0"},
        {"###0.#####;", 1234567.0, "1234567"},
        {"###0.#####;", 0.1 + 0.2, "0.3"},
        {"###0.#####;", 1.234565, "1.23456"},   // decimal tie: half to even
        {"###0.#####;", 1.234575, "1.23458"},
        {"###0.#####;", 0.000004, "0"},
        {"###0.#####;", 99999.999999, "100000"},
        {"###0.#####;", -2.5, "-2.5"},
        {"###0.#####;", 1e21, "1000000000000000000000"},
        {"#,##0.00", 1234567.891, "1,234,567.89"},
        {"#,##0.00", 0.5, "0.50"},
        {"#,####", 12345678.0, "1234,5678"},  // the last group decides the size
        {"0.0%", 0.1234, "12.3%"},
        {"'#'0;(0)", -7.0, "(7)"},
        {"'#'0;(0)", 7.0, "#7"},
        {"#.##", 0.5, ".5"},
    };
    for (const auto& c : cases) {
        NSNumberFormatter f;
        f.setPositiveFormat(c.pattern);
        EXPECT_EQ(f.stringFromNumber(c.value), c.expected) << c.pattern << " " << c.value;
    }
    NSNumberFormatter f;
    f.setPositiveFormat("###0.#####;");
    // The spelling differs from numberDescription, which gives "nan".
    EXPECT_EQ(f.stringFromNumber(std::nan("")), "NaN");
}
