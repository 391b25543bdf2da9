// The network summary tab inside the task container on the signed-in console
// against the fake service: the requests of each kind, the header figures
// before and after the replies, the error header by the number of error types,
// fold and scroll, the chart insets by data and screen, when an appearance or a
// period pick loads, and a second full load replacing the first under its overlay.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/SessionKeys.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "charts/OverViewChartsCell.h"
#include "netmon/QVNWBarChartsCell.h"
#include "netmon/QVNWDetailContainers.h"
#include "netmon/QVNWIntelligenceViewController.h"
#include "netmon/QVNWLineChartsCell.h"
#include "platform/kits/PullToRefresh.h"
#include "platform/net/NSURLSession.h"
#include "tests/support/HeldWallClock.h"
#include "tests/support/StoredScreen.h"
#include "tests/support/console/SignedInConsole.h"

using nlohmann::ordered_json;
using qvfake::Host;
using qvfake::Reply;

namespace intelligencetabtest {

// The summary requests are expected to carry this number as the text "501".
constexpr int64_t kTaskId = 501;
// The charts are all asked for on this one path; chartId, basedOn and pageSeq tell them apart.
constexpr const char* kCharts = "/netClient/charts.do";

class IntelligenceTab : public qvtest::SignedInConsoleTest {
protected:
    // The tab loads again at an appearance in a later minute than its last load: the
    // wall clock stands still, so that only the steps a test takes load, while the
    // overlays, replies and waits keep real time. Tests that step minutes install a
    // manual clock over it.
    qvtest::ScopedHeldWallClock heldWallClock_;

    void SetUp() override {
        // The held clock is a member, so it is in place before this runs. After the base set-up
        // come the replies each test starts from: an alarm log of 0, and charts with neither
        // series nor error types. A test that needs others sets them before it opens the tab.
        SignedInConsoleTest::SetUp();
        service().setReply(Host::Netmon, "POST", "/netClient/alarmLog.do",
                           Reply::json({{"status", 200}, {"data", 0}}));
        answerCharts(0);
    }

    void answerCharts(int errorTypes, int delayMs = 0) {
        ordered_json index = ordered_json::array();
        // Type i is named 错误i and has a share of 10 + i, so three types show as 10%, 11% and 12%
        // in the error header.
        for (int i = 0; i < errorTypes; ++i)
            index.push_back({{"err_name", "错误" + std::to_string(i)}, {"occupy", 10 + i}});
        ordered_json chart = {{"series", ordered_json::array()}};
        auto reply = Reply::json({{"status", 200}, {"data", {{"chart", chart}, {"type", "line"}, {"index", index}}}});
        // No query values are given, so this one reply stands for the charts of any chartId, and a
        // delay holds them all back alike.
        service().setReply(Host::Netmon, "POST", kCharts, reply.withDelay(std::chrono::milliseconds(delayMs)));
    }

    // The container of a task of `kind`, with the keys its opener writes.
    std::shared_ptr<QVNWTaskDetailViewController> openContainer(int64_t kind) {
        // Both keys are written before the container is made. The tab itself is built without
        // arguments, so its kind has to be readable from the defaults by the time it loads.
        defaults()->setInteger(kTaskId, QVKey::taskDetailId);
        defaults()->setInteger(kind, QVKey::TaskSummaryType);
        auto screen = QVNWTaskDetailViewController::initWithTargetId(kTaskId, "首页监测", kind);
        show(screen);
        return screen;
    }

    // The tab of a task of `kind` in its container, its first load answered.
    std::shared_ptr<QVNWIntelligenceViewController> openTab(int64_t kind) {
        auto screen = openContainer(kind);
        driver().settle();
        auto page = std::dynamic_pointer_cast<QVNWIntelligenceViewController>(screen->page(0));
        // EXPECT and not ASSERT, because googletest's fatal checks need a function that returns
        // void. A failed cast therefore comes back as null, and callers have to check the page
        // before using it.
        EXPECT_TRUE(page);
        if (page) {
            EXPECT_TRUE(waitForNoRequestUnderWay());
        }
        // Settled once more after the replies, so that callers find the screen as the finished
        // load leaves it.
        driver().settle();
        return page;
    }

