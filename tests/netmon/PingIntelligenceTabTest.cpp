// The Ping task's summary tab inside the task container on the signed-in
// console against the fake service: its two requests, its header before and
// after the summary, the keys its period comes from, the period and loading
// hand-offs under a manual clock, fold and chart, an expired key and a
// replaced load, and its stored screen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/SessionKeys.h"
#include "charts/OverViewChartsCell.h"
#include "netmon/QVNWDetailContainers.h"
#include "netmon/QVNWPingIntelligenceViewController.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/kits/PullToRefresh.h"
#include "platform/kits/charts/LineChartView.h"
#include "tests/support/HeldWallClock.h"
#include "tests/support/StoredScreen.h"
#include "tests/support/console/SignedInConsole.h"

using nlohmann::ordered_json;
using qvfake::Host;
using qvfake::Reply;

namespace pingintelligencetabtest {

// Opens the tab as the first page of a real task container and checks what it requests and shows.
// Opening the container starts the first load, so a test registers its summary reply before that,
// while the fixture supplies the chart reply. Tests that need the loading state use the container
// directly and delay the reply; the others wait for both answers first. Reloads are proved by
// counting the requests the service received, which is why the clock is held or stepped by hand.
constexpr int64_t kTaskId = 601;
constexpr const char* kSummary = "/netClient/summaryPing.do";
constexpr const char* kCharts = "/netClient/charts.do";

// The header shows these figures as "24ms", rounded from 23.6, and "0.40%".
const ordered_json kPingSummary = {
    {"status", 200}, {"data", {{"id", kTaskId}, {"name", "网关Ping"}, {"total", "23.6"}, {"packetLost", "0.40"}}}};

ordered_json latencyChart() {
    ordered_json points = ordered_json::array();
    // Six points five minutes apart, matching the tick interval, with values 30, 32 and so on up
    // to 40. Their mean is 35, the aggregate value given below.
    for (int i = 0; i < 6; ++i)
        points.push_back({{"x", 1765497600000 + int64_t(i) * 300000}, {"y", std::to_string(30 + 2 * i) + ".000"}});
    return {{"status", 200},
            {"data",
             {{"type", "line"},
              {"chart",
               {{"aggregateValue", "35"},
                {"series", {{{"name", "Ping时延"}, {"baseName", "时延"}, {"color", "#4fa8f9"}, {"id", "P"},
                             {"params", "{}"}, {"data", points}}}},
                {"xAxis", {{"tickInterval", 300000}}},
                {"yAxis", {{"tickUnit", "ms"}}}}}}}};
}

// The set-up registers the alarm count and the chart but no summary, because the tests vary that
// reply. A new test has to set its own before it opens the container.
class PingTab : public qvtest::SignedInConsoleTest {
protected:
    // An appearance in a later minute than the last load loads again: the wall clock
    // stands still, so that only the steps a test takes load. Tests that step
    // minutes install a manual clock over it.
    qvtest::ScopedHeldWallClock heldWallClock_;

    void SetUp() override {
        SignedInConsoleTest::SetUp();
        service().setReply(Host::Netmon, "POST", "/netClient/alarmLog.do",
                           Reply::json({{"status", 200}, {"data", 0}}));
        service().setReply(Host::Netmon, "POST", kCharts, Reply::json(latencyChart()));
    }

    // The container of a Ping task of `kind`, with the keys its opener writes.
    std::shared_ptr<QVNWTaskDetailViewController> openContainer(int64_t kind = 2) {
        // Both keys are written before the container is built, so its pages find them however
        // early they read them.
        defaults()->setInteger(kTaskId, QVKey::taskDetailId);
        defaults()->setInteger(kind, QVKey::TaskSummaryType);
        auto screen = QVNWTaskDetailViewController::initWithTargetId(kTaskId, "网关Ping", kind);
        show(screen);
        return screen;
    }

    static std::shared_ptr<QVNWPingIntelligenceViewController> tabOf(
        const std::shared_ptr<QVNWTaskDetailViewController>& screen) {
        // Gives null when the first page is of another type, so callers check the result before
        // using it.
        return std::dynamic_pointer_cast<QVNWPingIntelligenceViewController>(screen->page(0));
    }

    // The tab with its first load answered.
    std::shared_ptr<QVNWPingIntelligenceViewController> openTab(int64_t kind = 2) {
        auto page = tabOf(openContainer(kind));
        // ASSERT macros need a function that returns void. The failure is recorded here and null
        // is returned, on which the calling test stops.
        EXPECT_TRUE(page);
        if (!page) return nullptr;
        // The model stands for the answered summary and a non-zero status for the answered chart.
        // Waiting for both keeps later request counts from racing the first load.
        EXPECT_TRUE(pumpUntil([&] { return page->summaryPingVM()->model && page->delayChartsVM()->status != 0; }));
        EXPECT_TRUE(waitForNoRequestUnderWay());
        driver().settle();
        return page;
    }

