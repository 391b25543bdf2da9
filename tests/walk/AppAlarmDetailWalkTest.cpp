// The real qvmo program walks tools/walks/app-alarm-detail.txt against the fake
// service serving the demo set: an app alarm notification opens the alarm list
// with the detail page over it (header card, history); its first chart unfolds
// with the threshold line; the alarm on transmitted data opens from the list
// with its history and without asking for a chart.
#include "tests/support/FakeServiceFixture.h"
#include "tests/support/TempDir.h"
#include "tests/walk/QvmoProcess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using qvfake::Host;

namespace appalarmdetailwalk {

// The steps that ran `command`, in order.
std::vector<const qvtest::WalkStep*> stepsOf(const std::vector<qvtest::WalkStep>& steps, const std::string& command) {
    std::vector<const qvtest::WalkStep*> found;
    for (const auto& s : steps)
        if (s.command == command) found.push_back(&s);
    return found;
}

size_t chartRequests(qvfake::FakeService& service) {
    size_t n = 0;
    for (const auto& r : service.requests()) n += r.path.find("highcharts-chart-data") != std::string::npos;
    return n;
}

class AppAlarmDetailWalk : public qvtest::FakeServiceTest {};

TEST_F(AppAlarmDetailWalk, ANotificationOpensTheDetailOverTheListAndAChartlessAlarmOpensFromTheList) {
    qvtest::TempDir home;
    auto steps = qvtest::runWalk("app-alarm-detail.txt", service().baseUrl(Host::Collector), service().caFile(),
                                 home.path());
    auto dumps = stepsOf(steps, "dump");
    ASSERT_EQ(dumps.size(), 3u);

    // The detail page over the list: its header card and its history.
    const auto* opened = dumps[0];
    for (const char* text : {"警报详情", "应用：演示商城", "警报持续中", "历史告警", "响应时间", "错误率历史曲线图"})
        EXPECT_TRUE(qvtest::shows(opened, text)) << text << "\n" << opened->screen;
    EXPECT_TRUE(qvtest::shows(opened, "AlarmProcessViewCell")) << opened->screen;
    EXPECT_FALSE(qvtest::shows(opened, "LineChartView")) << "every chart starts folded";
    auto history = service().requestsTo(Host::AlarmReport, "/alarm/alarm/2001/json/clientevent/history/9001");
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].query.at("type"), "10");

    // Unfolded: the response-time chart with the threshold (3 ms) as its limit line.
    const auto* unfolded = dumps[1];
    EXPECT_TRUE(qvtest::shows(unfolded, "LineChartView")) << unfolded->screen;
    EXPECT_TRUE(qvtest::shows(unfolded, "limit=0.003")) << unfolded->screen;
    EXPECT_TRUE(qvtest::shows(unfolded, "(秒)")) << unfolded->screen;

    // The transmitted-data alarm: its history, and no chart request beyond the first page's two.
    const auto* chartless = dumps[2];
    EXPECT_TRUE(qvtest::shows(chartless, "警报详情")) << chartless->screen;
    EXPECT_TRUE(qvtest::shows(chartless, "传输数据量")) << chartless->screen;
    EXPECT_TRUE(qvtest::shows(chartless, "AlarmProcessViewCell")) << chartless->screen;
    EXPECT_EQ(service().requestsTo(Host::AlarmReport, "/alarm/alarm/2001/json/clientevent/history/9009").size(), 1u);
    EXPECT_EQ(chartRequests(service()), 2u);
}

}  // namespace appalarmdetailwalk