    // The texts of section s's header as the table would build it now.
    static std::vector<std::string> header(const std::shared_ptr<QVNWIntelligenceViewController>& page, int64_t s) {
        // Building a header leaves its view in page->intelligenceView, so a section's texts have
        // to be read before another header is built.
        page->viewForHeaderInSection(page->tableView(), s);
        auto& view = *page->intelligenceView;
        // The result holds the title, the no-data text if there is one, the three figures, then
        // the captions that exist. A full header thus has its title at 0, its figures at 1 to 3
        // and its captions at 4 to 6.
        std::vector<std::string> texts{view.titleLabel()->text()};
        if (view.hasNoDataLabel()) texts.push_back(view.noDataLabel()->text());
        // Without figures the list ends here, which gives an error header with no types just two
        // entries. The queries come before the accessors so that reading the header does not add
        // labels to it.
        if (!view.hasValueLabels()) return texts;
        texts.push_back(view.valueLb1()->text());
        texts.push_back(view.valueLb2()->text());
        texts.push_back(view.valueLb3()->text());
        // A missing caption is left out, while a missing figure stays in the list as an empty
        // string: one error type reads as title, "10%", "", "", "错误0".
        for (int c = 1; c <= 3; ++c)
            if (view.hasSubtitle(c)) texts.push_back(c == 1 ? view.subtitleLb1()->text()
                                                            : c == 2 ? view.subtitleLb2()->text()
                                                                     : view.subtitleLb3()->text());
        return texts;
    }

    // chartId and basedOn of every chart request, and pageSeq when sent.
    std::vector<std::string> chartsAsked() {
        std::vector<std::string> asked;
        for (const auto& r : service().requestsTo(Host::Netmon, kCharts)) {
            // A copy, since operator[] inserts an empty entry for a missing key. A chart sent
            // without basedOn thus reads as its chartId and a trailing space, while pageSeq is
            // tested with count first and adds nothing when absent.
            auto q = r.query;
            std::string one = q["chartId"] + " " + q["basedOn"];
            if (q.count("pageSeq")) one += " page " + q["pageSeq"];
            asked.push_back(one);
        }
        // The requests of one load have no fixed order of arrival, so they are sorted, and the
        // expected lists have to be written in sorted order too.
        std::sort(asked.begin(), asked.end());
        return asked;
    }
};

// One body answers the page, file, stream and page-sequence summaries alike. The figures are
// strings, and the headers add the units: "0.35" shows as 0.35s.
const ordered_json kPageSummary = {
    {"status", 200},
    {"data",
     {{"net", {{"ts_dns", "0.35"}, {"ts_connect", "0.12"}, {"ts_first_packet", "0.50"}}},
      {"content", {{"byte_total", "1024.5"}, {"cont_ele_total", "37.6"}, {"rate_download", "88.1"}}}}}};

TEST_F(IntelligenceTab, EachKindAsksForItsSummaryAndItsFourChartsOrThreeForAStream) {
    struct Case {
        int64_t kind;
        std::string summaryPath;
        const char* isMobile;  // nullptr: not sent
        std::vector<std::string> charts;
    };
    // Written in the sorted order chartsAsked returns. The trailing space of the last entry is its
    // empty basedOn.
    const std::vector<std::string> kTaskCharts = {"compPerfByTime BY", "compPerfByTime D,C,F", "compPerfByTime T",
                                                  "errorTypeByTask "};
    // The last entry has two spaces: one before the empty basedOn, one before "page".
    const std::vector<std::string> kPageCharts = {"compPerfByTime BY page 9", "compPerfByTime D,C,F page 9",
                                                  "compPerfByTime T page 9", "errorTypeByTask  page 9"};
    // Kinds 0 and 5, 1 and 6, 4 and 8 share a path and a chart list and differ in isMobile alone.
    // Kind 3 sends no isMobile, asks for three charts and has CST where the others have C.
    const Case cases[] = {
        {0, "/netClient/summaryPage.do", "false", kTaskCharts},
        {1, "/netClient/summaryFile.do", "false", kTaskCharts},
        {3, "/netClient/summaryStream.do", nullptr,
         {"compPerfByTime D,CST,F", "compPerfByTime T", "errorTypeByTask "}},
        {4, "/netClient/summaryPageSeq.do", "false", kPageCharts},
        {5, "/netClient/summaryPage.do", "true", kTaskCharts},
        {6, "/netClient/summaryFile.do", "true", kTaskCharts},
        {8, "/netClient/summaryPageSeq.do", "true", kPageCharts},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind));
        freshDrawer();
        // chartsAsked reads all the recorded requests, so those of the case before have to be gone
        // when this tab loads.
        service().clearRequests();
        service().setReply(Host::Netmon, "POST", c.summaryPath, Reply::json(kPageSummary));
        // Set for every kind, so the lists without "page 9" also show that a sequence id lying in
        // the defaults is not sent where it does not belong.
        defaults()->setInteger(9, QVKey::seqId);
        auto page = openTab(c.kind);
        ASSERT_TRUE(page);
        EXPECT_EQ(chartsAsked(), c.charts);
        auto summaries = service().requestsTo(Host::Netmon, c.summaryPath);
        ASSERT_EQ(summaries.size(), 1u);
        auto query = summaries[0].query;
        // For a page sequence, id carries the sequence, 9, and the task moves to taskId; for the
        // other kinds id is the task itself.
        if (c.kind == 4 || c.kind == 8) {
            EXPECT_EQ(query["taskId"], "501");
            EXPECT_EQ(query["id"], "9");
        } else {
            EXPECT_EQ(query["id"], "501");
        }
        if (c.isMobile) {
            EXPECT_EQ(query["isMobile"], c.isMobile);
        } else {
            // count tells a parameter that was not sent from one sent empty, which operator[]
            // would not.
            EXPECT_EQ(query.count("isMobile"), 0u);
        }
        EXPECT_FALSE(query["startDate"].empty());
    }
}

