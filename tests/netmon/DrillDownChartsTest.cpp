// The operator and trend drill-down charts, each made by its class name as its
// container makes it, on a manual clock against the fake service: one table of
// rows, one sequence of the events their container and detail container post,
// and the requests each step sends; the request of each row; one overlay per view.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "app/Common.h"
#include "app/NotificationText.h"
#include "app/SessionKeys.h"
#include "netmon/DrillDownChart.h"
#include "netmon/QVNWBarChartsCell.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/kits/ProgressOverlay.h"
#include "platform/runtime/Runtime.h"
#include "tests/netmon/DrillDownSupport.h"
#include "tests/netmon/OperatorBarChart.h"
#include "tests/support/console/SignedInConsole.h"

using nlohmann::ordered_json;
using qvfake::Host;
using qvfake::Reply;

namespace drilldownchartstest {

// Drives single chart controllers through the notifications their containers would post and counts
// the chart requests that result. The fixture stores the ids and kind a chart needs, makes the
// chart by class name inside a shown host, and answers the charts path from the fake service, at
// once or after a delay. The parameterised test takes one table row through a fixed sequence in
// which every step depends on the state left by the steps before it. The remaining tests cover the
// transaction's own period, the loading overlay, the reply statuses and leaving a chart while it
// loads.
constexpr const char* kCharts = "/netClient/charts.do";
// The task and transaction ids differ, so the taskId of a request shows which of the two stored
// ids the chart used.
constexpr int64_t kTaskId = 501, kAffairId = 601, kPageSeq = 9;

class DrillDownCharts : public qvtest::SignedInConsoleTest {
protected:
    // The reply is in place and the host is on screen before a test makes its chart, because some
    // charts send a request as soon as they are set up.
    void SetUp() override {
        SignedInConsoleTest::SetUp();
        answer(0);
        host_ = std::make_shared<UIViewController>();
        show(host_);
        driver().settle();
    }

    // Replaces the reply for the charts path. A delay keeps a load running long enough for a test
    // to look at the overlay; 0 is for tests that count requests.
    void answer(int delayMs) {
        auto reply = Reply::json(qvtest::operatorBarChart());
        service().setReply(Host::Netmon, "POST", kCharts, reply.withDelay(std::chrono::milliseconds(delayMs)));
    }

    // The chart of the class, its view loaded inside the shown host as its container does.
    std::shared_ptr<QVNWDrillDownChartViewController> make(const std::string& className, int64_t kind) {
        // These values are stored before the chart exists, since a chart that loads at set-up
        // needs them for its first request. Both ids are stored whichever class is made.
        defaults()->setInteger(kTaskId, QVKey::taskDetailId);
        defaults()->setInteger(kAffairId, QVKey::taskAffairId);
        defaults()->setInteger(kind, QVKey::TaskSummaryType);
        defaults()->setInteger(kPageSeq, QVKey::seqId);
        auto chart = std::dynamic_pointer_cast<QVNWDrillDownChartViewController>(
            NSObject::newInstance(objc_getClass(className.c_str())));
        // EXPECT is used because the ASSERT macros need a void function. An unknown or unrelated
        // class yields null, so callers assert on the result before using it.
        EXPECT_TRUE(chart) << className;
        if (chart) {
            host_->view()->addSubview(chart->view());
            chart->view()->setFrame(host_->view()->bounds());
        }
        return chart;
    }

    // Waits until no request is running, then returns the number sent to the charts path since the
    // last clearRequests(). The count is cumulative, so LoadSteps can compare one step with the
    // next.
    size_t sentNow() {
        EXPECT_TRUE(waitForNoRequestUnderWay());
        return service().requestsTo(Host::Netmon, kCharts).size();
    }

    static void post(const std::string& name, int64_t segment) {
        NSNotificationCenter::defaultCenter()->postNotificationName(name, QVNWSegmentNumber::withValue(segment));
    }

