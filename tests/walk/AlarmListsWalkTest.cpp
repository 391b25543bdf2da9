// The real qvmo program walks the alarm lists against the fake service serving
// the demo set: tools/walks/alarm-lists.txt reads, marks and opens alarms of both
// products; tools/walks/alarm-lists-no-network.txt opens the network list as the
// second demo account, which has no network product.
#include "tests/support/FakeServiceFixture.h"
#include "tests/support/TempDir.h"
#include "tests/walk/QvmoProcess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using qvfake::Host;
using qvtest::lastStep;
using qvtest::shows;

namespace alarmlistswalk {

class AlarmListsWalk : public qvtest::FakeServiceTest {};

const qvtest::WalkStep* nth(const std::vector<qvtest::WalkStep>& steps, const std::string& command, int n) {
    for (const auto& step : steps) {
        if (step.command == command && n-- == 0) return &step;
    }
    return nullptr;
}

// How many unread dots (the mark's colour) the list shows: those above the
// navigation bar, whose menu button has dots of its own.
size_t dots(const qvtest::WalkStep* step) {
    const std::string list = step->screen.substr(0, step->screen.find("UINavigationBar"));
    size_t count = 0;
    for (size_t at = list.find("#ec3a3a"); at != std::string::npos; at = list.find("#ec3a3a", at + 1)) ++count;
    return count;
}

}  // namespace alarmlistswalk

using alarmlistswalk::AlarmListsWalk;
using alarmlistswalk::dots;
using alarmlistswalk::nth;

TEST_F(AlarmListsWalk, BothListsShowTheDemoAlarmsAndATapMarksItReadAndOpensItsDetail) {
    qvtest::TempDir home;
    auto steps = qvtest::runWalk("alarm-lists.txt", service().baseUrl(Host::Collector), service().caFile(),
                                 home.path());
    ASSERT_FALSE(steps.empty());

    const auto* appList = nth(steps, "dump", 0);
    ASSERT_NE(appList, nullptr);
    for (const char* text : {"App警报", "警报持续中", "应用：演示商城", "应用：演示钱包",
                             "关键元素：/api/pay/confirm", "全部已读"})
        EXPECT_TRUE(shows(appList, text)) << text << "\n" << appList->screen;
    const size_t unreadBefore = dots(appList);
    EXPECT_GE(unreadBefore, 1u) << appList->screen;

    // The first unread alarm (9001 of application 2001) was marked read, its page opened.
    auto marks = service().requestsTo(Host::AlarmReport, "/alarm/alarm/2001/json/clientevent/update");
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].query["eventIds"], "9001");
    EXPECT_EQ(marks[0].query["userFlag"], "0");
    EXPECT_EQ(marks[0].query["type"], "10");
    const auto* detail = nth(steps, "waituntil quiet", 2);
    ASSERT_NE(detail, nullptr);
    EXPECT_TRUE(shows(detail, "警报持续中")) << detail->screen;

    const auto* back = nth(steps, "dump", 1);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(dots(back), unreadBefore - 1) << back->screen;

    auto all = service().requestsTo(Host::AlarmReport, "/alarm/alarm/0/json/clientevent/update");
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].query["userFlag"], "1");
    const auto* marked = nth(steps, "dump", 2);
    ASSERT_NE(marked, nullptr);
    EXPECT_EQ(dots(marked), 0u) << marked->screen;
    // The relieved section is below the fold until the list is pulled up to its end.
    const auto* relieved = nth(steps, "pull up", 0);
    ASSERT_NE(relieved, nullptr);
    for (const char* text : {"警报解除", "#919ba6"})
        EXPECT_TRUE(shows(relieved, text)) << text << "\n" << relieved->screen;

    const auto* networkList = nth(steps, "dump", 3);
    ASSERT_NE(networkList, nullptr);
    for (const char* text : {"Network警报", "任务：首页可用性", "任务：登录事务", "首页告警组"})
        EXPECT_TRUE(shows(networkList, text)) << text << "\n" << networkList->screen;
    std::vector<std::string> reads;
    for (auto& r : service().requestsTo(Host::Netmon, "/netClient/alarmLog.do")) {
        if (r.query["formAction"] == "read") reads.push_back(r.query["alarmid"] + "/" + r.query["itemseq"]);
    }
    EXPECT_EQ(reads, std::vector<std::string>{"702/12"});
    const auto* networkDetail = nth(steps, "dump", 4);
    ASSERT_NE(networkDetail, nullptr);
    EXPECT_TRUE(shows(networkDetail, "警报组名称：网络告警组")) << networkDetail->screen;
}

TEST_F(AlarmListsWalk, TheAccountWithoutTheNetworkProductSeesTheNoticeAndNoAlarmRequestGoesOut) {
    qvtest::TempDir home;
    auto steps = qvtest::runWalk("alarm-lists-no-network.txt", service().baseUrl(Host::Collector),
                                 service().caFile(), home.path());
    ASSERT_FALSE(steps.empty());
    auto keys = service().requestsTo(Host::Netmon, "/netClient/login.do");
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(keys[0].query["_qv_auth_token"], "app-only-session-token");
    const auto* network = lastStep(steps, "waituntil quiet");
    ASSERT_NE(network, nullptr);
    EXPECT_TRUE(shows(network, "您暂未开通Network企业版套餐")) << network->screen;
    EXPECT_TRUE(service().requestsTo(Host::Netmon, "/netClient/alarmLog.do").empty());
}