TEST_F(IntelligenceTab, HeadersShowNotAvailableUntilTheSummaryArrivesAndItsFiguresAfter) {
    // The delay leaves time to read the header and the overlay while the summary is still on its
    // way.
    service().setReply(Host::Netmon, "POST", "/netClient/summaryPage.do",
                       Reply::json(kPageSummary).withDelay(std::chrono::milliseconds(1500)));
    auto screen = openContainer(0);
    auto page = std::dynamic_pointer_cast<QVNWIntelligenceViewController>(screen->page(0));
    ASSERT_TRUE(page);
    EXPECT_EQ(header(page, 0),
              (std::vector<std::string>{"网络指标", "N/A", "N/A", "N/A", "DNS时间", "建连时间", "首包时间"}));
    EXPECT_EQ(toastOn(page->view()), "努力加载中...");
    // No settle follows this wait: once the model is set, the overlay has to be down already and a
    // newly built header has to show the figures.
    ASSERT_TRUE(pumpUntil([&] { return page->summaryPageVM()->model != nullptr; }));
    EXPECT_EQ(toastOn(page->view()), "");
    EXPECT_EQ(header(page, 0),
              (std::vector<std::string>{"网络指标", "0.35s", "0.12s", "0.50s", "DNS时间", "建连时间", "首包时间"}));
    // The object count 37.6 is rounded to a whole 38, while the byte total and the speed keep
    // their decimals.
    EXPECT_EQ(header(page, 1), (std::vector<std::string>{"内容指标", "1024.5KB", "38个", "88.1KB/s", "总下载字节数",
                                                         "页面对象数", "下载速度"}));
}

TEST_F(IntelligenceTab, TheErrorHeaderFillsOneColumnAnErrorTypeAndShowsNoDataWithoutAny) {
    // The index of a row is its number of error types. A column without a type keeps an empty
    // figure and gets no caption; with no types at all the text replaces the three figures.
    const std::vector<std::vector<std::string>> expected = {
        {"Top 3 错误类型", "暂无数据"},
        {"Top 3 错误类型", "10%", "", "", "错误0"},
        {"Top 3 错误类型", "10%", "11%", "", "错误0", "错误1"},
        {"Top 3 错误类型", "10%", "11%", "12%", "错误0", "错误1", "错误2"},
    };
    service().setReply(Host::Netmon, "POST", "/netClient/summaryPage.do", Reply::json(kPageSummary));
    for (int n = 0; n <= 3; ++n) {
        SCOPED_TRACE(std::to_string(n) + " error types");
        freshDrawer();
        // Set before the tab opens, because the first load already asks for the charts.
        answerCharts(n);
        auto page = openTab(0);
        ASSERT_TRUE(page);
        EXPECT_EQ(header(page, 2), expected[size_t(n)]);
    }
}

TEST_F(IntelligenceTab, HeaderAndFooterFoldAndUnfoldTheirSectionAndAStreamHasOneContentRow) {
    service().setReply(Host::Netmon, "POST", "/netClient/summaryStream.do", Reply::json(kPageSummary));
    auto page = openTab(3);
    ASSERT_TRUE(page);
    auto table = page->tableView();
    // All three sections start folded, so a first press unfolds.
    for (int64_t s = 0; s < 3; ++s) EXPECT_EQ(page->numberOfRowsInSection(table, s), 0);
    // Building the header of section 1 puts that section's button in headBtn, and buttonAction
    // then acts on the button it is given. The two calls go together: a press after another
    // section's header was built would fold the wrong one.
    page->viewForHeaderInSection(table, 1);
    page->buttonAction(page->headBtn);
    EXPECT_EQ(page->numberOfRowsInSection(table, 1), 1);
    // The footer works the same way through tipsButton, and it is built again before the second
    // press. Of a stream's sections, the network one opens to two rows and the content one to a
    // single row.
    page->viewForFooterInSection(table, 0);
    page->buttonAction(page->tipsButton);
    EXPECT_EQ(page->numberOfRowsInSection(table, 0), 2);
    EXPECT_EQ(page->estimatedHeightForRow(table, NSIndexPath::indexPathForRow(0, 0)), 213);
    page->viewForFooterInSection(table, 0);
    page->buttonAction(page->tipsButton);
    EXPECT_EQ(page->numberOfRowsInSection(table, 0), 0);
    // In the list header() returns, 0 is the title and 5 the second caption. A stream words both
    // its own way, where a page has 内容指标 and 建连时间.
    EXPECT_EQ(header(page, 1)[0], "播放指标");
    EXPECT_EQ(header(page, 0)[5], "TCP连接时间");
}

