// The four analysis chart pages of the containers, driven against the fake
// service: what one load asks for, the closed sections and their headers, opening
// and closing, the lead request's statuses, the picker notifications, the chart
// averages, replies of an older load, and the intelligence header's height.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/Common.h"
#include "app/NotificationText.h"
#include "app/SessionKeys.h"
#include "appmon/ChartPage.h"
#include "appmon/IntelligenceViewController.h"
#include "charts/IntelligenceView.h"
#include "charts/OverView.h"
#include "charts/OverViewChartsCell.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/kits/PullToRefresh.h"
#include "platform/runtime/Runtime.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UIWindow.h"
#include "tests/support/console/SignedInConsole.h"

using qvfake::Host;
using qvfake::Reply;

namespace chartpagestest {

// These paths serve both to script the fake service's replies and to find the requests it
// recorded. The two chart prefixes end in a slash, so chartPath has only a chart's name and
// ".json" to add.
const char* const kAllReport = "/mobileApplication/selectFilter/allReportData";
const char* const kTokenPath = "/api/auth/token.json";
const std::string kAppCharts = "/highcharts-chart-data/LATEST/account/mobileApplications/charts/";
const std::string kKeyUrlCharts = "/highcharts-chart-data/LATEST/account/mobileKeyUrl/charts/";

// What the tests expect of one page. titles and charts are parallel lists in which position s is
// section s, so they must have the same length: the tests loop over one and index the other with
// the same number. The three key fields name what the page's own container listens to and stores.
struct PageCase {
    const char* className;
    bool keyUrl;
    std::vector<std::string> titles;
    std::vector<std::string> charts;  // chart names by section
    bool intelligence;                // the all-report request leads
    const char* periodNotification;
    const char* versionNotification;
    const char* rowKey;
    // section must be below charts.size(), as nothing checks it here. For
    // KeyUrlIntelligenceViewController, section 1 gives kKeyUrlCharts followed by
    // "mobile-key-url-throughput.json".
    std::string chartPath(size_t section) const {
        return (keyUrl ? kKeyUrlCharts : kAppCharts) + charts[section] + ".json";
    }
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in PageCase's namespace.
// Without it a failing parameter would be printed as raw bytes.
void PrintTo(const PageCase& c, std::ostream* out) { *out << c.className; }

// The order matters: ChartPageTest falls back to entry 0, KeyUrlIntelligenceAverages uses entry 2,
// and its error-section test uses entries 1 and 3. A new page belongs at the end unless those
// indexes change too.
const PageCase kPages[] = {
    {"IntelligenceViewController",
     false,
     {"崩溃", "响应时间", "HTTP错误率", "网络错误率"},
     {"mobile-application-crash-percent", "mobile-application-performance", "mobile-application-error-http",
      "mobile-application-error-net"},
     true,
     QVNotification::ChangeAppTimePeriod,
     QVNotification::ChangeVersion,
     QVKey::ChangeVersionIndexPath},
    {"ErrorViewController",
     false,
     {"TOP5 主机HTTP错误率", "TOP5 HTTP错误类型图", "TOP5 网络错误类型图"},
     {"mobile-application-top-host-http-error", "mobile-application-http-error", "mobile-application-network-error"},
     false,
     QVNotification::ChangeAppTimePeriod,
     QVNotification::ChangeVersion,
     QVKey::ChangeVersionIndexPath},
    {"KeyUrlIntelligenceViewController",
     true,
     {"HTTP响应分解图", "吞吐率", "HTTP错误/网络错误率", "传输数据量"},
     {"mobile-key-url-url-performance", "mobile-key-url-throughput", "mobile-key-url-error", "mobile-key-url-url-byte"},
     false,
     QVNotification::ChangeKeyUrlVersionTimePeriod,
     QVNotification::ChangeKeyVersion,
     QVKey::ChangeKeyUrlVersionIndexPath},
    {"KeyUrlErrorViewController",
     true,
     {"TOP5 HTTP错误类型图", "TOP5 网络错误类型图"},
     {"mobile-key-url-http-error", "mobile-key-url-network-error"},
     false,
     QVNotification::ChangeKeyUrlVersionTimePeriod,
     QVNotification::ChangeKeyVersion,
     QVKey::ChangeKeyUrlVersionIndexPath},
};

// GoogleTest takes the result as part of the test's name, which must be unique and hold only
// letters, digits and underscores. The class names meet both conditions.
std::string pageName(const ::testing::TestParamInfo<PageCase>& info) { return info.param.className; }

// A chart reply: `series` series of three points each, the aggregate and the y unit.
nlohmann::ordered_json chartReply(int series = 2, double aggregate = 1.5, const char* unit = "ms", int status = 200) {
    // Made an array explicitly, so that a reply with series = 0 carries an empty list and not
    // null. The tests use that for charts without data.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (int s = 0; s < series; ++s) {
        nlohmann::ordered_json points = nlohmann::ordered_json::array();
        // The y values climb by one per point and start one higher for each series: series 0 has
        // 1, 2, 3 and series 1 has 2, 3, 4. The x values lie 60000 apart.
        for (int p = 0; p < 3; ++p) points.push_back({{"x", 1765497600000 + p * 60000}, {"y", 1.0 + s + p}});
        list.push_back({{"name", "series" + std::to_string(s)},
                        {"color", "#3a7bd5"},
                        {"id", std::to_string(s)},
                        {"params", "{}"},
                        {"data", points}});
    }
    // nlohmann reads a brace list as an object when every element is a pair that starts with a
    // string, and as an array otherwise. The extra brace level around the axis entries therefore
    // makes xAxis and yAxis arrays of one object each.
    return {{"status", status},
            {"data",
             {{"type", "line"},
              {"chart",
               {{"aggregateValue", aggregate},
                {"series", list},
                {"xAxis", {{{"tickInterval", "HH:mm"}, {"type", "datetime"}}}},
                {"yAxis", {{{"tickUnit", unit}}}}}}}}};
}

// The data is the same for every status, so a test that passes 500 changes nothing but the status.
// The figures are strings here, whereas chartReply sends its aggregate as a number. The crash mean
// "0.1234" is the one a later test expects to see as "0.12‰".
nlohmann::ordered_json allReportReply(int status = 200) {
    return {{"status", status},
            {"data",
             {{"crash",
               {{"meanValue", "0.1234"},
                {"industryMean", "0.2"},
                {"findBugCount", "3"},
                {"crashCount", "12"},
                {"userCount", "5"},
                {"fixedCount", "1"}}},
              {"response",
               {{"meanValue", "1.2000"}, {"industryMean", "1.5"}, {"throughput", "88.25"}, {"allCount", "4000"}}},
              {"http", {{"meanValue", "2.0"}, {"industryMean", "1.5"}, {"httpCount", "34"}, {"allCount", "4000"}}},
              {"net", {{"meanValue", "1.503"}, {"industryMean", "1.503"}, {"netError", "7"}, {"allCount", "4000"}}}}}};
}

// Every label text inside a view, depth first.
void collectTexts(const std::shared_ptr<UIView>& view, std::vector<std::string>& out) {
    // Being hidden leaves out only the label's own text. The walk still goes into the subviews of
    // a hidden view, so visible labels beneath one are collected too. The view must not be null,
    // which headerTexts checks before calling.
    if (auto label = std::dynamic_pointer_cast<UILabel>(view); label && !label->isHidden())
        out.push_back(label->text());
    for (const auto& sub : view->subviews()) collectTexts(sub, out);
}

// Holds the page under test and scripts the service for it. The keys, paths and request counts
// below all derive from page(), so the page has to be chosen before SetUp runs for the stored
// settings and replies to fit it.
class ChartPageTest : public qvtest::SignedInConsoleTest {
protected:
    // Keeps a pointer, so the PageCase has to outlive the test, as the entries of kPages do.
    // Calling it after SetUp redirects the helpers but neither stores settings nor scripts replies
    // for the new page.
    void usePage(const PageCase& page) { page_ = &page; }
    void SetUp() override {
        SignedInConsoleTest::SetUp();
        defaults()->setObject(platform::PlistValue(std::string("2001")), QVKey::mobileAppId);
        defaults()->setObject(platform::PlistValue(std::string("3101")), QVKey::mobileKeyUrlId);
        // The range is stored in milliseconds and requested in minutes: 3600000 / 60000 gives the
        // timePeriod of 60 that the tests look for. The version "71" is expected unchanged as
        // mobileAppVersionFilterId.
        defaults()->setObject(platform::PlistValue(std::string("3600000")), rangeKey());
        defaults()->setObject(platform::PlistValue(std::string("71")), versionKey());
        replyAll(Reply::json(chartReply()));
        service().setReply(Host::Report, "POST", kAllReport, Reply::json(allReportReply()));
    }
    const PageCase& page() const { return *page_; }
    // The two containers keep their range and version under different keys, so a key-URL page and
    // an application page do not share these settings.
    const char* rangeKey() const { return page().keyUrl ? QVKey::keyTimePeriod : QVKey::AppDetailTimePeriod; }
    const char* versionKey() const { return page().keyUrl ? QVKey::keyVersionId : QVKey::versionId; }
    const char* targetParameter() const { return page().keyUrl ? "mobileKeyUrlId" : "mobileAppId"; }
    // For kPages this gives 5, 3, 4 and 2 in order: the first page has four charts and the
    // all-report request on top.
    size_t requestsPerLoad() const { return page().charts.size() + (page().intelligence ? 1 : 0); }
    // The request whose outcome the page acts on: the all-report request where the page has one,
    // otherwise the chart of section 0.
    std::string leadPath() const { return page().intelligence ? kAllReport : page().chartPath(0); }

