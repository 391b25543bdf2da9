// The performance tree against the fake service: the URI drop-down (rows, value
// texts, bars, the count it posts and the pick it reports) and the page over it
// (header bar, the two levels and their requests, pull-to-refresh, the overlay
// of a pick, and a count that comes from another page's drop-down).
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <nlohmann/json.hpp>

#include "app/SessionKeys.h"
#include "appmon/PerformanceTreeTableView.h"
#include "appmon/PerformanceTreeViewController.h"
#include "appmon/PerformanceViewCell.h"
#include "charts/OverView.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/kits/AnalyticsClient.h"
#include "platform/kits/ProgressOverlay.h"
#include "platform/kits/PullToRefresh.h"
#include "platform/ui/UIScreen.h"
#include "tests/charts/ChartDataTestSupport.h"
#include "tests/support/console/SignedInConsole.h"

using nlohmann::ordered_json;
using qvfake::Host;
using qvfake::Reply;

namespace perftree {

const char* const kUris = "/mobileApplication/selectFilter/http/host/uri.json";
std::string chart(const char* name) { return chartdatatest::chartPath("mobileApplications", name); }
// The host level asks for kHostSlowest, kThroughput and kHostErrors, the URI level for kUriParts,
// kThroughput and kUriBytes. Both share the throughput path, so a request to it shows its level
// through its query: uriId is there for a URI and absent for the host.
const std::string kHostSlowest = chart("mobile-application-top-host-uri-performance");
const std::string kThroughput = chart("mobile-application-throughput");
const std::string kHostErrors = chart("mobile-application-error");
const std::string kUriParts = chart("mobile-application-host-uri-performance");
const std::string kUriBytes = chart("mobile-application-host-uri-byte");

const char* const kHost = "api.shop.example";
// The list's width for 375 points: 345 for its first host, 0.5 / 2.5 of it for this one.
constexpr double kRoom = 345;
constexpr double kTreeWidth = 2.5;
// Divided in float, then widened: 0.5f / 2.5f is slightly more than 0.2, so this is about
// 69.000001 and not 69. Checks against a width computed in double need the 1e-3 tolerance; the
// page, which is handed this very number, is held to 1e-9.
const double kHostBar = static_cast<double>(0.5f / 2.5f) * kRoom;

struct Uri {
    std::string name, value;
    int64_t uriId;
};

// The status is a field of the JSON body, so a reply with 500 still carries the full data array.
// Starting from ordered_json::array() makes an empty list go out as [] and not as null.
Reply urisReply(const std::vector<Uri>& uris, int64_t status = 200) {
    ordered_json data = ordered_json::array();
    for (const auto& u : uris)
        data.push_back({{"id", "u"}, {"name", u.name}, {"unit", "ms"}, {"value", u.value}, {"uri_id", u.uriId}});
    return Reply::json({{"status", status}, {"data", data}});
}

// Values are texts because their decimals decide what is shown: one to round, one with trailing
// zeros, one zero. The first is also the scale for the bars of the other URIs.
const std::vector<Uri> kThreeUris{{"/api/cart", "0.12345", 11}, {"/api/pay", "0.0600", 12}, {"/api/ping", "0", 13}};

Reply chartReply(double aggregate, const char* unit) {
    return Reply::json(chartdatatest::chartReplyJson(2, aggregate, unit));
}

// The sender is kept as a bare address for identity checks. It does not keep the list alive, so
// compare it but do not dereference it.
struct Count {
    int64_t count;
    const NSObject* sender;
};

// Sets working replies for the list and all five charts, and records the row counts posted by any
// list. A test that wants another reply sets it on the same path before it builds the list or page
// that will ask.
class TreeTest : public qvtest::SignedInConsoleTest {
protected:
    void SetUp() override {
        SignedInConsoleTest::SetUp();
        AnalyticsClient::shared().reset();
        service().setReply(Host::Report, "POST", kUris, urisReply(kThreeUris));
        for (const auto& path : {kHostSlowest, kThroughput, kHostErrors, kUriParts, kUriBytes})
            service().setReply(Host::Report, "POST", path, chartReply(1.25, "rpm"));
        // The null object means no filter by sender, so counts_ also gathers posts from lists of
        // other pages. Tests with two pages rely on that.
        NSNotificationCenter::defaultCenter()->addObserver(this, QVNotification::uriRowCount, nullptr,
                                                           [this](const NSNotification& n) {
                                                               counts_.push_back(
                                                                   {PerformanceTreeTableView::rowCountOf(n),
                                                                    n.object().get()});
                                                           });
    }
    void TearDown() override {
        // The block captures this, so it must be unregistered before the fixture goes. Doing it
        // first also keeps posts made during the base class's teardown out of counts_.
        NSNotificationCenter::defaultCenter()->removeObserver(this);
        SignedInConsoleTest::TearDown();
    }

