// The network requests tab of the application container against the fake
// service: the segment strip over the performance list and the overview, the
// list's value texts and bars, its metric menu, the reloads by trigger (with a
// failed metric pick and an emptied pull), and the tree a host row opens.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/Common.h"
#include "appmon/AppSelectFilterViewModel.h"
#include "appmon/NetworkViewController.h"
#include "appmon/PerformanceTreeViewController.h"
#include "appmon/PerformanceViewCell.h"
#include "charts/ChartsViewModels.h"
#include "charts/OverView.h"
#include "charts/OverViewChartsCell.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NSBundle.h"
#include "platform/kits/AnalyticsClient.h"
#include "platform/kits/PullToRefresh.h"
#include "platform/ui/TouchDriver.h"
#include "tests/appmon/ContainerHarness.h"
#include "tests/charts/ChartDataTestSupport.h"
#include "tests/support/ShownTexts.h"

using nlohmann::ordered_json;
using qvfake::Host;
using qvfake::Reply;

namespace networktab {

// Opens the application container, taps its third tab and checks the host list, the two overview
// charts and the requests behind them. SetUp scripts a reply for each of the three requests, and a
// test that needs another at opening replaces it before openTab(), because the tap fetches at
// once. openTab() returns when the list and both charts have been answered. Later fetches are
// awaited by comparing the list's reply count with one taken before the trigger. Two tests without
// a screen check the value text and the bar width by themselves.
const char* const kHosts = "/mobileApplication/selectFilter/http/host.json";
const char* const kTokenPath = "/api/auth/token.json";
const char* const kSlowest = "/highcharts-chart-data/LATEST/account/mobileApplications/charts/"
                             "mobile-application-top-host-performance.json";
const char* const kBusiest = "/highcharts-chart-data/LATEST/account/mobileApplications/charts/"
                             "mobile-application-top-host-throughput.json";

// A host chart: `series` series of two points each, its aggregate and tick unit.
Reply chartReply(int64_t status, int series, double aggregate, const char* unit) {
    // The status comes first here but last in the shared helper, so the arguments change places.
    return Reply::json(chartdatatest::chartReplyJson(series, aggregate, unit, status));
}

struct HostRow {
    std::string name;
    double value;
    int64_t hostId;
};

// One unit serves the whole list; only name, value and host id differ between entries.
Reply hostsReply(const std::vector<HostRow>& hosts, const char* unit = "ms") {
    ordered_json data = ordered_json::array();
    // The "id" field is the same in each entry, so a page that used it instead of "host_id" could
    // not open the right host.
    for (const auto& h : hosts)
        data.push_back({{"id", "h"}, {"name", h.name}, {"unit", unit}, {"value", h.value}, {"host_id", h.hostId}});
    return Reply::json({{"status", 200}, {"data", data}});
}

Reply statusReply(int64_t status) { return Reply::json({{"status", status}}); }

// The first host has the largest value, and the bars are measured against it: 1.25 of 2.5 gives
// half a bar.
const std::vector<HostRow> kThreeHosts{{"api.example", 2.5, 501}, {"img.example", 1.25, 502}, {"log.example", 0.5, 503}};

class NetworkTab : public containertest::ContainerTest {
protected:
    void SetUp() override {
        ContainerTest::SetUp();
        // The client is shared by the whole process, so pages left open by an earlier test would
        // otherwise show up in openPages().
        AnalyticsClient::shared().reset();
        // These replies match whatever the query; tests add replies bound to one baseonId for the
        // metric they pick.
        service().setReply(Host::Report, "POST", kHosts, hostsReply(kThreeHosts));
        service().setReply(Host::Report, "POST", kSlowest, chartReply(200, 2, 0.45, "秒"));
        service().setReply(Host::Report, "POST", kBusiest, chartReply(200, 3, 845.5, "rpm"));
    }