    std::shared_ptr<UIViewController> host_;
};

// One chart class with one task kind, and what it should send and show. The same class appears
// with several kinds where the request depends on the kind.
struct RowCase {
    const char* className;
    int64_t kind;
    // The segment at which the container shows this chart. It belongs to the family: the city
    // chart is 2 among the ordinary operators but 1 in the RMPage family, which has two segments.
    int64_t own;
    const char* family;  // the notification prefix
    bool indicator;      // the family relays picks
    // True for the charts of segment 0, which load when set up; the others wait for their first
    // Appear.
    bool loadsAtSetUp;
    bool transaction;  // the transaction's detail posts
    // The first request.
    const char* chartId;
    // In this table kind 3 starts with "WT" for a task but with "U" for a transaction, and the
    // ping charts send no such field.
    const char* basedOn;  // nullptr: none sent
    const char* taskId;
    // Set for kinds 4 and 8 of a task; the transaction rows of the same kinds send no pageSeq.
    bool pageSeq;
    // The ping rows have no indicator to pick, so their title carries no suffix.
    const char* titleAfterPick;  // the header after picking "DNS时间"
    int64_t tab = 3;             // the pager tab whose period pick loads the shown screen
};

// GoogleTest finds this through the namespace of RowCase and prints a readable row instead of raw
// bytes when a parameter fails.
void PrintTo(const RowCase& row, std::ostream* os) { *os << row.className << " kind " << row.kind; }

const RowCase kRows[] = {
    {"QVNWOperatorsByAllViewController", 0, 0, "ChangeOperators", true, true, false, "compPerfByIsp", "U", "501",
     false, "运营商性能图-DNS时间"},
    {"QVNWOperatorsByAllViewController", 3, 0, "ChangeOperators", true, true, false, "compPerfByIsp", "WT", "501",
     false, "运营商性能图-DNS时间"},
    {"QVNWOperatorsByAllViewController", 4, 0, "ChangeOperators", true, true, false, "compPerfByIsp", "U", "501", true,
     "运营商性能图-DNS时间"},
    {"QVNWOperatorsByProvinceViewController", 8, 1, "ChangeOperators", true, false, false, "compPerfProvIsp", "U",
     "501", true, "省份运营商性能图-DNS时间"},
    {"QVNWOperatorsByProvinceViewController", 1, 1, "ChangeOperators", true, false, false, "compPerfProvIsp", "U",
     "501", false, "省份运营商性能图-DNS时间"},
    {"QVNWOperatorsByCityViewController", 4, 2, "ChangeOperators", true, false, false, "compPerfLocationIsp", "U",
     "501", true, "城市运营商性能图-DNS时间"},
    {"QVNWRMPageOperatorsByAllViewController", 5, 0, "ChangeRMPageOperators", true, true, false, "compPerfByIsp", "U",
     "501", false, "运营商性能图-DNS时间"},
    {"QVNWRMPageOperatorsByCityViewController", 6, 1, "ChangeRMPageOperators", true, false, false,
     "compPerfLocationIsp", "U", "501", false, "城市运营商性能图-DNS时间"},
    {"QVNWAffairOperatorsByAllViewController", 4, 0, "ChangeAffairOperators", true, true, true, "compPerfByIsp", "U",
     "601", false, "运营商性能图-DNS时间"},
    {"QVNWAffairOperatorsByProvinceViewController", 8, 1, "ChangeAffairOperators", true, false, true,
     "compPerfProvIsp", "U", "601", false, "省份运营商性能图-DNS时间"},
    {"QVNWAffairOperatorsByCityViewController", 4, 2, "ChangeAffairOperators", true, false, true,
     "compPerfLocationIsp", "U", "601", false, "城市运营商性能图-DNS时间"},
    {"QVNWPingOperatorsByAllViewController", 2, 0, "ChangePingOperators", false, true, false, "pingByIsp", nullptr,
     "501", false, "运营商延时图"},
    {"QVNWPingOperatorsByProvinceViewController", 7, 1, "ChangePingOperators", false, false, false, "pingByProv",
     nullptr, "501", false, "省份延时图"},
    {"QVNWPingOperatorsByCityViewController", 2, 2, "ChangePingOperators", false, false, false, "pingByLocation",
     nullptr, "501", false, "城市延时图"},
    {"QVNWTrendByAllViewController", 0, 0, "ChangeTrend", true, true, false, "compPerfByTime", "U", "501", false,
     "历史曲线图-DNS时间", 2},
    {"QVNWTrendByAllViewController", 3, 0, "ChangeTrend", true, true, false, "compPerfByTime", "WT", "501", false,
     "历史曲线图-DNS时间", 2},
    {"QVNWTrendByAllViewController", 8, 0, "ChangeTrend", true, true, false, "compPerfByTime", "U", "501", true,
     "历史曲线图-DNS时间", 2},
    {"QVNWTrendByOperatorsViewController", 4, 1, "ChangeTrend", true, false, false, "compPerfIspByTime", "U", "501",
     true, "运营商曲线图-DNS时间", 2},
    {"QVNWTrendByOperatorsViewController", 6, 1, "ChangeTrend", true, false, false, "compPerfIspByTime", "U", "501",
     false, "运营商曲线图-DNS时间", 2},
    {"QVNWAffairTrendByAllViewController", 8, 0, "ChangeAffairTrend", true, true, true, "compPerfByTime", "U", "601",
     false, "历史曲线图-DNS时间", 2},
    {"QVNWAffairTrendByOperatorsViewController", 3, 1, "ChangeAffairTrend", true, false, true, "compPerfIspByTime",
     "U", "601", false, "运营商曲线图-DNS时间", 2},
};

// Joins the fixture with the row parameter, so each row gets its own SetUp and its own host.
class DrillDownRowEvents : public DrillDownCharts, public ::testing::WithParamInterface<RowCase> {};

// Follows one chart from set-up to removal. The number in each step is the count of new requests
// that step may cause, so a load at the wrong moment fails under the name of its step.
TEST_P(DrillDownRowEvents, TheRowAnswersTheEventsOfItsContainerAndDetailWithItsRequests) {
    // The clock moves only when told to, which keeps "the same minute" true however long the steps
    // take.
    platform::ScopedManualClock clock;
    {
        const RowCase& row = GetParam();
        SCOPED_TRACE(std::string(row.className) + " kind " + std::to_string(row.kind));
        service().clearRequests();
        const std::string family = row.family;
        // A segment other than the chart's own that exists in every family: 1 for a chart on
        // segment 0, otherwise 0.
        const int64_t other = row.own == 0 ? 1 : 0;
        const qvtest::DetailPosts detail{row.transaction};
        qvtest::LoadSteps step([this] { return sentNow(); });

        auto chart = make(row.className, row.kind);
        ASSERT_TRUE(chart);
        step("set-up", row.loadsAtSetUp ? 1 : 0);
        post(family + "Appear", row.own);
        // Set-up and first showing together give exactly one load: 1 then 0 for a segment 0 chart,
        // 0 then 1 for the others.
        step("the first showing in the same minute", row.loadsAtSetUp ? 0 : 1);

        auto asked = service().requestsTo(Host::Netmon, kCharts);
        ASSERT_FALSE(asked.empty());
        auto first = asked.front().query;
        EXPECT_EQ(first["chartId"], row.chartId);
        EXPECT_EQ(first["taskId"], row.taskId);
        if (row.basedOn) {
            EXPECT_EQ(first["basedOn"], row.basedOn);
        } else {
            EXPECT_EQ(first.count("basedOn"), 0u);
        }
        EXPECT_EQ(first.count("pageSeq"), row.pageSeq ? 1u : 0u);
        if (row.pageSeq) {
            EXPECT_EQ(first["pageSeq"], "9");
        }

        post(family + "Appear", row.own);
        step("Appear again in the same minute", 0);
        post(family + "SegmentedIndex", other);
        step("another segment", 0);
        // A pick made while the chart is hidden changes its title straight away but sends nothing.
        // The load is held back until its segment returns, and then asks with "D" for "DNS时间".
        if (row.indicator) {
            NSNotificationCenter::defaultCenter()->postNotificationName(family + "Indicator",
                                                                        NotificationText::withText("DNS时间"));
            step("a pick while another segment is shown", 0);
        }
        EXPECT_EQ(chart->headerTitle(), row.titleAfterPick);
        post(family + "SegmentedIndex", row.own);
        // A ping chart has had no pick, so coming back to its segment in the same minute sends
        // nothing.
        step("back to its segment", row.indicator ? 1 : 0);
        if (row.indicator) {
            EXPECT_EQ(service().requestsTo(Host::Netmon, kCharts).back().query["basedOn"], "D");
            NSNotificationCenter::defaultCenter()->postNotificationName(family + "Indicator",
                                                                        NotificationText::withText("总下载时间"));
            step("a pick while its segment is shown", 1);
            EXPECT_EQ(service().requestsTo(Host::Netmon, kCharts).back().query["basedOn"], "T");
            post(family + "Appear", row.own);
            step("the next Appear in the same minute, against the indicator it recorded itself", 1);
        }

        // After showLoading the next Appear is skipped, even though a minute has passed and it
        // would otherwise be due. The Appear that follows it sends nothing either, although the
        // last load was in an earlier minute.
        detail.showLoading();
        clock->advanceSeconds(60);
        post(family + "Appear", row.own);
        step("the skipped Appear in a later minute", 0);
        post(family + "Appear", row.own);
        step("Appear after the skip in the same minute", 0);

        // A period pick loads at once when it names the pager tab this chart sits on, 3 for
        // operators and 2 for trends.
        detail.period("最近1小时", row.tab);
        step("a period with its tab", 1);
        // Tab 1 is neither of those, so the new period waits and the next Appear loads it.
        detail.period("最近6小时", 1);
        step("a period with another tab", 0);
        post(family + "Appear", row.own);
        step("the next showing after it", 1);
        post(family + "Disappear", row.own);
        chart->view()->removeFromSuperview();
    }
}

INSTANTIATE_TEST_SUITE_P(EachOperatorAndTrendChart, DrillDownRowEvents, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<RowCase>& info) {
                             // Drops the leading "QVNW" and appends the kind, as in
                             // "OperatorsByAllViewControllerKind3". The kind is needed because
                             // test names must be unique and several classes occur more than once.
                             return std::string(info.param.className).substr(4) + "Kind" +
                                    std::to_string(info.param.kind);
                         });

