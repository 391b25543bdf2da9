// The app alarm detail page against the fake service: the sections, titles,
// chart requests, units and limit lines of each alarm layout; the history rows;
// the loading overlay, the expired-token path and pull-to-refresh; folding.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "alarms/AlarmProcessViewCell.h"
#include "alarms/AlarmProcessViewController.h"
#include "app/QuvarelConst.h"
#include "app/SessionKeys.h"
#include "charts/OverView.h"
#include "charts/OverViewChartsCell.h"
#include "platform/foundation/Clock.h"
#include "platform/kits/AnalyticsClient.h"
#include "platform/kits/PullToRefresh.h"
#include "platform/kits/charts/LineChartView.h"
#include "platform/ui/UIColor.h"
#include "tests/support/console/SignedInConsole.h"
#include "tests/support/StoredScreen.h"

using qvfake::Host;
using qvfake::Reply;
using nlohmann::ordered_json;
using Model = AlarmProcessLayout::ChartModel;

namespace alarmpage {

// The 31 and the 901 are the fifth and sixth arguments page() gives the controller. Change them
// together, or the history request no longer finds its scripted reply.
constexpr const char* kHistory = "/alarm/alarm/31/json/clientevent/history/901";
constexpr const char* kToken = "/api/auth/token.json";
constexpr const char* kChartFolder = "/highcharts-chart-data/LATEST/account/";
// The test cases pick charts from here by index, so the order matters. SetUp() scripts a reply for
// every entry, and a name added here gets one as well.
constexpr const char* kChartNames[] = {
    "mobileApplications/charts/mobile-application-performance",
    "mobileApplications/charts/mobile-application-error",
    "mobileApplications/charts/mobile-application-crash-percent",
    "mobileApplications/charts/mobile-application-interaction-time",
    "mobileKeyUrl/charts/mobile-key-url-url-performance",
    "mobileKeyUrl/charts/mobile-key-url-error",
    "mobileKeyUrl/charts/mobile-key-url-url-byte",
};
// Midnight UTC on 12 December 2025 in milliseconds, which is 08:00 in Shanghai. Steps and chart
// points count their times from here.
constexpr int64_t kBegin = 1765497600000;

// This is the path as replies are scripted for it. The requests the service records carry
// "/report" in front, which comparisons have to add.
std::string chartPath(const std::string& name) { return std::string(kChartFolder) + name + ".json"; }

// Four points five minutes apart, with the values 2.5 to 5.5 sent as text. Every chart gets this
// same reply, tick unit "s" included, so differing units, fills and limit lines on the page must
// come from its layout and not from the reply.
ordered_json chartReply() {
    ordered_json points = ordered_json::array();
    for (int i = 0; i < 4; ++i) points.push_back({{"x", kBegin + i * 300000}, {"y", std::to_string(2 + i) + ".5"}});
    return {{"status", 200},
            {"data",
             {{"type", "line"},
              {"chart",
               {{"aggregateValue", 2.5},
                {"series", {{{"name", "A"}, {"color", "#3a7bd5"}, {"id", "A"}, {"params", "{}"}, {"data", points}}}},
                {"xAxis", {{{"tickInterval", "HH:mm"}, {"type", "datetime"}}}},
                {"yAxis", {{{"tickUnit", "s"}}}}}}}}};
}

// The minute is an offset from kBegin, so minute 2 gives kBegin + 120000. The remaining fields are
// the same for each step, which leaves the kind and level to decide what a row shows.
ordered_json step(const std::string& notify, int64_t level, int64_t minute) {
    return {{"notify", notify},       {"eventLevel", level}, {"beginTime", kBegin + minute * 60000},
            {"targetName", "商城"},   {"metricId", 1},       {"eventType", 1},
            {"threshold", "3000"},    {"unit", "ms"},        {"id", 901}};
}

// Without steps the list is empty. The tests use that with statuses whose rows must not be
// applied, since an applied empty list would visibly clear the table.
ordered_json historyReply(int64_t status, ordered_json steps = ordered_json::array()) {
    return {{"status", status}, {"msg", "m"}, {"detailBean", {{"wrapperHistory", std::move(steps)}}}};
}

// Tests that only need a filled history use these and expect three rows in the last section.
ordered_json threeSteps() {
    return {step("rv.message.event.incident.open", 2, 0), step("rv.message.event.incident.notify.open", 2, 1),
            step("rv.message.event.incident.alarm.open", 1, 2)};
}

// Every descendant of a view, depth first.
void collect(const std::shared_ptr<UIView>& view, std::vector<std::shared_ptr<UIView>>& out) {
    // A view comes before its own subviews, and the view passed in is not part of the result.
    for (auto& sub : view->subviews()) {
        out.push_back(sub);
        collect(sub, out);
    }
}

template <class T>
std::shared_ptr<T> firstOf(const std::shared_ptr<UIView>& view) {
    std::vector<std::shared_ptr<UIView>> all;
    // A null view is allowed and gives a null result, so a header the table does not have can be
    // passed straight in.
    if (view) collect(view, all);
    for (auto& v : all)
        if (auto t = std::dynamic_pointer_cast<T>(v)) return t;
    return nullptr;
}

// Empty labels are left out. Unlike firstOf() this needs a view that is not null.
std::vector<std::string> labelTexts(const std::shared_ptr<UIView>& view) {
    std::vector<std::shared_ptr<UIView>> all;
    collect(view, all);
    std::vector<std::string> texts;
    for (auto& v : all)
        if (auto label = std::dynamic_pointer_cast<UILabel>(v); label && !label->text().empty())
            texts.push_back(label->text());
    return texts;
}

std::string hexOf(const std::shared_ptr<UIColor>& colour) {
    if (!colour) return "none";
    // The cast to int cuts off, so 0.5 is added first: a component stored as slightly less than
    // 40/255 still prints as 28. Alpha is ignored, and the word "none" above is what the
    // expectation tables use for a missing colour.
    char text[16];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", int(colour->red() * 255 + 0.5), int(colour->green() * 255 + 0.5),
                  int(colour->blue() * 255 + 0.5));
    return text;
}