    // The container opened and its third tab shown, the list's first reply in.
    std::shared_ptr<NetworkViewController> openTab() {
        screen_ = open();
        if (!screen_) return nullptr;
        EXPECT_TRUE(driver().tap(ShownText::tabNetworkRequests).ok);
        // Pages are counted from 0, so index 2 is the third tab.
        auto tab = std::dynamic_pointer_cast<NetworkViewController>(screen_->page(2));
        EXPECT_TRUE(tab) << "the third tab is the network requests page";
        if (!tab) return nullptr;
        // Waiting for the charts as well as the list means that no opening request is left to
        // disturb the counts a test takes afterwards.
        EXPECT_TRUE(pumpUntil([&] { return tab->perVC->repliesArrived() > 0 && chartsAnswered(tab->OverVC); }));
        driver().settle();
        // Lays the page out now, so that frames such as the bar widths are final when a test reads
        // them.
        tab->view()->layoutIfNeeded();
        return tab;
    }
    size_t hostRequests() { return sent(Host::Report, kHosts); }
    std::map<std::string, std::string> lastHostQuery() {
        auto all = service().requestsTo(Host::Report, kHosts);
        // Without any request this gives an empty map. Looking up a missing parameter in the
        // result yields an empty text.
        return all.empty() ? std::map<std::string, std::string>{} : all.back().query;
    }
    // Waits for the reply of the next fetch after `answered` replies had arrived.
    static bool nextHostsArrive(const std::shared_ptr<PerformanceViewController>& list, size_t answered) {
        // The caller must take the count before it triggers the fetch; taken later, it might
        // already include the reply and the wait would run out. Failed replies count as well, as
        // the test with status 500 relies on.
        return pumpUntil([&] { return list->repliesArrived() > answered; });
    }
    static std::shared_ptr<PerformanceViewCell> row(const std::shared_ptr<PerformanceViewController>& list, int64_t host) {
        // One section per host with a single row. A host whose cell isn't on screen gives null,
        // which rowTexts() reports as "(no cell)".
        return std::dynamic_pointer_cast<PerformanceViewCell>(
            list->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, host)));
    }
    static std::vector<std::string> rowTexts(const std::shared_ptr<PerformanceViewController>& list) {
        std::vector<std::string> out;
        for (int64_t s = 0; s < list->tableView()->numberOfSections(); ++s) {
            auto cell = row(list, s);
            out.push_back(cell ? cell->nameLabel()->text() + " " + cell->valueLabel()->text() : "(no cell)");
        }
        return out;
    }
    static std::shared_ptr<HostViewModel> chart(const std::shared_ptr<OverviewViewController>& overview, size_t s) {
        // Section 0 is the slowest hosts chart and section 1 the busiest.
        return overview->viewModelAs<HostViewModel>(s);
    }
    // Both charts have had a reply.
    static bool chartsAnswered(const std::shared_ptr<OverviewViewController>& overview) {
        // A status of 0 means that no reply has come yet. An expired token's -1 counts as
        // answered, which lets openTab() return in the test that scripts one.
        return chart(overview, 0)->status != 0 && chart(overview, 1)->status != 0;
    }
    // What section s's header shows as its average, built now.
    static std::string average(const std::shared_ptr<OverviewViewController>& overview, int64_t s) {
        // The header is built for its side effect: the page keeps the latest one in headerView, so
        // it must be read before another section's header is built.
        overview->viewForHeaderInSection(overview->tableView(), s);
        auto header = std::dynamic_pointer_cast<OverView>(overview->headerView);
        return header ? header->averageLabel()->text() : "(no header)";
    }
    static bool promptShown(const std::shared_ptr<PerformanceViewController>& list) {
        // All of it has to hold, because the prompt stays attached as the footer and is merely
        // hidden when rows come back.
        auto footer = list->tableView()->tableFooterView();
        return footer && footer == list->proView && !footer->isHidden() &&
               list->proView->promptLabel()->text() == ShownText::noData;
    }

    // openTab() returns just the tab, so the fixture keeps the container for the length of the
    // test.
    std::shared_ptr<AppTargetContainer> screen_;
};

// Three decimals remain unless the third is a zero, and then two: 0.123456 gives 0.123, while
// 1.10049 is 1.100 at three decimals and gives 1.10. Short numbers such as 412.5 stay as they are.
// Zero and negative values give no text, yet 0.0001 is positive and gives 0.00.
TEST(PerformanceValues, TheValueTextKeepsShortNumbersAndCutsLongDecimalsToThreeThenTwo) {
    struct Case {
        double value;
        const char* text;
    };
    for (auto c : {Case{0.123456, "0.123"}, Case{1.10049, "1.10"}, Case{2.5, "2.5"}, Case{12, "12"}, Case{0, ""},
                   Case{-3, ""}, Case{0.0001, "0.00"}, Case{412.5, "412.5"}, Case{3.0001, "3.00"}}) {
        EXPECT_EQ(performanceValueText(c.value), c.text) << c.value;
    }
}