    // Replaces the reply of every chart of the current page, including section 0, but leaves the
    // all-report reply alone. A test that wants a different reply for one chart must set it after
    // this call, or it is overwritten.
    void replyAll(const Reply& reply) {
        for (size_t s = 0; s < page().charts.size(); ++s)
            service().setReply(Host::Report, "POST", page().chartPath(s), reply);
    }
    // The page's requests so far, in the order they reached the service.
    std::vector<qvfake::RecordedRequest> pageRequests() {
        return service().requests([](const qvfake::RecordedRequest& r) {
            return r.hostPath.find("/highcharts-chart-data/") != std::string::npos ||
                   r.hostPath.find(kAllReport) != std::string::npos;
        });
    }
    // Counts all page requests still on record, not those made since the call, so loads is a
    // running total. It returns once they have reached the service, which says nothing about their
    // replies.
    bool waitForLoads(size_t loads) {
        return pumpUntil([&] { return pageRequests().size() >= loads * requestsPerLoad(); });
    }

    std::shared_ptr<ChartPage> open() {
        // The page is made by class name through the runtime, so one test body can serve all four
        // classes. A failure is reported with EXPECT because ASSERT cannot be used in a function
        // that returns a value; callers assert on the returned pointer.
        auto made = std::dynamic_pointer_cast<ChartPage>(NSObject::newInstance(objc_getClass(page().className)));
        EXPECT_TRUE(made) << page().className;
        if (!made) return nullptr;
        show(made);
        return made;
    }
    // Opened, and every reply of its load arrived.
    std::shared_ptr<ChartPage> openLoaded() {
        auto shown = open();
        EXPECT_TRUE(waitForLoads(1));
        // A view model's status is 0 until its reply has been handled. Any other value ends the
        // wait, so a page with a failed chart, say status 300 or 500, counts as loaded too.
        EXPECT_TRUE(pumpUntil([&] {
            for (size_t s = 0; s < page().charts.size(); ++s)
                if (shown->viewModel(s)->status == 0) return false;
            return true;
        }));
        driver().settle();
        // Laid out as the screen shows it.
        if (auto window = driver().window()) window->layoutIfNeeded();
        return shown;
    }