// Signs in through its base and then scripts a good reply for each chart and for the history. A
// test scripts over just the replies it is about, then either calls open() for a settled page or
// show() when the loading itself is under test.
class AlarmProcessPage : public qvtest::SignedInConsoleTest {
protected:
    void SetUp() override {
        SignedInConsoleTest::SetUp();
        for (const char* name : kChartNames)
            service().setReply(Host::Report, "POST", chartPath(name), Reply::json(chartReply()));
        service().setReply(Host::AlarmReport, "POST", kHistory, Reply::json(historyReply(0, threeSteps())));
    }

    std::shared_ptr<AlarmProcessViewController> page(int64_t targetType, int64_t metric,
                                                      const std::string& threshold = "3000",
                                                      const std::string& head = "警报持续中") {
        // The controller takes the metric before the target type, the reverse of this helper. Both
        // are plain integers, so swapping them would compile and choose another layout.
        return AlarmProcessViewController::initWithTitleText("应用：商城", "响应时间严重\n响应时间4.2s，阈值3.5s", head,
                                                             "2025-12-12  08:00", 31, 901, 10, metric, targetType, 8,
                                                             3600000, "2025-12-12 09:00", threshold);
    }
    // Shows the page and waits until the history has been answered and applied.
    std::shared_ptr<AlarmProcessViewController> open(std::shared_ptr<AlarmProcessViewController> p) {
        show(p);
        // The overlay goes once the history has answered, which makes it the sign to wait for. The
        // check is an EXPECT because an ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(pumpUntil([&] { return qvtest::overlayTextOn(p->view()).empty(); })) << "the overlay stays";
        drain(0.2);
        // Frames and cells are read right after this, so pending layout has to be done first.
        p->view()->layoutIfNeeded();
        return p;
    }
    // Charts are recognised by their folder in the path, which keeps history and token requests
    // out. The full paths are returned, one for each request, repeats included.
    std::vector<std::string> chartsSent() {
        std::vector<std::string> names;
        for (const auto& r : service().requests())
            if (r.path.find("highcharts-chart-data") != std::string::npos) names.push_back(r.path);
        return names;
    }
    // The section travels in the tag of a throwaway button, so a section can be folded without
    // having its header view at hand.
    void toggle(const std::shared_ptr<AlarmProcessViewController>& p, int64_t section) {
        auto button = UIButton::buttonWithType<UIButton>(UIButtonTypeCustom);
        button->setTag(section);
        p->buttonAction(button);
        p->view()->layoutIfNeeded();
    }
    // Null when the table gives no cell for the row or one of another type; callers assert on it
    // before use.
    std::shared_ptr<OverViewChartsCell> chartCell(const std::shared_ptr<AlarmProcessViewController>& p, int64_t s) {
        return std::dynamic_pointer_cast<OverViewChartsCell>(
            p->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, s)));
    }
    std::string titleOf(const std::shared_ptr<AlarmProcessViewController>& p, int64_t section) {
        // A missing header yields a readable text in the failure message instead of a null access.
        auto over = firstOf<OverView>(p->tableView()->headerViewForSection(section));
        return over ? over->titleLabel()->text() : "(no header)";
    }
    // Messages are looked for on the root view, while the loading overlay sits on the page's own
    // view. The two can thus be checked separately.
    std::string toast() { return qvtest::overlayTextOn(root()->view()); }
};