    std::shared_ptr<AppSelectFilterUriDataModel> hostRow(const std::string& value = "0.5") {
        auto host = std::make_shared<AppSelectFilterUriDataModel>();
        host->name = kHost;
        host->unit = "ms";
        host->value = value;
        return host;
    }
    // A drop-down whose one reply has come back.
    std::shared_ptr<PerformanceTreeTableView> dropDown(double treeWidth = kTreeWidth) {
        // The period is given as 1800000 and goes out as timePeriod "30", that is 1800000 / 60000.
        // "71" becomes the version filter and "501" the host of the request.
        auto list = PerformanceTreeTableView::initWithMobileAppId("2001", std::nullopt, "1800000", "71", "501",
                                                                  hostRow(), treeWidth);
        list->setFrame(CGRectMake(0, 44, 375, 155));
        // repliesArrived also counts a dropped connection, which is why this wait works for the
        // failure cases too.
        EXPECT_TRUE(pumpUntil([&] { return list->repliesArrived() == 1; }));
        list->layoutIfNeeded();
        return list;
    }
    // Rows of the list are sections with a single row each, so the index goes into the section.
    // The result is null when there is no such cell or it has another type; callers assert before
    // using it.
    static std::shared_ptr<PerformanceViewCell> row(const std::shared_ptr<UITableView>& list, int64_t s) {
        return std::dynamic_pointer_cast<PerformanceViewCell>(
            list->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, s)));
    }

    std::vector<Count> counts_;
};

// --- the drop-down ------------------------------------------------------------------

using UriDropDown = TreeTest;

TEST_F(UriDropDown, ThreeUrisGiveFourRowsWithTheHostLastAndPostTheirCountAsItsSender) {
    auto list = dropDown();
    // The query is a copied map, and operator[] on a missing key yields an empty string, so a
    // parameter that was not sent fails its comparison instead of crashing.
    auto query = service().requestsTo(Host::Report, kUris).front().query;
    EXPECT_EQ(query["mobileAppId"], "2001");
    EXPECT_EQ(query["hostId"], "501");
    EXPECT_EQ(query["baseonId"], "1");
    EXPECT_EQ(query["timePeriod"], "30");
    EXPECT_EQ(query["mobileAppVersionFilterId"], "71");

    ASSERT_EQ(list->numberOfSections(), 4);
    ASSERT_EQ(counts_.size(), 1u);
    EXPECT_EQ(counts_[0].count, 4);
    EXPECT_EQ(counts_[0].sender, list.get());

    struct Shown {
        std::string name, value;
        double bar;
    };
    // URI bars scale by the first value as shown, not as received: 0.06 / 0.123 * 345 is about
    // 168.29, while the raw 0.12345 would give 167.68, well outside the tolerance. The host scales
    // by the tree width instead, 0.5 / 2.5 * 345 = 69; against the first URI it would overrun the
    // row.
    const std::vector<Shown> expected{{"/api/cart", "0.123ms", kRoom},
                                      {"/api/pay", "0.06ms", 0.06 / 0.123 * kRoom},
                                      {"/api/ping", "", 0},
                                      {kHost, "0.5ms", 0.5 / kTreeWidth * kRoom}};
    for (int64_t s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        auto cell = row(list, s);
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->nameLabel()->text(), expected[size_t(s)].name);
        EXPECT_EQ(cell->valueLabel()->text(), expected[size_t(s)].value);
        EXPECT_NEAR(cell->scheduleView()->frame().size.width, expected[size_t(s)].bar, 1e-3);
    }
    EXPECT_NEAR(list->barWidthForRow(3), kHostBar, 1e-3) << "the host's bar in the performance list";
    // A line of half a point between rows, none above the first.
    EXPECT_EQ(list->heightForHeader(list, 0), 0);
    EXPECT_EQ(list->heightForHeader(list, 1), 0.5);
}