TEST(PerformanceValues, BarsAreSharesOfTheFirstHostKeptWithinTheRowAndFinite) {
    struct Case {
        const char *first, *value;
        double width;
    };
    for (auto c : {Case{"2.5", "2.5", 345}, Case{"2.5", "1.25", 172.5}, Case{"", "1.25", 0}, Case{"0", "3", 0},
                   Case{"2.5", "", 0}, Case{"2.5", "5", 345}, Case{"1e-40", "1", 0}, Case{"2.5", "-1", 0}}) {
        const double width = performanceBarWidth(c.first, c.value, 375, 345);
        EXPECT_TRUE(std::isfinite(width));
        EXPECT_DOUBLE_EQ(width, c.width) << c.first << " / " << c.value;
    }
    // The quotient is single precision: 1/3 of 345 is not the double 115.
    EXPECT_DOUBLE_EQ(performanceBarWidth("3", "1", 375, 345), static_cast<double>(1.0f / 3.0f) * 345);
}

TEST_F(NetworkTab, OpeningTheTabShowsTheListUnderTheStripWithItsTwoSegmentsNamed) {
    auto tab = openTab();
    ASSERT_TRUE(tab);
    auto list = tab->perVC;
    // Basis 1 is the response time, the metric the strip names before anything is picked.
    EXPECT_EQ(lastHostQuery()["baseonId"], "1");
    EXPECT_EQ(lastHostQuery()["mobileAppId"], "2001");
    EXPECT_EQ(lastHostQuery()["timePeriod"], "30");

    auto segments = tab->segmentedControl();
    EXPECT_EQ(segments->titleForSegmentAtIndex(0), "性能列表");
    EXPECT_EQ(segments->titleForSegmentAtIndex(1), "应用网络请求概览");
    EXPECT_EQ(segments->selectedSegmentIndex(), 0);
    for (auto state : {UIControlStateNormal, UIControlStateHighlighted, UIControlStateSelected})
        EXPECT_EQ(segments->backgroundImage(state, UIBarMetricsDefault)->name(), ShownText::segmentBackgroundImage);
    // The strip is centred on the 375 point screen: 15 + 345 + 15.
    EXPECT_EQ(segments->frame(), CGRectMake(15, 9, 345, 27));
    EXPECT_EQ(tab->headView()->layer()->zPosition, 10);

    EXPECT_FALSE(list->view()->isHidden());
    EXPECT_TRUE(tab->OverVC->view()->isHidden());
    // The list starts at 44, directly under the strip.
    EXPECT_EQ(list->view()->frame().origin.y, 44);
    EXPECT_TRUE(driver().findText(ShownText::sortCaption));
    EXPECT_EQ(list->responseBtn()->titleForState(UIControlStateNormal), ShownText::responseTime);
    EXPECT_EQ(list->arrowImageView->image()->name(), ShownText::closedImage);
    // Template rendering draws the arrow in the tint colour instead of the image's own colours.
    EXPECT_EQ(list->arrowImageView->image()->renderingMode(), UIImageRenderingModeAlwaysTemplate);

    EXPECT_EQ(rowTexts(list), (std::vector<std::string>{"api.example 2.5ms", "img.example 1.25ms", "log.example 0.5ms"}));
    EXPECT_EQ(row(list, 0)->scheduleView()->frame().size.width, 345);
    // Half of the first host's 345, as 1.25 is half of 2.5.
    EXPECT_EQ(row(list, 1)->scheduleView()->frame().size.width, 172.5);
    EXPECT_FALSE(promptShown(list));

    // The tab reports its own page; the pages inside it are no child controllers
    // and hear no appearance calls of their own.
    auto pages = AnalyticsClient::shared().openPages();
    EXPECT_NE(std::find(pages.begin(), pages.end(), ShownText::networkPage), pages.end());
    EXPECT_EQ(std::find(pages.begin(), pages.end(), ShownText::performanceListPage), pages.end());
}

