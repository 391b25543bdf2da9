// The real qvmo program walks tools/walks/app-charts.txt against the fake
// service serving the demo set: the demo shop's intelligence page with its
// figures and a drawn chart, the errors tab, and a new range that both pages
// fetch again; every chart path follows the report base with a single "/".
#include "tests/support/FakeServiceFixture.h"
#include "tests/support/TempDir.h"
#include "tests/walk/QvmoProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using qvfake::Host;
using qvtest::lastStep;
using qvtest::shows;

namespace appchartswalk {

const char* const kChartRoot = "/highcharts-chart-data/";

// Every chart of both pages, as its path below the chart root.
const std::vector<std::string> kCharts = {
    "mobile-application-crash-percent",      "mobile-application-performance", "mobile-application-error-http",
    "mobile-application-error-net",          "mobile-application-top-host-http-error",
    "mobile-application-http-error",         "mobile-application-network-error"};

class AppChartsWalk : public qvtest::FakeServiceTest {
protected:
    // Whether the chart was asked for over six hours.
    bool askedOverSixHours(const std::string& name) {
        for (const auto& r : service().requestsTo(
                 Host::Report, std::string(kChartRoot) + "LATEST/account/mobileApplications/charts/" + name + ".json"))
            if (r.query.count("timePeriod") && r.query.at("timePeriod") == "360") return true;
        return false;
    }
};

TEST_F(AppChartsWalk, TheDemoShopsChartPagesShowItsFiguresAndChartsAndFollowTheRange) {
    qvtest::TempDir home;
    const auto everyChartAgain = [this] {
        return std::all_of(kCharts.begin(), kCharts.end(), [this](const auto& name) { return askedOverSixHours(name); });
    };
    auto steps = qvtest::runWalk("app-charts.txt", service().baseUrl(Host::Collector), service().caFile(), home.path(),
                                 everyChartAgain);
    ASSERT_FALSE(steps.empty());

    const auto* opened = lastStep(steps, "waitfor \"1.23‰\"");
    ASSERT_NE(opened, nullptr);
    for (const char* figure : {"\"1.23‰\"", "\"行业均值: 2.5‰\"", "\"12个\"", "\"0.412s\"", "\"1234.5679rpm\"",
                               "\"1.5%\"", "\"842\""})
        EXPECT_TRUE(shows(opened, figure)) << figure << "\n" << opened->screen;

    // The response-time chart is drawn from the demo's series.
    const auto* chart = lastStep(steps, "waitfor \"界面加载\"");
    ASSERT_NE(chart, nullptr);
    EXPECT_TRUE(shows(chart, "LineChartView")) << chart->screen;
    EXPECT_TRUE(shows(chart, "\"网络请求\"")) << chart->screen;
    EXPECT_FALSE(shows(chart, "暂无数据")) << chart->screen;

    const auto* errors = lastStep(steps, "waitfor \"api.demo-shop.cn\"");
    ASSERT_NE(errors, nullptr);
    for (const char* title : {"\"TOP5 HTTP错误类型图\"", "\"api.demo-shop.cn\""})
        EXPECT_TRUE(shows(errors, title)) << title << "\n" << errors->screen;
    EXPECT_TRUE(shows(errors, "\"2.184%\"")) << errors->screen;

    // Every chart of both pages went out again over six hours.
    for (const auto& name : kCharts) EXPECT_TRUE(askedOverSixHours(name)) << name;
    // The report base ends in "/": no chart path carries a doubled one.
    size_t chartRequests = 0;
    for (const auto& r : service().requests()) {
        if (r.host != Host::Report || r.hostPath.find("highcharts-chart-data") == std::string::npos) continue;
        ++chartRequests;
        EXPECT_EQ(r.hostPath.rfind(kChartRoot, 0), 0u) << r.hostPath;
    }
    EXPECT_GE(chartRequests, 2 * kCharts.size());
}

}  // namespace appchartswalk