TEST_F(UriDropDown, ValueTextsFollowTheirDecimals) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"0.12345", "0.123"}, {"2.5000", "2.50"}, {"0", ""},      {"-2.5", ""},     {"3.5", "3.5"},
        {"7", "7"},           {"12.34567", "12.346"}, {"1.2000", "1.20"}, {"0.00", "0.00"}, {"1.2.3", "1.2.3"}};
    // Long fractions are rounded to three decimals, not cut (12.34567 gives 12.346), and a zero in
    // the third place is dropped, so 2.5000 gives 2.50 and not 2.5. Shorter fractions stay as they
    // are. A plain "0" and a negative give no text, yet "0.00" is kept, and text that is no number
    // passes through.
    for (const auto& [value, text] : cases) EXPECT_EQ(uriValueText(value), text) << value;
}

struct Pick {
    std::string name, value, unit;
    double width;
    std::string uriId;
    bool hostRow;
};

// Stores copies of what the list reports, so a test can compare the picks after the selection
// calls have returned.
class PickRecorder : public NSObject, public PerformanceTreeTableViewDelegate {
public:
    void didSelectTreeIndexWithName(const std::string& name, const std::string& value, const std::string& unit,
                                    double width, const std::string& uriId, bool hostRow) override {
        picks.push_back({name, value, unit, width, uriId, hostRow});
    }
    std::vector<Pick> picks;
};

// With two URIs, section 1 is the URI that bears the host's name and section 2 the real host.
// Deciding by name would mark both as host and send the wrong id to the page.
TEST_F(UriDropDown, PicksReportTheRowAndWhetherItIsTheHostByPositionNotByName) {
    // A URI named exactly like its host is a URI, scaled like one.
    service().setReply(Host::Report, "POST", kUris,
                       urisReply({{"/api/cart", "2.0000", 11}, {kHost, "1.000", 12}}));
    auto list = dropDown();
    auto recorder = std::make_shared<PickRecorder>();
    list->treeDelegate = recorder;
    for (int64_t s : {1, 2}) list->didSelectRow(list, NSIndexPath::indexPathForRow(0, s));
    ASSERT_EQ(recorder->picks.size(), 2u);
    const auto& uri = recorder->picks[0];
    EXPECT_EQ(uri.name, kHost);
    EXPECT_EQ(uri.value, "1.00");
    EXPECT_EQ(uri.uriId, "12");
    EXPECT_FALSE(uri.hostRow);
    // 1.00 / 2.00 of 345 is 172.5. Had the row been taken for the host, the divisor would be 2.5
    // and the width 138.
    EXPECT_NEAR(uri.width, 0.5 * kRoom, 1e-3);
    const auto& host = recorder->picks[1];
    EXPECT_EQ(host.name, kHost);
    EXPECT_EQ(host.value, "0.5");
    EXPECT_EQ(host.unit, "ms");
    EXPECT_EQ(host.uriId, "0");
    EXPECT_TRUE(host.hostRow);
    EXPECT_NEAR(host.width, 0.5 / kTreeWidth * kRoom, 1e-3);
}

