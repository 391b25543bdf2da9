// The real qvmo program walks a transaction's page list and a task's alarm list
// against the demo service (tools/walks/network-pages.txt): the transaction's
// pages open a page in the task container, the Ping task opens on its summary
// tab, and its alarm button lists its alarms, whose unread one opens with its
// read mark and the count.
#include "tests/support/FakeServiceFixture.h"
#include "tests/support/TempDir.h"
#include "tests/walk/QvmoProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using qvfake::Host;
using qvtest::shows;

namespace networkpageswalktest {

class NetworkPagesWalk : public qvtest::FakeServiceTest {};

TEST_F(NetworkPagesWalk, ATransactionsPagesOpenAsTasksAndAPingTasksAlarmsOpenWithTheirReadMark) {
    qvtest::TempDir home;
    auto steps =
        qvtest::runWalk("network-pages.txt", service().baseUrl(Host::Collector), service().caFile(), home.path());
    ASSERT_FALSE(steps.empty());

    const auto* transaction = qvtest::stepAfter(steps, "tap \"下单流程\"");
    ASSERT_NE(transaction, nullptr);
    for (const char* text : {"\"事务页面1\"", "\"事务页面3\"", "\"商品页\"", "\"2.86s\"", "\"99.10%\""}) {
        EXPECT_TRUE(shows(transaction, text)) << text << "\n" << transaction->screen;
    }
    const auto* page = qvtest::stepAfter(steps, "tap \"事务页面1\"");
    ASSERT_NE(page, nullptr);
    // The task container of a transaction's page: the page's name, its tabs, no alarm button.
    EXPECT_TRUE(shows(page, "title=\"商品页\"")) << page->screen;
    EXPECT_TRUE(shows(page, "\"情报汇总\"")) << page->screen;
    EXPECT_FALSE(shows(page, "leftbar_alarm")) << page->screen;

    const auto* ping = qvtest::lastStep(steps, "waitfor \"0.40%\" 10");
    ASSERT_NE(ping, nullptr);
    // The Ping task's summary tab: one folded section with its two figures.
    for (const char* text : {"title=\"支付网关Ping\"", "\"网络指标\"", "\"延时\"", "\"24ms\"", "\"丢包率\"",
                             "\"0.40%\""}) {
        EXPECT_TRUE(shows(ping, text)) << text << "\n" << ping->screen;
    }
    EXPECT_FALSE(shows(ping, "\"DNS时间\"")) << ping->screen;
    auto pingSummary = service().requestsTo(Host::Netmon, "/netClient/summaryPing.do");
    ASSERT_FALSE(pingSummary.empty());
    EXPECT_EQ(pingSummary[0].query["id"], "3001");

    const auto* alarms = qvtest::stepAfter(steps, "tap \"leftbar_alarm\"");
    ASSERT_NE(alarms, nullptr);
    for (const char* text : {"title=\"支付网关Ping\"", "\"警报持续中\"", "\"警报解除\"", "\"任务：支付网关Ping\"",
                             "\"支付网关告警组\""}) {
        EXPECT_TRUE(shows(alarms, text)) << text << "\n" << alarms->screen;
    }
    const auto* detail = qvtest::stepAfter(steps, "tap \"支付网关告警组\"");
    ASSERT_NE(detail, nullptr);
    EXPECT_TRUE(shows(detail, "警报组名称：支付网关告警组")) << detail->screen;

    auto log = service().requestsTo(Host::Netmon, "/netClient/alarmLog.do");
    auto any = [&](auto match) { return std::any_of(log.begin(), log.end(), match); };
    EXPECT_TRUE(any([](qvfake::RecordedRequest r) { return r.query["formAction"] == "" && r.query["taskId"] == "3001"; }))
        << "the task's list";
    EXPECT_TRUE(any([](qvfake::RecordedRequest r) {
        return r.query["formAction"] == "read" && r.query["alarmid"] == "711" && r.query["itemseq"] == "21";
    })) << "the read mark";
    EXPECT_TRUE(any([](qvfake::RecordedRequest r) { return r.query["formAction"] == "count" && r.query["taskId"] == ""; }))
        << "the network unread total";
    auto pages = service().requestsTo(Host::Netmon, "/netClient/taskPageSeqList.do");
    ASSERT_FALSE(pages.empty());
    EXPECT_EQ(pages[0].query["taskId"], "5001");
}

}  // namespace networkpageswalktest