TEST_F(NetworkTab, SwitchingSegmentsOnlyShowsTheOtherPage) {
    auto tab = openTab();
    ASSERT_TRUE(tab);
    // The tasks are kept for comparison because a request count alone would miss a fetch that has
    // started but not yet reached the service.
    auto task = tab->perVC->appSelectFilterVM()->dataTask();
    auto slowest = chart(tab->OverVC, 0)->dataTask();
    auto busiest = chart(tab->OverVC, 1)->dataTask();
    const size_t before = service().requests().size();
    ASSERT_TRUE(driver().tap("应用网络请求概览").ok);
    EXPECT_TRUE(tab->perVC->view()->isHidden());
    EXPECT_FALSE(tab->OverVC->view()->isHidden());
    ASSERT_TRUE(driver().tap("性能列表").ok);
    EXPECT_FALSE(tab->perVC->view()->isHidden());
    EXPECT_TRUE(tab->OverVC->view()->isHidden());
    // No fetch started: the pages still hold their first requests, and the service heard nothing new.
    EXPECT_EQ(tab->perVC->appSelectFilterVM()->dataTask(), task);
    EXPECT_EQ(chart(tab->OverVC, 0)->dataTask(), slowest);
    EXPECT_EQ(chart(tab->OverVC, 1)->dataTask(), busiest);
    EXPECT_EQ(service().requests().size(), before);
}

TEST_F(NetworkTab, TheMetricMenuOpensAndClosesOverThreeTenthsOfASecond) {
    auto tab = openTab();
    ASSERT_TRUE(tab);
    auto list = tab->perVC;
    // With the manual clock, wait() moves time by exact steps, so the state just before the end of
    // the fold can be checked without a race.
    platform::ScopedManualClock clock;
    UIView::setAnimationsEnabled(true);
    // Animations are switched off again by a destructor, since a failed ASSERT leaves the test
    // early and would otherwise leave them on for the tests that follow.
    struct AnimationsOff {
        ~AnimationsOff() { UIView::setAnimationsEnabled(false); }
    } restore;

    ASSERT_TRUE(driver().tapView(list->responseBtn()).ok);
    EXPECT_FALSE(list->titleTableView->isHidden());
    EXPECT_FALSE(list->coverView->isHidden());
    EXPECT_EQ(list->arrowImageView->image()->name(), ShownText::openImage);
    EXPECT_EQ(list->titleTableView->frame(), CGRectMake(0, 44, 375, 176));

    // The dimmed cover closes it; the menu goes only once the fold has run.
    ASSERT_TRUE(driver().tapView(list->coverView).ok);
    // The cover goes at once, while the menu and its open arrow stay until the 0.3 seconds are
    // over: still there at 0.29, gone after another 0.01.
    EXPECT_TRUE(list->coverView->isHidden());
    driver().wait(0.29);
    EXPECT_FALSE(list->titleTableView->isHidden());
    EXPECT_EQ(list->arrowImageView->image()->name(), ShownText::openImage);
    driver().wait(0.01);
    EXPECT_TRUE(list->titleTableView->isHidden());
    // The folded menu keeps its origin and has the open height of 176 negated.
    EXPECT_EQ(list->titleTableView->frame(), CGRectMake(0, 44, 375, -176));
    EXPECT_EQ(list->arrowImageView->image()->name(), ShownText::closedImage);

    // The strip toggles it too, and neither way changes the metric.
    ASSERT_TRUE(driver().tapView(list->responseBtn()).ok);
    // The first tap opens the menu and the second closes it.
    ASSERT_TRUE(driver().tapView(list->responseBtn()).ok);
    driver().wait(0.3);
    EXPECT_TRUE(list->titleTableView->isHidden());
    EXPECT_TRUE(list->coverView->isHidden());
    EXPECT_EQ(list->responseBtn()->titleForState(UIControlStateNormal), ShownText::responseTime);
    // No value means that no metric has been picked.
    EXPECT_EQ(list->baseonId, std::nullopt);
}

