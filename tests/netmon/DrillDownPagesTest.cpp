// The region and trend drill-downs on the signed-in console against the fake
// service: the pages the pager hosts (the region pages with their own indicator
// strip, the Ping trend and region pages) through one table of rows and one
// sequence of appearances, picks and posts with the requests each step sends;
// the trend containers; the strip's drop-down by task kind and screen; the
// chart insets by chart kind and screen; and the screens as stored.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/SessionKeys.h"
#include "charts/OverViewChartsCell.h"
#include "netmon/DrillDownChart.h"
#include "netmon/DrillDownContainer.h"
#include "netmon/QVNWBarChartsCell.h"
#include "netmon/QVNWDetailContainers.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/runtime/Runtime.h"
#include "platform/ui/TouchDriver.h"
#include "platform/ui/UIScreen.h"
#include "tests/netmon/DrillDownSupport.h"
#include "tests/netmon/OperatorBarChart.h"
#include "tests/netmon/QuietDetailTabs.h"
#include "tests/support/StoredScreen.h"
#include "tests/support/console/SignedInConsole.h"

using nlohmann::ordered_json;
using qvfake::Host;
using qvfake::Reply;

namespace drilldownpagestest {

// Chart requests go to one of two paths, depending on page and kind, so the helpers below set
// replies and collect requests for both.
constexpr const char* kCharts = "/netClient/charts.do";
constexpr const char* kProvince = "/netClient/perfByProvince.do";
// The three ids differ, so a request shows by its value whether it was built from the task, the
// transaction or the page sequence.
constexpr int64_t kTaskId = 501, kAffairId = 601, kPageSeq = 9;

// Two series of two points, five minutes apart (300000 ms), with y sent as text. The brace depth
// matters: nlohmann reads a list as an object only when every element is a pair starting with a
// string, and as an array otherwise.
const ordered_json kLines = {
    {"status", 200},
    {"data",
     {{"type", "line"},
      {"chart",
       {{"series",
         {{{"name", "电信"},
           {"data", {{{"x", 1765497600000}, {"y", "1.2"}}, {{"x", 1765497900000}, {"y", "1.4"}}}}},
          {{"name", "联通"},
           {"data", {{{"x", 1765497600000}, {"y", "0.8"}}, {{"x", 1765497900000}, {"y", "1.1"}}}}}}},
        {"xAxis", {{{"tickInterval", "MM-dd HH:mm"}}}},
        {"yAxis", {{{"tickUnit", "s"}}}}}}}}};

// A successful reply with nothing to draw, so the pages take their no-data path and not an error
// path. The explicit array() keeps series an empty array rather than a null.
const ordered_json kNoPoints = {{"status", 200}, {"data", {{"chart", {{"series", ordered_json::array()}}}}}};

// Pages are tested in two ways: make() puts a single page into a bare host, where the test sends
// the appearances itself, and openTab() goes through the real detail container by taps. Both read
// their task from the user defaults written by storeKeys().
class DrillDownPages : public qvtest::SignedInConsoleTest {
protected:
    void SetUp() override {
        // The base set-up comes first because the service and the console used below belong to it.
        // Replies are in place before anything is shown.
        SignedInConsoleTest::SetUp();
        answer(qvtest::operatorBarChart());
        service().setReply(Host::Netmon, "POST", "/netClient/alarmLog.do", Reply::json({{"status", 200}, {"data", 0}}));
        host_ = std::make_shared<UIViewController>();
        show(host_);
        driver().settle();
    }

    // Gives both paths the same reply, so a test need not know which one its page will ask. It can
    // be called again in mid-test to change what the next load receives.
    void answer(const ordered_json& reply) {
        service().setReply(Host::Netmon, "POST", kCharts, Reply::json(reply));
        service().setReply(Host::Netmon, "POST", kProvince, Reply::json(reply));
    }

    // Both the task id and the transaction id are stored each time. A page that picked the wrong
    // one would still send a request, and only the taskId in its query would tell.
    static void storeKeys(int64_t kind) {
        defaults()->setInteger(kTaskId, QVKey::taskDetailId);
        defaults()->setInteger(kAffairId, QVKey::taskAffairId);
        defaults()->setInteger(kind, QVKey::TaskSummaryType);
        defaults()->setInteger(kPageSeq, QVKey::seqId);
    }