    // Title, figures and captions of the header as the table would build it now.
    static std::vector<std::string> header(const std::shared_ptr<QVNWPingIntelligenceViewController>& page) {
        // Called for its effect: it brings intelligenceView up to date, and the labels are read
        // from that view afterwards.
        page->viewForHeaderInSection(page->tableView(), 0);
        auto& view = *page->intelligenceView;
        return {view.titleLabel()->text(),  view.valueLb1()->text(),    view.valueLb2()->text(),
                view.subtitleLb1()->text(), view.subtitleLb2()->text(), view.hasSubtitle(3) ? "third" : ""};
    }

    // A tap on the section's header, as the user unfolds it.
    void unfold(const std::shared_ptr<QVNWPingIntelligenceViewController>& page) {
        // The state before the tap is kept, so the helper checks a change in either direction. A
        // failed ASSERT leaves only this helper, not the test that called it.
        const bool wasFolded = page->isFolded(0);
        ASSERT_TRUE(driver().tap("网络指标").ok);
        driver().settle();
        EXPECT_NE(page->isFolded(0), wasFolded);
    }
};

TEST_F(PingTab, EachPingKindAsksForItsSummaryAndTheLatencyChartAndTheHeaderFillsWhenTheSummaryArrives) {
    struct Case {
        int64_t kind;
        const char* isMobile;
    };
    for (const Case& c : {Case{2, "false"}, Case{7, "true"}}) {
        SCOPED_TRACE("kind " + std::to_string(c.kind));
        freshDrawer();
        // Without this the second case would also count the first case's chart request, and the
        // check for exactly one would fail.
        service().clearRequests();
        // The delay holds the summary back long enough to read the placeholder header and the
        // loading overlay.
        service().setReply(Host::Netmon, "POST", kSummary,
                           Reply::json(kPingSummary).withDelay(std::chrono::milliseconds(800)));
        auto page = tabOf(openContainer(c.kind));
        ASSERT_TRUE(page);
        EXPECT_EQ(page->taskSummaryType, c.kind);
        EXPECT_EQ(header(page), (std::vector<std::string>{"网络指标", "N/A", "N/A", "延时", "丢包率", ""}));
        EXPECT_EQ(toastOn(page->view()), "努力加载中...");
        ASSERT_TRUE(pumpUntil([&] { return page->summaryPingVM()->model != nullptr; }));
        EXPECT_EQ(toastOn(page->view()), "");
        EXPECT_EQ(header(page), (std::vector<std::string>{"网络指标", "24ms", "0.40%", "延时", "丢包率", ""}));

        auto summary = waitForQuery(Host::Netmon, kSummary);
        EXPECT_EQ(summary["id"], "601");
        EXPECT_EQ(summary["isMobile"], c.isMobile);
        auto charts = service().requestsTo(Host::Netmon, kCharts);
        ASSERT_EQ(charts.size(), 1u);
        EXPECT_EQ(charts[0].query["chartId"], "pingByTime");
        EXPECT_EQ(charts[0].query["taskId"], "601");
        // Both requests must cover the same period, so the chart's start is compared with the
        // summary's rather than with a fixed time.
        EXPECT_EQ(charts[0].query["timeFrom"], summary["startDate"]);
    }
}

TEST_F(PingTab, ThePeriodIsTheTaskDetailsElseTheTaskBrowsersElseThirtyMinutes) {
    struct Case {
        const char* taskDetail;  // nullptr: not stored
        const char* network;
        const char* period;
    };
    // The first row stores two different periods to show which one wins. In the last row neither
    // is stored, and the three hours of the transaction key must still not be picked up.
    const Case cases[] = {
        {"最近6小时", "最近1天", "最近6小时"},
        {nullptr, "最近1天", "最近1天"},
        {nullptr, nullptr, "最近30分钟"},
    };
    service().setReply(Host::Netmon, "POST", kSummary, Reply::json(kPingSummary));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.period);
        freshDrawer();
        // The transaction container's period is not this tab's.
        defaults()->setObject(std::string("最近3小时"), QVKey::AffairDetailTimePeriod);
        // Values outlive a pass of the loop, so a key the case leaves out has to be removed, not
        // just left unwritten.
        if (c.taskDetail) defaults()->setObject(std::string(c.taskDetail), QVKey::TaskDetailTimePeriod);
        else defaults()->removeObjectForKey(QVKey::TaskDetailTimePeriod);
        if (c.network) defaults()->setObject(std::string(c.network), QVKey::networkTimePeriod);
        else defaults()->removeObjectForKey(QVKey::networkTimePeriod);
        auto page = openTab();
        ASSERT_TRUE(page);
        EXPECT_EQ(page->gate().startDate(), c.period);
    }
}

