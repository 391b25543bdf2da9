// The real qvmo program opens the demo's performance alarm 703, through a
// notification the user opens (tools/walks/network-alarm-push.txt) and from the
// Network alarm list (tools/walks/network-alarm-detail.txt): the detail
// page with its head card and reason, the second page of the timeline on pull-up,
// the end of it without a request, the monitoring points of the last entry, and
// back to the Network alarm list.
#include "tests/support/FakeServiceFixture.h"
#include "tests/support/TempDir.h"
#include "tests/walk/QvmoProcess.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

using qvfake::Host;
using qvtest::shows;

namespace {

// The detail pages the walk asked for, by "curPage".
std::vector<std::string> detailPages(const qvfake::FakeService& service) {
    std::vector<std::string> pages;
    for (auto& r : service.requestsTo(Host::Netmon, "/netClient/alarmLog.do")) {
        if (r.query["formAction"] == "viewCyc") pages.push_back(r.query["curPage"]);
    }
    return pages;
}

// The content height of the detail page's table (the grouped one) in a step's screen; 0 without one.
double timelineHeight(const qvtest::WalkStep* step) {
    static const std::regex table(R"(UITableView .* grouped .*content=\{[0-9.]+, ([0-9.]+)\})");
    std::smatch found;
    return step && std::regex_search(step->screen, found, table) ? std::stod(found[1]) : 0;
}

// The steps that ran `command`, in order.
std::vector<const qvtest::WalkStep*> stepsOf(const std::vector<qvtest::WalkStep>& steps, const std::string& command) {
    std::vector<const qvtest::WalkStep*> found;
    for (const auto& s : steps)
        if (s.command == command) found.push_back(&s);
    return found;
}

// The step after each step whose command begins with `command` (the wait for what its replies show).
std::vector<const qvtest::WalkStep*> stepsAfter(const std::vector<qvtest::WalkStep>& steps,
                                                const std::string& command) {
    std::vector<const qvtest::WalkStep*> found;
    for (size_t i = 0; i + 1 < steps.size(); ++i)
        if (steps[i].command.rfind(command, 0) == 0) found.push_back(&steps[i + 1]);
    return found;
}

class NetworkAlarmDetailWalk : public qvtest::FakeServiceTest {
protected:
    // What the walk from the opening of alarm 703 on shows; `opened` is the step after the page opened.
    void checkDetailWalk(const std::vector<qvtest::WalkStep>& steps, const qvtest::WalkStep* opened) {
        ASSERT_NE(opened, nullptr);
        for (const char* text : {"警报详情", "任务：下载速度", "警报组名称：文件告警组", "警报持续中", "警报触发原因",
                                 "总下载时间平均值 8.6s，超过阈值 5s", "查看更多"}) {
            EXPECT_TRUE(shows(opened, text)) << text << "\n" << opened->screen;
        }
        auto pulls = stepsAfter(steps, "pull up");
        ASSERT_EQ(pulls.size(), 2u);
        // The second page's seven rows make the timeline longer; the next pull reaches its end.
        EXPECT_GT(timelineHeight(pulls[0]), timelineHeight(opened) + 6 * 90) << pulls[0]->screen;
        EXPECT_EQ(timelineHeight(pulls[1]), timelineHeight(pulls[0]));
        EXPECT_TRUE(shows(pulls[1], "下载超时")) << "the 27th entry\n" << pulls[1]->screen;
        EXPECT_TRUE(shows(pulls[1], "没有更多数据了")) << pulls[1]->screen;
        EXPECT_EQ(detailPages(service()), (std::vector<std::string>{"1", "2"})) << "no request for a third page";

        auto points = stepsAfter(steps, "tap \"下载超时\"");
        ASSERT_EQ(points.size(), 1u);
        for (const char* text : {"错误监测点列表", "错误监测点数：3", "平均下载速度(KB/S):", "35.6", "--"}) {
            EXPECT_TRUE(shows(points[0], text)) << text << "\n" << points[0]->screen;
        }
        auto backs = stepsOf(steps, "back");
        ASSERT_EQ(backs.size(), 2u);
        EXPECT_TRUE(shows(backs[0], "下载超时")) << backs[0]->screen;
        EXPECT_TRUE(shows(backs[1], "Network警报")) << backs[1]->screen;
        EXPECT_FALSE(shows(backs[1], "警报详情")) << backs[1]->screen;
        auto view = service().requestsTo(Host::Netmon, "/netClient/alarmLog.do");
        bool askedPoints = false;
        for (auto& r : view) askedPoints |= r.query["formAction"] == "view" && r.query["id"] == "70327";
        EXPECT_TRUE(askedPoints);
    }
};

TEST_F(NetworkAlarmDetailWalk, ANotificationOpensThePagesOfTheAlarmAndItsMonitoringPoints) {
    qvtest::TempDir home;
    auto steps = qvtest::runWalk("network-alarm-push.txt", service().baseUrl(Host::Collector), service().caFile(),
                                 home.path());
    ASSERT_FALSE(steps.empty());
    auto opened = stepsAfter(steps, "push ");
    ASSERT_EQ(opened.size(), 1u);
    checkDetailWalk(steps, opened[0]);
}

TEST_F(NetworkAlarmDetailWalk, TheNetworkAlarmListOpensThePagesOfItsPerformanceAlarm) {
    qvtest::TempDir home;
    auto steps = qvtest::runWalk("network-alarm-detail.txt", service().baseUrl(Host::Collector), service().caFile(),
                                 home.path());
    ASSERT_FALSE(steps.empty());
    auto opened = stepsAfter(steps, "tap \"下载速度\"");
    ASSERT_EQ(opened.size(), 1u);
    checkDetailWalk(steps, opened[0]);
}

}  // namespace