// A tree width of 0 would make the host's share 0.5 / 0, which is infinite. The width must come
// out as 0 in three places: the computed value, the cell's frame and the pick handed to the
// delegate.
TEST_F(UriDropDown, AHostRowOverAListWhoseFirstValueWasZeroGetsNoBarNotANonFiniteOne) {
    auto list = dropDown(0);
    ASSERT_EQ(list->numberOfSections(), 4);
    EXPECT_EQ(list->barWidthForRow(3), 0);
    EXPECT_EQ(row(list, 3)->scheduleView()->frame().size.width, 0);
    auto recorder = std::make_shared<PickRecorder>();
    list->treeDelegate = recorder;
    list->didSelectRow(list, NSIndexPath::indexPathForRow(0, 3));
    ASSERT_EQ(recorder->picks.size(), 1u);
    EXPECT_EQ(recorder->picks[0].width, 0);
    // Values far past the first keep within the row.
    EXPECT_EQ(uriBarWidth("0.001", "1e300", false, 1, kRoom), kRoom);
    // Comparisons with NaN are false, so a plain upper or lower bound can let it through; the
    // expected result is 0, not the full width.
    EXPECT_EQ(uriBarWidth("1", "nan", false, 1, kRoom), 0);
}

// The body's status decides, not its data: the 500 reply holds three URIs and still gives no rows.
// An empty list drops the host row as well. Both post a count of 0, whereas a dropped connection
// posts nothing, and the page depends on that difference.
TEST_F(UriDropDown, FailedOrEmptyListsGiveNoRows) {
    struct Case {
        const char* what;
        Reply reply;
        std::vector<int64_t> posted;
    };
    const std::vector<Case> cases{{"status 500", urisReply(kThreeUris, 500), {0}},
                                  {"status 200 without URIs", urisReply({}), {0}},
                                  {"a dropped connection", Reply::dropped(), {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one fixture, so counts of the previous case must go before the next list
        // is built.
        counts_.clear();
        service().setReply(Host::Report, "POST", kUris, c.reply);
        auto list = dropDown();
        EXPECT_EQ(list->numberOfSections(), 0);
        std::vector<int64_t> posted;
        for (const auto& seen : counts_) posted.push_back(seen.count);
        EXPECT_EQ(posted, c.posted);
    }
}

// --- the page -----------------------------------------------------------------------

class TreePage : public TreeTest {
protected:
    // The name is the sole thing that varies. The bar width is passed in ready made as kHostBar,
    // and the tree width goes along so that the drop-down can scale its host row.
    std::shared_ptr<PerformanceTreeViewController> makePage(const std::string& name = kHost) {
        return PerformanceTreeViewController::initWithName(name, "0.5", "ms", kHostBar, "2001", "3", "1800000", "",
                                                           "501", kTreeWidth);
    }
    // Shown, its drop-down's list and its three host-level charts in.
    std::shared_ptr<PerformanceTreeViewController> open(const std::string& name = kHost) {
        auto page = makePage(name);
        show(page);
        // The list pointer is tested first because the page may not have made it yet.
        // repliesArrived of the page is a running total: 3 after opening, and 3 more for each pick
        // or pull, hence the 6, 9 and 12 in the tests below.
        EXPECT_TRUE(pumpUntil([&] {
            return page->perTreeTableView && page->perTreeTableView->repliesArrived() == 1 &&
                   page->repliesArrived() == 3;
        }));
        driver().settle();
        return page;
    }
    static std::vector<std::string> titles(const std::shared_ptr<PerformanceTreeViewController>& page,
                                           std::vector<std::string>* averages = nullptr) {
        std::vector<std::string> out;
        for (int64_t s = 0; s < 3; ++s) {
            // Asks the page directly, so this gives the titles it would use now, even if the table
            // has not been reloaded. The view is read from headerView, one field for all sections,
            // so it has to be read before the next call.
            auto header = page->viewForHeaderInSection(page->tableView(), s);
            auto view = std::dynamic_pointer_cast<OverView>(page->headerView);
            out.push_back(view ? view->titleLabel()->text() : "(no header)");
            if (averages) averages->push_back(view ? view->averageLabel()->text() : "(no header)");
        }
        return out;
    }
    bool shows(const std::string& text) { return driver().dumpScreen().find(text) != std::string::npos; }
    // The titles of the section headers on screen.
    std::set<std::string> shownTitles() {
        // Reads the headers really on screen, unlike titles(). The two differ between a pick and
        // its first reply. Being a set, it says nothing about order.
        std::set<std::string> out;
        for (const auto& header : driver().visible<OverView>()) out.insert(header->titleLabel()->text());
        return out;
    }
    // The three sections fit the screen: their headers show `level`'s titles.
    bool showsLevel(const std::vector<std::string>& level) {
        return shownTitles() == std::set<std::string>(level.begin(), level.end());
    }
    // Opens the drop-down with the header bar and taps row s.
    void pick(const std::shared_ptr<PerformanceTreeViewController>& page, int64_t s) {
        // Whatever folded or faded before has done so.
        driver().wait(1.1);
        // A failed ASSERT leaves this helper but not the test that called it, so a pick that did
        // not happen shows up as later failures there.
        ASSERT_TRUE(driver().tapView(page->headBtn).ok);
        driver().settle();
        ASSERT_FALSE(page->perTreeTableView->isHidden());
        auto cell = page->perTreeTableView->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, s));
        ASSERT_TRUE(cell);
        ASSERT_TRUE(driver().tapView(cell).ok);
    }
    // Gives the latest request's query, or an empty map if the path was not asked yet, so
    // count("uriId") is 0 in both the host case and the no-request case.
    std::map<std::string, std::string> lastQuery(const std::string& path) {
        auto all = service().requestsTo(Host::Report, path);
        return all.empty() ? std::map<std::string, std::string>{} : all.back().query;
    }
    // The middle title is the same at both levels; the first and third tell them apart.
    const std::vector<std::string> kHostTitles{"TOP5 响应时间最慢URL", "平均吞吐率", "HTTP错误率 / 网络错误率"};
    const std::vector<std::string> kUriTitles{"HTTP响应分解图", "平均吞吐率", "传输数据量"};
};

