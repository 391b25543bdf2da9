#include <gtest/gtest.h>

#include <filesystem>

#include "app/QuvarelTool.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Sandbox.h"
#include "tests/support/SandboxHome.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

TEST(QuvarelTool, FormValidators) {
    const std::pair<const char*, bool> codes[] = {{"1234", true}, {"123", false}, {"", false}, {"验证码四", true}};
    for (const auto& [text, valid] : codes) EXPECT_EQ(QuvarelTool::isValidCode(text), valid) << text;
    EXPECT_TRUE(QuvarelTool::isValidPassword("x"));
    EXPECT_FALSE(QuvarelTool::isValidPassword(""));
    EXPECT_TRUE(QuvarelTool::isValidUserName("用户"));
    EXPECT_FALSE(QuvarelTool::isValidUserName(""));

    const std::pair<const char*, bool> phones[] = {
        {"13800138000", true},  {"15012345678", true},   {"17012345678", true},  {"18912345678", true},
        {"13491234567", true},  {"12800138000", false},  {"14912345678", false}, {"15412345678", false},
        {"1380013800", false},  {"138001380001", false}, {"13800138000 ", false}, {" 13800138000", false},
        {"1380013800a", false}, {"", false},
    };
    for (const auto& [text, valid] : phones) EXPECT_EQ(QuvarelTool::isValidatePhone(text), valid) << text;

    const std::pair<const char*, bool> emails[] = {
        {"a.b_c%d+e-f@example.co", true}, {"X@Mail.Example.INFO", true}, {"a@b.c", false},
        {"a@b.comcom", false},           {"a b@x.com", false},          {"@x.com", false},
        {"a@x.com\n", false},            {"用户@x.com", false},
    };
    for (const auto& [text, valid] : emails) EXPECT_EQ(QuvarelTool::isValidateEmail(text), valid) << text;
}

TEST(QuvarelTool, Md5OfUtf8BytesUpToTheFirstZero) {
    const std::pair<std::string, const char*> vectors[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
        {"中文", "a7bac2239fcdcb3a067903d8077c4a07"},
        {std::string("abc\0def", 7), "900150983cd24fb0d6963f7d28e17f72"},
    };
    for (const auto& [text, digest] : vectors) EXPECT_EQ(QuvarelTool::md5(text), digest);
}

TEST(QuvarelTool, RequestTimesInTheDeviceZone) {
    // 2024-03-01 02:15:40.900 UTC.
    platform::ScopedManualClock clock(1709259340900, "Asia/Shanghai");
    EXPECT_EQ(QuvarelTool::nowTime(), "2024-03-01 10:15:40");
    EXPECT_EQ(QuvarelTool::netWorkNowTime(), "2024-03-01 10:15");
    clock->setTimeZoneName("UTC-0530");
    EXPECT_EQ(QuvarelTool::nowTime(), "2024-02-29 20:45:40");
    clock->setTimeZoneName("GMT");
    clock->advanceMs(100);
    EXPECT_EQ(QuvarelTool::nowTime(), "2024-03-01 02:15:41");
}

TEST(QuvarelTool, WidthLimitedText) {
    const std::string ten = "一二三四五六七八九十";
    const std::string six = "一二三四五六";
    struct Row {
        std::string text;
        int64_t width;
        int64_t fits;
        std::string shortened;
    };
    const Row rows[] = {
        {"", 5, 0, ""},
        {"", -1, 0, ""},
        {"abc", -2, 0, "..."},
        {"ab中", 3, 2, "..."},
        {"ab中", 4, 3, "ab中"},
        {ten, 12, 6, "一二三四..."},
        {six, 12, 6, six},
        {"abcdefghij", 8, 8, "abcde..."},
        {"abcdefghij", 10, 10, "abcdefghij"},
        {"é中文", 3, 2, "..."},
        {"abc", 0, 0, "..."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text + " / " + std::to_string(row.width));
        EXPECT_EQ(QuvarelTool::charAtIndexByCount(row.text, row.width), row.fits);
        EXPECT_EQ(QuvarelTool::stringAtIndexByCount(row.text, row.width), row.shortened);
    }
}

TEST(QuvarelTool, AWidthLimitedTextIsCutBetweenWholeCharacters) {
    // A container title's width: the cut never lands inside an emoji's sequence.
    const struct {
        const char* text;
        const char* shortened;
    } rows[] = {
        {"商城Ap👍🏽👍🏽👍🏽", "商城Ap..."},       // would cut a surrogate pair in half
        {"商城App👍🏽👍🏽", "商城App..."},         // would drop the skin tone
        {"支付助1🇨🇳🇨🇳🇨🇳", "支付助1..."},       // would keep half a flag
        {"ab👍🏽cdefghijk", "ab👍🏽cd..."},        // a whole emoji within the width stays
        {"a🇨🇳bcdefghijklmn", "a🇨🇳bcd..."},
        {"ab👨‍👩‍👧cd", "ab..."},                   // a joined family is one character
        {"abcdefghije\u0301xyz", "abcdefghij..."},  // a letter keeps its mark
        {"演示商城应用监控平台", "演示商城应用..."},
        {"演示商👍🏽", "演示商👍🏽"},               // fits: unchanged
        {"ab\xF0\x9F\x91" "cdefghijklmn", "ab\uFFFD\uFFFD\uFFFDcdef..."},  // bad bytes: a mark each, whole
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(QuvarelTool::stringAtIndexByCount(row.text, 15), row.shortened);
    }
}