    // The header and footer the page builds for the section now.
    static std::vector<std::string> headerTexts(const std::shared_ptr<ChartPage>& shown, int64_t section) {
        std::vector<std::string> texts;
        if (auto header = shown->viewForHeaderInSection(shown->tableView(), section)) collectTexts(header, texts);
        return texts;
    }
    static std::string footerImage(const std::shared_ptr<ChartPage>& shown, int64_t section) {
        auto footer = shown->viewForFooterInSection(shown->tableView(), section);
        // The texts in parentheses stand in for an image name, so a failed comparison tells
        // whether the footer or its image was absent. Closed sections are expected to show
        // "chart_sq" and open ones "chart_zk".
        if (!footer || footer->subviews().empty()) return "(no footer)";
        auto button = std::dynamic_pointer_cast<UIButton>(footer->subviews().front());
        return button && button->currentImage() ? button->currentImage()->name() : "(no image)";
    }
    // The header's average label: the intelligence header's mean, or the plain header's average.
    static std::string averageOf(const std::shared_ptr<ChartPage>& shown, int64_t section) {
        auto button = shown->viewForHeaderInSection(shown->tableView(), section);
        if (!button || button->subviews().empty()) return "(no header)";
        // The header's first subview is one of two view classes depending on the page, so both
        // casts are tried and the caller need not know which header it gets.
        if (auto plain = std::dynamic_pointer_cast<OverView>(button->subviews().front()))
            return plain->averageLabel()->text();
        if (auto rich = std::dynamic_pointer_cast<IntelligenceView>(button->subviews().front()))
            return rich->averageLabel()->text();
        return "(unknown header)";
    }
    static void post(const char* name, const std::string& object) {
        NSNotificationCenter::defaultCenter()->postNotificationName(name, NotificationText::withText(object));
    }
    // Works on its own copy, so the reply passed in keeps its delay and can be used again.
    static Reply delayed(Reply reply, int ms) {
        reply.delay = std::chrono::milliseconds(ms);
        return reply;
    }
    // The queries of the page's requests after `from`, in arrival order.
    std::vector<std::map<std::string, std::string>> queriesSince(size_t from) {
        std::vector<std::map<std::string, std::string>> out;
        auto all = pageRequests();
        for (size_t i = from; i < all.size(); ++i) out.push_back(all[i].query);
        return out;
    }

private:
    // IntelligenceHeaderHeight and IntelligenceDump never call usePage and so run against this
    // default, IntelligenceViewController.
    const PageCase* page_ = &kPages[0];
};

class ChartPages : public ChartPageTest, public ::testing::WithParamInterface<PageCase> {
protected:
    void SetUp() override {
        // Has to come before the base SetUp, which reads the page to choose the settings keys and
        // the chart paths to script.
        usePage(GetParam());
        ChartPageTest::SetUp();
    }
};

TEST_P(ChartPages, FirstDisplayShowsClosedSectionsAndOneLoadAsksForEveryChart) {
    // The requests are held on their way, so the first display is seen before any reply arrives.
    service().setReply(Host::Report, "POST", kAllReport, Reply::json(allReportReply()).withHoldUntilLetThrough());
    replyAll(Reply::json(chartReply()).withHoldUntilLetThrough());

    auto shown = open();
    ASSERT_TRUE(shown);
    const auto& titles = page().titles;
    ASSERT_EQ(shown->tableView()->numberOfSections(), static_cast<int64_t>(titles.size()));
    for (size_t s = 0; s < titles.size(); ++s) {
        SCOPED_TRACE(s);
        // No rows means the section is closed; opening it gives it exactly one, the chart.
        EXPECT_EQ(shown->tableView()->numberOfRowsInSection(int64_t(s)), 0);
        EXPECT_EQ(footerImage(shown, int64_t(s)), "chart_sq");
        auto texts = headerTexts(shown, int64_t(s));
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts.front(), titles[s]);
        // With no reply yet, the intelligence header shows a placeholder while the plain header's
        // average stays blank.
        EXPECT_EQ(averageOf(shown, int64_t(s)), page().intelligence ? "N/A" : "");
    }