    // The screen of the class, made by name and its view loaded inside the shown host.
    std::shared_ptr<QVNWDrillDownChartViewController> make(const std::string& className, int64_t kind) {
        // The page is created from its class name with no arguments, so its ids and kind have to
        // be in the defaults before its view loads and sends the set-up request.
        storeKeys(kind);
        auto chart = std::dynamic_pointer_cast<QVNWDrillDownChartViewController>(
            NSObject::newInstance(objc_getClass(className.c_str())));
        EXPECT_TRUE(chart) << className;
        if (chart) host_->view()->addSubview(chart->view());
        return chart;
    }

    // The platform's appearance callbacks, as the pager sends them.
    static void appear(const std::shared_ptr<UIViewController>& page, bool appearing) {
        // The begin and end calls must stay paired. The transition is not animated, so the
        // appearance is complete when this returns.
        page->beginAppearanceTransition(appearing, false);
        page->endAppearanceTransition();
    }

    // The chart requests so far, both paths, in the order the service received them.
    std::vector<qvfake::RecordedRequest> asked() {
        auto all = service().requestsTo(Host::Netmon, kCharts);
        auto provinces = service().requestsTo(Host::Netmon, kProvince);
        all.insert(all.end(), provinces.begin(), provinces.end());
        // The two lists arrive one path after the other and have to be merged by time. The stable
        // sort keeps the order within a path when two requests carry the same time.
        std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.timeMs < b.timeMs; });
        return all;
    }

    // Waits until no request is under way before counting, so a request still in flight is not
    // missed here and then charged to the following step.
    size_t sentNow() {
        EXPECT_TRUE(waitForNoRequestUnderWay());
        return asked().size();
    }

    // A detail container of a task of `kind` (or the transaction's) on its tab `title`,
    // the requests of its first tab forgotten.
    std::shared_ptr<UIViewController> openTab(int64_t kind, bool transaction, const char* title, size_t index) {
        // The index must name the same tab as the title: 1 for the region tab and 2 for the trend
        // tab in the calls below. The title drives the tap, while the index only picks the page
        // that is returned.
        qvtest::answerDetailTabsQuietly(service());
        answer(qvtest::operatorBarChart());
        storeKeys(kind);
        std::shared_ptr<TargetContainer> screen;
        if (transaction) screen = QVNWAffairDetailViewController::initWithTargetId(kAffairId, "下单流程");
        else screen = QVNWTaskDetailViewController::initWithTargetId(kTaskId, "首页-完整", kind);
        show(screen);
        driver().settle();
        container_ = screen;
        EXPECT_TRUE(waitForNoRequestUnderWay());
        // Cleared only after the first tab has gone idle. Cleared earlier, a late request of that
        // tab would be counted as one of the tapped tab's.
        service().clearRequests();
        EXPECT_TRUE(driver().tap(title).ok) << driver().dumpScreen();
        EXPECT_TRUE(waitForNoRequestUnderWay());
        driver().settle();
        return screen->page(index);
    }

    // The screen as stored: the tab's load and the container's count have come back.
    void expectStored(const std::shared_ptr<UIView>& tab, const std::string& name) {
        // The alarm count and the tab's chart load come back independently. Dumping before both
        // have landed would make the stored text depend on timing. A container without an alarm
        // button has no count to wait for.
        if (container_ && container_->alarmButton()) {
            ASSERT_TRUE(pumpUntil([&] { return container_->countFetchesAnswered() > 0; }));
        }
        ASSERT_TRUE(pumpUntil([&] { return qvtest::overlayTextOn(tab).empty(); }));
        driver().settle();
        EXPECT_TRUE(qvtest::matchesStoredScreen(driver().dumpScreen(), name));
    }

    std::shared_ptr<UIViewController> host_;
    // Stays null until openTab() sets it, which expectStored() allows for.
    std::shared_ptr<TargetContainer> container_;
};

// One row holds the complete first request of a page and, for pages with a strip, one pick and its
// effect. A nullptr in basedOn means the key must be absent from the query; a nullptr in pick
// means the page must have no strip at all.
struct PageCase {
    const char* className;
    int64_t kind;
    int64_t tab;       // the pager tab whose period pick loads it
    bool transaction;  // the transaction's detail posts
    // The first request.
    const char* path;
    const char* chartId;
    const char* formAction;
    const char* basedOn;  // nullptr: none sent
    const char* taskId;
    bool pageSeq;
    const char* title;
    // The strip's pick and what follows it; nullptr: no strip.
    const char* pick;
    const char* pickBasedOn;
    const char* titleAfterPick;
};

