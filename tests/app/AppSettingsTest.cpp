// The settings' collector and client keys: where they come from, how a running
// service takes them over, and that no log line ever carries a key; the device's
// system version they set.
#include "app/AppSettings.h"
#include "platform/foundation/Log.h"
#include "platform/ui/UIScreen.h"
#include "tests/support/SandboxHome.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The steps share one installed set of settings, so their order matters: built-in values, then a
// file, then a running service, then files that are refused. Each step checks what it replaced and
// what it left from the step before.
TEST(AppSettingsKeys, CollectorAndKeysFollowTheFileAndTheService) {
    qvtest::SandboxHome home;
    AppSettings::install(AppSettings::defaults());
    EXPECT_EQ(AppSettings::currentCollectorBase(), "http://127.0.0.1:18480");
    auto builtIn = AppSettings::clientKeys();
    EXPECT_EQ(builtIn.agentKey, "c0ffee11aa22bb33cc44dd55ee66ff70");
    EXPECT_EQ(builtIn.analyticsKey, "a1b2c3d4e5f60718293a4b5c");
    EXPECT_EQ(builtIn.pushAppId, "Wq7TnLm2PzR8vKc4HsJd6Y");
    EXPECT_EQ(builtIn.pushAppKey, "Nf2RqZ6uSo2JfFr8GzMq1A");
    EXPECT_EQ(builtIn.pushAppSecret, "Hd7OpY3yQe2ZvM0xCz2AwR");

    // The file names only some of the keys, and its collector ends in a slash. The slash is
    // dropped on reading, and the push object gives appSecret alone, so appKey must still be the
    // built-in one.
    qvtest::writeFile(AppSettings::defaultPath(), R"({"service": "https://svc.example.com",
        "collector": "https://collector.example.com/", "agentKey": "k1", "push": {"appSecret": "s1"}})");
    ASSERT_TRUE(AppSettings::load());
    EXPECT_EQ(AppSettings::currentCollectorBase(), "https://collector.example.com");
    EXPECT_EQ(AppSettings::clientKeys().agentKey, "k1");
    EXPECT_EQ(AppSettings::clientKeys().pushAppSecret, "s1");
    EXPECT_EQ(AppSettings::clientKeys().pushAppKey, builtIn.pushAppKey);

    // A running service takes over every host and the collector; the keys stay.
    AppSettings::useService("https://127.0.0.1:4443/", "/tmp/ca.pem");
    EXPECT_EQ(AppSettings::currentCollectorBase(), "https://127.0.0.1:4443");
    // The host is the service address without its trailing slash, followed by "/auth".
    EXPECT_EQ(AppSettings::current().authHost, "https://127.0.0.1:4443/auth");
    EXPECT_EQ(AppSettings::currentExtraCAFile(), "/tmp/ca.pem");
    EXPECT_EQ(AppSettings::clientKeys().agentKey, "k1");

    // A collector that is neither https nor loopback http is refused whole.
    for (const char* collector : {R"("http://collector.example.com")", R"("ftp://127.0.0.1")", "7"}) {
        // Each entry is a raw JSON value that carries its own quotes, so 7 arrives as a number.
        // The ftp entry shows that a loopback host is not enough without the http scheme.
        qvtest::writeFile(AppSettings::defaultPath(), std::string(R"({"collector": )") + collector + "}");
        EXPECT_FALSE(AppSettings::load()) << collector;
    }
    // The refused loads leave the service's collector in place, not the defaults or the file's
    // earlier value.
    EXPECT_EQ(AppSettings::currentCollectorBase(), "https://127.0.0.1:4443");
}

TEST(AppSettingsKeys, NoLogLineCarriesAKey) {
    qvtest::SandboxHome home;
    qvtest::TempDir dir;
    ASSERT_TRUE(platform::setLogFile(dir.path() + "/log.txt"));
    platform::setDebugLogEnabled(true);
    // All five values contain "secret-", so the single search at the end covers every key. A key
    // added here needs the same marker.
    const std::string keys = R"("agentKey": "agent-secret-1", "analyticsKey": "analytics-secret-2",
        "push": {"appId": "push-secret-3", "appKey": "push-secret-4", "appSecret": "push-secret-5"})";
    qvtest::writeFile(dir.path() + "/good.json", "{" + keys + "}");
    // The keys here are well formed and only the collector is refused, so this covers a failure
    // that happens with good keys in hand.
    qvtest::writeFile(dir.path() + "/bad.json", "{" + keys + R"(, "collector": "ftp://x"})");
    qvtest::writeFile(dir.path() + "/wrong.json", R"({"agentKey": ["agent-secret-1"]})");
    ASSERT_TRUE(AppSettings::load(dir.path() + "/good.json"));
    EXPECT_FALSE(AppSettings::load(dir.path() + "/bad.json"));
    EXPECT_FALSE(AppSettings::load(dir.path() + "/wrong.json"));
    platform::setLogFile("");

    const std::string log = qvtest::readFile(dir.path() + "/log.txt");
    // These positive checks show that the three loads did write to the log. Without them an empty
    // log would pass the search for keys.
    EXPECT_NE(log.find("good.json"), std::string::npos) << log;
    EXPECT_NE(log.find("bad.json"), std::string::npos) << log;
    EXPECT_NE(log.find("\"agentKey\" is not text"), std::string::npos) << log;
    EXPECT_EQ(log.find("secret-"), std::string::npos) << log;
}

TEST(AppSettingsDevice, TheSystemVersionOfTheFileIsTheDevicesAndABadOneChangesNothing) {
    qvtest::SandboxHome home;
    platform::ui::ScopedDeviceProfile profile{platform::ui::DeviceProfile{}};
    EXPECT_EQ(platform::ui::deviceProfile().systemVersion, "10.3");
    qvtest::writeFile(AppSettings::defaultPath(), R"({"systemVersion": "8.4"})");
    ASSERT_TRUE(AppSettings::load());
    EXPECT_EQ(platform::ui::deviceProfile().systemVersion, "8.4");
    EXPECT_EQ(AppSettings::current().systemVersion, "8.4");
    EXPECT_EQ(platform::ui::deviceProfile().height, 667) << "the rest of the profile stays";

    // Refused are a bare number, an empty text, trailing words, an empty part, a leading dot and
    // four parts. Two parts (8.4) and three parts (10.3.1) are accepted.
    for (const char* version : {"8", R"("")", R"("8.4 beta")", R"("8..4")", R"(".8")", R"("1.2.3.4")"}) {
        qvtest::writeFile(AppSettings::defaultPath(), std::string(R"({"systemVersion": )") + version + "}");
        EXPECT_FALSE(AppSettings::load()) << version;
    }
    EXPECT_EQ(platform::ui::deviceProfile().systemVersion, "8.4");
    qvtest::writeFile(AppSettings::defaultPath(), R"({"systemVersion": "10.3.1"})");
    EXPECT_TRUE(AppSettings::load());
    EXPECT_EQ(platform::ui::deviceProfile().systemVersion, "10.3.1");
}

}  // namespace