TEST_F(NetworkTab, PickingThroughputFetchesBasisThreeWithAMomentaryOverlay) {
    // Bound to baseonId 3, so the opening fetch with basis 1 still gets the three hosts from
    // SetUp.
    service().setReply(Host::Report, "POST", kHosts, hostsReply({{"img.example", 1200, 502}}, "rpm"),
                       {{"baseonId", "3"}});
    auto tab = openTab();
    ASSERT_TRUE(tab);
    auto list = tab->perVC;
    const size_t before = list->repliesArrived();
    ASSERT_TRUE(driver().tapView(list->responseBtn()).ok);
    // What a tap on the menu's row hands the page.
    list->didSelectTitleIndex(ShownText::throughput);
    // The pointer is copied while the overlay is up, so that its disappearance can be followed
    // afterwards. It is checked before any pumping, which would let it go.
    auto overlay = list->HUD;
    ASSERT_TRUE(overlay && overlay->isShowing());
    // The strip takes the new name on the pick, before the reply is in.
    EXPECT_EQ(list->responseBtn()->titleForState(UIControlStateNormal), ShownText::throughput);
    EXPECT_TRUE(list->coverView->isHidden());
    // Gone after the hop through the background queue, whether or not the reply came.
    ASSERT_TRUE(pumpUntil([&] { return !overlay->isShowing(); }));
    ASSERT_TRUE(nextHostsArrive(list, before));
    EXPECT_EQ(lastHostQuery()["baseonId"], "3");
    EXPECT_EQ(rowTexts(list), (std::vector<std::string>{"img.example 1200rpm"}));
}

TEST_F(NetworkTab, APickAnsweredWithAnExpiredTokenRefreshesItAndTheStripGoesBackToTheShownMetric) {
    // Only basis 3 meets the expired token; the pull further down asks for basis 1 again and
    // succeeds.
    service().setReply(Host::Report, "POST", kHosts, statusReply(-1), {{"baseonId", "3"}});
    auto tab = openTab();
    ASSERT_TRUE(tab);
    auto list = tab->perVC;
    ASSERT_TRUE(driver().tapView(list->responseBtn()).ok);
    ASSERT_TRUE(driver().tap(ShownText::throughput).ok);
    ASSERT_TRUE(pumpUntil([&] { return sent(Host::Auth, kTokenPath) == 1; }));
    // Lets the rest of the failure handling run, as the token request is seen before that has
    // finished.
    drain(0.1);
    EXPECT_EQ(list->responseBtn()->titleForState(UIControlStateNormal), ShownText::responseTime);
    EXPECT_EQ(list->baseonId, std::nullopt);
    // The menu's selected row has to go back with the title, or the menu would mark a metric that
    // the rows don't show.
    EXPECT_EQ(list->titleTableView->indexPathForSelectedRow()->row(), 0);
    EXPECT_EQ(rowTexts(list), (std::vector<std::string>{"api.example 2.5ms", "img.example 1.25ms", "log.example 0.5ms"}));

    // The next fetch asks for the metric the rows show, and a host opens with it.
    const size_t before = list->repliesArrived();
    platform::RefreshHeader::of(list->tableView())->beginRefreshing();
    ASSERT_TRUE(nextHostsArrive(list, before));
    EXPECT_EQ(lastHostQuery()["baseonId"], "1");
}

TEST_F(NetworkTab, APickAnsweredWithAnotherFailureShowsItAndKeepsTheRowsUnderTheirMetric) {
    service().setReply(Host::Report, "POST", kHosts, statusReply(500), {{"baseonId", "4"}});
    auto tab = openTab();
    ASSERT_TRUE(tab);
    auto list = tab->perVC;
    const size_t before = list->repliesArrived();
    list->didSelectTitleIndex(ShownText::responseTimeSpent);
    // The reply with status 500 raises the count too, so the wait ends although no rows came.
    ASSERT_TRUE(nextHostsArrive(list, before));
    EXPECT_EQ(toastOn(Common::currentView(list.get())), "网络连接超时");
    EXPECT_EQ(list->responseBtn()->titleForState(UIControlStateNormal), ShownText::responseTime);
    EXPECT_EQ(list->baseonId, std::nullopt);
    // Only an expired token asks for a new one; a 500 is just shown.
    EXPECT_EQ(sent(Host::Auth, kTokenPath), 0u);
}

