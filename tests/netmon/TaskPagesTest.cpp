// The nine task pages on the signed-in console against the fake service, on a
// manual clock: when a page asks again (load, return in a later minute, the skip
// after a screen opened over it, a period pick), what each status shows, pull-to-
// refresh ending in every case, late and cancelled replies, and the row taps.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/PromptView.h"
#include "app/SessionKeys.h"
#include "netmon/QVNWDetailContainers.h"
#include "netmon/QVNWTaskListCell.h"
#include "netmon/QVNWTaskPages.h"
#include "netmon/QVNWTaskViewController.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/kits/PullToRefresh.h"
#include "tests/support/console/SignedInConsole.h"
#include "tests/support/StoredScreen.h"

using nlohmann::ordered_json;
using qvfake::Host;
using qvfake::Reply;

namespace taskpagestest {

// The tests open real pages on a signed-in console, answer their requests from the fake service
// and check what was sent, what the table holds and which prompt or overlay is up. Where loading
// depends on the minute, a manual clock is installed before the page opens and moved by hand, and
// the start date in the request shows which time and period the page used. Waiting for requests to
// finish before counting them is essential, because a surplus request would otherwise go
// unnoticed. Later tests cover row taps, an account without the product and stored screen dumps.
constexpr const char* kPing = "/netClient/taskPingList.do";
constexpr const char* kPage = "/netClient/taskPageList.do";
constexpr const char* kFile = "/netClient/taskFileList.do";
constexpr const char* kTran = "/netClient/taskTranList.do";
constexpr const char* kLoading = "努力加载中...";
// 2017-07-14 10:40:10 in Shanghai: ten seconds into a minute.
constexpr int64_t kStartMs = 1'500'000'010'000;

// Task k is named prefix plus k and has id firstId + k, so tasks("p", 2, 3001) gives p0 with 3001
// and p1 with 3002. Each carries both Ping and page figures, so one builder serves every list
// here.
ordered_json tasks(const std::string& prefix, int count, int64_t firstId) {
    ordered_json list = ordered_json::array();
    for (int k = 0; k < count; ++k) {
        list.push_back({{"id", firstId + k}, {"name", prefix + std::to_string(k)}, {"total", "25.5"},
                        {"packetLost", "1.28"}, {"availability", "98.50"}});
    }
    return list;
}

// Fills a single array, so on a page with two sections the other one stays empty.
Reply listReply(int status, const std::string& array, ordered_json list) {
    return Reply::json({{"status", status}, {"data", {{array, std::move(list)}}}});
}

// Adds request counting and table reading to the signed-in console. The helpers take the common
// QVNWTaskPage type, so they work for each kind of page.
class TaskPages : public qvtest::SignedInConsoleTest {
protected:
    // Plain and real-device pages post to the same endpoints and differ in the isMobile value, so
    // a count by path alone would mix them.
    size_t sentTo(const char* path, const char* isMobile = "false") {
        size_t n = 0;
        for (const auto& r : service().requestsTo(Host::Netmon, path)) {
            // Adds 1 for a match and 0 otherwise. The presence check comes first because at()
            // throws on a missing key.
            n += r.query.count("isMobile") && r.query.at("isMobile") == isMobile;
        }
        return n;
    }
    // The start date of the newest request to the path, or an empty text if there has been none.
    std::string lastStart(const char* path) {
        auto requests = service().requestsTo(Host::Netmon, path);
        return requests.empty() ? "" : requests.back().query["startDate"];
    }
    // Asks the page in its role as the table's data source, so the answer reflects the rows it
    // holds now, whether or not the table has drawn them.
    static int64_t rows(const std::shared_ptr<QVNWTaskPage>& page, int64_t section = 0) {
        return page->numberOfRows(page->tableView(), section);
    }
    // Covers the page with another screen and comes back to it.
    void leaveAndReturn(const std::shared_ptr<QVNWTaskPage>& page) {
        // Neither move is animated, and the screen settles after each one, so the page has gone
        // out of sight before it comes back.
        auto stack = centre();
        stack->pushViewController(std::make_shared<UIViewController>(), false);
        driver().settle();
        stack->popToViewController(page, false);
        driver().settle();
    }
    // Gives the prompt as a user would see it: empty when there is no footer, when it is hidden,
    // or when the footer is some other view.
    std::string footerText(const std::shared_ptr<QVNWTaskPage>& page) {
        auto footer = page->tableView()->tableFooterView();
        if (!footer || footer->isHidden() || footer != page->proView()) return "";
        return page->proView()->promptLabel()->text();
    }
    // Returns the base type, which is what the helpers above take.
    template <class Page>
    std::shared_ptr<QVNWTaskPage> open() {
        auto page = std::make_shared<Page>();
        show(page);
        return page;
    }
};

// The page compares minutes, not elapsed time. The load at 10:40:10 covers a return at 10:40:55,
// but a return at 10:41:05 loads again although only 55 seconds have passed.
TEST_F(TaskPages, AReturnInTheSameMinuteSendsNothingAndOneInALaterMinuteLoadsOnce) {
    // Must be in place before the page opens, because the first load takes its minute and start
    // date from it.
    platform::ScopedManualClock clock(kStartMs);
    service().setReply(Host::Netmon, "POST", kPing, listReply(200, "ping", tasks("p", 2, 3001)));
    auto page = open<QVNWPingViewController>();
    ASSERT_TRUE(pumpUntil([&] { return rows(page) == 2; }));
    // Rows may show while something else is still being sent, so the count below waits until
    // nothing is under way.
    ASSERT_TRUE(waitForNoRequestUnderWay());
    // The first appearance came right after the load: nothing more went out.
    EXPECT_EQ(sentTo(kPing), 1u);
    // 10:40 less the 30 minutes of the default period; the seconds are dropped.
    EXPECT_EQ(lastStart(kPing), "2017-07-14 10:10");

    clock->advanceSeconds(45);  // 10:40:55, the same minute
    leaveAndReturn(page);
    // A return that loads nothing must not put up the loading overlay either.
    EXPECT_EQ(qvtest::overlayTextOn(page->view()), "");
    ASSERT_TRUE(waitForNoRequestUnderWay());
    EXPECT_EQ(sentTo(kPing), 1u);

    // Slow enough that the overlay is still up when the return has settled.
    service().setReply(Host::Netmon, "POST", kPing,
                       listReply(200, "ping", tasks("p", 2, 3001)).withDelay(std::chrono::milliseconds(1500)));
    clock->advanceSeconds(10);  // 10:41:05
    leaveAndReturn(page);
    EXPECT_EQ(qvtest::overlayTextOn(page->view()), kLoading);
    // The log is not cleared in this test, so the awaited number 2 includes the first load.
    ASSERT_TRUE(service().waitForRequests(2, std::chrono::seconds(5), qvfake::FakeService::to(Host::Netmon, kPing)));
    // The start moves with the clock: 10:41 less 30 minutes.
    EXPECT_EQ(lastStart(kPing), "2017-07-14 10:11");
    ASSERT_TRUE(pumpUntil([&] { return qvtest::overlayTextOn(page->view()).empty(); }));
    ASSERT_TRUE(waitForNoRequestUnderWay());
    // Checked once everything is idle, so the return is known to have sent one request and not
    // two.
    EXPECT_EQ(sentTo(kPing), 2u);
}

// The skip is used up by one return: the first in a later minute sends nothing, the next one loads
// as usual.
TEST_F(TaskPages, AScreenOpenedOverThePageSkipsExactlyOneLaterMinuteLoad) {
    platform::ScopedManualClock clock(kStartMs);
    service().setReply(Host::Netmon, "POST", kPing, listReply(200, "ping", tasks("p", 1, 3001)));
    auto page = open<QVNWPingViewController>();
    ASSERT_TRUE(pumpUntil([&] { return rows(page) == 1; }));
    ASSERT_TRUE(waitForNoRequestUnderWay());

    // Posted directly, in place of actually opening a detail screen; the row tap test below checks
    // that a tap posts it.
    NSNotificationCenter::defaultCenter()->postNotificationName(QVNotification::ChangeShowLoading);
    // Moves to 10:41:10, a minute in which a return would load were it not for the skip.
    clock->advanceSeconds(60);
    leaveAndReturn(page);
    EXPECT_EQ(qvtest::overlayTextOn(page->view()), "");
    ASSERT_TRUE(waitForNoRequestUnderWay());
    EXPECT_EQ(sentTo(kPing), 1u);

    // Now 10:42:10, with no new notification, so the ordinary minute rule applies again.
    clock->advanceSeconds(60);
    leaveAndReturn(page);
    ASSERT_TRUE(service().waitForRequests(2, std::chrono::seconds(5), qvfake::FakeService::to(Host::Netmon, kPing)));
    ASSERT_TRUE(waitForNoRequestUnderWay());
    EXPECT_EQ(sentTo(kPing), 2u);
}

// Only the tab whose index the notification carries reloads at once. The clock stands still
// throughout, so a reload here comes from the pick and not from a new minute.
TEST_F(TaskPages, APeriodPickReloadsTheNamedTabAtOnceAndTheOthersWhenTheyAppear) {
    platform::ScopedManualClock clock(kStartMs);
    service().setReply(Host::Netmon, "POST", kPing, listReply(200, "ping", tasks("p", 1, 3001)));
    service().setReply(Host::Netmon, "POST", kPage, listReply(200, "fullPage", tasks("f", 1, 1101)));
    service().setReply(Host::Netmon, "POST", kFile, listReply(200, "file", tasks("d", 1, 2001)));
    auto browser = std::make_shared<QVNWTaskViewController>();
    show(browser);
    // Showing the browser loads tab 0, the page list; index 1 is the file tab and index 2 the Ping
    // tab.
    ASSERT_TRUE(service().waitForRequests(1, std::chrono::seconds(5), qvfake::FakeService::to(Host::Netmon, kPage)));
    browser->setSelectedIndex(2);
    driver().settle();
    ASSERT_TRUE(service().waitForRequests(1, std::chrono::seconds(5), qvfake::FakeService::to(Host::Netmon, kPing)));
    ASSERT_TRUE(waitForNoRequestUnderWay());
    // The file tab was never selected and so has sent nothing, which makes it the tab without a
    // loaded view further down.
    EXPECT_EQ(sentTo(kFile), 0u);

    // The browser announces the pick, then stores it.
    NSNotificationCenter::defaultCenter()->postNotificationName(
        QVNotification::ChangeNetWorkTimePeriod, nullptr,
        {{"nwTimePeriod", std::string("最近1小时")}, {"nwWMPageIndex", 2}});
    // Stored after the announcement, so the Ping tab has to take the new period from the
    // notification; the stored value would still be the old one at that moment.
    defaults()->setObject(std::string("最近1小时"), QVKey::networkTimePeriod);
    ASSERT_TRUE(service().waitForRequests(2, std::chrono::seconds(5), qvfake::FakeService::to(Host::Netmon, kPing)));
    // 10:40 less one hour, against the 10:10 that the 30-minute period would give.
    EXPECT_EQ(lastStart(kPing), "2017-07-14 09:40");
    ASSERT_TRUE(waitForNoRequestUnderWay());
    // The page tab has heard the pick as well but is out of sight, so its reload waits until it is
    // selected.
    EXPECT_EQ(sentTo(kPage), 1u);

    browser->setSelectedIndex(0);
    driver().settle();
    // The second request is the postponed reload, sent when the tab appears.
    ASSERT_TRUE(service().waitForRequests(2, std::chrono::seconds(5), qvfake::FakeService::to(Host::Netmon, kPage)));
    EXPECT_EQ(lastStart(kPage), "2017-07-14 09:40");

    // A tab whose view had not loaded reads the stored period.
    browser->setSelectedIndex(1);
    driver().settle();
    ASSERT_TRUE(service().waitForRequests(1, std::chrono::seconds(5), qvfake::FakeService::to(Host::Netmon, kFile)));
    EXPECT_EQ(lastStart(kFile), "2017-07-14 09:40");
    ASSERT_TRUE(waitForNoRequestUnderWay());
    // Neither the later tab changes nor the file tab's first load made the other tabs fetch again.
    EXPECT_EQ(sentTo(kPing), 2u);
    EXPECT_EQ(sentTo(kPage), 2u);
}

// Whatever the answer, two things must end: the overlay of the first load and the spinner of the
// pull. The prompts, the toast and the key refresh depend on the status.
TEST_F(TaskPages, EachStatusShowsItsPromptAndPullToRefreshEndsInEveryCase) {
    struct Case {
        const char* what;
        Reply reply;
        const char* footer;  // after the load
        const char* toast;   // "" for none
        // Whether the status must lead to a request to login.do, which here is expected for -2.
        bool keyRefreshed;
    };
    // The -2 and 500 replies carry a task on purpose: the table must stay empty, as rows are not
    // taken from those answers. Empty lists with 200 and with 400 look alike in the table and
    // differ by their footer text.
    const Case cases[] = {
        {"200 without tasks", listReply(200, "ping", ordered_json::array()), "您还没有创建该类型任务,请登录电脑端控制台创建",
         "", false},
        {"400", listReply(400, "ping", ordered_json::array()), "您创建的任务已过期或被禁用,请到电脑端控制台查看", "",
         false},
        {"-2", listReply(-2, "ping", tasks("x", 1, 1)), "", "", true},
        {"500", listReply(500, "ping", tasks("x", 1, 1)), "", "网络连接失败", false},
        {"dropped connection", Reply::dropped(), "", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        freshDrawer();
        // Comes after the fresh drawer, so the counts below start from zero for this case.
        service().clearRequests();
        service().setReply(Host::Netmon, "POST", kPing, c.reply);
        auto page = open<QVNWPingViewController>();
        ASSERT_TRUE(service().waitForRequests(1, std::chrono::seconds(5), qvfake::FakeService::to(Host::Netmon, kPing)));
        // The wait for the overlay to go also makes sure the reply has been handled before the
        // footer and rows are read.
        ASSERT_TRUE(pumpUntil([&] { return qvtest::overlayTextOn(page->view()).empty(); }));
        EXPECT_EQ(footerText(page), c.footer);
        EXPECT_EQ(rows(page), 0);
        // An empty text means no toast is expected, and then nothing is looked up.
        if (*c.toast) {
            EXPECT_TRUE(pumpUntil([&] { return driver().findText(c.toast) != nullptr; }));
        }
        if (c.keyRefreshed) {
            EXPECT_TRUE(anyRequestTo(Host::Netmon, "/netClient/login.do"));
        }
        auto header = platform::RefreshHeader::of(page->tableView());
        ASSERT_TRUE(header);
        // Starts the refresh as a pull would; the same canned reply answers it, so the failing
        // cases fail a second time.
        header->beginRefreshing();
        EXPECT_TRUE(pumpUntil([&] { return !header->isRefreshing(); }));
        EXPECT_EQ(sentTo(kPing), 2u);
        ASSERT_TRUE(waitForNoRequestUnderWay());
        // The list is fetched again only by the pull, whatever the status.
        EXPECT_EQ(sentTo(kPing), 2u);
    }
}

// The empty-list prompt belongs to the last reply, not to the page: once tasks arrive it has to
// go.
TEST_F(TaskPages, ALaterReplyWithTasksHidesTheEmptyListPromptAgain) {
    // The first reply answers the load and the second answers the pull.
    service().setReplies(Host::Netmon, "POST", kPing,
                         {listReply(200, "ping", ordered_json::array()), listReply(200, "ping", tasks("p", 2, 1))});
    auto page = open<QVNWPingViewController>();
    ASSERT_TRUE(pumpUntil([&] { return !footerText(page).empty(); }));
    platform::RefreshHeader::of(page->tableView())->beginRefreshing();
    ASSERT_TRUE(pumpUntil([&] { return rows(page) == 2; }));
    EXPECT_EQ(footerText(page), "");
    // The footer helper also gives an empty text when there is no footer at all; this shows that
    // the view stays in place and is hidden.
    EXPECT_TRUE(page->tableView()->tableFooterView()->isHidden());
}

// Two overlaps are covered. In the first a period pick replaces a running load; in the second a
// pull overtakes it. Either way the rows of the newer request must remain.
TEST_F(TaskPages, ACancelledLoadLeavesTheNewerLoadsOverlayAndAnOlderReplyArrivingLastChangesNoRows) {
    platform::ScopedManualClock clock(kStartMs);
    // A load cancelled by a newer one (the period pick): its overlay stays until the newer reply.
    service().setReplies(Host::Netmon, "POST", kPing,
                         {listReply(200, "ping", tasks("old", 3, 1)).withDelay(std::chrono::milliseconds(3000)),
                          listReply(200, "ping", tasks("new", 1, 1)).withDelay(std::chrono::milliseconds(1200))});
    auto page = open<QVNWPingViewController>();
    // The pick must come after the first request has arrived, or the slow "old" reply could go to
    // the wrong load.
    ASSERT_TRUE(service().waitForRequests(1, std::chrono::seconds(5), qvfake::FakeService::to(Host::Netmon, kPing)));
    // Index 2 is the Ping tab's, and the page reacts to it although it was opened without the
    // browser.
    NSNotificationCenter::defaultCenter()->postNotificationName(
        QVNotification::ChangeNetWorkTimePeriod, nullptr, {{"nwTimePeriod", std::string("最近1小时")}, {"nwWMPageIndex", 2}});
    ASSERT_TRUE(service().waitForRequests(2, std::chrono::seconds(5), qvfake::FakeService::to(Host::Netmon, kPing)));
    // The cancelled load's completion has run once the main queue is drained.
    drain(0.3);
    // The newer reply takes 1200 ms, so after the short drain it is still outstanding. The
    // cancelled load's completion must not have taken down an overlay that now belongs to the
    // newer load.
    EXPECT_EQ(qvtest::overlayTextOn(page->view()), kLoading);
    // One row is the newer reply; the cancelled one would have brought three.
    ASSERT_TRUE(pumpUntil([&] { return rows(page) == 1; }));
    EXPECT_EQ(qvtest::overlayTextOn(page->view()), "");
    ASSERT_TRUE(waitForNoRequestUnderWay());
    EXPECT_EQ(rows(page), 1);

    // A load, then a pull that answers first: the load's late reply changes no rows.
    freshDrawer();
    // This time the second reply has no delay, so the pull finishes while the load is still
    // waiting out its 1500 ms.
    service().setReplies(Host::Netmon, "POST", kPing,
                         {listReply(200, "ping", tasks("old", 3, 1)).withDelay(std::chrono::milliseconds(1500)),
                          listReply(200, "ping", tasks("new", 1, 1))});
    // Without this the wait for one request below would be satisfied by those of the first half.
    service().clearRequests();
    page = open<QVNWPingViewController>();
    ASSERT_TRUE(service().waitForRequests(1, std::chrono::seconds(5), qvfake::FakeService::to(Host::Netmon, kPing)));
    auto header = platform::RefreshHeader::of(page->tableView());
    header->beginRefreshing();
    // Both conditions are needed: the new row is in and the pull's spinner has stopped.
    ASSERT_TRUE(pumpUntil([&] { return rows(page) == 1 && !header->isRefreshing(); }));
    ASSERT_TRUE(waitForNoRequestUnderWay());
    // The overlay put up by the overtaken load must still be removed, even though its rows are not
    // used.
    ASSERT_TRUE(pumpUntil([&] { return qvtest::overlayTextOn(page->view()).empty(); }));
    EXPECT_EQ(rows(page), 1);
    auto cell = std::dynamic_pointer_cast<QVNWTaskListCell>(
        page->cellForRow(page->tableView(), NSIndexPath::indexPathForRow(0, 0)));
    ASSERT_TRUE(cell);
    // The title names the reply the row came from, which the row count alone does not.
    EXPECT_EQ(cell->titleLabel()->text(), "new0");
}

// Each case taps the second row and follows it through: the id and type written to the defaults,
// the detail screen opened with the task's name as title, and the skip set for the return.
TEST_F(TaskPages, ARowTapWritesTheMembersKeysAndOpensItsDetail) {
    struct Case {
        const char* what;
        std::function<std::shared_ptr<QVNWTaskPage>()> make;
        const char* path;
        // Used as a condition on the canned reply, so a page sending the other value does not get
        // this list.
        const char* isMobile;
        const char* array;
        int64_t section;
        const char* detail;
        // The two detail screens read different keys: the task detail goes with taskDetailId, the
        // transaction detail with taskAffairId.
        const char* idKey;
        const char* typeKey;
        // The meaning depends on typeKey: 0 stands beside both the plain page and the plain
        // transaction, under different keys.
        int64_t type;
    };
    // The tag's nested type selects the page class, so a call such as page(Pg{}) returns a
    // factory. Pages are then made inside the loop, after the drawer and reply are set up.
    auto page = [](auto tag) {
        return [] { return std::static_pointer_cast<QVNWTaskPage>(std::make_shared<typename decltype(tag)::type>()); };
    };
    struct Pg { using type = QVNWPageViewController; };
    struct RmPg { using type = QVNWRMPageViewController; };
    struct Tr { using type = QVNWAffairViewController; };
    struct RmTr { using type = QVNWRMAffairViewController; };
    struct Pi { using type = QVNWPingViewController; };
    // Full and base cases of one page share keys and type and differ in array and section, so the
    // tap must find its task through the section as well as the row.
    const Case cases[] = {
        {"full page", page(Pg{}), kPage, "false", "fullPage", 0, "QVNWTaskDetailViewController", "taskDetailId",
         "TaskSummaryType", 0},
        {"base page", page(Pg{}), kPage, "false", "basePage", 1, "QVNWTaskDetailViewController", "taskDetailId",
         "TaskSummaryType", 0},
        {"real-device full page", page(RmPg{}), kPage, "true", "fullMobilePage", 0, "QVNWTaskDetailViewController",
         "taskDetailId", "TaskSummaryType", 5},
        {"real-device base page", page(RmPg{}), kPage, "true", "baseMobilePage", 1, "QVNWTaskDetailViewController",
         "taskDetailId", "TaskSummaryType", 5},
        {"Ping", page(Pi{}), kPing, "false", "ping", 0, "QVNWTaskDetailViewController", "taskDetailId",
         "TaskSummaryType", 2},
        {"transaction", page(Tr{}), kTran, "false", "tran", 0, "QVNWAffairDetailViewController", "taskAffairId",
         "affairPageType", 0},
        {"real-device transaction", page(RmTr{}), kTran, "true", "mobileTran", 0, "QVNWAffairDetailViewController",
         "taskAffairId", "affairPageType", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        freshDrawer();
        service().setReply(Host::Netmon, "POST", c.path, listReply(200, c.array, tasks("t", 2, 700)),
                           {{"isMobile", c.isMobile}});
        auto screen = c.make();
        show(screen);
        // Waits on the section under test, since the page's other section stays empty in these
        // replies.
        ASSERT_TRUE(pumpUntil([&] { return rows(screen, c.section) == 2; }));
        auto cell = std::dynamic_pointer_cast<QVNWTaskListCell>(
            screen->cellForRow(screen->tableView(), NSIndexPath::indexPathForRow(1, c.section)));
        ASSERT_TRUE(cell);
        // Row labels count from 1 in each section.
        EXPECT_NE(cell->taskMonitorNameLabel()->text().find("任务2"), std::string::npos);
        // Set by the observer below, which holds a reference to it, so the observer is removed
        // before this variable goes out of scope at the end of the round.
        bool skipped = false;
        // Registered before the tap, as a notification posted earlier would be missed. The name is
        // written out, so the tap has to post exactly this text.
        auto token = NSNotificationCenter::defaultCenter()->addObserverForName(
            "ChangeShowLoading", nullptr, nullptr, [&](const NSNotification&) { skipped = true; });
        screen->didSelectRow(screen->tableView(), NSIndexPath::indexPathForRow(1, c.section));
        driver().settle();
        NSNotificationCenter::defaultCenter()->removeObserver(token);
        EXPECT_EQ(stackClasses().back(), c.detail);
        EXPECT_EQ(topScreen()->title(), "t1");
        // Ids start at 700, so row 1 must store 701; a tap that used the first row would store
        // 700.
        EXPECT_EQ(defaults()->integerForKey(c.idKey), 701);
        EXPECT_EQ(defaults()->integerForKey(c.typeKey), c.type);
        EXPECT_TRUE(skipped);
        // The gate is closed for the page's next return, which is the skip tested earlier.
        EXPECT_FALSE(screen->gate().isShowLoading());
    }
}

// Without the product, none of the usual triggers may send anything: opening the browser, a period
// pick or a change of tab.
TEST_F(TaskPages, AnAccountWithoutTheNetworkProductSeesOnlyTheNoticeAndSendsNothing) {
    // Here true means the account lacks the product. It is set before the browser is made, so the
    // pages see it from the start.
    defaults()->setBool(true, QVKey::netWorkPermissions);
    service().clearRequests();
    auto browser = std::make_shared<QVNWTaskViewController>();
    show(browser);
    auto page = std::dynamic_pointer_cast<QVNWTaskPage>(browser->currentViewController());
    ASSERT_TRUE(page);
    ASSERT_TRUE(page->noAuthorityProView());
    EXPECT_EQ(page->noAuthorityProView()->promptLabel()->text(), "您暂未开通Network企业版套餐");
    EXPECT_TRUE(driver().findText("您暂未开通Network企业版套餐"));
    // Names index 0, the tab in view, which on a permitted account would reload at once.
    NSNotificationCenter::defaultCenter()->postNotificationName(
        QVNotification::ChangeNetWorkTimePeriod, nullptr, {{"nwTimePeriod", std::string("最近1小时")}, {"nwWMPageIndex", 0}});
    browser->setSelectedIndex(2);
    driver().settle();
    EXPECT_FALSE(anyRequestTo(Host::Netmon, kPage));
    EXPECT_EQ(sentTo(kPing), 0u);
    // The table exists but has not been added to any view, so the notice stands alone.
    EXPECT_EQ(page->tableView()->superview(), nullptr);
}

// The page tab and the Ping tab as a 375 x 667 screen shows them.
TEST_F(TaskPages, ThePageAndPingTabsMatchTheirStoredDumps) {
    // A fixed time and zone keep the start of the period the same on every run and machine.
    platform::ScopedManualClock clock(kStartMs, "Asia/Shanghai");
    // One task per section, so the dump of the page tab covers both the full and the base rows.
    ordered_json pages = {{"fullPage", {{{"id", 1101}, {"name", "首页-完整"}, {"total", "3.07"}, {"firstPaint", "0.40"},
                                         {"tsUser", "1.79"}, {"availability", "94.16"}}}},
                          {"basePage", {{{"id", 1001}, {"name", "首页-基础"}, {"total", "1.75"}, {"firstPaint", "1.44"},
                                         {"tsUser", "2.43"}, {"availability", "92.72"}}}}};
    service().setReply(Host::Netmon, "POST", kPage, Reply::json({{"status", 200}, {"data", pages}}));
    service().setReply(Host::Netmon, "POST", kPing,
                       Reply::json({{"status", 200},
                                    {"data", {{"ping", {{{"id", 3001}, {"name", "支付网关Ping"}, {"total", "36.9"},
                                                         {"packetLost", "1.09"}},
                                                        {{"id", 3002}, {"name", "登录服务Ping"}, {"total", "25.5"},
                                                         {"packetLost", "1.28"}}}}}}}));
    auto browser = std::make_shared<QVNWTaskViewController>();
    show(browser);
    // The assertions return from this lambda, not from the test, so a failure on the first tab
    // still lets the second be compared.
    auto compare = [&](size_t tab, const char* name) {
        SCOPED_TRACE(name);
        browser->setSelectedIndex(tab);
        driver().settle();
        auto page = std::dynamic_pointer_cast<QVNWTaskPage>(browser->currentViewController());
        ASSERT_TRUE(page);
        // Rows alone are not enough: a dump taken while the loading overlay is still up would not
        // match the stored one.
        ASSERT_TRUE(pumpUntil([&] { return rows(page) > 0 && qvtest::overlayTextOn(page->view()).empty(); }));
        // Settles once more, because the rows have arrived since the last time and the dump has to
        // show them laid out.
        driver().settle();
        const std::string dump = driver().dumpScreen();
        EXPECT_TRUE(qvtest::matchesStoredScreen(dump, name));
    };
    compare(0, "network-page-tab-667.txt");
    compare(2, "network-ping-tab-667.txt");
}

}  // namespace taskpagestest
