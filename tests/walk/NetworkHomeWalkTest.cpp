// The real qvmo program walks the network home against the demo service:
// tools/walks/network-home.txt opens it from the drawer, picks the last day in
// its period picker (the demo account may use eight periods), searches the
// tasks with the keyboard's Search key, opens a found task and comes back.
#include "tests/support/FakeServiceFixture.h"
#include "tests/support/TempDir.h"
#include "tests/walk/QvmoProcess.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

using qvfake::Host;
using qvtest::shows;

namespace networkhomewalktest {

// Minutes since 1970 of a "yyyy-MM-dd HH:mm" text, read as UTC (only differences count).
long minutesOf(const std::string& text) {
    std::tm tm{};
    if (!strptime(text.c_str(), "%Y-%m-%d %H:%M", &tm)) return -1;
    return static_cast<long>(timegm(&tm) / 60);
}

class NetworkHomeWalk : public qvtest::FakeServiceTest {};

TEST_F(NetworkHomeWalk, ThePickerOffersTheAccountsPeriodsAndTheSearchFindsAndOpensATask) {
    qvtest::TempDir home;
    auto steps =
        qvtest::runWalk("network-home.txt", service().baseUrl(Host::Collector), service().caFile(), home.path());
    ASSERT_FALSE(steps.empty());

    const auto* picker = qvtest::lastStep(steps, "tap \"nav_time\"");
    ASSERT_NE(picker, nullptr);
    for (const char* text : {"\"最近30分钟\"", "\"最近1天\"", "\"最近14天\""}) {
        EXPECT_TRUE(shows(picker, text)) << text << "\n" << picker->screen;
    }
    EXPECT_FALSE(shows(picker, "\"最近1个月\"")) << "eight periods only\n" << picker->screen;

    const auto* results = qvtest::stepAfter(steps, "return");
    ASSERT_NE(results, nullptr);
    for (const char* text : {"\"全页面监测-任务1\"", "\"首页-完整\"", "\"3.07s\"", "\"总下载时间\""}) {
        EXPECT_TRUE(shows(results, text)) << text << "\n" << results->screen;
    }
    const auto* detail = qvtest::stepAfter(steps, "tap \"首页-完整\"");
    ASSERT_NE(detail, nullptr);
    EXPECT_TRUE(shows(detail, "title=\"首页-完整\"")) << detail->screen;
    const auto* back = qvtest::stepAfter(steps, "back");
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(shows(back, "\"首页-完整\"")) << back->screen;

    // The pick reloads the page tab over the last day.
    auto pageLists = service().requestsTo(Host::Netmon, "/netClient/taskPageList.do");
    ASSERT_GE(pageLists.size(), 2u);
    auto& picked = pageLists.back();
    EXPECT_EQ(minutesOf(picked.query["endDate"]) - minutesOf(picked.query["startDate"]), 24 * 60)
        << picked.query["startDate"] << " " << picked.query["endDate"];

    auto searches = service().requestsTo(Host::Netmon, "/netClient/taskAllByQnameList.do");
    ASSERT_EQ(searches.size(), 1u);
    EXPECT_EQ(searches[0].query["qname"], "首页");
    EXPECT_EQ(minutesOf(searches[0].query["endDate"]) - minutesOf(searches[0].query["startDate"]), 24 * 60);

    EXPECT_FALSE(service().requestsTo(Host::AlarmReport, "/alarm/alarm/0/json/clientevent/listOrder").empty());
    size_t networkCounts = 0;
    for (auto& r : service().requestsTo(Host::Netmon, "/netClient/alarmLog.do")) networkCounts += r.query["formAction"] == "count";
    EXPECT_GE(networkCounts, 1u);
}

}  // namespace networkhomewalktest