// Kind decides more than the title. Kinds 5 and 6 ask the province path with the main form action
// and show a map, while 4 and 8 add pageSeq. The transaction's page of kind 8 sends neither the
// task id nor pageSeq. Kind 3 starts from WT instead of U, and the two Ping pages send no basedOn.
const PageCase kPages[] = {
    {"QVNWRegionViewController", 0, 1, false, kCharts, "compPerfByProv", "graph", "U", "501", false,
     "省份性能图-首屏时间", "DNS时间", "D", "省份性能图-DNS时间"},
    {"QVNWRegionViewController", 3, 1, false, kCharts, "compPerfByProv", "graph", "WT", "501", false,
     "省份性能图-等待时间", "缓冲时间", "BF", "省份性能图-缓冲时间"},
    {"QVNWRegionViewController", 4, 1, false, kCharts, "compPerfByProv", "graph", "U", "501", true,
     "省份性能图-首屏时间", "首包时间", "F", "省份性能图-首包时间"},
    {"QVNWRegionViewController", 5, 1, false, kProvince, "perfByProvince", "main", "U", "501", false,
     "中国地图-首屏时间", "DNS时间", "D", "中国地图-DNS时间"},
    {"QVNWRegionViewController", 6, 1, false, kProvince, "perfByProvince", "main", "U", "501", false,
     "中国地图-首屏时间", "建连时间", "C", "中国地图-建连时间"},
    {"QVNWRegionViewController", 8, 1, false, kCharts, "compPerfByProv", "graph", "U", "501", true,
     "省份性能图-首屏时间", "总下载字节数", "BY", "省份性能图-总下载字节数"},
    {"QVNWAffairRegionViewController", 8, 1, true, kCharts, "compPerfByProv", "graph", "U", "601", false,
     "省份性能图-首屏时间", "总下载时间", "T", "省份性能图-总下载时间"},
    {"QVNWPingTrendViewController", 2, 2, false, kCharts, "pingByTime", "graph", nullptr, "501", false, "延时曲线图",
     nullptr, nullptr, nullptr},
    {"QVNWPingRegionViewController", 7, 1, false, kProvince, "pingByProvince", "main", nullptr, "501", false,
     "中国地图-平均延时", nullptr, nullptr, nullptr},
};

