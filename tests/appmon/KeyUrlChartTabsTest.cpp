// The key-URL container's chart tabs in a freshly opened container: whatever the
// application pages or an earlier key URL left stored, they ask for the last 30
// minutes over all versions.
#include <gtest/gtest.h>

#include "tests/appmon/ContainerHarness.h"
#include "tests/support/ShownTexts.h"

namespace keyurlcharttabs {

class KeyUrlChartTabs : public containertest::ContainerTest {
protected:
    void SetUp() override {
        useKind(containertest::kKeyUrlKind);
        ContainerTest::SetUp();
    }
};

TEST_F(KeyUrlChartTabs, AFreshContainersTabsAskForThirtyMinutesOverAllVersions) {
    // What the application pages and an earlier key-URL container left behind.
    defaults()->setObject(platform::PlistValue(std::string("604800000")), QVKey::keyTimePeriod);
    defaults()->setObject(platform::PlistValue(std::string("72")), QVKey::keyVersionId);
    defaults()->setObject(platform::PlistValue(std::string("86400000")), QVKey::AppDetailTimePeriod);
    defaults()->setObject(platform::PlistValue(std::string("71")), QVKey::versionId);
    auto screen = open();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(driver().tap(ShownText::tabErrors).ok);
    const std::string charts = "/highcharts-chart-data/LATEST/account/mobileKeyUrl/charts/";
    for (const char* name : {"mobile-key-url-url-performance", "mobile-key-url-throughput", "mobile-key-url-error",
                             "mobile-key-url-url-byte", "mobile-key-url-http-error", "mobile-key-url-network-error"}) {
        SCOPED_TRACE(name);
        auto query = waitForQuery(qvfake::Host::Report, charts + name + ".json");
        EXPECT_EQ(query["mobileKeyUrlId"], "3101");
        EXPECT_EQ(query["timePeriod"], "30");
        EXPECT_EQ(query["mobileAppVersionFilterId"], "");
    }
}

}  // namespace keyurlcharttabs