TEST_F(NetworkTab, EveryReloadSetsTheEmptyStateAPullIncluded) {
    // In order: the opening, the pull that empties the list and the pull that fills it again.
    service().setReplies(Host::Report, "POST", kHosts, {hostsReply(kThreeHosts), hostsReply({}), hostsReply(kThreeHosts)});
    auto tab = openTab();
    ASSERT_TRUE(tab);
    auto list = tab->perVC;
    EXPECT_FALSE(promptShown(list));

    size_t before = list->repliesArrived();
    platform::RefreshHeader::of(list->tableView())->beginRefreshing();
    ASSERT_TRUE(nextHostsArrive(list, before));
    EXPECT_EQ(list->tableView()->numberOfSections(), 0);
    EXPECT_TRUE(promptShown(list)) << "an emptied list shows the prompt";
    // The refresh header must stop on an empty reply too, or the next pull could not begin.
    EXPECT_FALSE(platform::RefreshHeader::of(list->tableView())->isRefreshing());

    before = list->repliesArrived();
    platform::RefreshHeader::of(list->tableView())->beginRefreshing();
    ASSERT_TRUE(nextHostsArrive(list, before));
    EXPECT_EQ(list->tableView()->numberOfSections(), 3);
    EXPECT_FALSE(promptShown(list)) << "no prompt under rows";
    // The footer stays attached and is hidden, so its mere presence does not mean that the list is
    // empty.
    EXPECT_TRUE(list->tableView()->tableFooterView()->isHidden());
}

TEST_F(NetworkTab, APeriodChangeAtTheFirstVersionRowAsksForAllVersions) {
    // Stored before the container opens, so the first fetch already filters by version 71.
    defaults()->setObject(platform::PlistValue(std::string("71")), QVKey::versionId);
    auto tab = openTab();
    ASSERT_TRUE(tab);
    auto list = tab->perVC;
    EXPECT_EQ(lastHostQuery()["mobileAppVersionFilterId"], "71");
    auto post = [&](const char* name, const std::string& object) {
        // Read before the notification is posted, because posting calls the observers directly and
        // the fetch may start within that call.
        const size_t before = list->repliesArrived();
        NSNotificationCenter::defaultCenter()->postNotificationName(name, NotificationText::withText(object));
        EXPECT_TRUE(nextHostsArrive(list, before)) << name;
    };

    // Index 1 is not the first row, so the period change keeps version 71. The period is posted in
    // milliseconds and sent in minutes: 3600000 / 60000 = 60.
    defaults()->setInteger(1, QVKey::ChangeVersionIndexPath);
    post(QVNotification::ChangeAppTimePeriod, "3600000");
    EXPECT_EQ(lastHostQuery()["timePeriod"], "60");
    EXPECT_EQ(lastHostQuery()["mobileAppVersionFilterId"], "71");

    post(QVNotification::ChangeVersion, "72");
    EXPECT_EQ(lastHostQuery()["mobileAppVersionFilterId"], "72");

    // Index 0 is the row for all versions, so the filter is sent empty although 72 was chosen just
    // before. 21600000 / 60000 = 360.
    defaults()->setInteger(0, QVKey::ChangeVersionIndexPath);
    post(QVNotification::ChangeAppTimePeriod, "21600000");
    EXPECT_EQ(lastHostQuery()["timePeriod"], "360");
    EXPECT_EQ(lastHostQuery()["mobileAppVersionFilterId"], "");
}

TEST_F(NetworkTab, AHostRowPushesItsTreeOntoTheContainersStack) {
    auto tab = openTab();
    ASSERT_TRUE(tab);
    ASSERT_TRUE(driver().tap("log.example").ok);
    ASSERT_TRUE(pumpUntil([&] { return stackClasses().back() == "PerformanceTreeViewController"; }))
        << driver().dumpScreen();
    auto classes = stackClasses();
    // Guards the index below, which reads the entry under the top.
    ASSERT_GE(classes.size(), 2u);
    EXPECT_EQ(classes[classes.size() - 2], "ApplicationDetailViewController");
    auto tree = std::dynamic_pointer_cast<PerformanceTreeViewController>(topScreen());
    ASSERT_TRUE(tree);
    // The bar width is computed in single precision like the page's own, since the values are
    // compared for equality. The period stays in milliseconds here, unlike the minutes in the
    // query, and the last number is the first host's value, to which the bar is scaled.
    const PerformanceTreeViewController::Values expected{
        "log.example", "0.5", "ms", static_cast<double>(0.5f / 2.5f) * 345, "2001", std::nullopt, "1800000",
        std::nullopt, "503", 2.5};
    EXPECT_EQ(tree->values(), expected);
    EXPECT_EQ(tree->nameLabel->text(), "log.example");
}