    service().letHeldThrough();
    ASSERT_TRUE(waitForLoads(1));
    const auto requests = pageRequests();
    // The wait above ends at "at least" this many requests; the exact comparison also catches a
    // chart that was asked for twice by then.
    ASSERT_EQ(requests.size(), requestsPerLoad());
    // Compares the whole path. A missing request is recorded as a failure and an empty one is
    // returned, so the remaining charts are still checked.
    auto find = [&](const std::string& path) {
        for (const auto& r : requests)
            if (r.hostPath == path) return r;
        ADD_FAILURE() << "no request to " << path;
        return qvfake::RecordedRequest{};
    };
    if (page().intelligence) {
        auto r = find(kAllReport);
        EXPECT_EQ(r.query["mobileAppId"], "2001");
        EXPECT_EQ(r.query["mobileAppVersionFilterId"], "71");
        EXPECT_EQ(r.query["timePeriod"], "60");
    }
    for (size_t s = 0; s < page().charts.size(); ++s) {
        SCOPED_TRACE(page().charts[s]);
        auto r = find(page().chartPath(s));
        EXPECT_EQ(r.query[targetParameter()], page().keyUrl ? "3101" : "2001");
        EXPECT_EQ(r.query["mobileAppVersionFilterId"], "71");
        EXPECT_EQ(r.query["timePeriod"], "60");
        const bool hides = page().charts[s] == "mobile-application-top-host-http-error";
        // count is asked first because operator[] on the map would insert an empty value, and a
        // parameter that was not sent could no longer be told from one sent empty.
        EXPECT_EQ(r.query.count("hideLowerThroughtput") ? r.query["hideLowerThroughtput"] : "(none)",
                  hides ? "1" : "(none)");
    }
    // Sent in section order, after the all-report request where there is one.
    std::vector<uint64_t> sendOrder;
    // Requests can overtake each other on their way, so the order of arrival proves nothing. The
    // task identifiers show the order in which the page created its requests, on the premise that
    // they rise with each new task.
    if (auto intelligence = std::dynamic_pointer_cast<IntelligenceViewController>(shown))
        sendOrder.push_back(intelligence->allDataVM()->dataTask()->taskIdentifier());
    for (size_t s = 0; s < page().charts.size(); ++s)
        sendOrder.push_back(shown->viewModel(s)->dataTask()->taskIdentifier());
    EXPECT_TRUE(std::is_sorted(sendOrder.begin(), sendOrder.end()));
}

