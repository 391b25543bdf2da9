// The demo set's charts as the analysis pages meet them: every chart of the
// application and key-URL intelligence and errors pages, asked for below the
// report base the sign-in reply names, answers with series to draw, and the
// intelligence headers' all-report figures are there.
#include "tests/fake-service/DemoRequests.h"
#include "tests/support/FakeServiceFixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

using nlohmann::ordered_json;
using qvfake::Host;

namespace democharts {

const std::string kPasswordMd5 = "6e5e58f45bda5be953e63b78503d02f3";  // "demo1234"
// Starts the query string, so callers append further parameters with "&". The end time is fixed,
// in epoch milliseconds, so each run asks for the same period.
const std::string kQuery = "?_qv_auth_token=demo-session-token&mobileAppVersionFilterId=&endTime=1765504500000&"
                           "timePeriod=30";

// Both tests sign in through reportBase() first and build their URLs on the base it returns, so
// the sign-in reply is tested along with them.
class DemoCharts : public qvtest::FakeServiceTest {
protected:
    ordered_json postTo(const std::string& url) { return qvtest::postForJson(url, service().caFile()); }
    // The report host's base URL as the sign-in reply names it (with its closing "/").
    std::string reportBase() {
        auto reply = postTo(service().url(Host::Auth, "/api/auth/login.json?code=demo&passwd=" + kPasswordMd5 +
                                                          "&device=D-1"));
        return reply.at("data").value("host", "");
    }
};

TEST_F(DemoCharts, EveryChartOfTheAnalysisPagesHasSeriesForEveryDemoTarget) {
    const std::string base = reportBase();
    // The paths below are joined on without a separator, so a base lacking the slash would break
    // each request.
    ASSERT_EQ(base.back(), '/');
    // Each row asks for one chart of one target, with the targets spread over applications 2001 to
    // 2003 and key URLs 3101 to 3103. The folder and the id parameter go together:
    // mobileApplications takes mobileAppId, mobileKeyUrl takes mobileKeyUrlId.
    const struct {
        const char* folder;
        const char* target;
        const char* name;
        size_t minSeries;  // the stacked areas have several
    } charts[] = {
        {"mobileApplications", "mobileAppId=2001", "mobile-application-crash-percent", 1},
        {"mobileApplications", "mobileAppId=2002", "mobile-application-performance", 1},
        {"mobileApplications", "mobileAppId=2001", "mobile-application-error-http", 2},
        {"mobileApplications", "mobileAppId=2003", "mobile-application-error-net", 2},
        {"mobileApplications", "mobileAppId=2001", "mobile-application-top-host-http-error", 2},
        {"mobileApplications", "mobileAppId=2001", "mobile-application-http-error", 2},
        {"mobileApplications", "mobileAppId=2002", "mobile-application-network-error", 2},
        {"mobileKeyUrl", "mobileKeyUrlId=3101", "mobile-key-url-url-performance", 2},
        {"mobileKeyUrl", "mobileKeyUrlId=3101", "mobile-key-url-throughput", 1},
        {"mobileKeyUrl", "mobileKeyUrlId=3102", "mobile-key-url-error", 2},
        {"mobileKeyUrl", "mobileKeyUrlId=3101", "mobile-key-url-url-byte", 2},
        {"mobileKeyUrl", "mobileKeyUrlId=3101", "mobile-key-url-http-error", 2},
        {"mobileKeyUrl", "mobileKeyUrlId=3103", "mobile-key-url-network-error", 2},
    };
    for (const auto& c : charts) {
        SCOPED_TRACE(c.name);
        auto reply = postTo(base + "highcharts-chart-data/LATEST/account/" + c.folder + "/charts/" + c.name + ".json" +
                            kQuery + "&" + c.target);
        // The status is read from the JSON body. A missing one counts as 0 and fails, and the
        // whole reply is printed to show why.
        ASSERT_EQ(reply.value("status", 0), 200) << reply.dump();
        const auto& chart = reply.at("data").at("chart");
        const auto& series = chart.at("series");
        // A lower bound only, so the demo data may gain series without a change here.
        EXPECT_GE(series.size(), c.minSeries);
        // Having enough series is not sufficient: each must also have points, and the message
        // names the empty one.
        for (const auto& s : series) EXPECT_FALSE(s.at("data").empty()) << s.value("name", "");
        // A missing interval reads as an empty text and fails like an empty one. For the unit on
        // the next line only the key's presence is checked.
        EXPECT_FALSE(chart.at("xAxis").at(0).value("tickInterval", "").empty());
        EXPECT_TRUE(chart.at("yAxis").at(0).contains("tickUnit"));
    }
}

TEST_F(DemoCharts, TheAllReportFiguresFillEveryIntelligenceHeader) {
    auto reply = postTo(reportBase() + "mobileApplication/selectFilter/allReportData" + kQuery + "&mobileAppId=2001");
    ASSERT_EQ(reply.value("status", 0), 200);
    const auto& data = reply.at("data");
    for (const char* group : {"crash", "response", "http", "net"}) {
        SCOPED_TRACE(group);
        // Ends the test with the group's name in the trace; at() on a missing group would throw
        // instead.
        ASSERT_TRUE(data.contains(group));
        // Only the presence of both means is checked, not their values.
        EXPECT_TRUE(data.at(group).contains("meanValue"));
        EXPECT_TRUE(data.at(group).contains("industryMean"));
    }
    // The count is a string in the reply; a number there would make value() throw, as its default
    // is a string.
    EXPECT_EQ(data.at("crash").value("crashCount", ""), "12");
}

}  // namespace democharts