TEST_F(IntelligenceTab, ASecondFullLoadCancelsTheFirstSilentlyAndItsOverlayStaysUp) {
    service().setReply(Host::Netmon, "POST", "/netClient/summaryPage.do",
                       Reply::json(kPageSummary).withDelay(std::chrono::milliseconds(1500)));
    auto screen = openContainer(0);
    auto page = std::dynamic_pointer_cast<QVNWIntelligenceViewController>(screen->page(0));
    ASSERT_TRUE(page);
    // Two requests at the service show that the first load is under way; without this wait the
    // second could start with nothing to cancel.
    ASSERT_TRUE(service().waitForRequests(2, std::chrono::seconds(5)));
    page->getDataFromNet();
    // Long enough for the cancelled request's completion to run, yet well short of the 1.5 seconds
    // the new summary takes. An overlay hidden now could only have been hidden by the old load.
    drain(0.3);
    EXPECT_EQ(toastOn(page->view()), "努力加载中...") << "the cancelled summary leaves the new load's overlay";
    EXPECT_EQ(alertMessage(), "");
    // The overlay comes down in the end, with the figures of the second load in place.
    ASSERT_TRUE(pumpUntil([&] { return toastOn(page->view()).empty(); }));
    EXPECT_EQ(page->summaryPageVM()->summaryDNSTime(), "0.35s");
}

TEST_F(IntelligenceTab, APeriodPickForThisTabReloadsAtOnceAndTheAlarmListSkipsOneLaterMinuteReload) {
    platform::ScopedManualClock clock;
    constexpr const char* kSummary = "/netClient/summaryPage.do";
    service().setReply(Host::Netmon, "POST", kSummary, Reply::json(kPageSummary));
    auto page = openTab(0);
    ASSERT_TRUE(page);
    // From here the summary count runs 1, 1, 2, 2, 2, 3: the first load, a pick on tab 2, a pick
    // on tab 0, a return in the same minute, a return that uses up the skip, and a return one
    // minute later.
    ASSERT_EQ(sent(Host::Netmon, kSummary), 1u);
    auto screen = topScreen();
    // Pushing an empty controller and popping back to the same container gives the existing tab
    // another appearance without building a new one.
    auto leaveAndReturn = [&] {
        centre()->pushViewController(std::make_shared<UIViewController>(), false);
        driver().settle();
        centre()->popToViewController(screen, false);
        driver().settle();
    };
    // The index names the tab the pick was made on; the tab under test is 0, so 2 stands for
    // another one.
    auto pick = [](int64_t index) {
        NSNotificationCenter::defaultCenter()->postNotificationName(
            QVNotification::ChangeTaskDetailTimePeriod, nullptr,
            {{"taskDetailTimePeriod", std::string("最近1小时")}, {"taskDetailIndex", index}});
    };

    pick(2);
    EXPECT_EQ(toastOn(page->view()), "") << "another tab's pick waits for this tab to come into view";
    ASSERT_TRUE(waitForNoRequestUnderWay());
    EXPECT_EQ(sent(Host::Netmon, kSummary), 1u);

    pick(0);
    EXPECT_EQ(toastOn(page->view()), "努力加载中...");
    ASSERT_TRUE(waitForNoRequestUnderWay());
    EXPECT_EQ(sent(Host::Netmon, kSummary), 2u);
    // The gate keeps the picked label itself as its start date, not a computed time.
    EXPECT_EQ(page->gate().startDate(), "最近1小时");

    leaveAndReturn();
    ASSERT_TRUE(waitForNoRequestUnderWay());
    EXPECT_EQ(sent(Host::Netmon, kSummary), 2u) << "the same minute loads nothing";

    // The signal arms one skip. The clock then moves on a minute, so the return below would load
    // if the skip did not hold it back.
    NSNotificationCenter::defaultCenter()->postNotificationName(QVNotification::ChangeTaskDetailShowLoading);
    clock->advanceSeconds(60);
    leaveAndReturn();
    ASSERT_TRUE(waitForNoRequestUnderWay());
    EXPECT_EQ(sent(Host::Netmon, kSummary), 2u) << "the skipped minute";

    // The skip is spent by now, so one more minute makes the next return load again.
    clock->advanceSeconds(60);
    leaveAndReturn();
    ASSERT_TRUE(waitForNoRequestUnderWay());
    EXPECT_EQ(sent(Host::Netmon, kSummary), 3u);
}