TEST_F(NetworkTab, OpeningTheTabSendsTheListAndBothOverviewChartsAtOnce) {
    auto slow = hostsReply(kThreeHosts);
    slow.delay = std::chrono::milliseconds(3000);
    // The test opens the tab by hand, because openTab() would wait for this slow reply.
    service().setReply(Host::Report, "POST", kHosts, slow);
    auto screen = open();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(driver().tap(ShownText::tabNetworkRequests).ok);
    auto tab = std::dynamic_pointer_cast<NetworkViewController>(screen->page(2));
    ASSERT_TRUE(tab);
    // Both charts are asked for while the list's reply is still on its way. The three
    // requests travel on connections of their own, so the list's may arrive last.
    ASSERT_TRUE(pumpUntil([&] {
        return sent(Host::Report, kSlowest) == 1 && sent(Host::Report, kBusiest) == 1 && sent(Host::Report, kHosts) == 1;
    }));
    // With the list still unanswered, the chart requests cannot have been started by its reply.
    EXPECT_EQ(tab->perVC->repliesArrived(), 0u);
    auto query = service().requestsTo(Host::Report, kSlowest).front().query;
    EXPECT_EQ(query["hideLowerThroughtput"], "1");
    EXPECT_EQ(query["mobileAppId"], "2001");
    EXPECT_EQ(query["timePeriod"], "30");
    // Waits for the delayed reply so that it is not left under way when the test ends.
    ASSERT_TRUE(pumpUntil([&] { return tab->perVC->repliesArrived() == 1; }));
}

TEST_F(NetworkTab, TheOverviewShowsItsTwoClosedSectionsWithTheirAveragesAndOpensOne) {
    auto tab = openTab();
    ASSERT_TRUE(tab);
    ASSERT_TRUE(driver().tap("应用网络请求概览").ok);
    auto overview = tab->OverVC;
    auto table = overview->tableView();
    ASSERT_EQ(table->numberOfSections(), 2);
    // A closed section has no rows; its header still shows the average and its footer the button
    // that opens it.
    EXPECT_EQ(table->numberOfRowsInSection(0), 0);
    EXPECT_EQ(table->numberOfRowsInSection(1), 0);
    EXPECT_TRUE(driver().findText(ShownText::slowestHosts));
    EXPECT_TRUE(driver().findText("0.45秒"));
    EXPECT_TRUE(driver().findText("845.5rpm"));
    EXPECT_EQ(overview->heightForHeaderInSection(table, 0), 55);
    EXPECT_EQ(overview->heightForFooterInSection(table, 1), 40);
    EXPECT_EQ(overview->tipsButton->imageForState(UIControlStateNormal)->name(), ShownText::closedImage);

    // The footer's first subview opens the section, and a tap on the header's title further down
    // closes it again.
    ASSERT_TRUE(driver().tapView(overview->tableView()->footerViewForSection(0)->subviews().front()).ok);
    EXPECT_EQ(table->numberOfRowsInSection(0), 1);
    auto cell = std::dynamic_pointer_cast<OverViewChartsCell>(table->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0)));
    ASSERT_TRUE(cell);
    EXPECT_TRUE(cell->chartView()->hasDrawableData());
    ASSERT_TRUE(driver().tap(ShownText::slowestHosts).ok);
    EXPECT_EQ(table->numberOfRowsInSection(0), 0);
}

// Without series the average is N/A even though the reply has an aggregate of 1.5. With series but
// an aggregate of 0 the text is empty, not 0rpm.
TEST_F(NetworkTab, AveragesReadNotAvailableWithoutSeriesAndEmptyForNoAggregate) {
    service().setReply(Host::Report, "POST", kSlowest, chartReply(200, 0, 1.5, "秒"));
    service().setReply(Host::Report, "POST", kBusiest, chartReply(200, 2, 0, "rpm"));
    auto tab = openTab();
    ASSERT_TRUE(tab);
    EXPECT_EQ(average(tab->OverVC, 0), "N/A");
    EXPECT_EQ(average(tab->OverVC, 1), "");
}