TEST_F(PingTab, APeriodPickForThisTabReloadsAtOnceAnotherWaitsAndTheAlarmListSkipsOneLaterMinuteReload) {
    // Installed before the tab opens, so the first load already takes its start time from this
    // clock.
    platform::ScopedManualClock clock;
    service().setReply(Host::Netmon, "POST", kSummary, Reply::json(kPingSummary));
    auto page = openTab();
    ASSERT_TRUE(page);
    ASSERT_EQ(sent(Host::Netmon, kSummary), 1u);
    auto screen = topScreen();
    // Covers the tab with an empty screen and comes back, which gives it a new appearance. Waiting
    // for the requests afterwards lets the counts be compared at once.
    auto leaveAndReturn = [&] {
        centre()->pushViewController(std::make_shared<UIViewController>(), false);
        driver().settle();
        centre()->popToViewController(screen, false);
        driver().settle();
        EXPECT_TRUE(waitForNoRequestUnderWay());
    };
    auto pick = [](int64_t index) {
        // The index names the picked tab. This tab is page 0, so pick(0) is meant for it and
        // pick(1) for a neighbour.
        NSNotificationCenter::defaultCenter()->postNotificationName(
            QVNotification::ChangeTaskDetailTimePeriod, nullptr,
            {{"taskDetailTimePeriod", std::string("最近1小时")}, {"taskDetailIndex", index}});
    };
    auto loads = [&] {
        // Each load sends the summary and the chart together, so equal counts let the summary
        // count stand for the number of loads.
        EXPECT_EQ(sent(Host::Netmon, kSummary), sent(Host::Netmon, kCharts)) << "both requests every time";
        return sent(Host::Netmon, kSummary);
    };

    leaveAndReturn();
    EXPECT_EQ(loads(), 1u) << "the same minute and period load nothing";

    pick(1);
    EXPECT_EQ(toastOn(page->view()), "") << "another tab's pick waits for this tab to come into view";
    ASSERT_TRUE(waitForNoRequestUnderWay());
    EXPECT_EQ(loads(), 1u);
    EXPECT_EQ(page->gate().startDate(), "最近1小时");
    leaveAndReturn();
    EXPECT_EQ(loads(), 2u) << "the picked period's new start time";

    // The period and the minute are the same as in the load before, yet the count goes from 2 to
    // 3: a pick for this tab loads without comparing start times.
    pick(0);
    EXPECT_EQ(toastOn(page->view()), "努力加载中...");
    ASSERT_TRUE(waitForNoRequestUnderWay());
    EXPECT_EQ(loads(), 3u);

    clock->advanceSeconds(60);
    leaveAndReturn();
    EXPECT_EQ(loads(), 4u) << "a later minute";

    // One notification covers one later minute. The next return stays at 4 loads, and the one a
    // minute after it makes 5.
    NSNotificationCenter::defaultCenter()->postNotificationName(QVNotification::ChangeTaskDetailShowLoading);
    clock->advanceSeconds(60);
    leaveAndReturn();
    EXPECT_EQ(loads(), 4u) << "the skipped minute";
    clock->advanceSeconds(60);
    leaveAndReturn();
    EXPECT_EQ(loads(), 5u);
}

TEST_F(PingTab, TheHeaderAndTheFooterFoldTheLatencyChartWhichKeepsItsInsetByScreen) {
    service().setReply(Host::Netmon, "POST", kSummary, Reply::json(kPingSummary));
    auto page = openTab();
    ASSERT_TRUE(page);
    auto table = page->tableView();
    EXPECT_EQ(page->numberOfSectionsInTableView(table), 1);
    EXPECT_EQ(page->numberOfRowsInSection(table, 0), 0);
    unfold(page);
    ASSERT_EQ(page->numberOfRowsInSection(table, 0), 1);
    EXPECT_EQ(page->estimatedHeightForRow(table, NSIndexPath::indexPathForRow(0, 0)), 208);
    auto cell =
        std::dynamic_pointer_cast<OverViewChartsCell>(table->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0)));
    ASSERT_TRUE(cell) << "the chart row is shown";
    ASSERT_TRUE(cell->chartView()->hasDrawableData());
    // The frames are final only after layout, so it is forced before the widths are compared.
    cell->layoutIfNeeded();
    EXPECT_DOUBLE_EQ(cell->chartsView()->frame().size.width - cell->chartView()->frame().size.width, 20);
    // The footer is built first because that provides the tipsButton passed to the action on the
    // next line.
    page->viewForFooterInSection(table, 0);
    page->buttonAction(page->tipsButton);
    EXPECT_EQ(page->numberOfRowsInSection(table, 0), 0);
}