TEST_F(IntelligenceTab, UnfoldingASectionScrollsItsFirstRowToTheMiddleAndFoldingItKeepsItsHeaderInView) {
    service().setReply(Host::Netmon, "POST", "/netClient/summaryPage.do", Reply::json(kPageSummary));
    auto page = openTab(0);
    ASSERT_TRUE(page);
    auto table = page->tableView();
    ASSERT_TRUE(driver().tap("内容指标").ok) << driver().dumpScreen();
    driver().settle();
    ASSERT_EQ(table->numberOfRowsInSection(1), 2);
    auto path = NSIndexPath::indexPathForRow(0, 1);
    const double h = table->bounds().size.height;
    // The offset that puts the row's centre at the middle of the table: a centre at 700 in a table
    // 600 high gives 700 - 300 = 400.
    const double middle = CGRectGetMidY(table->rectForRowAtIndexPath(path)) - h / 2;
    // With a value of 0 or less the clamp below would expect 0, and a table that never scrolled
    // would pass.
    ASSERT_GT(middle, 0) << "the row lies below the middle before the scroll";
    // The offset cannot run past the end of the content. The inner max gives an upper bound of 0
    // when the content is shorter than the table, since std::clamp needs its bounds in order.
    EXPECT_DOUBLE_EQ(table->contentOffset().y,
                     std::clamp(middle, 0.0, std::max(0.0, table->contentSize().height - h)));

    // Noted before the fold, because folding shortens the content and may pull the offset back.
    const double opened = table->contentOffset().y;
    ASSERT_TRUE(driver().tap("内容指标").ok) << driver().dumpScreen();
    driver().settle();
    EXPECT_EQ(table->numberOfRowsInSection(1), 0);
    // The table stays where it was unless the shorter content ends above that.
    EXPECT_DOUBLE_EQ(table->contentOffset().y, std::min(opened, std::max(0.0, table->contentSize().height - h)));
    // Any overlap is enough: the header may be partly scrolled off, but part of it has to stay on
    // screen.
    EXPECT_TRUE(CGRectIntersectsRect(table->rectForHeaderInSection(1), table->bounds())) << driver().dumpScreen();
    EXPECT_TRUE(driver().findText("内容指标")) << "its header is still there to tap";
}

namespace {

// Without data the series array is empty while the type and both axes still come, so the two forms
// differ in their points alone. The two points lie 300000 ms, or five minutes, apart.
ordered_json lineChart(bool withData) {
    ordered_json series = ordered_json::array();
    if (withData)
        series.push_back({{"name", "总下载时间"},
                          {"baseName", "总下载时间"},
                          {"data", {{{"x", 1765497600000}, {"y", "1.2"}}, {{"x", 1765497900000}, {"y", "1.4"}}}}});
    return {{"status", 200},
            {"data",
             {{"type", "line"},
              {"chart",
               {{"series", series},
                {"xAxis", {{{"tickInterval", "MM-dd HH:mm"}, {"type", "datetime"}}}},
                {"yAxis", {{{"tickUnit", "s"}}}}}}}}};
}

// series and index are filled together or left empty together, with the same name and share in
// both, so the bars and the header tell the same story.
ordered_json errorChart(bool withData) {
    ordered_json series = ordered_json::array(), index = ordered_json::array();
    if (withData) {
        series.push_back({{"name", "DNS解析失败"},
                          {"baseName", "DNS解析失败"},
                          {"data", {{{"x", "35.71"}, {"y", "错误类型"}}}}});
        index.push_back({{"err_name", "DNS解析失败"}, {"occupy", "35.71"}});
    }
    return {{"status", 200},
            {"data", {{"type", "bar"}, {"chart", {{"series", series}, {"yAxis", {{{"tickUnit", "%"}}}}}}, {"index", index}}}};
}

struct InsetCase {
    double height;
    bool errorData;
    // The right inset expected of the error bars; the insets of the other charts are the same in
    // every case.
    double errorRight;
};

void PrintTo(const InsetCase& c, std::ostream* out) {
    *out << "height " << c.height << (c.errorData ? ", errors with data" : ", errors without");
}

// WithParamInterface adds the parameter to the existing fixture, so these TEST_P tests keep its
// clock, its starting replies and its helpers.
class IntelligenceTabInsets : public IntelligenceTab, public testing::WithParamInterface<InsetCase> {
protected:
    // The case chooses the screen by overriding the fixture's height, where the header tests
    // install a ScopedDeviceProfile themselves.
    double screenHeight() const override { return GetParam().height; }

    void answerChart(const char* chartId, const char* basedOn, const ordered_json& reply) {
        // The query values narrow the reply to one chart, so charts on the same path can be given
        // data or none independently.
        service().setReply(Host::Netmon, "POST", kCharts, Reply::json(reply),
                           {{"chartId", chartId}, {"basedOn", basedOn}});
    }

