/*
 * Checks digests, random UUIDs and Base64 against fixed text, fixed shapes and round trips. The
 * functions under test take byte strings and keep no state between the tests, so the tests may run
 * in any order.
 */
#include "platform/foundation/Crypto.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

using namespace platform;

TEST(Crypto, DigestsMatchPublishedVectors) {
    struct Case {
        std::string input;
        const char* md5;
        const char* sha1;
        const char* sha256;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6",
         "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12", "d7a8fbb307d7809469ca9abcb0082e4f8d5651e46d3cdb762d02d0bf37c9e592"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(md5Hex(c.input), c.md5) << c.input;
        EXPECT_EQ(sha1Hex(c.input), c.sha1) << c.input;
        EXPECT_EQ(sha256Hex(c.input), c.sha256) << c.input;
    }
    // UTF-8 bytes of Chinese text and an embedded zero byte are digested as given.
    EXPECT_EQ(md5Hex("密码"), md5Hex(std::string("\xE5\xAF\x86\xE7\xA0\x81")));
    // The explicit length of 3 carries the zero byte and the `b` into the digest; built from the
    // bare literal, the view would end after `a`.
    EXPECT_EQ(md5Hex(std::string_view("a\0b", 3)), "70350f6027bce3713f6b76473084309b");
}

TEST(Crypto, RandomUUIDsAreCanonicalUpperCaseVersion4AndDistinct) {
    // `regex_match` must cover the whole string, so extra characters fail too. The third group
    // starts with the version digit 4, the fourth with one of the variant digits 8, 9, A or B.
    const std::regex shape("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        std::string u = randomUUIDString();
        EXPECT_TRUE(std::regex_match(u, shape)) << u;
        seen.insert(u);
    }
    // The set drops repeats, so 200 entries after 200 draws means that no two were equal.
    EXPECT_EQ(seen.size(), 200u);
}

TEST(Crypto, Base64RoundTripsAndRejectsMalformedText) {
    struct Case {
        std::string bytes;
        const char* text;
    } cases[] = {{"", ""},         {"f", "Zg=="},       {"fo", "Zm8="},  {"foo", "Zm9v"},
                 {"foobar", "Zm9vYmFy"}, {"中文", "5Lit5paH"}, {std::string("\0\xFF\xFE", 3), "AP/+"}};
    // Three bytes make four characters, and padding fills a short last group: `f` is 01100110,
    // split into 011001 (25, `Z`) and 100000 (32, `g`), then `==`.
    for (const auto& c : cases) {
        EXPECT_EQ(base64Encode(c.bytes), c.text);
        auto back = base64Decode(c.text);
        ASSERT_TRUE(back) << c.text;
        EXPECT_EQ(*back, c.bytes);
    }
    // Refused here are missing or misplaced padding, text after padding, white space, and the `-`
    // and `_` of the URL-safe alphabet.
    for (const char* bad : {"Zg", "Zg=", "Z===", "Zg==Zg==", "Zm9v\n", "Zm 9v", "Zm9-", "Zm9_", "=Zm9", "Zg=a"}) {
        EXPECT_FALSE(base64Decode(bad)) << bad;
    }
}