TEST_F(TreePage, OpensOnTheHostWithItsBarAndThreeClosedHostSections) {
    auto page = open();
    EXPECT_EQ(page->title(), "网络请求");
    EXPECT_EQ(page->nameLabel->text(), kHost);
    EXPECT_EQ(page->valueLabel->text(), "0.5ms");
    page->view()->layoutIfNeeded();
    EXPECT_NEAR(page->scheduleView->frame().size.width, kHostBar, 1e-9);
    EXPECT_EQ(titles(page), kHostTitles);
    for (const auto& title : kHostTitles) EXPECT_TRUE(shows(title)) << title;
    // The three charts have already been fetched at this point, so closed sections do not hold
    // back their requests.
    for (int64_t s = 0; s < 3; ++s) EXPECT_TRUE(page->isClosed(s));
    // The host level's charts carry the host and the application given, basis "1".
    for (const auto& path : {kHostSlowest, kThroughput, kHostErrors}) {
        auto query = lastQuery(path);
        EXPECT_EQ(query["hostId"], "501") << path;
        EXPECT_EQ(query["mobileAppId"], "2001") << path;
        EXPECT_EQ(query["baseonId"], "1") << path;
        EXPECT_EQ(query.count("uriId"), 0u) << path;
    }
    EXPECT_EQ(AnalyticsClient::shared().openPages(), std::vector<std::string>{"网络请求图表及子列表"});

    auto blank = PerformanceTreeViewController::initWithName(kHost, "", "ms", 0, "2001", std::nullopt, "1800000", "",
                                                             "501", 0);
    show(blank);
    EXPECT_EQ(blank->valueLabel->text(), "") << "no unit without a value";
}