    // Unfolds the section alone, which brings its rows into view.
    void unfoldOnly(const std::shared_ptr<QVNWIntelligenceViewController>& page, int64_t section) {
        for (int64_t s = 0; s < 3; ++s) {
            // Skips a section that is already as wanted. Going from section 0 to section 1: 0 is
            // open but should be folded, so it is pressed; 1 is folded but should be open, so it
            // is pressed; 2 is folded and stays so.
            if (page->isFolded(s) == (s != section)) continue;
            page->viewForHeaderInSection(page->tableView(), s);
            page->buttonAction(page->headBtn);
        }
        driver().settle();
    }

    // The chart's edges inside its panel (top, left, bottom, right) in a row on screen.
    template <class Cell>
    std::vector<double> insets(const std::shared_ptr<UITableView>& table, int64_t section, int64_t row) {
        auto path = NSIndexPath::indexPathForRow(row, section);
        // UITableView hands out a cell for a path while its row is visible and null otherwise. The
        // scroll is not animated, and the layout that follows puts the row's cell in place before
        // it is asked for.
        table->scrollToRowAtIndexPath(path, UITableViewScrollPositionTop, false);
        table->window()->layoutIfNeeded();
        auto cell = std::dynamic_pointer_cast<Cell>(table->cellForRowAtIndexPath(path));
        // A cell of another class fails here through the cast. The width check catches a cell not
        // yet laid out to the table, whose insets would mean nothing.
        EXPECT_TRUE(cell && cell->frame().size.width == table->bounds().size.width)
            << "section " << section << " row " << row << "\n" << driver().dumpScreen();
        // An empty list differs from any four expected insets, so the caller's comparison fails as
        // well, with no null pointer used.
        if (!cell) return {};
        cell->layoutIfNeeded();
        const CGRect chart = cell->chartView()->frame();
        const CGSize panel = cell->chartsView()->bounds().size;
        // Top and left are the chart's own origin; bottom and right are what the panel has left
        // beyond the chart's far edges.
        return {chart.origin.y, chart.origin.x, panel.height - CGRectGetMaxY(chart), panel.width - CGRectGetMaxX(chart)};
    }
};

}  // namespace

TEST_P(IntelligenceTabInsets, EachChartLeavesRoomOnItsRightOnlyForDataAndTheErrorBarsMoreOnThe736Screen) {
    const auto& p = GetParam();
    service().setReply(Host::Netmon, "POST", "/netClient/summaryPage.do", Reply::json(kPageSummary));
    // The T chart stands in the first row of both section 0 and section 1. D,C,F is the second row
    // of section 0 and BY the second row of section 1, so this choice of replies puts an empty
    // chart next to filled ones.
    answerChart("compPerfByTime", "T", lineChart(true));
    answerChart("compPerfByTime", "D,C,F", lineChart(false));
    answerChart("compPerfByTime", "BY", lineChart(true));
    // Matched by chartId alone, as the error chart is asked for with no basedOn value.
    service().setReply(Host::Netmon, "POST", kCharts, Reply::json(errorChart(p.errorData)),
                       {{"chartId", "errorTypeByTask"}});
    auto page = openTab(0);
    ASSERT_TRUE(page);
    auto table = page->tableView();
    using Insets = std::vector<double>;
    unfoldOnly(page, 0);
    EXPECT_EQ(insets<OverViewChartsCell>(table, 0, 0), (Insets{50, 0, 5, 15})) << "the total chart, with data";
    // The same four insets as the total chart except on the right, where a chart without points
    // runs to the panel's edge.
    EXPECT_EQ(insets<QVNWLineChartsCell>(table, 0, 1), (Insets{50, 0, 5, 0})) << "the network chart, without";
    unfoldOnly(page, 1);
    EXPECT_EQ(insets<OverViewChartsCell>(table, 1, 0), (Insets{50, 0, 5, 15})) << "the total chart again";
    EXPECT_EQ(insets<QVNWLineChartsCell>(table, 1, 1), (Insets{50, 0, 5, 15})) << "the content chart, with data";
    unfoldOnly(page, 2);
    EXPECT_EQ(insets<QVNWBarChartsCell>(table, 2, 0), (Insets{50, 0, 5, p.errorRight})) << "the error chart";
}

INSTANTIATE_TEST_SUITE_P(Screens, IntelligenceTabInsets,
                         testing::Values(InsetCase{667, true, 20}, InsetCase{736, true, 32.5},
                                         InsetCase{568, true, 20}, InsetCase{667, false, 0}),
                         [](const testing::TestParamInfo<InsetCase>& info) {
                             // 667 occurs twice, once with errors and once without, so the height
                             // alone would not give the unique names googletest needs.
                             return "Height" + std::to_string(int(info.param.height)) +
                                    (info.param.errorData ? "ErrorsWithData" : "ErrorsWithout");
                         });