// Stores different periods for the task and the transaction, then posts the task detail's
// notifications at a transaction chart. The request count and the gate's start date must both stay
// as they were after set-up.
TEST_F(DrillDownCharts, TheTransactionRowsIgnoreTheTaskDetailsPeriodAndShowLoading) {
    platform::ScopedManualClock clock;
    defaults()->setObject("最近6小时", QVKey::TaskDetailTimePeriod);
    defaults()->setObject("最近1小时", QVKey::AffairDetailTimePeriod);
    auto chart = make("QVNWAffairOperatorsByAllViewController", 4);
    ASSERT_TRUE(chart);
    EXPECT_EQ(sentNow(), 1u);
    EXPECT_EQ(chart->gate().startDate(), "最近1小时");
    // Index 3 is the tab of the operators charts, so the tab is no reason for the chart to pass
    // this over; it is the task's notification that it does not act on.
    NSNotificationCenter::defaultCenter()->postNotificationName(
        QVNotification::ChangeTaskDetailTimePeriod, nullptr,
        {{QVUserInfoKey::taskDetailTimePeriod, "最近3天"}, {QVUserInfoKey::taskDetailIndex, 3}});
    NSNotificationCenter::defaultCenter()->postNotificationName(QVNotification::ChangeTaskDetailShowLoading);
    EXPECT_EQ(sentNow(), 1u);
    EXPECT_EQ(chart->gate().startDate(), "最近1小时");
    EXPECT_TRUE(chart->gate().isShowLoading());
}

