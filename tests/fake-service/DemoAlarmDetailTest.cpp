// The demo set's app alarm details as the detail page meets them: every alarm of
// the account's list opens with a history of its own, and the one-chart alarms
// on the crash rate (with a chart) and on transmitted data (without) are there.
#include "tests/fake-service/DemoRequests.h"
#include "tests/support/FakeServiceFixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>

using nlohmann::ordered_json;
using qvfake::Host;

namespace demoalarmdetail {

// Has no leading "?" or "&", so each URL below adds the one it needs.
const std::string kSession = "_qv_auth_token=demo-session-token";
const std::string kPasswordMd5 = "6e5e58f45bda5be953e63b78503d02f3";  // "demo1234"

class DemoAlarmDetail : public qvtest::FakeServiceTest {
protected:
    ordered_json postTo(const std::string& url) {
        return qvtest::postForJson(url, service().caFile());
    }
    // Asks for one page large enough to hold the whole list, so the tests need no paging.
    ordered_json accountAlarms() {
        return postTo(service().url(Host::AlarmReport, "/alarm/alarm/0/json/clientevent/listOrder?" + kSession +
                                                           "&type=10&operate=0&pageNo=0&pageSize=1400"));
    }
};

TEST_F(DemoAlarmDetail, EveryAlarmOfTheAccountOpensWithItsOwnHistory) {
    auto list = accountAlarms();
    const auto& events = list.at("events");
    // The total must match the events received, which shows that the page held them all. A reply
    // without the field yields -1 and fails.
    ASSERT_EQ(list.value("totalRecoreds", -1), int64_t(events.size()));
    for (const auto& e : events) {
        const int64_t id = e.at("id");
        SCOPED_TRACE(id);
        // The history path takes the alarm's target id as well as its own id, both from the list
        // entry.
        auto reply = postTo(service().url(Host::AlarmReport, "/alarm/alarm/" + std::to_string(e.at("targetId").get<int64_t>()) +
                                                                 "/json/clientevent/history/" + std::to_string(id) +
                                                                 "?" + kSession + "&type=10"));
        ASSERT_EQ(reply.value("status", -99), 0);
        const auto& steps = reply.at("/detailBean/wrapperHistory"_json_pointer);
        // Without this an empty history would pass, because the loop below would check nothing.
        ASSERT_FALSE(steps.empty());
        for (const auto& s : steps) {
            // Ties each step to the alarm that was opened, so one history served for all alarms
            // would fail.
            EXPECT_EQ(s.at("id"), id);
            EXPECT_EQ(s.at("metricId"), e.at("metricId"));
            EXPECT_EQ(s.at("threshold"), e.at("threshold"));
        }
    }
}

TEST_F(DemoAlarmDetail, TheOneChartAlarmsOnCrashRateAndTransmittedDataAreListedAndTheCrashChartAnswers) {
    auto list = accountAlarms();
    struct Expected {
        int64_t id, metric;
        const char* threshold;
    } expected[] = {{9008, 11, "0.5"}, {9009, 10, "1024"}};
    // Thresholds are compared as texts: "0.5" and "1024" are strings in the reply, unlike the
    // numeric ids and metrics.
    for (const auto& x : expected) {
        SCOPED_TRACE(x.id);
        auto at = std::find_if(list.at("events").begin(), list.at("events").end(),
                               [&](const ordered_json& e) { return e.at("id") == x.id; });
        // Stops before a missing alarm's end iterator is dereferenced.
        ASSERT_NE(at, list.at("events").end());
        EXPECT_EQ(at->at("targetType"), 1);
        EXPECT_EQ(at->at("metricId"), x.metric);
        EXPECT_EQ(at->at("threshold"), x.threshold);
        EXPECT_EQ(at->at("readStatus"), 1) << "the unread counts stay as they were";
    }

    // The chart's address is not fixed here: signing in returns the report base, and the chart
    // path is appended to it directly, so that base must end in "/".
    auto signIn = postTo(service().url(Host::Auth, "/api/auth/login.json?code=demo&passwd=" + kPasswordMd5 + "&device=D-1"));
    const std::string reportBase = signIn.at("data").value("host", "");
    // Asks for metric 11, the same as alarm 9008 in the table above, for application 2001.
    auto chart = postTo(reportBase + "highcharts-chart-data/LATEST/account/mobileApplications/charts/"
                                     "mobile-application-crash-percent.json?" + kSession +
                        "&mobileAppId=2001&metricid=11&timeType=1");
    // Chart replies signal success with 200, whereas the alarm history uses 0; the default of -99
    // matches neither.
    ASSERT_EQ(chart.value("status", -99), 200);
    const auto& series = chart.at("/data/chart/series"_json_pointer);
    ASSERT_EQ(series.size(), 1u);
    EXPECT_FALSE(series[0].at("data").empty());
    // The tick interval is a time format for the axis labels, not a number.
    EXPECT_EQ(chart.at("/data/chart/xAxis/0/tickInterval"_json_pointer), "HH:mm");
}

}  // namespace demoalarmdetail