// When the tab asks again, step by step from a fresh tab whose first load is in:
// the expected number of summary requests after each step.
TEST_F(IntelligenceTab, AppearancesPeriodPicksAndTheAlarmListsSkipLoadAsTheMatrixSays) {
    platform::ScopedManualClock clock;
    constexpr const char* kSummary = "/netClient/summaryPage.do";
    service().setReply(Host::Netmon, "POST", kSummary, Reply::json(kPageSummary));
    // Appear and the two picks can make the tab load; NextMinute and AlarmListOpened change what a
    // later appearance does.
    enum Step { Appear, NextMinute, PickOther, PickOwn, AlarmListOpened };
    struct Case {
        std::string what;
        std::vector<std::pair<Step, size_t>> steps;  // a step and the summaries sent after it
    };
    // In the skip case the second step appears in the same minute, which would load nothing anyway
    // and so leaves the skip unused. The appearance a minute later spends it, and the one after
    // the next minute loads.
    const std::vector<Case> cases = {
        {"the same minute and period", {{Appear, 1}, {Appear, 1}}},
        {"a later minute", {{NextMinute, 1}, {Appear, 2}, {Appear, 2}}},
        {"another tab's pick, then the same minute", {{PickOther, 1}, {Appear, 2}, {Appear, 2}}},
        {"this tab's pick", {{PickOwn, 2}, {Appear, 2}, {NextMinute, 2}, {Appear, 3}}},
        {"the skip waits for a new start time", {{AlarmListOpened, 1}, {Appear, 1}, {NextMinute, 1}, {Appear, 1},
                                                  {NextMinute, 1}, {Appear, 2}}},
        {"a pick drops the skip", {{AlarmListOpened, 1}, {PickOther, 1}, {Appear, 2}}},
        {"a pick for this tab drops it too", {{AlarmListOpened, 1}, {PickOwn, 2}, {NextMinute, 2}, {Appear, 3}}},
    };
    // The matrix holds four picks and the counter runs on across the cases, so each pick brings a
    // label that none before it had.
    const char* labels[] = {"最近1小时", "最近6小时", "最近12小时", "最近1天"};
    size_t picks = 0;
    // Weak, so that watching the last case's tab does not keep it alive.
    std::weak_ptr<QVNWIntelligenceViewController> previous;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        freshDrawer();
        driver().settle();
        // A tab that outlived its case would hear the notifications below too, and its requests
        // would be added to the counts. In the first round this passes, because an empty weak_ptr
        // counts as expired.
        ASSERT_TRUE(previous.expired()) << "the last case's tab still listens";
        auto page = openTab(0);
        ASSERT_TRUE(page);
        previous = page;
        // The baseline of each case: the first load has sent one summary, and the numbers in the
        // steps include it.
        ASSERT_EQ(sent(Host::Netmon, kSummary), 1u);
        auto screen = topScreen();
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i + 1));
            switch (c.steps[i].first) {
                case Appear:
                    centre()->pushViewController(std::make_shared<UIViewController>(), false);
                    driver().settle();
                    centre()->popToViewController(screen, false);
                    driver().settle();
                    break;
                case NextMinute:
                    // Moving the clock sends nothing by itself; the change of minute is noticed at
                    // the next appearance.
                    clock->advanceSeconds(60);
                    break;
                // Both picks post the same notification and differ in the tab index alone: 0 is
                // this tab, 2 another.
                case PickOther:
                case PickOwn:
                    NSNotificationCenter::defaultCenter()->postNotificationName(
                        QVNotification::ChangeTaskDetailTimePeriod, nullptr,
                        {{"taskDetailTimePeriod", std::string(labels[picks++ % std::size(labels)])},
                         {"taskDetailIndex", int64_t(c.steps[i].first == PickOwn ? 0 : 2)}});
                    break;
                case AlarmListOpened:
                    NSNotificationCenter::defaultCenter()->postNotificationName(
                        QVNotification::ChangeTaskDetailShowLoading);
                    break;
            }
            // Waiting after every step, even one that should send nothing, keeps a load from one
            // step out of the count of the next.
            ASSERT_TRUE(waitForNoRequestUnderWay());
            EXPECT_EQ(sent(Host::Netmon, kSummary), c.steps[i].second);
        }
    }
}