TEST_F(TreePage, AUriPickShowsItsChartsWithTheirFirstReplyAndKeepsOpenSectionsOpen) {
    auto page = open();
    ASSERT_TRUE(driver().tap("平均吞吐率").ok);
    ASSERT_FALSE(page->isClosed(1));
    // The delay leaves a stretch in which the pick is made but no reply is in, which the checks on
    // the old titles need.
    for (const auto& path : {kUriParts, kThroughput, kUriBytes})
        service().setReply(Host::Report, "POST", path, chartReply(1.25, "rpm").withDelay(std::chrono::milliseconds(800)));
    const size_t before = page->repliesArrived();

    pick(page, 0);
    EXPECT_EQ(page->nameLabel->text(), "/api/cart");
    EXPECT_EQ(page->valueLabel->text(), "0.123ms");
    EXPECT_TRUE(page->perTreeTableView->isHidden() || page->coverView->isHidden());
    for (const auto& path : {kUriParts, kThroughput, kUriBytes}) {
        // Waits for the uriId and not just for a request, since the throughput path was already
        // asked once for the host.
        ASSERT_TRUE(pumpUntil([&] { return lastQuery(path).count("uriId") == 1; })) << path;
        auto query = lastQuery(path);
        EXPECT_EQ(query["uriId"], "11") << path;
        EXPECT_EQ(query["baseonId"], "3") << path;
        EXPECT_EQ(query["hostId"], "501") << path;
        EXPECT_EQ(query.count("hideLowerThroughtput"), 0u) << path;
    }
    // Nothing is reloaded before a reply: the host's titles stay until then.
    EXPECT_TRUE(showsLevel(kHostTitles)) << driver().dumpScreen();
    ASSERT_TRUE(pumpUntil([&] { return page->repliesArrived() > before; }));
    driver().settle();
    EXPECT_TRUE(showsLevel(kUriTitles)) << driver().dumpScreen();
    ASSERT_TRUE(pumpUntil([&] { return page->repliesArrived() == before + 3; }));
    std::vector<std::string> averages;
    EXPECT_EQ(titles(page, &averages), kUriTitles);
    EXPECT_EQ(averages, (std::vector<std::string>{"", "1.25rpm", "1.25rpm"}));
    EXPECT_FALSE(page->isClosed(1));
    EXPECT_TRUE(page->isClosed(0));
    page->view()->layoutIfNeeded();
    // The first URI is the scale, so its bar fills the whole room: 15 + 345 leaves a margin of 15
    // on a width of 375.
    EXPECT_NEAR(page->scheduleView->frame().origin.x, 15, 1e-9);
    EXPECT_NEAR(page->scheduleView->frame().size.width, kRoom, 1e-9);
}

TEST_F(TreePage, TheHostRowBringsTheHostLevelBackAndAUriNamedLikeTheHostStaysAUri) {
    service().setReply(Host::Report, "POST", kUris, urisReply({{"/api/cart", "1.5", 11}, {kHost, "0.75", 12}}));
    auto page = open();
    pick(page, 1);
    ASSERT_TRUE(pumpUntil([&] { return page->repliesArrived() == 6; }));
    EXPECT_TRUE(page->isChartsChildTree);
    EXPECT_EQ(lastQuery(kUriParts)["uriId"], "12");
    EXPECT_EQ(titles(page), kUriTitles);

    // Taken before the pick so that the check below proves a new request: going back to the host
    // fetches again and does not reuse the charts from opening.
    const size_t hostAsked = sent(Host::Report, kHostSlowest);
    pick(page, 2);
    ASSERT_TRUE(pumpUntil([&] { return page->repliesArrived() == 9; }));
    EXPECT_FALSE(page->isChartsChildTree);
    EXPECT_EQ(sent(Host::Report, kHostSlowest), hostAsked + 1);
    EXPECT_EQ(page->nameLabel->text(), kHost);
    EXPECT_EQ(page->valueLabel->text(), "0.5ms");
    EXPECT_EQ(titles(page), kHostTitles);
}

TEST_F(TreePage, APullRefetchesTheLevelShown) {
    auto page = open();
    auto pull = [&](size_t replies) {
        platform::RefreshHeader::of(page->tableView())->beginRefreshing();
        EXPECT_TRUE(pumpUntil([&] { return page->repliesArrived() == replies; }));
        // Lets the end of the refresh run after the last reply, so that the next pull starts from
        // an idle header.
        drain(0.2);
    };
    pull(6);
    EXPECT_EQ(sent(Host::Report, kHostSlowest), 2u);
    EXPECT_EQ(sent(Host::Report, kUriParts), 0u);

    pick(page, 1);
    ASSERT_TRUE(pumpUntil([&] { return page->repliesArrived() == 9; }));
    // The URI picked must survive the pull: its charts are asked a second time, still with uriId
    // 12, while the host's count stays at the 2 from opening and the first pull.
    pull(12);
    EXPECT_EQ(sent(Host::Report, kHostSlowest), 2u);
    EXPECT_EQ(sent(Host::Report, kUriParts), 2u);
    EXPECT_EQ(lastQuery(kUriBytes)["uriId"], "12");
    EXPECT_FALSE(platform::RefreshHeader::of(page->tableView())->isRefreshing());
}