TEST_P(ChartPages, ASectionOpensWithItsRowInTheMiddleAndClosesWithoutScrollingPastItsContent) {
    auto shown = openLoaded();
    ASSERT_TRUE(shown);
    auto table = shown->tableView();
    // Section 1 is used because even the shortest page has two sections, and it is not the one
    // whose chart may lead.
    const int64_t s = 1;
    ASSERT_TRUE(driver().tap(page().titles[s]).ok);
    ASSERT_EQ(table->numberOfRowsInSection(s), 1);
    EXPECT_EQ(footerImage(shown, s), "chart_zk");
    auto path = NSIndexPath::indexPathForRow(0, s);
    auto cell = std::dynamic_pointer_cast<OverViewChartsCell>(table->cellForRowAtIndexPath(path));
    ASSERT_TRUE(cell) << driver().dumpScreen();
    EXPECT_TRUE(cell->chartView()->hasDrawableData());
    // The chart leaves 15 points on its right for its data.
    EXPECT_EQ(CGRectGetMaxX(cell->chartView()->frame()), cell->chartsView()->bounds().size.width - 15);
    const double h = table->bounds().size.height;
    // Centring the row means an offset of its middle minus half the table's height, held between 0
    // and the furthest scroll position. With h = 600, a row middle at 600 and content of 800, the
    // wanted 300 becomes 200. The inner max keeps the upper bound from going below 0, which
    // std::clamp does not allow.
    const double middle = CGRectGetMidY(table->rectForRowAtIndexPath(path)) - h / 2;
    EXPECT_DOUBLE_EQ(table->contentOffset().y, std::clamp(middle, 0.0, std::max(0.0, table->contentSize().height - h)));

    // Read before the tap, because closing removes the row and may force the table back. Opened at
    // 200, with content shrunk to 700 and h = 600, the offset must end at 100; if the content is
    // still long enough, it must not move.
    const double opened = table->contentOffset().y;
    auto footer = table->footerViewForSection(s);
    ASSERT_TRUE(footer && !footer->subviews().empty());
    ASSERT_TRUE(driver().tapView(footer->subviews().front()).ok);
    EXPECT_EQ(table->numberOfRowsInSection(s), 0);
    EXPECT_EQ(footerImage(shown, s), "chart_sq");
    EXPECT_DOUBLE_EQ(table->contentOffset().y, std::min(opened, std::max(0.0, table->contentSize().height - h)));
    EXPECT_TRUE(CGRectIntersectsRect(table->rectForHeaderInSection(s), table->bounds()));
}

// The lead request's status decides; the other charts wait, so that only the
// lead's completion can have reloaded the table.
TEST_P(ChartPages, TheLeadRequestsStatusDecidesBetweenReloadTokenRefreshAndFailure) {
    // Status -1 must lead to one token request and no message check, while 500 and 300 must both
    // show the same message and ask for no token.
    const struct {
        int status;
        const char* toast;
        bool tokenRefresh;
    } cases[] = {{-1, "", true}, {500, "网络连接超时", false}, {300, "网络连接超时", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // Each case opens a new page on the same service, so the record is emptied for the token
        // count to cover this case alone.
        service().clearRequests();
        replyAll(delayed(Reply::json(chartReply()), 5000));
        const auto lead =
            page().intelligence ? Reply::json(allReportReply(c.status)) : Reply::json(chartReply(0, 0, "", c.status));
        // Must follow replyAll: on pages without an all-report request the lead is chart 0, and
        // the slow reply would otherwise take the place of this one.
        service().setReply(Host::Report, "POST", leadPath(), lead);
        auto shown = open();
        ASSERT_TRUE(shown);
        auto before = shown->headBtn;
        if (c.tokenRefresh) {
            ASSERT_TRUE(pumpUntil([&] { return sent(Host::Auth, kTokenPath) == 1; }));
        } else {
            ASSERT_TRUE(pumpUntil([&] { return toastOn(Common::currentView(shown.get())) == c.toast; }));
            EXPECT_EQ(sent(Host::Auth, kTokenPath), 0u);
        }
        // Compares pointers. A reload builds the section headers anew and with them another
        // button, so the same button means the table was left alone.
        EXPECT_EQ(shown->headBtn, before) << "the table was reloaded";
        // The message covers the back button until it goes.
        ASSERT_TRUE(pumpUntil([&] { return toastOn(Common::currentView(shown.get())).empty(); }));
        ASSERT_TRUE(driver().back().ok);
        drain(0.05);
    }
}

TEST_P(ChartPages, AChartWithoutPermissionSaysSoWhenOpenedAndLosesItsRightInset) {
    // Only chart 0 is refused; the others keep the good replies from SetUp.
    service().setReply(Host::Report, "POST", page().chartPath(0), Reply::json(chartReply(0, 0, "", 300)));
    auto shown = openLoaded();
    ASSERT_TRUE(shown);
    // Where the chart leads, its failure message goes first.
    ASSERT_TRUE(pumpUntil([&] { return toastOn(Common::currentView(shown.get())).empty(); }));
    ASSERT_TRUE(driver().tap(page().titles[0]).ok);
    auto cell = std::dynamic_pointer_cast<OverViewChartsCell>(
        shown->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0)));
    ASSERT_TRUE(cell) << driver().dumpScreen();
    EXPECT_FALSE(cell->chartView()->hasDrawableData());
    EXPECT_EQ(cell->chartView()->noDataText, "您没有权限查看该报表");
    // A chart with data ends 15 points short of its container, as the opening test checks; without
    // data it takes the full width.
    EXPECT_EQ(CGRectGetMaxX(cell->chartView()->frame()), cell->chartsView()->bounds().size.width);
}