// The charts answer late, so that only the summary's completion can have
// redrawn the headers when the figures show.
TEST_F(IntelligenceTab, OnlyASummaryOf200RedrawsAMinus2RefreshesTheKeyAndAPullEndsAtTheFirstReply) {
    struct Case {
        int64_t status;
        bool redrawn;
        const char* toast;  // "" for none
        bool keyRefreshed;
    };
    // Of the four statuses, 200 alone puts the figures on screen. A status of -2 leads to a login
    // and no message, while 300 and 500 show the connection message and leave the key as it is.
    const Case cases[] = {{200, true, "", false}, {-2, false, "", true}, {300, false, "网络连接失败", false},
                          {500, false, "网络连接失败", false}};
    constexpr const char* kSummary = "/netClient/summaryPage.do";
    service().setReply(Host::Netmon, "POST", "/netClient/login.do",
                       Reply::json({{"status", 200}, {"data", {{"authkey", "key-2"}}}}));
    for (const auto& c : cases) {
        SCOPED_TRACE("status " + std::to_string(c.status));
        freshDrawer();
        ordered_json reply = kPageSummary;
        // The body keeps its figures under each status, so when they are missing from the screen
        // the status is the reason.
        reply["status"] = c.status;
        service().setReply(Host::Netmon, "POST", kSummary,
                           Reply::json(reply).withDelay(std::chrono::milliseconds(800)));
        answerCharts(0, 3000);
        auto screen = openContainer(0);
        auto page = std::dynamic_pointer_cast<QVNWIntelligenceViewController>(screen->page(0));
        ASSERT_TRUE(page);
        driver().settle();
        // Seeing N/A first makes the later search for 0.35s a test of a redraw, not of what was
        // drawn from the start.
        ASSERT_TRUE(driver().findText("N/A")) << "the headers stand before the reply\n" << driver().dumpScreen();
        ASSERT_TRUE(pumpUntil([&] { return page->summaryPageVM()->status == c.status; }));
        // The wait above ends as soon as the status is set; draining lets what the completion does
        // next reach the screen.
        drain();
        EXPECT_EQ(toastOn(page->view()), "") << "the summary hides the overlay whatever its status";
        EXPECT_EQ(driver().findText("0.35s") != nullptr, c.redrawn) << driver().dumpScreen();
        // The first character of an empty string is its terminating zero, so the cases without a
        // message skip this check.
        if (*c.toast) {
            EXPECT_TRUE(pumpUntil([&] { return driver().findText(c.toast) != nullptr; }));
        }
        EXPECT_EQ(anyRequestTo(Host::Netmon, "/netClient/login.do"), c.keyRefreshed);
        ASSERT_TRUE(waitForNoRequestUnderWay());
        // For -2 this also shows that fetching a new key does not send the summary again.
        EXPECT_EQ(sent(Host::Netmon, kSummary), 1u) << "nothing loads again by itself";

        auto header = platform::RefreshHeader::of(page->tableView());
        ASSERT_TRUE(header);
        header->beginRefreshing();
        ASSERT_TRUE(pumpUntil([&] { return !header->isRefreshing(); }));
        // The summary takes 800 ms and the charts 3 seconds, so the error chart's task is still
        // running when the pull ends. A refresh that waited for all the replies would find it
        // finished.
        EXPECT_EQ(page->errorChartsVM()->dataTask()->state(), NSURLSessionTaskStateRunning)
            << "the summary ended the refresh before the charts came";
        EXPECT_EQ(toastOn(page->view()), "") << "a pull shows no overlay";
        ASSERT_TRUE(waitForNoRequestUnderWay());
        EXPECT_EQ(sent(Host::Netmon, kSummary), 2u);
    }
}

// A kind the tab has no summary for sends its charts alone and hides its overlay at once.
TEST_F(IntelligenceTab, AKindWithoutASummaryHidesTheOverlayAtOnce) {
    // With the charts held back for 1.5 seconds, their replies cannot be what took the overlay
    // down.
    answerCharts(0, 1500);
    defaults()->setInteger(kTaskId, QVKey::taskDetailId);
    defaults()->setInteger(7, QVKey::TaskSummaryType);
    // Shown alone, without a container, so the tab's kind comes from the defaults written just
    // above.
    auto page = std::make_shared<QVNWIntelligenceViewController>();
    show(page);
    EXPECT_EQ(toastOn(page->view()), "");
    // The filter counts chart requests alone. Waiting for the four of them first also means that
    // the load has gone out before the two checks that no summary was sent.
    ASSERT_TRUE(service().waitForRequests(4, std::chrono::seconds(5), qvfake::FakeService::to(Host::Netmon, kCharts)));
    EXPECT_FALSE(anyRequestTo(Host::Netmon, "/netClient/summaryPing.do"));
    EXPECT_FALSE(anyRequestTo(Host::Netmon, "/netClient/summaryPage.do"));
}

TEST_F(IntelligenceTab, TheFiguresWithTheNetworkSectionUnfoldedMatchTheStoredScreen) {
    service().setReply(Host::Netmon, "POST", "/netClient/summaryPage.do", Reply::json(kPageSummary));
    answerCharts(2);
    auto page = openTab(0);
    ASSERT_TRUE(page);
    // Tapped as a user does, on a laid-out table: the unfolded rows stand under their header.
    ASSERT_TRUE(driver().tap("网络指标").ok);
    driver().settle();
    // Unfolding the first section leaves the table at its top, and the stored screen is compared
    // at that position.
    EXPECT_EQ(page->tableView()->contentOffset().y, 0);
    EXPECT_TRUE(qvtest::matchesStoredScreen(driver().dumpScreen(), "network-summary-unfolded-667.txt"));
}

}  // namespace intelligencetabtest