// Each case opens a page for one pair of target type and metric, compares what was sent, then
// unfolds and folds every chart section in turn.
TEST_F(AlarmProcessPage, EachLayoutHasItsSectionsTitlesChartsUnitsAndLimits) {
    struct Row {
        std::string unit;                  // "" for an empty chart
        std::optional<double> limit;       // the limit line, if any
        bool area;
    };
    struct Case {
        int64_t targetType, metric;
        // The threshold becomes the limit line of the first chart only. For charts in seconds it
        // is divided by 1000, so "3000" gives 3.0 and "800" gives 0.8; with the other units it is
        // used as it stands, as in 5, 1024 and 0.5.
        std::string threshold;
        std::vector<std::string> titles;  // one per chart section
        // The model says who sends, not which chart is asked for: layouts with a single chart use
        // Model::Error whatever they show, for instance the performance chart for 2/1.
        std::vector<Model> requests;      // in the order sent
        std::vector<std::string> charts;  // what the service saw
        std::vector<Row> rows;            // one per chart section, unfolded
    } cases[] = {
        {1, 1, "3000", {"响应时间", "错误率历史曲线图"}, {Model::Performance, Model::Error},
         {kChartNames[0], kChartNames[1]}, {{"(秒)", 3.0, false}, {"(%)", std::nullopt, true}}},
        {1, 8, "5", {"HTTP错误/网络错误率", "响应时间"}, {Model::Performance, Model::Error},
         {kChartNames[0], kChartNames[1]}, {{"(%)", 5.0, true}, {"(秒)", std::nullopt, false}}},
        {4, 1, "2000", {"HTTP响应分解图", "HTTP错误/网络错误率"}, {Model::UrlPerformance, Model::UrlError},
         {kChartNames[4], kChartNames[5]}, {{"(秒)", 2.0, true}, {"(%)", std::nullopt, true}}},
        {4, 8, "5", {"HTTP错误/网络错误率"}, {Model::Error}, {kChartNames[5]}, {{"(%)", 5.0, true}}},
        {2, 1, "1500", {"响应时间"}, {Model::Error}, {kChartNames[0]}, {{"(秒)", 1.5, false}}},
        {1, 2, "800", {"交互分析时间"}, {Model::Error}, {kChartNames[3]}, {{"(秒)", 0.8, false}}},
        {4, 10, "1024", {"传输数据量"}, {Model::Error}, {kChartNames[6]}, {{"(KB)", 1024.0, true}}},
        {1, 11, "0.5", {"崩溃数据汇总"}, {Model::Error}, {kChartNames[2]}, {{"(‰)", 0.5, false}}},
        // No chart for this pair: nothing is asked and the unfolded section is an empty chart.
        {1, 10, "1024", {""}, {}, {}, {{"", std::nullopt, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.targetType) + "/" + std::to_string(c.metric));
        // The requests are compared as a whole below, so each case has to start from a new screen
        // with none left over from the case before.
        freshDrawer();
        auto p = open(page(c.targetType, c.metric, c.threshold));
        const auto table = p->tableView();
        const int64_t charts = int64_t(c.titles.size());
        // The history takes the section after the charts, so its index is 1 or 2 depending on the
        // layout.
        ASSERT_EQ(table->numberOfSections(), charts + 1);
        ASSERT_TRUE(pumpUntil([&] { return chartsSent().size() >= c.charts.size(); }));
        // The wait above ends as soon as enough requests are in. The extra time lets a surplus one
        // show up too.
        drain(0.2);

        std::vector<std::string> expected;
        for (const auto& name : c.charts) expected.push_back("/report" + chartPath(name));
        auto sent = chartsSent();
        // Requests may reach the service in another order than they were started, so only the
        // contents are compared here. The order of sending is checked through the task identifiers
        // below.
        std::sort(expected.begin(), expected.end());
        std::sort(sent.begin(), sent.end());
        EXPECT_EQ(sent, expected);
        // Sent in the layout's order; the other view models ask nothing.
        uint64_t last = 0;
        for (Model m : c.requests) {
            auto task = p->chartModel(m)->dataTask();
            ASSERT_TRUE(task) << "model " << int(m);
            // Identifiers grow with each task created, so strictly rising values in the listed
            // order prove the sending order.
            EXPECT_GT(task->taskIdentifier(), last);
            last = task->taskIdentifier();
        }
        EXPECT_EQ(toast(), "") << "nothing failed";
        // Models outside the layout must have no task at all, which shows that they were never
        // asked to load.
        for (Model m : {Model::Performance, Model::Error, Model::UrlPerformance, Model::UrlError}) {
            if (std::find(c.requests.begin(), c.requests.end(), m) == c.requests.end()) {
                EXPECT_FALSE(p->chartModel(m)->dataTask()) << "model " << int(m);
            }
        }

        for (int64_t s = 0; s < charts; ++s) {
            SCOPED_TRACE("section " + std::to_string(s));
            EXPECT_EQ(titleOf(p, s), c.titles[size_t(s)]);
            EXPECT_EQ(table->numberOfRowsInSection(s), 0) << "folded at first";
            toggle(p, s);
            ASSERT_EQ(table->numberOfRowsInSection(s), 1);
            auto cell = chartCell(p, s);
            ASSERT_TRUE(cell);
            EXPECT_EQ(table->rectForRowAtIndexPath(NSIndexPath::indexPathForRow(0, s)).size.height, 203);
            const Row& row = c.rows[size_t(s)];
            auto chart = cell->chartView();
            auto texts = labelTexts(cell->chartsView());
            // The space left of the container's width beyond the chart: 15 when there is data,
            // none when the chart is empty.
            const double rightGap = cell->chartsView()->frame().size.width - CGRectGetMaxX(chart->frame());
            if (row.unit.empty()) {
                EXPECT_FALSE(chart->hasDrawableData());
                EXPECT_EQ(chart->noDataText, "暂无数据");
                EXPECT_EQ(rightGap, 0);
            } else {
                // An ASSERT, because the first data set is taken just below and an empty chart has
                // none to take.
                ASSERT_TRUE(chart->hasDrawableData());
                EXPECT_NE(std::find(texts.begin(), texts.end(), row.unit), texts.end()) << "unit " << row.unit;
                auto set = std::dynamic_pointer_cast<LineChartDataSet>(chart->data()->dataSets().front());
                ASSERT_TRUE(set);
                EXPECT_EQ(set->drawFilledEnabled, row.area);
                EXPECT_EQ(rightGap, 15);
            }
            const auto& limits = chart->leftAxis()->limitLines();
            // The count must be right before front() is used, and a case without a limit must have
            // no line at all.
            ASSERT_EQ(limits.size(), row.limit ? 1u : 0u);
            if (row.limit) {
                EXPECT_DOUBLE_EQ(limits.front()->limit, *row.limit);
            }
            toggle(p, s);
            EXPECT_EQ(table->numberOfRowsInSection(s), 0) << "folded again";
        }
    }
}

TEST_F(AlarmProcessPage, HistoryRowsReadTheirStepsWithTheColoursOfTheirKindAndLevel) {
    // The expected texts come from the same tables as the page's own. The "?" takes the place of a
    // missing entry, so that the gap shows as a difference in the title.
    const std::string incidentOpen = QuvarelConst::incidentStr("rv.message.event.incident.open").value_or("?");
    const std::string notifyOpen = QuvarelConst::incidentStr("rv.message.event.incident.notify.open").value_or("?");
    const std::string notifyClose = QuvarelConst::incidentStr("rv.message.event.incident.notify.close").value_or("?");
    const std::string alarmOpen = QuvarelConst::incidentStr("rv.message.event.incident.alarm.open").value_or("?");
    const std::string closed = QuvarelConst::incidentStr("rv.message.event.incident.closed").value_or("?");
    const std::string metric = QuvarelConst::thresholdForMetricId(1).value_or("?");
    const std::string type = QuvarelConst::eventTypeStr(1).value_or("?");
    struct Case {
        ordered_json step;
        // For an opened incident or alarm the level picks the colours: 2 gives the strip #eb694e,
        // 1 gives #dfcb56. Notification rows hide the strip, and a closed incident has its own
        // colours even at level 2.
        std::string title, background, strip;  // strip "hidden" when hidden
    } cases[] = {
        {step("rv.message.event.incident.open", 2, 0), incidentOpen, "#283143", "#eb694e"},
        {step("rv.message.event.incident.open", 1, 1), incidentOpen, "#273643", "#dfcb56"},
        {step("rv.message.event.incident.notify.open", 2, 2), notifyOpen + "商城触发警报", "#29394c", "hidden"},
        {step("rv.message.event.incident.notify.close", 0, 3), notifyClose + "商城解除警报", "#29394c", "hidden"},
        {step("rv.message.event.incident.alarm.open", 1, 4),
         alarmOpen + "商城" + metric + type + QuvarelConst::eventLevelStr(1).value_or("?") + "3000(ms)", "#273643",
         "#dfcb56"},
        {step("rv.message.event.incident.closed", 2, 5), closed, "#223547", "#76c0ab"},
        // Unknown kind and metric, no target name: their parts are empty, never "(null)".
        {{{"notify", "rv.other"}, {"eventLevel", 7}, {"beginTime", kBegin}, {"metricId", 999}, {"eventType", 0}},
         "" + QuvarelConst::eventTypeStr(0).value_or("") + "()", "none", "none"},
    };
    ordered_json steps = ordered_json::array();
    for (const auto& c : cases) steps.push_back(c.step);
    service().setReply(Host::AlarmReport, "POST", kHistory, Reply::json(historyReply(0, steps)));
    // The pair 1/10 has no chart to ask for, so there is one empty chart section and the history
    // is section 1.
    auto p = open(page(1, 10));
    auto table = p->tableView();
    ASSERT_EQ(table->numberOfRowsInSection(1), int64_t(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        auto path = NSIndexPath::indexPathForRow(int64_t(i), 1);
        // The table may have no cell for a row that is out of sight, so each row is brought into
        // view before its cell is asked for.
        table->scrollToRowAtIndexPath(path, UITableViewScrollPositionMiddle, false);
        auto cell = std::dynamic_pointer_cast<AlarmProcessViewCell>(table->cellForRowAtIndexPath(path));
        ASSERT_TRUE(cell);
        const auto& c = cases[i];
        EXPECT_EQ(cell->titleLabel()->text(), c.title);
        // The last case lacks threshold, unit and target name. Its title keeps the bare brackets
        // "()" and must not contain a printed null.
        EXPECT_EQ(cell->titleLabel()->text().find("(null)"), std::string::npos);
        ASSERT_TRUE(cell->titleLabel()->attributedText());
        EXPECT_EQ(cell->titleLabel()->attributedText()->lineSpacing(), 6);
        EXPECT_EQ(cell->timeLabel()->text(), p->alarmProcessVM()->beginTimeForRow(int64_t(i)));
        // Cell and view model could agree on an empty time, so the text is also required to hold
        // something.
        EXPECT_FALSE(cell->timeLabel()->text().empty());
        EXPECT_EQ(hexOf(cell->contentView()->backgroundColor()), c.background);
        if (c.strip == "hidden") {
            EXPECT_TRUE(cell->vittaLabel()->isHidden());
        } else {
            EXPECT_FALSE(cell->vittaLabel()->isHidden());
            EXPECT_EQ(hexOf(cell->vittaLabel()->backgroundColor()), c.strip);
        }
    }
}

TEST_F(AlarmProcessPage, TheHeaderCardGreysItsTextsForARelievedAlarm) {
    // The two pages differ in nothing but the head text, so it alone must decide the colour of
    // title and detail.
    for (const char* head : {"警报持续中", "警报解除"}) {
        SCOPED_TRACE(head);
        freshDrawer();
        auto p = open(page(1, 1, "3000", head));
        EXPECT_EQ(p->headTitleLabel()->text(), head);
        EXPECT_EQ(p->titleLabel()->text(), "应用：商城");
        EXPECT_EQ(p->timeLabel()->text(), "2025-12-12  08:00");
        const std::string text = std::string(head) == "警报解除" ? "#919ba6" : "#eef2f6";
        EXPECT_EQ(hexOf(p->titleLabel()->textColor()), text);
        EXPECT_EQ(hexOf(p->detailLabel()->textColor()), text);
        EXPECT_EQ(p->title(), "警报详情");
        EXPECT_GT(p->headView()->frame().size.height, 100) << "as high as its texts";
        // The card grows with its texts, so the table's position is checked against the card's
        // lower edge and not against a fixed number.
        EXPECT_GE(p->tableView()->frame().origin.y, CGRectGetMaxY(p->headView()->frame()) + 12);
    }
}

TEST_F(AlarmProcessPage, TheOverlayStaysUntilTheHistoryAnswersWhateverTheChartsDo) {
    // The delay leaves time for both charts to answer first, one of them with status -1.
    auto slow = Reply::json(historyReply(0, threeSteps()));
    slow.delay = std::chrono::milliseconds(800);
    service().setReply(Host::AlarmReport, "POST", kHistory, slow);
    service().setReply(Host::Report, "POST", chartPath(kChartNames[1]), Reply::json({{"status", -1}}));
    // open() would wait for the overlay to go, so the page is shown directly here.
    auto p = page(1, 1);
    show(p);
    EXPECT_EQ(qvtest::overlayTextOn(p->view()), "努力加载中...");
    ASSERT_TRUE(pumpUntil([&] { return p->errorVM()->status == -1 && p->performanceVM()->status == 200; }));
    EXPECT_EQ(qvtest::overlayTextOn(p->view()), "努力加载中...") << "both charts answered";
    ASSERT_TRUE(pumpUntil([&] { return qvtest::overlayTextOn(p->view()).empty(); }));
    EXPECT_EQ(p->tableView()->numberOfRowsInSection(2), 3);
    // Status -1 leads to a token refresh when it comes from the history, as the next test shows,
    // but not when a chart sends it.
    EXPECT_EQ(sent(Host::Auth, kToken), 0u) << "a chart's -1 refreshes nothing";
}

TEST_F(AlarmProcessPage, AnExpiredTokenIsRefreshedAndTheHistoryAskedOnce) {
    struct Case {
        const char* what;
        ordered_json second;  // the history after the refresh
        int64_t rows;
        std::string toast;
    } cases[] = {
        {"then answered", historyReply(0, threeSteps()), 3, ""},
        {"then expired again", historyReply(-1), 0, "网络开小差了 请尝试下拉刷新"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        freshDrawer();
        // The first request gets -1, which starts the token refresh; the request after it gets the
        // reply of the case.
        service().setReplies(Host::AlarmReport, "POST", kHistory,
                             {Reply::json(historyReply(-1)), Reply::json(c.second)});
        auto p = page(1, 1);
        show(p);
        ASSERT_TRUE(pumpUntil([&] { return sent(Host::AlarmReport, kHistory) == 2; }));
        // In the second case both replies carry -1, so the status may already match before the
        // second is applied. The drain that follows covers this, and also gives a third request
        // time to appear.
        ASSERT_TRUE(pumpUntil([&] { return p->alarmProcessVM()->status == c.second.at("status").get<int64_t>(); }));
        drain(0.3);
        EXPECT_EQ(sent(Host::Auth, kToken), 1u);
        EXPECT_EQ(sent(Host::AlarmReport, kHistory), 2u) << "asked once more, no further";
        EXPECT_EQ(p->tableView()->numberOfRowsInSection(2), c.rows);
        // A second -1 ends in a message and not in another refresh, which keeps a token that stays
        // expired from causing an endless loop.
        EXPECT_EQ(toast(), c.toast);
        EXPECT_EQ(defaults()->stringForKey(QVKey::token).value_or(""), "tok-1");
    }
}

TEST_F(AlarmProcessPage, ARefreshThatSignsTheUserOutFetchesNothingMore) {
    service().setReply(Host::AlarmReport, "POST", kHistory, Reply::json(historyReply(-1)));
    // With this status the refresh fails for good and clears the login flag. The history must then
    // not be asked again.
    service().setReply(Host::Auth, "POST", kToken, Reply::json({{"status", 2001}}));
    auto p = page(1, 1);
    show(p);
    ASSERT_TRUE(pumpUntil([&] { return sent(Host::Auth, kToken) == 1; }));
    ASSERT_TRUE(pumpUntil([&] { return !defaults()->boolForKey(QVKey::login_status); }));
    // The point is that something does not happen, so time has to pass before the count is read.
    drain(0.4);
    EXPECT_EQ(sent(Host::AlarmReport, kHistory), 1u);
}

TEST_F(AlarmProcessPage, AnyOtherHistoryStatusShowsNothingAndKeepsTheRows) {
    auto p = open(page(1, 1));
    ASSERT_EQ(p->tableView()->numberOfRowsInSection(2), 3);
    // The reply holds no steps, so taking it over would empty the three rows.
    service().setReply(Host::AlarmReport, "POST", kHistory, Reply::json(historyReply(2)));
    driver().pull();
    ASSERT_TRUE(pumpUntil([&] { return p->alarmProcessVM()->status == 2; }));
    drain(0.3);
    EXPECT_EQ(p->tableView()->numberOfRowsInSection(2), 3);
    EXPECT_EQ(toast(), "");
    EXPECT_EQ(sent(Host::Auth, kToken), 0u);
}

TEST_F(AlarmProcessPage, PullToRefreshAsksEverythingAgainAndTheFirstReplyEndsIt) {
    auto p = open(page(1, 1));
    auto header = platform::RefreshHeader::of(p->tableView());
    ASSERT_TRUE(header);
    // The history now answers late; a chart reply ends the refreshing first.
    auto slow = Reply::json(historyReply(0, ordered_json::array({step("rv.message.event.incident.open", 2, 0)})));
    slow.delay = std::chrono::milliseconds(3000);
    service().setReply(Host::AlarmReport, "POST", kHistory, slow);
    // The requests from opening the page are forgotten, so the counts at the end are those of the
    // pull alone: one history and two charts.
    service().clearRequests();
    driver().pull();
    EXPECT_EQ(qvtest::overlayTextOn(p->view()), "") << "no overlay for a pull";
    // The history answers after three seconds, so a header that stops while the three old rows are
    // still there was stopped by a chart.
    ASSERT_TRUE(pumpUntil([&] { return !header->isRefreshing(); }));
    EXPECT_EQ(p->tableView()->numberOfRowsInSection(2), 3) << "the history has not answered yet";
    ASSERT_TRUE(pumpUntil([&] { return p->tableView()->numberOfRowsInSection(2) == 1; }));
    EXPECT_EQ(sent(Host::AlarmReport, kHistory), 1u);
    EXPECT_EQ(chartsSent().size(), 2u);
}

TEST_F(AlarmProcessPage, OverlappingLoadsKeepTheNewestHistoryAndTheOlderReplyShowsNothing) {
    auto first = Reply::json(historyReply(0, threeSteps()));
    first.delay = std::chrono::milliseconds(1200);
    auto closed = ordered_json::array({step("rv.message.event.incident.closed", 0, 9)});
    // The older request gets three rows late and the newer one a single row at once, so the row
    // count tells which reply was applied.
    service().setReplies(Host::AlarmReport, "POST", kHistory, {first, Reply::json(historyReply(0, closed))});
    auto p = page(1, 1);
    show(p);
    // The first request takes the slow reply.
    ASSERT_TRUE(service().waitForRequests(1, std::chrono::seconds(5), qvfake::FakeService::to(Host::AlarmReport, kHistory)));
    driver().pull();
    ASSERT_TRUE(pumpUntil([&] { return p->tableView()->numberOfRowsInSection(2) == 1; }));
    ASSERT_TRUE(pumpUntil([&] { return qvtest::overlayTextOn(p->view()).empty(); }));
    // Checking the rows sooner would prove nothing, as the slow reply might still be on its way.
    ASSERT_TRUE(waitForNoRequestUnderWay()) << "the first, slower reply came";
    EXPECT_EQ(p->tableView()->numberOfRowsInSection(2), 1) << "the older reply is not applied";
    EXPECT_EQ(toast(), "");
}

TEST_F(AlarmProcessPage, AFailedRequestShowsItsTextAndKeepsTheTable) {
    // This pair has a single chart, which makes the history section 1.
    auto p = open(page(1, 11));
    ASSERT_EQ(p->tableView()->numberOfRowsInSection(1), 3);
    service().setReply(Host::AlarmReport, "POST", kHistory, Reply::dropped());
    driver().pull();
    ASSERT_TRUE(pumpUntil([&] { return !toast().empty(); }));
    EXPECT_EQ(toast(), "网络连接超时");
    EXPECT_EQ(p->tableView()->numberOfRowsInSection(1), 3);
}

TEST_F(AlarmProcessPage, UnfoldingScrollsTheChartToTheMiddleAndTheLifeCycleIsReported) {
    auto p = open(page(1, 1));
    // Entries from opening the page are dropped, so the record checked at the end starts here.
    AnalyticsClient::shared().reset();
    auto table = p->tableView();
    toggle(p, 1);
    auto row = table->rectForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 1));
    // The row's rectangle is in the table's content coordinates, so the visible middle is the
    // scroll offset plus half the height. One point of difference is allowed.
    const double middle = table->contentOffset().y + table->bounds().size.height / 2;
    EXPECT_NEAR(CGRectGetMidY(row), middle, 1.0);
    const double offset = table->contentOffset().y;
    toggle(p, 1);
    EXPECT_EQ(table->numberOfRowsInSection(1), 0);
    EXPECT_LE(table->contentOffset().y, offset) << "folding does not scroll further";

    // The header button itself toggles too.
    auto button = std::dynamic_pointer_cast<UIButton>(table->headerViewForSection(0));
    // The header view is itself a button, so a touch on it must reach the same handler toggle()
    // calls directly.
    ASSERT_TRUE(button);
    button->sendActionsForControlEvents(UIControlEventTouchUpInside);
    EXPECT_EQ(table->numberOfRowsInSection(0), 1);
    EXPECT_FALSE(p->isFolded(0));

    // Leaving the page is what records its PageEnd entry, so the record is read after this.
    driver().back();
    const auto& entries = AnalyticsClient::shared().record().entries;
    EXPECT_NE(std::find(entries.begin(), entries.end(),
                        AnalyticsClient::Entry{AnalyticsClient::Entry::PageEnd, "App警报详情"}),
              entries.end());
}

// The page as a 375 x 667 screen shows it, with the first chart unfolded.
TEST_F(AlarmProcessPage, TheScreenWithOneChartOpenMatchesTheStoredDump) {
    // The history's times in one zone wherever the test runs.
    platform::ScopedManualClock clock(kBegin + 3600000, "Asia/Shanghai");
    auto p = open(page(1, 1));
    toggle(p, 0);
    // Unfolding has scrolled the table towards the chart. The dump is taken from the top, with
    // layout finished, so that it comes out the same on each run.
    p->tableView()->setContentOffset({0, 0});
    p->view()->layoutIfNeeded();
    const std::string dump = driver().dumpScreen();
    EXPECT_TRUE(qvtest::matchesStoredScreen(dump, "alarm-process-667.txt"));
}


// Overriding the height is all it takes to get the tighter layout; the scripted replies and
// helpers are inherited unchanged.
class AlarmProcessPageSmall : public AlarmProcessPage {
protected:
    double screenHeight() const override { return 568; }
};

TEST_F(AlarmProcessPageSmall, ASmallScreenHasTheTighterCardTableAndFooters) {
    auto p = open(page(1, 1));
    auto table = p->tableView();
    EXPECT_EQ(p->titleLabel()->frame().origin.x, 14);
    EXPECT_EQ(CGRectGetMaxX(p->titleLabel()->frame()), p->headView()->frame().size.width - 40);
    EXPECT_EQ(table->frame().origin.x, 7);
    // The gap below the card is 7 here, against at least 12 on the default screen.
    EXPECT_EQ(table->frame().origin.y, CGRectGetMaxY(p->headView()->frame()) + 7);
    // Three sections, two for charts and one for the history, which gets the same footer height
    // although it has no footer view.
    for (int64_t s = 0; s < 3; ++s) EXPECT_EQ(p->heightForFooterInSection(table, s), 35) << s;
    EXPECT_EQ(p->heightForHeaderInSection(table, 0), 55);
    EXPECT_EQ(p->heightForHeaderInSection(table, 2), 60);
    // The footer is asked for first because footView and tipsButton are used right after it. The
    // frame is then set by hand to the footer height of 35.
    ASSERT_TRUE(p->viewForFooterInSection(table, 0));
    p->footView->setFrame(CGRectMake(0, 0, 300, 35));
    p->footView->layoutIfNeeded();
    EXPECT_EQ(p->tipsButton->frame().size.height, 32);
    // The button starts 5 above the footer's top edge and is 32 high, so it ends at 27 within the
    // 35.
    EXPECT_EQ(p->tipsButton->frame().origin.y, -5);
    EXPECT_FALSE(p->viewForFooterInSection(table, 2)) << "the history keeps an empty gap";
}

}  // namespace alarmpage