TEST_P(ChartPages, PickerNotificationsOfItsOwnContainerFetchAgainAndTheOthersDoNot) {
    auto shown = openLoaded();
    ASSERT_TRUE(shown);
    size_t seen = pageRequests().size();
    const bool key = page().keyUrl;
    // The other container's notifications, then its own: only one load follows.
    post(key ? QVNotification::ChangeAppTimePeriod : QVNotification::ChangeKeyUrlVersionTimePeriod, "86400000");
    post(key ? QVNotification::ChangeVersion : QVNotification::ChangeKeyVersion, "99");
    // The steps build on each other. The first sets version 72, and the second changes only the
    // range (21600000 / 60000 = 360) and must keep that version. The third posts a range while the
    // stored picker row is 0, and the version must then be sent empty.
    const struct {
        const char* notification;
        const char* object;
        int64_t pickerRow;
        const char* version;
        const char* minutes;
    } steps[] = {
        {page().versionNotification, "72", 0, "72", "60"},
        {page().periodNotification, "21600000", 2, "72", "360"},
        {page().periodNotification, "3600000", 0, "", "60"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.notification) + " " + step.object);
        // Stored before the notification goes out, so that the row is in place when the page
        // handles it.
        defaults()->setInteger(step.pickerRow, page().rowKey);
        post(step.notification, step.object);
        ASSERT_TRUE(pumpUntil([&] { return pageRequests().size() >= seen + requestsPerLoad(); }));
        // Gives surplus requests time to arrive before the exact count. In the first step this
        // also exposes a load started by the other container's notifications, since seen was taken
        // before they were posted.
        drain(0.1);
        auto queries = queriesSince(seen);
        ASSERT_EQ(queries.size(), requestsPerLoad());
        for (auto& q : queries) {
            // operator[] yields an empty string for an absent parameter, so the "" of the last
            // step accepts a version that is left out as well as one sent empty.
            EXPECT_EQ(q["mobileAppVersionFilterId"], step.version);
            EXPECT_EQ(q["timePeriod"], step.minutes);
        }
        seen += queries.size();
    }
}

TEST_P(ChartPages, AReplyOfAnOlderLoadThatArrivesLastChangesNothing) {
    // The first load's lead reply is slow and failed; the newer load's is quick.
    const auto older =
        page().intelligence ? Reply::json(allReportReply(500)) : Reply::json(chartReply(1, 9.5, "s", 500));
    const auto newer = page().intelligence ? Reply::json(allReportReply()) : Reply::json(chartReply(1, 2.25, "s"));
    // The replies are given out in order, one per request: the slow failure to the first load and
    // the quick success to the second. That is why the test waits for the first load's requests to
    // reach the service before it calls reload.
    service().setReplies(Host::Report, "POST", leadPath(), {delayed(older, 800), newer});
    // The newer load's last chart arrives well after the older lead reply.
    const size_t last = page().charts.size() - 1;
    service().setReplies(Host::Report, "POST", page().chartPath(last),
                         {Reply::json(chartReply()), delayed(Reply::json(chartReply(1, 4.5, "ms")), 2000)});
    auto shown = open();
    ASSERT_TRUE(shown);
    ASSERT_TRUE(waitForLoads(1));
    shown->reload();
    // Only the second load's last chart carries 4.5, and its reply takes 2000 ms against the 800
    // ms of the older lead reply. Once it shows, the stale reply has had its time to do damage.
    ASSERT_TRUE(pumpUntil([&] { return shown->viewModel(last)->averageValue == "4.5"; }));
    driver().settle();
    EXPECT_EQ(toastOn(Common::currentView(shown.get())), "");
    if (auto intelligence = std::dynamic_pointer_cast<IntelligenceViewController>(shown)) {
        EXPECT_EQ(intelligence->allDataVM()->status, 200);
        // The older all-report reply differs only in its status, so the status check above is what
        // tells the two loads apart; this one shows that the data reached the header.
        EXPECT_EQ(averageOf(shown, 0), "0.12‰");
    } else {
        EXPECT_EQ(shown->viewModel(0)->status, 200);
        EXPECT_EQ(averageOf(shown, 0), "2.25s");
    }
}