// Each step names the number of requests sent since the step before, so the order of the steps is
// part of the test: every one starts from the start date, indicator and skip that the previous
// ones left in the page's gate.
TEST_F(DrillDownPages, EachPageAnswersItsOwnAppearanceThePicksAndThePostsWithItsRequests) {
    // Time moves only when advanceSeconds is called, so a slow run cannot cross a minute and cause
    // an extra load. The clock is shared by the rows and simply runs on, since only changes of the
    // minute matter.
    platform::ScopedManualClock clock;
    for (const auto& row : kPages) {
        SCOPED_TRACE(std::string(row.className) + " kind " + std::to_string(row.kind));
        service().clearRequests();
        // Posts on behalf of the detail screen the row belongs to, the transaction's or the
        // task's.
        const qvtest::DetailPosts detail{row.transaction};
        qvtest::LoadSteps step([this] { return sentNow(); });

        auto page = make(row.className, row.kind);
        ASSERT_TRUE(page);
        step("set-up", 1);
        appear(page, true);
        step("the first appearance in the same minute", 0);
        auto first = asked().front();
        EXPECT_EQ(first.hostPath, row.path);
        EXPECT_EQ(first.query["chartId"], row.chartId);
        EXPECT_EQ(first.query["formAction"], row.formAction);
        EXPECT_EQ(first.query["taskId"], row.taskId);
        if (row.basedOn) {
            EXPECT_EQ(first.query["basedOn"], row.basedOn);
        } else {
            // Uses count because indexing with [] would create the missing key and hide its
            // absence.
            EXPECT_EQ(first.query.count("basedOn"), 0u);
        }
        EXPECT_EQ(first.query.count("pageSeq"), row.pageSeq ? 1u : 0u);
        if (row.pageSeq) {
            EXPECT_EQ(first.query["pageSeq"], "9");
        }
        EXPECT_EQ(page->headerTitle(), row.title);

        EXPECT_EQ(page->indicatorStrip != nullptr, row.pick != nullptr);
        if (row.pick) {
            // The pick is sent straight to the strip's callback, without opening the list. The
            // page must reload, retitle itself and relabel the strip's button from this one call.
            page->indicatorStrip->didSelectTitleIndex(row.pick);
            step("a pick on the strip", 1);
            EXPECT_EQ(asked().back().query["basedOn"], row.pickBasedOn);
            EXPECT_EQ(page->headerTitle(), row.titleAfterPick);
            EXPECT_EQ(page->indicatorStrip->indicatorButton->titleForState(UIControlStateNormal).value_or(""),
                      row.pick);
            appear(page, false);
            appear(page, true);
            // In the gate's own table a pick on segment 0 loads a second time at the next
            // announcement. The region pages must not: the pick has already loaded, and the minute
            // is the same.
            step("the next appearance in the same minute", 0);
        }

        // Sixty seconds move the clock into another minute whatever second it stands at, so the
        // computed start changes and the appearance has to load.
        clock->advanceSeconds(60);
        appear(page, false);
        appear(page, true);
        step("an appearance in a later minute", 1);

        // Arms the one-shot skip. The minute then changes, so without the skip the next appearance
        // would send a request, as the step before it did.
        detail.showLoading();
        clock->advanceSeconds(60);
        appear(page, false);
        appear(page, true);
        step("the skipped appearance in a later minute", 0);
        appear(page, false);
        appear(page, true);
        // Shows that the skipped appearance still recorded the new start. Had it only swallowed
        // the load, this appearance would find the old start and send a request.
        step("the appearance after the skip in the same minute", 0);

        detail.period("最近1小时", row.tab);
        step("a period with its tab", 1);
        EXPECT_EQ(page->gate().startDate(), "最近1小时");
        // Picks a tab that is certainly not the row's own: 2 for the pages on tab 1, and 1 for the
        // trend page on tab 2. The pick sends nothing now but leaves a changed start for the next
        // appearance to load.
        detail.period("最近6小时", row.tab == 1 ? 2 : 1);
        step("a period with another tab", 0);
        appear(page, false);
        appear(page, true);
        step("the next appearance after it", 1);
        appear(page, false);
        // The host lives through all rows, so each page takes its view out again before the next
        // one is added.
        page->view()->removeFromSuperview();
    }
}

TEST_F(DrillDownPages, TheTransactionsPagesFollowItsOwnPostsAndIgnoreTheTaskDetails) {
    platform::ScopedManualClock clock;
    // The two stored periods differ on purpose: a start of one hour below proves that the page
    // read the transaction's key and not the task's.
    defaults()->setObject("最近6小时", QVKey::TaskDetailTimePeriod);
    defaults()->setObject("最近1小时", QVKey::AffairDetailTimePeriod);
    for (const char* name : {"QVNWAffairRegionViewController", "QVNWAffairTrendByAllViewController"}) {
        SCOPED_TRACE(name);
        service().clearRequests();
        // Kind 4 makes the task's region page add pageSeq, so its absence here belongs to the
        // transaction's pages and not to the kind.
        auto page = make(name, 4);
        ASSERT_TRUE(page);
        EXPECT_EQ(sentNow(), 1u);
        EXPECT_EQ(page->gate().startDate(), "最近1小时");
        EXPECT_EQ(asked().front().query["taskId"], "601");
        EXPECT_EQ(asked().front().query.count("pageSeq"), 0u) << "always the plain request";
        const qvtest::DetailPosts taskDetail{false};
        taskDetail.period("最近3天", 1);
        taskDetail.showLoading();
        EXPECT_EQ(page->gate().startDate(), "最近1小时");
        // The flag is true while loads are allowed, and a show-loading post clears it. It stays
        // true after the task's post and turns false only after the transaction's own.
        EXPECT_TRUE(page->gate().isShowLoading());
        qvtest::DetailPosts{true}.showLoading();
        EXPECT_FALSE(page->gate().isShowLoading());
        // Still the single request of set-up: neither the foreign period pick nor the two
        // show-loading posts sent one.
        EXPECT_EQ(sentNow(), 1u);
        page->view()->removeFromSuperview();
    }
}

