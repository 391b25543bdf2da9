// The real qvmo program walks the network task browser against the demo service:
// tools/walks/network-tabs.txt opens it from the drawer, shows the Ping tab with
// its tasks and figures, pulls it, opens a task and comes back; and
// tools/walks/network-tabs-no-product.txt, for an account without the network
// product, sees the notice and asks for no task list.
#include "tests/support/FakeServiceFixture.h"
#include "tests/support/TempDir.h"
#include "tests/walk/QvmoProcess.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

using qvfake::Host;
using qvtest::lastStep;
using qvtest::shows;

namespace networktabswalktest {

// Minutes since 1970 of a "yyyy-MM-dd HH:mm" text, read as UTC (only differences count).
long minutesOf(const std::string& text) {
    std::tm tm{};
    if (!strptime(text.c_str(), "%Y-%m-%d %H:%M", &tm)) return -1;
    return static_cast<long>(timegm(&tm) / 60);
}

class NetworkTabsWalk : public qvtest::FakeServiceTest {};

TEST_F(NetworkTabsWalk, ThePingTabListsItsTasksPullsAndOpensOne) {
    qvtest::TempDir home;
    auto steps =
        qvtest::runWalk("network-tabs.txt", service().baseUrl(Host::Collector), service().caFile(), home.path());
    ASSERT_FALSE(steps.empty());

    const auto* pageTab = qvtest::stepAfter(steps, "tap \"QuvarelNetwork\"");
    ASSERT_NE(pageTab, nullptr);
    for (const char* text : {"\"全页面监测-任务1\"", "\"首页-完整\"", "\"3.07s\"", "\"94.16%\"", "\"总下载时间\""}) {
        EXPECT_TRUE(shows(pageTab, text)) << text << "\n" << pageTab->screen;
    }

    const auto* ping = qvtest::stepAfter(steps, "tap \"Ping\"");
    ASSERT_NE(ping, nullptr);
    for (const char* text : {"\"Ping监测-任务1\"", "\"Ping监测-任务3\"", "\"支付网关Ping\"", "\"登录服务Ping\"",
                             "\"37ms\"", "\"1.09%\"", "\"延时\"", "\"丢包率\""}) {
        EXPECT_TRUE(shows(ping, text)) << text << "\n" << ping->screen;
    }

    const auto* detail = qvtest::stepAfter(steps, "tap \"登录服务Ping\"");
    ASSERT_NE(detail, nullptr);
    EXPECT_TRUE(shows(detail, "title=\"登录服务Ping\"")) << detail->screen;
    const auto* back = qvtest::stepAfter(steps, "back");
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(shows(back, "\"支付网关Ping\"")) << back->screen;

    auto pageLists = service().requestsTo(Host::Netmon, "/netClient/taskPageList.do");
    auto pingLists = service().requestsTo(Host::Netmon, "/netClient/taskPingList.do");
    ASSERT_FALSE(pageLists.empty());
    // The tab's load and the pull.
    ASSERT_GE(pingLists.size(), 2u);
    pageLists.insert(pageLists.end(), pingLists.begin(), pingLists.end());
    for (auto& request : pageLists) {
        SCOPED_TRACE(request.path);
        EXPECT_EQ(request.query["isMobile"], "false");
        EXPECT_EQ(request.query["authkey"], "demo-network-key");
        const long start = minutesOf(request.query["startDate"]);
        ASSERT_GE(start, 0) << request.query["startDate"];
        EXPECT_EQ(minutesOf(request.query["endDate"]) - start, 30)
            << request.query["startDate"] << " " << request.query["endDate"];
    }
}

TEST_F(NetworkTabsWalk, AnAccountWithoutTheNetworkProductSeesTheNoticeAndNoListIsAskedFor) {
    qvtest::TempDir home;
    auto steps = qvtest::runWalk("network-tabs-no-product.txt", service().baseUrl(Host::Collector),
                                 service().caFile(), home.path());
    ASSERT_FALSE(steps.empty());
    const auto* opened = qvtest::stepAfter(steps, "tap \"QuvarelNetwork\"");
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(shows(opened, "\"您暂未开通Network企业版套餐\"")) << opened->screen;
    for (const char* path : {"/netClient/taskPageList.do", "/netClient/taskFileList.do", "/netClient/taskPingList.do",
                             "/netClient/taskStreamList.do", "/netClient/taskTranList.do"}) {
        EXPECT_TRUE(service().requestsTo(Host::Netmon, path).empty()) << path;
    }
    // The key request did go out, and answered 100.
    EXPECT_FALSE(service().requestsTo(Host::Netmon, "/netClient/login.do").empty());
}

}  // namespace networktabswalktest