TEST(QuvarelTool, UrlEscaping) {
    EXPECT_EQ(QuvarelTool::URLDecodedString("%E4%B8%AD%E6%96%87"), "中文");
    EXPECT_EQ(QuvarelTool::URLDecodedString("qvmo://alarm?key=N%2Fab+c"), "qvmo://alarm?key=N/ab+c");
    EXPECT_EQ(QuvarelTool::URLDecodedString("%ZZ"), std::nullopt);
    EXPECT_EQ(QuvarelTool::URLDecodedString("%E4%B8"), std::nullopt);

    EXPECT_EQ(QuvarelTool::URLEncodedString("a b&c=d/中?#%"), "a%20b%26c%3Dd%2F%E4%B8%AD%3F%23%25");
    EXPECT_EQ(QuvarelTool::URLEncodedString("!*'();:@+$,[]"), "%21%2A%27%28%29%3B%3A%40%2B%24%2C%5B%5D");
    EXPECT_EQ(QuvarelTool::URLEncodedString("Az09-_.~"), "Az09-_.~");
    EXPECT_EQ(QuvarelTool::URLDecodedString(QuvarelTool::URLEncodedString("k=v&中 文")), "k=v&中 文");
}

TEST(QuvarelTool, UnicodeEscapes) {
    const std::pair<const char*, const char*> decode[] = {
        {R"(\u4e2d\u6587)", "中文"},
        {R"(\U4E2Dx\u0041)", "中xA"},
        {R"(\ud83d\ude00!)", "😀!"},
        {R"(line\r\nnext)", "line\nnext"},
        {R"(say "hi" \ backslash)", R"(say "hi" \ backslash)"},
        {R"(\ud83d alone)", R"(\ud83d alone)"},
        {R"(\ude00\ud83d)", R"(\ude00\ud83d)"},
        {R"(\ud83d\u0041)", R"(\ud83dA)"},
        {R"(\u12)", R"(\u12)"},
        {R"(\uzzzz\n)", R"(\uzzzz\n)"},
        {R"(\u005cr\n)", R"(\r\n)"},
        {"中文", "中文"},
    };
    for (const auto& [text, expected] : decode) EXPECT_EQ(QuvarelTool::replaceUnicode(text), expected) << text;

    EXPECT_EQ(QuvarelTool::utf8ToUnicode("a1中-"), R"(a1\u4e2d\u2d)");
    EXPECT_EQ(QuvarelTool::utf8ToUnicode("😀 "), R"(\ud83d\ude00\u20)");
    EXPECT_EQ(QuvarelTool::replaceUnicode(QuvarelTool::utf8ToUnicode("Zz9中😀")), "Zz9中😀");
}

TEST(QuvarelTool, ToastFontFollowsTheScreenHeight) {
    const std::pair<double, double> table[] = {{480, 14}, {568, 14}, {667, 13}, {736, 13}, {812, 13}};
    for (const auto& [height, font] : table) EXPECT_EQ(QuvarelTool::toastStyle("登录失败", height).fontSize, font);
}

TEST(QuvarelTool, ClearCacheEmptiesOnlyFoldersInsideTheHome) {
    qvtest::SandboxHome home;
    qvtest::TempDir outside("qvmo-outside");
    qvtest::writeFile(outside.file("keep.txt"), "keep");
    std::string caches = platform::Sandbox::path("Library/Caches");
    fs::create_directories(caches + "/images/deep");
    qvtest::writeFile(caches + "/a.bin", "a");
    qvtest::writeFile(caches + "/images/deep/b.bin", "b");
    fs::create_directory_symlink(outside.path(), caches + "/link-to-outside");
    fs::create_directory_symlink(outside.path(), home.file("Documents/escape"));

    EXPECT_FALSE(QuvarelTool::clearCache(outside.path()));
    EXPECT_FALSE(QuvarelTool::clearCache(home.file("Documents/escape")));
    EXPECT_FALSE(QuvarelTool::clearCache(caches + "/../../.."));
    EXPECT_FALSE(QuvarelTool::clearCache(home.path()));
    EXPECT_FALSE(QuvarelTool::clearCache(caches + "/a.bin"));
    EXPECT_FALSE(QuvarelTool::clearCache(caches + "/missing"));
    EXPECT_TRUE(fs::exists(caches + "/a.bin"));

    EXPECT_TRUE(QuvarelTool::clearCache(caches));
    EXPECT_TRUE(fs::is_directory(caches));
    EXPECT_TRUE(fs::is_empty(caches));
    // The link went, what it pointed at stays.
    EXPECT_EQ(qvtest::readFile(outside.file("keep.txt")), "keep");
}

TEST(QuvarelTool, FileAndFolderSizesInMegabytes) {
    qvtest::TempDir dir;
    fs::create_directories(dir.file("sub/deeper"));
    qvtest::writeFile(dir.file("one.bin"), std::string(1024 * 1024, 'x'));
    qvtest::writeFile(dir.file("sub/deeper/half.bin"), std::string(512 * 1024, 'y'));
    EXPECT_FLOAT_EQ(QuvarelTool::fileSizeAtPath(dir.file("one.bin")), 1.0f);
    EXPECT_FLOAT_EQ(QuvarelTool::fileSizeAtPath(dir.file("sub/deeper/half.bin")), 0.5f);
    EXPECT_FLOAT_EQ(QuvarelTool::fileSizeAtPath(dir.file("missing")), 0.0f);
    EXPECT_FLOAT_EQ(QuvarelTool::folderSizeAtPath(dir.path()), 1.5f);
    EXPECT_FLOAT_EQ(QuvarelTool::folderSizeAtPath(dir.file("sub")), 0.5f);
    EXPECT_FLOAT_EQ(QuvarelTool::folderSizeAtPath(dir.file("missing")), 0.0f);
}