// With replies held for 400 ms, hides the first overlay by a touch and then starts two more loads
// on top. This catches a cancelled load that hides the newer one's overlay or leaves a second
// overlay behind.
TEST_F(DrillDownCharts, ATouchBeforeASupersedingLoadLeavesOneOverlayWhichOnlyTheNewestReplyHides) {
    answer(400);
    auto chart = make("QVNWOperatorsByAllViewController", 0);
    ASSERT_TRUE(chart);
    // Counts overlay views directly, because the toast text alone would not reveal two overlays
    // lying on top of each other.
    auto overlays = [&] {
        size_t n = 0;
        for (const auto& v : chart->view()->subviews()) n += std::dynamic_pointer_cast<ProgressOverlay>(v) ? 1 : 0;
        return n;
    };
    ASSERT_TRUE(pumpUntil([&] { return service().requestsTo(Host::Netmon, kCharts).size() == 1; }));
    EXPECT_EQ(toastOn(chart->view()), "努力加载中...");
    driver().tapView(chart->view());
    EXPECT_EQ(toastOn(chart->view()), "") << "a touch hides the overlay";
    chart->getDataFromNet();
    chart->getDataFromNet();
    // Long enough for the cancelled loads to finish their callbacks, yet well short of the 400 ms
    // after which the newest reply arrives.
    drain(0.1);
    EXPECT_EQ(toastOn(chart->view()), "努力加载中...") << "the cancelled loads left the newest one's overlay";
    EXPECT_EQ(overlays(), 1u);
    ASSERT_TRUE(waitForNoRequestUnderWay());
    drain();
    EXPECT_EQ(toastOn(chart->view()), "") << "the newest reply hid it";
    EXPECT_EQ(chart->operatorsChartsVM()->status, 200);
    EXPECT_EQ(chart->operatorsChartsVM()->lineCount(), 2);
}