TEST_F(DrillDownPages, TheTrendContainersOfferTheirKindsIndicatorsAndRelayToTheirFamily) {
    struct Case {
        int64_t kind;
        bool transaction;
        const char* container;
        std::vector<std::string> children;
        const char* indicator;
        // The height follows the kind's list of indicators: 220 for the task's kind 3, 264 for its
        // kind 5. The transaction's container keeps 264 and starts from U even with kind 3 stored.
        double dropDownHeight;
        const char* firstChart;  // basedOn of the all-operators child's load at set-up
        const char* pick;
        const char* pickBasedOn;
    };
    const Case cases[] = {
        {3, false, "QVNWTrendViewController",
         {"QVNWTrendByAllViewController", "QVNWTrendByOperatorsViewController"}, "等待时间", 220, "WT", "缓冲时间", "BF"},
        {5, false, "QVNWTrendViewController",
         {"QVNWTrendByAllViewController", "QVNWTrendByOperatorsViewController"}, "首屏时间", 264, "U", "DNS时间", "D"},
        {3, true, "QVNWAffairTrendViewController",
         {"QVNWAffairTrendByAllViewController", "QVNWAffairTrendByOperatorsViewController"}, "首屏时间", 264, "U", "DNS时间", "D"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.container) + " kind " + std::to_string(c.kind));
        freshDrawer();
        auto container = std::dynamic_pointer_cast<QVNWDrillDownContainerViewController>(
            openTab(c.kind, c.transaction, "趋势", 2));
        ASSERT_TRUE(container);
        EXPECT_STREQ(class_getName(container->nativeClass()), c.container);
        auto control = container->segmentedControl();
        ASSERT_EQ(control->numberOfSegments(), 2u);
        EXPECT_EQ(control->titleForSegmentAtIndex(0), "按全部");
        EXPECT_EQ(control->titleForSegmentAtIndex(1), "按运营商");
        std::vector<std::string> children;
        for (const auto& child : container->children) children.emplace_back(class_getName(child->nativeClass()));
        EXPECT_EQ(children, c.children);
        auto charts = asked();
        ASSERT_EQ(charts.size(), 1u) << "the all-operators child at set-up, the other at its first showing";
        EXPECT_EQ(charts[0].query["chartId"], "compPerfByTime");
        EXPECT_EQ(charts[0].query["basedOn"], c.firstChart);

        // The first tap is on the indicator now in force, which opens the list; the pick is then
        // tapped inside it. Both go through the driver, so the labels have to be on screen.
        ASSERT_TRUE(driver().tap(c.indicator).ok) << driver().dumpScreen();
        const double width = container->view()->bounds().size.width;
        EXPECT_EQ(container->indicatorTitleTableView->frame(), CGRectMake(0, 88, width, c.dropDownHeight));
        ASSERT_TRUE(driver().tap(c.pick).ok);
        ASSERT_TRUE(waitForNoRequestUnderWay());
        auto all = std::dynamic_pointer_cast<QVNWDrillDownChartViewController>(container->children[0]);
        ASSERT_TRUE(all);
        EXPECT_EQ(all->headerTitle(), std::string("历史曲线图-") + c.pick);
        ASSERT_TRUE(driver().tap("按运营商").ok);
        ASSERT_TRUE(waitForNoRequestUnderWay());
        charts = asked();
        // Three loads in all: the first child at set-up, the same child after the pick, and the
        // operators child at its first showing. A fourth would mean that the hidden child had
        // loaded on the pick.
        ASSERT_EQ(charts.size(), 3u);
        EXPECT_EQ(charts[1].query["chartId"], "compPerfByTime");
        EXPECT_EQ(charts[1].query["basedOn"], c.pickBasedOn);
        EXPECT_EQ(charts[2].query["chartId"], "compPerfIspByTime");
        // The operators child was not shown when the pick was made, yet its first request already
        // carries the picked indicator. The container must therefore relay a pick to its hidden
        // child too.
        EXPECT_EQ(charts[2].query["basedOn"], c.pickBasedOn);
        auto operators = std::dynamic_pointer_cast<QVNWDrillDownChartViewController>(container->children[1]);
        ASSERT_TRUE(operators);
        EXPECT_EQ(operators->headerTitle(), std::string("运营商曲线图-") + c.pick);
    }
}