// Only the screen height changes; the replies and helpers are inherited.
class PingTabOn736 : public PingTab {
protected:
    double screenHeight() const override { return 736; }
};

TEST_F(PingTabOn736, TheLatencyChartStandsFurtherInOnA736PointScreen) {
    service().setReply(Host::Netmon, "POST", kSummary, Reply::json(kPingSummary));
    auto page = openTab();
    ASSERT_TRUE(page);
    unfold(page);
    auto cell = std::dynamic_pointer_cast<OverViewChartsCell>(
        page->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0)));
    ASSERT_TRUE(cell);
    cell->layoutIfNeeded();
    // The chart is narrower than its container by 32.5 points in all here, against 20 in the test
    // above.
    EXPECT_DOUBLE_EQ(cell->chartsView()->frame().size.width - cell->chartView()->frame().size.width, 32.5);
}

TEST_F(PingTab, AnExpiredKeyIsRenewedWithoutAFetchAndAFailedSummarySaysSo) {
    // The replies are used up in order: the first load gets -2, which leads to a login request,
    // and the later refresh gets 500.
    service().setReplies(Host::Netmon, "POST", kSummary,
                         {Reply::json({{"status", -2}}), Reply::json({{"status", 500}})});
    auto page = tabOf(openContainer());
    ASSERT_TRUE(page);
    ASSERT_TRUE(pumpUntil([&] { return sent(Host::Netmon, "/netClient/login.do") == 1; }));
    ASSERT_TRUE(waitForNoRequestUnderWay());
    EXPECT_EQ(toastOn(page->view()), "");
    EXPECT_EQ(driver().findText("网络连接失败"), nullptr);
    // Still one summary request after the login has been answered, so renewing the key does not
    // repeat the load by itself.
    EXPECT_EQ(sent(Host::Netmon, kSummary), 1u) << "no new fetch after the key";

    // Pulling to refresh starts the second load. Its failure has to show the message and also end
    // the refreshing state.
    platform::RefreshHeader::of(page->tableView())->beginRefreshing();
    ASSERT_TRUE(pumpUntil([&] { return driver().findText("网络连接失败") != nullptr; }));
    EXPECT_EQ(sent(Host::Netmon, kSummary), 2u);
    EXPECT_FALSE(platform::RefreshHeader::of(page->tableView())->isRefreshing());
}

TEST_F(PingTab, ASecondFullLoadCancelsTheFirstSilentlyAndItsOverlayStaysUpUntilItsOwnSummary) {
    service().setReply(Host::Netmon, "POST", kSummary,
                       Reply::json(kPingSummary).withDelay(std::chrono::milliseconds(1500)));
    auto page = tabOf(openContainer());
    ASSERT_TRUE(page);
    // The first load must have reached the service and still be waiting on its 1.5 second reply,
    // or there would be nothing to cancel.
    ASSERT_TRUE(service().waitForRequests(2, std::chrono::seconds(5)));
    // Clearing the first overlay means that the one seen after the next call can only belong to
    // the second load.
    page->touchesBegan(nullptr, nullptr);
    EXPECT_EQ(toastOn(page->view()), "") << "a touch hides the overlay";
    page->getDataFromNet();
    // Long enough for the cancelled request to report back, but well short of the 1.5 seconds the
    // new summary takes.
    drain(0.3);
    EXPECT_EQ(toastOn(page->view()), "努力加载中...") << "the cancelled summary leaves the new load's overlay";
    EXPECT_EQ(driver().findText("网络连接失败"), nullptr);
    ASSERT_TRUE(pumpUntil([&] { return toastOn(page->view()).empty(); }));
    EXPECT_EQ(page->summaryPingVM()->summaryDelayTime(), "24ms");
}

TEST_F(PingTab, TheUnfoldedTabMatchesTheStoredScreenAt375x667) {
    service().setReply(Host::Netmon, "POST", kSummary, Reply::json(kPingSummary));
    auto page = openTab();
    ASSERT_TRUE(page);
    unfold(page);
    // When the variable is set, a picture is also written to the path it holds. The comparison
    // below uses the text dump either way.
    if (const char* png = std::getenv("QVMO_SNAPSHOT")) driver().snapshot(png);
    EXPECT_TRUE(qvtest::matchesStoredScreen(driver().dumpScreen(), "network-ping-summary-667.txt"));
}

}  // namespace pingintelligencetabtest
