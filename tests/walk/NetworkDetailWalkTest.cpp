// The real qvmo program walks the network detail containers against the demo
// service (tools/walks/network-detail.txt): a page task opens with its four tabs
// and the task's unread badge, a period is picked, the task's alarm list opens
// and closes, and a transaction opens in its own container.
#include "tests/support/FakeServiceFixture.h"
#include "tests/support/TempDir.h"
#include "tests/walk/QvmoProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using qvfake::Host;
using qvtest::shows;

namespace networkdetailwalktest {

class NetworkDetailWalk : public qvtest::FakeServiceTest {};

TEST_F(NetworkDetailWalk, APageTaskOpensWithItsTabsBadgeAndAlarmsAndATransactionWithItsPages) {
    qvtest::TempDir home;
    auto steps =
        qvtest::runWalk("network-detail.txt", service().baseUrl(Host::Collector), service().caFile(), home.path());
    ASSERT_FALSE(steps.empty());

    const auto* task = qvtest::stepAfter(steps, "tap \"首页-完整\"");
    ASSERT_NE(task, nullptr);
    for (const char* text : {"title=\"首页-完整\"", "\"情报汇总\"", "\"地域\"", "\"趋势\"", "\"运营商\"", "\"3\""}) {
        EXPECT_TRUE(shows(task, text)) << text << "\n" << task->screen;
    }
    const auto* picker = qvtest::stepAfter(steps, "tap \"nav_time\"");
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(shows(picker, "\"最近6小时\"")) << picker->screen;

    const auto* alarms = qvtest::stepAfter(steps, "tap \"leftbar_alarm\"");
    ASSERT_NE(alarms, nullptr);
    // The least alarm list: the task's name as its title, no tabs.
    EXPECT_TRUE(shows(alarms, "title=\"首页-完整\"")) << alarms->screen;
    EXPECT_FALSE(shows(alarms, "\"运营商\"")) << alarms->screen;

    const auto* transaction = qvtest::stepAfter(steps, "tap \"下单流程\"");
    ASSERT_NE(transaction, nullptr);
    for (const char* text : {"title=\"下单流程\"", "\"事务页面\"", "\"地域\"", "\"趋势\"", "\"运营商\""}) {
        EXPECT_TRUE(shows(transaction, text)) << text << "\n" << transaction->screen;
    }

    auto counts = service().requestsTo(Host::Netmon, "/netClient/alarmLog.do");
    EXPECT_TRUE(std::any_of(counts.begin(), counts.end(), [](qvfake::RecordedRequest r) {
        return r.query["formAction"] == "count" && r.query["taskId"] == "1101";
    })) << "the page task's count";
}

}  // namespace networkdetailwalktest