// Gives a fresh chart one reply status after another and compares the toast, the text of the empty
// chart and the requests to the login path. It then pulls to refresh on a ping chart, whose load
// must run without an overlay.
TEST_F(DrillDownCharts, EachReplyStatusIsShownOrActedOnAndThePullAsksWithoutTheOverlay) {
    struct Case {
        int status;
        const char* toast;  // "" for none
        const char* noDataText;
        // How many requests the status causes to the login path: one for -2, none for the other
        // statuses.
        size_t keyRequests;
    };
    const Case cases[] = {
        {200, "", "暂无数据", 0},
        {300, "", "您没有权限查看该报表", 0},
        {-2, "", "暂无数据", 1},
        {500, "网络连接失败", "暂无数据", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        service().clearRequests();
        ordered_json reply = qvtest::operatorBarChart();
        reply["status"] = c.status;
        // Without series the chart has nothing to draw, so its no-data text comes into play. The
        // 200 reply keeps its series, and for it that text is not compared.
        if (c.status != 200) reply["data"]["chart"]["series"] = ordered_json::array();
        service().setReply(Host::Netmon, "POST", kCharts, Reply::json(reply));
        service().setReply(Host::Netmon, "POST", "/netClient/login.do", Reply::json({{"status", 101}}));
        auto chart = make("QVNWRMPageOperatorsByAllViewController", 5);
        ASSERT_TRUE(chart);
        ASSERT_TRUE(waitForNoRequestUnderWay());
        driver().settle();
        // The failure toast is looked for on the current view, not on the chart's own view where
        // the loading overlay appears.
        EXPECT_EQ(toastOn(Common::currentView(nullptr)), c.toast);
        EXPECT_EQ(service().requestsTo(Host::Netmon, "/netClient/login.do").size(), c.keyRequests);
        // Past the failure's toast, which takes the taps while it shows.
        drain(1.2);
        EXPECT_EQ(chart->tableView()->numberOfRowsInSection(0), 0) << "folded at start";
        // The table builds its header during layout, so headBtn may not exist before this pass.
        chart->view()->layoutIfNeeded();
        ASSERT_TRUE(chart->headBtn);
        // Unfolding turns the section from no rows to one, and only then is there a cell to
        // examine.
        ASSERT_TRUE(driver().tapView(chart->headBtn).ok) << driver().dumpScreen();
        EXPECT_EQ(chart->tableView()->numberOfRowsInSection(0), 1);
        EXPECT_EQ(chart->tipsButton->imageForState(UIControlStateNormal)->name(), "chart_zk");
        auto cell = std::dynamic_pointer_cast<QVNWBarChartsCell>(
            chart->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0)));
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->chartView()->hasDrawableData(), c.status == 200);
        if (c.status != 200) {
            EXPECT_EQ(cell->chartView()->noDataText, c.noDataText);
        }
        chart->view()->removeFromSuperview();
    }
    auto chart = make("QVNWPingOperatorsByAllViewController", 2);
    ASSERT_TRUE(chart);
    ASSERT_TRUE(waitForNoRequestUnderWay());
    // Forgets the set-up load, so the pull is the single request counted below. The delay then
    // keeps it running while the overlay is checked, and also replaces the 500 reply left by the
    // last case.
    service().clearRequests();
    answer(300);
    chart->pullToRefresh();
    ASSERT_TRUE(pumpUntil([&] { return service().requestsTo(Host::Netmon, kCharts).size() == 1; }));
    EXPECT_EQ(toastOn(chart->view()), "") << "a pull shows no overlay";
    EXPECT_EQ(service().requestsTo(Host::Netmon, kCharts)[0].query["chartId"], "pingByIsp");
}

// Starts a slow load and leaves the chart in two ways. The overlay has to be gone at once, while
// the reply is still on its way.
TEST_F(DrillDownCharts, LeavingTheSegmentOrTheTabHidesTheOverlayOfTheRunningLoad) {
    answer(400);
    for (const char* leave : {"ChangeOperatorsSegmentedIndex", "ChangeOperatorsDisappear"}) {
        SCOPED_TRACE(leave);
        auto chart = make("QVNWOperatorsByAllViewController", 0);
        ASSERT_TRUE(chart);
        EXPECT_EQ(toastOn(chart->view()), "努力加载中...");
        // Disappear carries the chart's own segment 0, while the segment change names segment 2,
        // which this chart is not.
        post(leave, std::string(leave) == "ChangeOperatorsDisappear" ? 0 : 2);
        EXPECT_EQ(toastOn(chart->view()), "");
        // Lets the old load end before the next round makes another chart on the same host.
        ASSERT_TRUE(waitForNoRequestUnderWay());
        chart->view()->removeFromSuperview();
    }
}

}  // namespace drilldownchartstest
