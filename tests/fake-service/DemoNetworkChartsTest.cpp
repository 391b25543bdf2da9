// The demo set's network charts, asked as the chart requests ask them: every
// chart id of "charts.do" and "perfByProvince.do" answers its own chart with
// Chinese series names, a point without a value and a label pattern; the error
// types come with four shares, drawn as one series of four points, and one chart
// answers 300 (no permission).
#include "tests/fake-service/DemoRequests.h"
#include "tests/support/FakeServiceFixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>
#include <string>

using nlohmann::ordered_json;
using qvfake::Host;

namespace {

class DemoNetworkCharts : public qvtest::FakeServiceTest {
protected:
    ordered_json ask(const std::string& endpoint, const std::string& chartId, const std::string& formAction,
                     const std::string& basis) {
        std::string query = "?authkey=demo-network-key&taskId=1001&timeFrom=2026-12-14%2009:35";
        if (!basis.empty()) query += "&basedOn=" + basis;
        query += "&timeTo=2026-12-14%2010:05&formAction=" + formAction + "&timeRangeMode=Absolute&chartId=" + chartId;
        return qvtest::postForJson(service().url(Host::Netmon, "/netClient/" + endpoint + query), service().caFile());
    }
};

bool hasChineseText(const std::string& text) {
    for (unsigned char c : text) {
        if (c >= 0xe4 && c <= 0xe9) return true;  // lead bytes of the common CJK block
    }
    return false;
}

TEST_F(DemoNetworkCharts, EveryChartIdAnswersItsOwnChartWithChineseSeriesAndAPointWithoutAValue) {
    struct Case {
        const char* endpoint;
        const char* chartId;
        const char* formAction;
        const char* basis;
    } cases[] = {
        {"charts.do", "compPerfByTime", "graph", "T"},      {"charts.do", "compPerfByTime", "graph", "D,C,F"},
        {"charts.do", "pingByTime", "graph", ""},           {"charts.do", "compPerfIspByTime", "graph", "FS"},
        {"charts.do", "compPerfByProv", "graph", "FS"},     {"charts.do", "compPerfByIsp", "graph", "FS"},
        {"charts.do", "compPerfProvIsp", "graph", "FS"},    {"charts.do", "pingByIsp", "graph", ""},
        {"charts.do", "pingByProv", "graph", ""},           {"charts.do", "pingByLocation", "graph", ""},
        {"perfByProvince.do", "perfByProvince", "main", "FS"}, {"perfByProvince.do", "pingByProvince", "main", ""},
    };
    std::set<std::string> firstSeriesIds;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.chartId) + " " + c.basis);
        auto reply = ask(c.endpoint, c.chartId, c.formAction, c.basis);
        ASSERT_EQ(reply.value("status", 0), 200) << reply.dump();
        const auto& chart = reply.at("data").at("chart");
        const auto& series = chart.at("series");
        ASSERT_FALSE(series.empty());
        bool nullY = false;
        for (const auto& s : series) {
            EXPECT_TRUE(hasChineseText(s.value("name", ""))) << s.value("name", "");
            EXPECT_FALSE(s.at("data").empty());
            for (const auto& p : s.at("data")) nullY = nullY || p.at("y").is_null();
        }
        EXPECT_TRUE(nullY);
        EXPECT_FALSE(chart.at("xAxis").at(0).value("tickInterval", "").empty());
        EXPECT_TRUE(chart.at("yAxis").at(0).contains("tickUnit"));
        firstSeriesIds.insert(series.at(0).value("id", ""));
    }
    EXPECT_EQ(firstSeriesIds.size(), 11u) << "each chart id has its own chart (the two bases share one)";
}

TEST_F(DemoNetworkCharts, TheErrorTypesComeWithFourSharesAndOneChartHasNoPermission) {
    auto errors = ask("charts.do", "errorTypeByTask", "graph", "");
    ASSERT_EQ(errors.value("status", 0), 200);
    const auto& index = errors.at("data").at("index");
    ASSERT_EQ(index.size(), 4u);
    // The stacked chart is one series whose points are the error types: their shares on the types' names.
    const auto& series = errors.at("data").at("chart").at("series");
    ASSERT_EQ(series.size(), 1u);
    const auto& points = series.at(0).at("data");
    ASSERT_EQ(points.size(), index.size());
    for (size_t i = 0; i < index.size(); ++i) {
        EXPECT_EQ(points.at(i).at("y"), index.at(i).at("err_name"));
        EXPECT_EQ(points.at(i).at("x"), index.at(i).at("occupy"));
    }

    EXPECT_EQ(ask("charts.do", "compPerfLocationIsp", "graph", "FS").value("status", 0), 300);
}

}  // namespace