// A pull ends its refreshing with the first completion, failed or not, and holds
// the page only weakly; the requests of a load keep the page until they complete.
TEST_P(ChartPages, APullEndsWithItsFirstReplyAndDoesNotKeepThePage) {
    auto shown = openLoaded();
    ASSERT_TRUE(shown);
    replyAll(delayed(Reply::json(chartReply()), 3000));
    // The one quick reply of the pull, and a failed one. All others take 3000 ms, so if the
    // refreshing ends early it was this completion that ended it.
    service().setReply(Host::Report, "POST", page().chartPath(0), Reply::json(chartReply(0, 0, "", 500)));
    service().setReply(Host::Report, "POST", kAllReport, delayed(Reply::json(allReportReply()), 3000));
    const size_t before = pageRequests().size();
    auto header = platform::RefreshHeader::of(shown->tableView());
    ASSERT_TRUE(header);
    header->beginRefreshing();
    ASSERT_TRUE(pumpUntil([&] { return pageRequests().size() >= before + requestsPerLoad(); }));
    ASSERT_TRUE(pumpUntil([&] { return !header->isRefreshing(); }));

    // Popped with the pull's slow replies still out (once a failure message is
    // gone from over the back button): nothing keeps the page.
    ASSERT_TRUE(pumpUntil([&] { return toastOn(Common::currentView(shown.get())).empty(); }));
    std::weak_ptr<ChartPage> weak = shown;
    // The test's own references have to go, or the weak pointer could never expire and the check
    // would say nothing about the page.
    shown.reset();
    header.reset();
    ASSERT_TRUE(driver().back().ok);
    EXPECT_TRUE(pumpUntil([&] { return weak.expired(); }));

    // A load's slow replies keep the next page until they have come. Its lead's failure
    // message covers the back button for a second: back once it has come and gone.
    auto next = open();
    ASSERT_TRUE(next);
    ASSERT_TRUE(waitForLoads(2));
    ASSERT_TRUE(pumpUntil([&] { return next->viewModel(0)->status == 500; }));
    ASSERT_TRUE(pumpUntil([&] { return toastOn(Common::currentView(next.get())).empty(); }));
    std::weak_ptr<ChartPage> kept = next;
    next.reset();
    ASSERT_TRUE(driver().back().ok);
    ASSERT_EQ(stackClasses().size(), 1u);
    // Short against the 3000 ms of the slow replies, so the page is looked at while they are still
    // out. It is off the stack by then, which leaves the load's requests to keep it.
    drain(0.3);
    EXPECT_FALSE(kept.expired());
    // Ten slow replies share the loader's connections to one host: on a loaded machine
    // the last ones can take longer than a pump's usual wait.
    EXPECT_TRUE(NSRunLoop::mainRunLoop()->runUntil([&] { return kept.expired(); }, 30));
}

INSTANTIATE_TEST_SUITE_P(Pages, ChartPages, ::testing::ValuesIn(kPages), pageName);

class KeyUrlIntelligenceAverages : public ChartPageTest {
protected:
    void SetUp() override {
        usePage(kPages[2]);
        ChartPageTest::SetUp();
    }
};

TEST_F(KeyUrlIntelligenceAverages, TheHeaderShowsTheChartsAverageWithItsUnit) {
    // Long fractions come down to two decimals with the zero kept, so 2.1004 gives 2.10. An
    // average of zero or less leaves the label blank, and a chart without series shows "N/A"
    // whatever its aggregate, here 5.
    const struct {
        int series;
        double aggregate;
        const char* average;
    } cases[] = {{2, 0.1204, "0.12rpm"}, {2, 2.1004, "2.10rpm"}, {2, 0, ""}, {2, -3, ""}, {0, 5, "N/A"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.average);
        service().setReply(Host::Report, "POST", page().chartPath(1),
                           Reply::json(chartReply(c.series, c.aggregate, "rpm")));
        auto shown = openLoaded();
        ASSERT_TRUE(shown);
        EXPECT_EQ(averageOf(shown, 1), c.average);
        ASSERT_TRUE(driver().back().ok);
    }
}

