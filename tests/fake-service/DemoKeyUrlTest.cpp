// The demo set's key-URL list as the drawer's list and the key-URL container
// meet it: key URLs of demo applications whose version lists answer, one with
// its figures, one without statistics, one without a URL and one whose name
// line is too long for a row.
#include "tests/fake-service/DemoRequests.h"
#include "tests/support/FakeServiceFixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>
#include <string>

using nlohmann::ordered_json;
using qvfake::Host;

namespace demokeyurl {

const std::string kSession = "_qv_auth_token=demo-session-token";

// Characters, not bytes, of UTF-8 text.
size_t characters(const std::string& text) {
    size_t n = 0;
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

class DemoKeyUrl : public qvtest::FakeServiceTest {
protected:
    ordered_json post(const std::string& path, const std::string& moreQuery = "") {
        return qvtest::postForJson(service().url(Host::Report, path + "?" + kSession + moreQuery), service().caFile());
    }
};

TEST_F(DemoKeyUrl, TheListHoldsKeyUrlsOfDemoApplicationsWithAndWithoutStatisticsAndURL) {
    auto reply = post("/mobileApplication/mobileKeyUrlList");
    ASSERT_EQ(reply.value("status", -99), 200);
    const auto& keyUrls = reply.at("data");
    ASSERT_GE(keyUrls.size(), 4u);

    std::set<int64_t> apps;
    const auto appList = post("/mobileApplication/mobileAppList");
    for (const auto& app : appList.at("data")) apps.insert(app.at("mobileAppId").get<int64_t>());
    std::set<int64_t> ids;
    int withFigures = 0, withoutStatistics = 0, withoutUrl = 0, withLineBreak = 0, longNameLine = 0;
    for (const auto& k : keyUrls) {
        const int64_t id = k.at("id"), app = k.at("mobile_app_id");
        SCOPED_TRACE(id);
        EXPECT_TRUE(ids.insert(id).second);
        EXPECT_TRUE(apps.count(app)) << "a key URL of a demo application";
        // The container's version picker asks for the application's versions.
        auto versions =
            post("/mobileApplication/selectFilter/" + std::to_string(app) + "/versionList", "&timePeriod=30");
        EXPECT_EQ(versions.value("status", -99), 200);
        const std::string url = k.at("url");
        if (!k.contains("mobileAppKeyUrlStat")) {
            ++withoutStatistics;
        } else {
            const auto& stat = k.at("mobileAppKeyUrlStat");
            bool all = true;
            for (const char* f : {"responseTime", "throughput", "httpErrorRate", "networkErrorRate"})
                all = all && (stat.contains(f) && (stat.at(f).is_number() || stat.at(f).is_string()));
            withFigures += all;
        }
        withoutUrl += url.empty();
        withLineBreak += url.find('\n') != std::string::npos;
        // The name line of a row holds about 25 full-width characters at 375 points wide.
        const std::string line = k.at("name").get<std::string>() + "   (" + k.at("appName").get<std::string>() + ")";
        longNameLine += characters(line) > 30;
    }
    EXPECT_GE(withFigures, 1);
    EXPECT_GE(withoutStatistics, 1);
    EXPECT_GE(withoutUrl, 1);
    EXPECT_GE(withLineBreak, 1);
    EXPECT_GE(longNameLine, 1);
    // The key URL with alarms in the alarm demo is in the list.
    EXPECT_TRUE(ids.count(3101));
}

}  // namespace demokeyurl
