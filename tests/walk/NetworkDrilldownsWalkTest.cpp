// The real qvmo program walks the region and trend tabs against the demo service
// (tools/walks/network-drilldowns.txt): the demo page task's province chart,
// its trend over all operators with another indicator and another period and
// its trend per operator, and the Ping task's latency trend and province chart,
// with the titles and legends shown and the chart requests the service recorded.
#include "tests/support/FakeServiceFixture.h"
#include "tests/support/TempDir.h"
#include "tests/walk/QvmoProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using qvfake::Host;
using qvtest::shows;

namespace networkdrilldownswalktest {

class NetworkDrilldownsWalk : public qvtest::FakeServiceTest {};

bool asked(const std::vector<qvfake::RecordedRequest>& requests, const std::string& chartId,
           const std::string& basedOn) {
    return std::any_of(requests.begin(), requests.end(), [&](qvfake::RecordedRequest r) {
        return r.query["chartId"] == chartId && r.query["basedOn"] == basedOn;
    });
}

TEST_F(NetworkDrilldownsWalk, ThePageTasksRegionAndTrendAndThePingTasksFollowThePicks) {
    qvtest::TempDir home;
    auto steps =
        qvtest::runWalk("network-drilldowns.txt", service().baseUrl(Host::Collector), service().caFile(), home.path());
    ASSERT_FALSE(steps.empty());

    const auto* region = qvtest::stepAfter(steps, "tap \"省份性能图-首屏时间\"");
    ASSERT_NE(region, nullptr);
    for (const char* text : {"\"指标\"", "\"首屏时间\"", "\"总下载时间\"", "\"(s)\""}) {
        EXPECT_TRUE(shows(region, text)) << text << "\n" << region->screen;
    }
    const auto* trend = qvtest::stepAfter(steps, "tap \"历史曲线图-首屏时间\"");
    ASSERT_NE(trend, nullptr);
    for (const char* text : {"\"按全部\"", "\"按运营商\"", "\"总下载时间\"", "\"DNS时间\""}) {
        EXPECT_TRUE(shows(trend, text)) << text << "\n" << trend->screen;
    }
    const auto* picked = qvtest::stepAfter(steps, "tap \"DNS时间\"");
    ASSERT_NE(picked, nullptr);
    EXPECT_TRUE(shows(picked, "\"历史曲线图-DNS时间\"")) << picked->screen;
    const auto* operators = qvtest::stepAfter(steps, "tap \"运营商曲线图-DNS时间\"");
    ASSERT_NE(operators, nullptr);
    for (const char* text : {"\"电信\"", "\"联通\"", "\"移动\"", "\"铁通\""}) {
        EXPECT_TRUE(shows(operators, text)) << text << "\n" << operators->screen;
    }

    const auto* pingTrend = qvtest::stepAfter(steps, "tap \"延时曲线图\"");
    ASSERT_NE(pingTrend, nullptr);
    EXPECT_TRUE(shows(pingTrend, "\"Ping时延\"")) << pingTrend->screen;
    const auto* pingRegion = qvtest::stepAfter(steps, "tap \"中国地图-平均延时\"");
    ASSERT_NE(pingRegion, nullptr);
    for (const char* text : {"\"Ping时延\"", "\"(ms)\""}) {
        EXPECT_TRUE(shows(pingRegion, text)) << text << "\n" << pingRegion->screen;
    }

    auto charts = service().requestsTo(Host::Netmon, "/netClient/charts.do");
    EXPECT_TRUE(asked(charts, "compPerfByProv", "U")) << "the region tab";
    EXPECT_TRUE(asked(charts, "compPerfByTime", "U")) << "the trend tab";
    EXPECT_TRUE(asked(charts, "compPerfByTime", "D")) << "the picked indicator";
    auto byTime = std::count_if(charts.begin(), charts.end(), [](qvfake::RecordedRequest r) {
        return r.query["chartId"] == "compPerfByTime" && r.query["basedOn"] == "D";
    });
    EXPECT_EQ(byTime, 2) << "the pick and the period picked on the trend tab";
    EXPECT_TRUE(std::any_of(charts.begin(), charts.end(), [](qvfake::RecordedRequest r) {
        return r.query["chartId"] == "compPerfIspByTime" && r.query["basedOn"] == "D" && r.query["taskId"] == "1101";
    })) << "the trend per operator";
    EXPECT_TRUE(std::any_of(charts.begin(), charts.end(), [](qvfake::RecordedRequest r) {
        return r.query["chartId"] == "pingByTime" && r.query["taskId"] == "3001";
    })) << "the Ping trend";
    auto provinces = service().requestsTo(Host::Netmon, "/netClient/perfByProvince.do");
    EXPECT_TRUE(std::any_of(provinces.begin(), provinces.end(), [](qvfake::RecordedRequest r) {
        return r.query["chartId"] == "pingByProvince" && r.query["formAction"] == "main" && r.query["taskId"] == "3001";
    })) << "the Ping region";
}

}  // namespace networkdrilldownswalktest