// The chart row of a page, unfolded, as the table builds it now on a card of its row's width.
struct ChartRow {
    std::shared_ptr<UIView> panel, chart;
};

// Asks the page for its footer and row directly instead of waiting for the table to display them.
// The button action unfolds the section, and it comes before the row is requested so that the row
// is built with its chart.
ChartRow unfoldedChart(QVNWDrillDownChartViewController& page) {
    auto table = page.tableView();
    page.viewForFooterInSection(table, 0);
    page.buttonAction(page.tipsButton);
    auto cell = page.cellForRowAtIndexPath(table, NSIndexPath::indexPathForRow(0, 0));
    if (!cell) return {};
    // This cell was not placed by the table, so it gets its size by hand and is laid out at once;
    // the frames read afterwards depend on it.
    cell->setFrame(CGRectMake(0, 0, platform::ui::deviceProfile().width, 208));
    cell->layoutIfNeeded();
    // Trend pages give a line cell and region pages a bar cell. Any other cell yields an empty
    // row, which the caller's assertion reports.
    if (auto line = std::dynamic_pointer_cast<OverViewChartsCell>(cell)) return {line->chartsView(), line->chartView()};
    if (auto bars = std::dynamic_pointer_cast<QVNWBarChartsCell>(cell)) return {bars->chartsView(), bars->chartView()};
    return {};
}

// The right inset is the panel's width less the chart's right edge. Lines keep 15 at every height
// tried, bars go from 20 at 568 to 32.5 at 736, and a page without points lets the chart reach the
// panel's edge. The top stays at 50 in every case.
TEST_F(DrillDownPages, ChartsKeepTheRightInsetOfTheirKindAndScreenAndNoneWithoutData) {
    struct Case {
        const char* className;
        double screen;
        bool data;
        double right;
    };
    const Case cases[] = {
        {"QVNWTrendByAllViewController", 568, true, 15},   {"QVNWTrendByAllViewController", 736, true, 15},
        {"QVNWPingTrendViewController", 667, true, 15},    {"QVNWAffairTrendByAllViewController", 667, false, 0},
        {"QVNWRegionViewController", 568, true, 20},       {"QVNWRegionViewController", 736, true, 32.5},
        {"QVNWAffairRegionViewController", 736, true, 32.5}, {"QVNWPingRegionViewController", 667, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.className) + " at " + std::to_string(int(c.screen)));
        // The profile must be in force before the page is made, and its scope is one pass of the
        // loop, so the next row starts from the usual screen.
        platform::ui::ScopedDeviceProfile screen(platform::ui::DeviceProfile::forScreenHeight(c.screen));
        // The reply has to fit the chart kind, which is told by "Trend" in the class name: line
        // series for those pages, operator bars for the region pages.
        const bool line = std::string(c.className).find("Trend") != std::string::npos;
        answer(c.data ? (line ? kLines : qvtest::operatorBarChart()) : kNoPoints);
        auto page = make(c.className, 0);
        ASSERT_TRUE(page);
        ASSERT_TRUE(waitForNoRequestUnderWay());
        drain();
        auto row = unfoldedChart(*page);
        ASSERT_TRUE(row.panel && row.chart);
        EXPECT_EQ(row.panel->bounds().size.width - CGRectGetMaxX(row.chart->frame()), c.right);
        EXPECT_EQ(row.chart->frame().origin.y, 50);
        page->view()->removeFromSuperview();
    }
}

// The region tab's strip and drop-down: `top` is the strip's height and the list's y.
void checkStrip(QVNWDrillDownChartViewController& page, double top, double headTop, const char* indicator,
                double listHeight, platform::ui::Driver& driver) {
    // A failed assertion leaves only this helper, and the calling test goes on. On success the
    // list is left open, which the cover test relies on.
    ASSERT_TRUE(page.indicatorStrip);
    auto& strip = *page.indicatorStrip;
    page.view()->layoutIfNeeded();
    // The strip is a 44 point row below a gap, so top is always headTop plus 44: 12 + 44 = 56 on
    // the normal screen, 7 + 44 = 51 on the small one. Table and list both begin where the strip
    // ends.
    EXPECT_EQ(strip.indicatorHeadMarginView->frame().size.height, top);
    EXPECT_EQ(strip.indicatorHeadView->frame(), CGRectMake(0, headTop, page.view()->bounds().size.width, 44));
    EXPECT_EQ(page.tableView()->frame().origin.y, top);
    EXPECT_EQ(page.view()->subviews().back(), strip.indicatorHeadMarginView) << "the strip in front";
    ASSERT_TRUE(driver.tap(indicator).ok) << driver.dumpScreen();
    EXPECT_FALSE(strip.coverView->isHidden());
    EXPECT_EQ(strip.indicatorTitleTableView->frame(), CGRectMake(0, top, page.view()->bounds().size.width, listHeight));
    EXPECT_TRUE(driver.findImage("chart_zk"));
}