// The errors page shows an average only on its first section.
TEST_F(KeyUrlIntelligenceAverages, OnlyTheFirstErrorSectionsShowAnAverage) {
    for (const PageCase* errors : {&kPages[1], &kPages[3]}) {
        SCOPED_TRACE(errors->className);
        // SetUp ran for the key-URL intelligence page, so the replies are scripted again for this
        // page's chart paths. The stored range and version are left as they were; the checks here
        // look only at averages.
        usePage(*errors);
        replyAll(Reply::json(chartReply(2, 3.5, "%")));
        auto shown = openLoaded();
        ASSERT_TRUE(shown);
        EXPECT_EQ(averageOf(shown, 0), "3.5%");
        // These charts got the same aggregate of 3.5, so a blank label comes from the section's
        // position and not from missing data.
        for (size_t s = 1; s < errors->charts.size(); ++s) EXPECT_EQ(averageOf(shown, int64_t(s)), "");
        ASSERT_TRUE(driver().back().ok);
    }
}

// The intelligence header is as high as its layout needs at the screen's width.
class IntelligenceHeaderHeight : public ChartPageTest, public ::testing::WithParamInterface<double> {
protected:
    // Each run gets the screen height of its parameter; the width that goes with it is checked in
    // the test, 320 for 568 and 375 for 667.
    double screenHeight() const override { return GetParam(); }
};

TEST_P(IntelligenceHeaderHeight, FollowsItsContentAtTheScreensWidth) {
    auto shown = openLoaded();
    ASSERT_TRUE(shown);
    auto table = shown->tableView();
    const double width = table->frame().size.width;
    EXPECT_EQ(width, GetParam() == 568 ? 320 : 375);
    // Taken from the table itself, unlike averageOf, which has the page build a new header. Only
    // the view in the table has been given its final frame.
    auto header = table->headerViewForSection(0);
    ASSERT_TRUE(header);
    auto view = std::dynamic_pointer_cast<IntelligenceView>(header->subviews().front());
    ASSERT_TRUE(view);
    const double needed = view->layoutSizeForWidth(width).height;
    EXPECT_GT(needed, 0);
    EXPECT_DOUBLE_EQ(table->rectForHeaderInSection(0).size.height, needed);
    EXPECT_DOUBLE_EQ(view->frame().size.height, needed);
    // Below the grouped style's room above the first section; the closed section's
    // footer follows the header directly.
    const double top = table->rectForHeaderInSection(0).origin.y;
    EXPECT_EQ(top, 35);
    // A closed section has no rows, so the next header starts after this header and its footer, 35
    // points high on the small screen and 45 on the larger. A needed height of 120 would put it at
    // 190 or 200.
    EXPECT_DOUBLE_EQ(table->rectForHeaderInSection(1).origin.y, top + needed + (GetParam() == 568 ? 35 : 45));
}

INSTANTIATE_TEST_SUITE_P(Screens, IntelligenceHeaderHeight, ::testing::Values(568.0, 667.0));

class IntelligenceDump : public ChartPageTest {};

TEST_F(IntelligenceDump, ScreenWithSectionOneOpenAt375x667) {
    auto shown = openLoaded();
    ASSERT_TRUE(shown);
    // Tapping the title opens section 1, so the dump covers an open chart as well as the closed
    // sections.
    ASSERT_TRUE(driver().tap("响应时间").ok);
    driver().settle();
    std::string dump = driver().dumpScreen();
    // The expected dump lies beside this source file and is found through the path given at
    // compile time, so the source tree has to be reachable at that path when the test runs.
    std::string source = __FILE__;
    std::string path = source.substr(0, source.rfind('/')) + "/intelligence_page_375x667.txt";
    std::ifstream in(path);
    std::stringstream expected;
    expected << in.rdbuf();
    // Copying through rdbuf leaves the state of in untouched, so this is true only when the file
    // could not be opened. An existing but empty file goes on to the comparison and fails there.
    if (!in) {
        // The new dump gets its own name and the test still fails, so a screen becomes the
        // expected one only when somebody renames the file.
        std::ofstream(path + ".new") << dump;
        FAIL() << "no expected dump at " << path << "; wrote " << path << ".new";
    }
    EXPECT_EQ(dump, expected.str());
}

}  // namespace chartpagestest
