/*
 * Checks what a bundle reports about the running program and how it looks up display strings. The
 * main bundle's paths are compared with the process's own executable and its versions with macros
 * set by the build. String lookups run on small tables in temporary directories and then on the
 * table in the source tree's resources directory.
 */
#include "platform/foundation/NSBundle.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "qvmo_version.h"
#include "tests/support/TempDir.h"

using namespace platform;

TEST(NSBundle, IdentityAndVersionsComeFromTheBuild) {
    NSBundle& main = NSBundle::mainBundle();
    EXPECT_EQ(main.executablePath(), std::filesystem::read_symlink("/proc/self/exe").string());
    EXPECT_EQ(main.bundlePath(), std::filesystem::path(main.executablePath()).parent_path().string());
    EXPECT_EQ(main.bundleIdentifier(), "com.company.app");
    EXPECT_EQ(main.objectForInfoDictionaryKey("CFBundleIdentifier"), PlistValue("com.company.app"));
    PlistValue version = main.objectForInfoDictionaryKey("CFBundleShortVersionString");
    ASSERT_TRUE(version.isString());
    EXPECT_EQ(*version.stringValue(), QVMO_VERSION);
    // Starting at -1 makes a part that was not parsed fail visibly; sscanf must fill all three.
    int major = -1, minor = -1, patch = -1;
    EXPECT_EQ(std::sscanf(version.stringValue()->c_str(), "%d.%d.%d", &major, &minor, &patch), 3);
    EXPECT_GE(major, 0);
    EXPECT_EQ(main.infoDictionary().at("CFBundleVersion"), PlistValue(QVMO_BUILD_NUMBER));
    // This is the file name of the test program, so renaming that program means changing it here.
    EXPECT_EQ(main.infoDictionary().at("CFBundleExecutable"), PlistValue("test_foundation"));
    EXPECT_TRUE(main.objectForInfoDictionaryKey("CFBundleDisplayName").isString());
    EXPECT_TRUE(main.objectForInfoDictionaryKey("NoSuchKey").isNull());
}

TEST(NSBundle, StringTableFallsBackToTheDefaultThenTheKey) {
    qvtest::TempDir dir;
    // The key " lead" begins with a space and must be found with it: keys are not trimmed.
    qvtest::writeFile(dir.file("Localizable.json"), R"({"warn":"警告","n":5," lead":"空格"})");
    auto bundle = NSBundle::bundleWithPath(dir.path());
    EXPECT_EQ(bundle->localizedStringForKey("warn"), "警告");
    EXPECT_EQ(bundle->localizedStringForKey(" lead"), "空格");
    EXPECT_EQ(bundle->localizedStringForKey("missing", "default"), "default");
    EXPECT_EQ(bundle->localizedStringForKey("missing"), "missing");
    EXPECT_EQ(bundle->localizedStringForKey("n"), "n");  // not text: as if absent

    qvtest::TempDir broken;
    qvtest::writeFile(broken.file("Localizable.json"), "{\"warn\":");
    // A table that cannot be parsed acts like an empty one, and the lookup falls through to the
    // key.
    EXPECT_EQ(NSBundle::bundleWithPath(broken.path())->localizedStringForKey("warn"), "warn");
}

TEST(NSBundle, TheShippedStringTableHoldsTheAppKeys) {
    // NSLocalizedString takes no bundle, so the variable points it at the same directory that is
    // opened by path on the next line.
    qvtest::ScopedEnv resources("QVMO_RESOURCES", std::string(QVMO_SOURCE_DIR) + "/resources");
    auto bundle = NSBundle::bundleWithPath(std::string(QVMO_SOURCE_DIR) + "/resources");
    // A lookup that returns its own key means the entry is missing, hence the inequality. The
    // leading space in the second key is part of it.
    for (const char* key : {"APP_RESPONSE_TIME", " BROWSER_WEB_PAGE_FIRST_INTERACTION_TIME", "BROWSER_WEB_AJAX_RESPONSE_TIME",
                            "serious", "Uncaging", "incidentAlarmOpen", "keyUrlnetworkErrorRate", "alarmHistory",
                            "ResetSuccess", "tips", "intro"})
        EXPECT_NE(bundle->localizedStringForKey(key), key) << key;
    EXPECT_EQ(NSLocalizedString("alarmHistory"), bundle->localizedStringForKey("alarmHistory"));
}