// For the task's kinds 3 and 5 these lists are 44 points shorter than the trend container's: 176
// against 220 and 220 against 264. With the transaction the height is 264 in both places.
TEST_F(DrillDownPages, TheRegionTabsStripOpensItsKindsIndicatorsUnderItAndItsCoverOnlyClosesThem) {
    struct Case {
        int64_t kind;
        bool transaction;
        const char* indicator;
        double listHeight;
    };
    for (const Case& c : {Case{3, false, "等待时间", 176}, Case{5, false, "首屏时间", 220},
                          Case{0, false, "首屏时间", 264}, Case{3, true, "首屏时间", 264}}) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + (c.transaction ? ", transaction" : ""));
        freshDrawer();
        auto page = std::dynamic_pointer_cast<QVNWDrillDownChartViewController>(openTab(c.kind, c.transaction, "地域", 1));
        ASSERT_TRUE(page);
        checkStrip(*page, 56, 12, c.indicator, c.listHeight, driver());
        // Forgets the tab's own load, so the count below covers the tap on the cover alone.
        service().clearRequests();
        auto root = page->view();
        // Below the open list, on the cover.
        ASSERT_TRUE(platform::ui::tapAt(root, CGPointMake(root->bounds().size.width / 2, root->bounds().size.height - 20)));
        driver().settle();
        EXPECT_TRUE(page->indicatorStrip->coverView->isHidden());
        EXPECT_EQ(sentNow(), 0u) << "a tap on the cover loads nothing";
        EXPECT_EQ(page->gate().indicator(), c.indicator);
    }
}

// Runs the same fixture and helpers on a screen 568 points high, where the strip sits 5 points
// higher than on the fixture's usual screen.
class DrillDownPagesSmall : public DrillDownPages {
protected:
    double screenHeight() const override { return 568; }
};

TEST_F(DrillDownPagesSmall, TheRegionTabsStripIsLowerOnASmallScreenAndItsTabShowsAsStored) {
    auto page = std::dynamic_pointer_cast<QVNWDrillDownChartViewController>(openTab(0, false, "地域", 1));
    ASSERT_TRUE(page);
    ASSERT_TRUE(pumpUntil([&] { return qvtest::overlayTextOn(page->view()).empty(); }));
    // The title is tapped once the overlay has gone and before the dump, so the stored screen
    // shows the page as it stands after that tap.
    ASSERT_TRUE(driver().tap("省份性能图-首屏时间").ok);
    expectStored(page->view(), "network-region-568.txt");
    // Comes after the comparison because it opens the indicator list, which would otherwise be
    // part of the dumped screen.
    checkStrip(*page, 51, 7, "首屏时间", 264, driver());
}

TEST_F(DrillDownPages, TheTrendTabShowsAsStored) {
    auto container = std::dynamic_pointer_cast<QVNWDrillDownContainerViewController>(openTab(0, false, "趋势", 2));
    ASSERT_TRUE(container);
    // The container has already loaded its first child with the bar reply. The change to line
    // series is meant for the operators child, which sends its first request only when its segment
    // is tapped.
    answer(kLines);
    ASSERT_TRUE(driver().tap("按运营商").ok);
    ASSERT_TRUE(waitForNoRequestUnderWay());
    // The overlay takes taps until the reply hides it.
    ASSERT_TRUE(pumpUntil([&] { return qvtest::overlayTextOn(container->children[1]->view()).empty(); }));
    ASSERT_TRUE(driver().tap("运营商曲线图-首屏时间").ok);
    expectStored(container->children[1]->view(), "network-trend-667.txt");
}

}  // namespace drilldownpagestest