TEST_F(NetworkTab, OnlyTheSlowestHostsChartsExpiredTokenIsRefreshed) {
    // Scripted before the tab opens, so the busiest chart's very first reply is the expired token.
    service().setReply(Host::Report, "POST", kBusiest, chartReply(-1, 2, 845.5, "rpm"));
    auto tab = openTab();
    ASSERT_TRUE(tab);
    // Both replies are in (openTab waits for them): section 1's -1 only reloaded.
    EXPECT_EQ(chart(tab->OverVC, 1)->status, -1);
    // The count is meaningful only because both replies are known to be in.
    EXPECT_EQ(sent(Host::Auth, kTokenPath), 0u);

    service().setReply(Host::Report, "POST", kSlowest, chartReply(-1, 2, 0.4125, "秒"));
    // A version change makes both charts fetch again, and now both are answered with -1. A single
    // token request shows that the slowest hosts chart alone asks for one.
    NSNotificationCenter::defaultCenter()->postNotificationName(QVNotification::ChangeVersion,
                                                                NotificationText::withText("72"));
    // The token request follows the slowest chart's reply, which may come before the
    // busiest chart's own request reaches the service.
    ASSERT_TRUE(pumpUntil([&] { return sent(Host::Auth, kTokenPath) == 1 && sent(Host::Report, kBusiest) >= 2; }));
    EXPECT_EQ(service().requestsTo(Host::Report, kBusiest).back().query["mobileAppVersionFilterId"], "72");
}

TEST_F(NetworkTab, TheHiddenOverviewFetchesAgainOnAPeriodChange) {
    auto tab = openTab();
    ASSERT_TRUE(tab);
    // The overview is hidden behind the list, and the test depends on it staying so while the
    // period changes.
    ASSERT_TRUE(tab->OverVC->view()->isHidden());
    defaults()->setInteger(0, QVKey::ChangeVersionIndexPath);
    NSNotificationCenter::defaultCenter()->postNotificationName(QVNotification::ChangeAppTimePeriod,
                                                                NotificationText::withText("3600000"));
    // Two requests for each chart: one from opening the tab, one from the period change.
    ASSERT_TRUE(pumpUntil([&] { return sent(Host::Report, kSlowest) == 2 && sent(Host::Report, kBusiest) == 2; }));
    for (const char* chart : {kSlowest, kBusiest}) {
        auto query = service().requestsTo(Host::Report, chart).back().query;
        EXPECT_EQ(query["timePeriod"], "60") << chart;
        EXPECT_EQ(query["mobileAppVersionFilterId"], "") << chart;
    }
}

class NetworkTabOnASmallScreen : public NetworkTab {
protected:
    // Only the height is changed; the expected frames below belong to a screen 320 points wide.
    double screenHeight() const override { return 568; }
};

TEST_F(NetworkTabOnASmallScreen, TheStripsListAndOverviewTakeTheSmallerSizes) {
    auto tab = openTab();
    ASSERT_TRUE(tab);
    // Centred again, with smaller margins: 14 + 292 + 14 = 320.
    EXPECT_EQ(tab->segmentedControl()->frame(), CGRectMake(14, 9, 292, 27));
    EXPECT_EQ(tab->segmentedControl()->titleTextAttributesForState(UIControlStateSelected).font->pointSize(), 13);
    EXPECT_EQ(tab->segmentedControl()->titleTextAttributesForState(UIControlStateNormal).font->pointSize(), 12);
    auto list = tab->perVC;
    // The table starts 7 points below the strip's 44, the same 7 that serves as the gap above the
    // second section.
    EXPECT_EQ(list->tableView()->frame().origin.y, 44 + 7);
    EXPECT_EQ(list->heightForHeader(list->tableView(), 1), 7);
    auto first = row(list, 0);
    ASSERT_TRUE(first);
    // The first host's bar is full, so its 290 points are the longest a bar gets on this screen,
    // against 345 on the larger one.
    EXPECT_EQ(first->scheduleView()->frame(), CGRectMake(14, 6, 290, 32));
    EXPECT_EQ(first->nameLabel()->frame().origin.x, 21);
    // The footer shrinks from 40 to 35 points here, while the header keeps its 55.
    EXPECT_EQ(tab->OverVC->heightForFooterInSection(tab->OverVC->tableView(), 0), 35);
    EXPECT_EQ(tab->OverVC->heightForHeaderInSection(tab->OverVC->tableView(), 0), 55);
}

}  // namespace networktab
