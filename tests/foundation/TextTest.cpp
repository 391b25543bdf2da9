/*
 * Pins the percent-encoding and Unicode text helpers to literal inputs and expected outputs,
 * mostly in tables walked by a loop. The encoders work on UTF-8 bytes, so one character can become
 * several escapes, while the length and substring helpers count UTF-16 units. Decoding refuses
 * malformed input with an empty result, whereas the repair and conversion helpers substitute
 * U+FFFD. The tests share no state and can run in any order.
 */
#include "platform/foundation/PercentEncoding.h"
#include "platform/foundation/TextUtil.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(PercentEncoding, ComponentEncodingRoundTripsFreeText) {
    struct Case {
        const char* text;
        const char* encoded;
    } cases[] = {
        {"a&b=c", "a%26b%3Dc"},
        {"100% sure #1+1", "100%25%20sure%20%231%2B1"},
        {"网站 监测", "%E7%BD%91%E7%AB%99%20%E7%9B%91%E6%B5%8B"},
        {"Az09-._~", "Az09-._~"},
        {"/?:@!$'()*,;[]", "%2F%3F%3A%40%21%24%27%28%29%2A%2C%3B%5B%5D"},
        {"😀", "%F0%9F%98%80"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(percentEncodeComponent(c.text), c.encoded);
        EXPECT_EQ(percentDecode(c.encoded).value_or("<none>"), c.text);
    }
    EXPECT_EQ(percentDecode("%e7%bd%91+x").value_or("<none>"), "网+x");  // lower-case hex; "+" is no space
}

TEST(PercentEncoding, DecodingRefusesBrokenEscapesAndBrokenUtf8) {
    // The last four are well-formed escapes whose bytes are not UTF-8: a lead byte alone, a byte
    // UTF-8 never uses, an overlong slash and the surrogate U+D800.
    for (const char* bad : {"%", "%2", "abc%", "%G1", "%%41", "%C3", "%FF", "%C0%AF", "%ED%A0%80"}) {
        EXPECT_FALSE(percentDecode(bad)) << bad;
    }
}

// A percent sign passes through unless the extra set names it, so "50%25 off" keeps its escape,
// while "50%" with the reserved set becomes "50%25".
TEST(PercentEncoding, LegacyEscapingLeavesUrlSyntaxAlone) {
    struct Case {
        const char* text;
        const char* extra;
        const char* escaped;
    } cases[] = {
        {"https://h/p/taskAllByQnameList.do?qname=网站 A&x=1#top", "",
         "https://h/p/taskAllByQnameList.do?qname=%E7%BD%91%E7%AB%99%20A&x=1#top"},
        {"a\"b<c>d\\e^f`g{h|i}j\tk", "", "a%22b%3Cc%3Ed%5Ce%5Ef%60g%7Bh%7Ci%7Dj%09k"},
        {"50%25 off!*'();:@&=+$,/?[]~", "", "50%25%20off!*'();:@&=+$,/?[]~"},
        {"a&b=c/d 50%", kLegacyReservedCharacters.data(), "a%26b%3Dc%2Fd%2050%25"},
    };
    for (const auto& c : cases) EXPECT_EQ(percentEscapeLegacy(c.text, c.extra), c.escaped) << c.text;
}

TEST(PercentEncoding, FormEncodingKeepsEachValueIntact) {
    std::string q = formEncode({{"qname", "a&b=c d"}, {"note", "50%+中"}, {"empty", ""}});
    EXPECT_EQ(q, "qname=a%26b%3Dc%20d&note=50%25%2B%E4%B8%AD&empty=");
}

TEST(TextUtil, Utf16LengthsAndRanges) {
    struct Case {
        const char* text;
        // The emoji lies beyond U+FFFF and takes a surrogate pair, so "a😀b" is 1 + 2 + 1 = 4. The
        // stray 0xFF counts as one unit.
        size_t length;
    } cases[] = {{"", 0}, {"abc", 3}, {"中文", 2}, {"a😀b", 4}, {"é", 1}, {"\xFF" "a", 2}};
    for (const auto& c : cases) {
        EXPECT_EQ(utf16Length(c.text), c.length) << c.text;
        EXPECT_EQ(utf16FromUtf8(c.text).size(), c.length) << c.text;
    }
    EXPECT_EQ(utf16Substring("a😀b中", 1, 2), "😀");
    EXPECT_EQ(utf16Substring("a😀b中", 3), "b中");
    // Unit 2 is the pair's second half, which becomes U+FFFD; the count of 5 stops at the end of
    // the text.
    EXPECT_EQ(utf16Substring("a😀b", 2, 5), "\xEF\xBF\xBD" "b");  // half a pair is not kept
    EXPECT_EQ(utf16Substring("abc", 7, 1), "");
    EXPECT_EQ(utf8FromUtf16(utf16FromUtf8("混合 text 😀")), "混合 text 😀");
}

TEST(TextUtil, Utf8ValidationAndRepair) {
    for (const char* good : {"", "plain", "中文😀", "\xF4\x8F\xBF\xBF"}) EXPECT_TRUE(isValidUtf8(good)) << good;
    for (const char* bad : {"\x80", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "ab\xE4\xB8"}) {
        EXPECT_FALSE(isValidUtf8(bad)) << bad;
        EXPECT_TRUE(isValidUtf8(sanitizeUtf8(bad)));
    }
    EXPECT_EQ(sanitizeUtf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
}

TEST(TextUtil, TrimAndCaseInsensitiveCompare) {
    EXPECT_EQ(trimWhitespace("  \t\n abc def \r\n"), "abc def");
    EXPECT_EQ(trimWhitespace("\xE3\x80\x80中文\xC2\xA0"), "中文");  // ideographic and no-break spaces
    EXPECT_EQ(trimWhitespace(" \n "), "");
    EXPECT_EQ(caseInsensitiveCompare("Token", "tOKEN"), 0);
    // Comparing raw bytes would give the opposite sign, since 'a' (97) is above 'A' (65); folded,
    // 'c' against 'd' decides.
    EXPECT_LT(caseInsensitiveCompare("abc", "ABD"), 0);
    EXPECT_GT(caseInsensitiveCompare("abcd", "ABC"), 0);
    EXPECT_FALSE(equalsIgnoringCase("中", "文"));
}