// With replies held for 1.5 seconds, the overlay must vanish while the total is still 3. It does
// not wait for the charts.
TEST_F(TreePage, TheOverlayOfAPickIsGoneBeforeTheRepliesArrive) {
    auto page = open();
    for (const auto& path : {kUriParts, kThroughput, kUriBytes})
        service().setReply(Host::Report, "POST", path, chartReply(1, "rpm").withDelay(std::chrono::milliseconds(1500)));
    pick(page, 0);
    ASSERT_TRUE(pumpUntil([&] { return !ProgressOverlay::HUDForView(page->view()); }));
    EXPECT_EQ(page->repliesArrived(), 3u);
    ASSERT_TRUE(pumpUntil([&] { return page->repliesArrived() == 6; }));
}

TEST_F(TreePage, AnEmptyListDisablesTheBarButOnlyTheListOfThisPage) {
    // A first page whose list comes back empty only once the next page is open.
    auto late = urisReply(kThreeUris, -1);
    late.delay = std::chrono::milliseconds(1500);
    service().setReply(Host::Report, "POST", kUris, late);
    auto first = makePage();
    show(first);
    // The request must be out before the reply is replaced below, so that this list gets the late,
    // failing one.
    ASSERT_TRUE(pumpUntil([&] { return sent(Host::Report, kUris) == 1; }));
    // Holding the list keeps it alive after its page is released, so its late reply can still
    // arrive and post a count.
    auto firstList = first->perTreeTableView;
    ASSERT_TRUE(driver().back().ok);
    first.reset();

    service().setReply(Host::Report, "POST", kUris, urisReply(kThreeUris));
    auto page = open();
    // Two posts: 4 from this page's list and 0 from the first one. The bar stays enabled because
    // the page heeds its own list as sender and ignores the other.
    ASSERT_TRUE(pumpUntil([&] { return counts_.size() == 2; }));
    EXPECT_TRUE(page->headBtn->isUserInteractionEnabled());
    EXPECT_FALSE(page->tipsBtnImageView->isHidden());

    // This page's own empty list does disable it.
    service().setReply(Host::Report, "POST", kUris, urisReply(kThreeUris, 500));
    auto second = open();
    EXPECT_FALSE(second->headBtn->isUserInteractionEnabled());
    EXPECT_TRUE(second->tipsBtnImageView->isHidden());
    // The tap itself is carried out, but a disabled bar does not react, so the list stays hidden.
    EXPECT_TRUE(driver().tapView(second->headBtn).ok);
    EXPECT_TRUE(second->perTreeTableView->isHidden());
    EXPECT_EQ(titles(second), kHostTitles);
}

TEST_F(TreePage, ATransportErrorOfTheListLeavesTheBarEnabled) {
    service().setReply(Host::Report, "POST", kUris, Reply::dropped());
    auto page = open();
    // No count is posted on a dropped connection, so nothing tells the page to disable its bar.
    // Tapping it still opens the list, here without rows, together with its cover.
    EXPECT_TRUE(counts_.empty());
    EXPECT_TRUE(page->headBtn->isUserInteractionEnabled());
    EXPECT_TRUE(shows("网络连接")) << driver().dumpScreen();
    driver().wait(1.1);
    ASSERT_TRUE(driver().tapView(page->headBtn).ok);
    EXPECT_FALSE(page->perTreeTableView->isHidden());
    EXPECT_FALSE(page->coverView->isHidden());
    page->hideCoverView();
    driver().settle();
    EXPECT_TRUE(page->coverView->isHidden());
}

}  // namespace perftree
