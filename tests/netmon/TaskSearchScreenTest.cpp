// The task search screen on the signed-in console against the fake service:
// only the Search key sends, with the query trimmed, over the home's period; a
// newer search cancels the running one without a word; the cover, table and
// prompt in each state; what a result tap writes and opens; and what leaving
// the screen clears and gives back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

#include "app/PromptView.h"
#include "app/SessionKeys.h"
#include "netmon/QVNWDetailContainers.h"
#include "netmon/QVNWSearchListViewController.h"
#include "netmon/QVNWSearchViewModel.h"
#include "netmon/QVNWTaskListCell.h"
#include "platform/foundation/Clock.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "tests/support/console/SignedInConsole.h"
#include "tests/support/StoredScreen.h"
#include "tests/netmon/QuietDetailTabs.h"

using nlohmann::ordered_json;
using qvfake::Host;
using qvfake::Reply;

namespace tasksearchscreentest {

constexpr const char* kSearch = "/netClient/taskAllByQnameList.do";
constexpr const char* kLoading = "努力加载中...";
constexpr std::array<const char*, 11> kArrays = {"fullPage",       "basePage",   "file",       "ping",
                                                 "stream",         "tran",       "fullMobilePage",
                                                 "baseMobilePage", "mobileFile", "mobilePing",
                                                 "mobileTran"};

// One task in each named array, called "<tag><section>" with id 100 * section + 7.
Reply found(const std::string& tag, std::vector<size_t> sections) {
    ordered_json data = ordered_json::object();
    for (size_t s : sections) {
        data[kArrays[s]] = ordered_json::array(
            {{{"id", 100 * s + 7}, {"name", tag + std::to_string(s)}, {"total", "1.5"}, {"packetLost", "2"},
              {"availability", "99"}}});
    }
    return Reply::json({{"status", 200}, {"data", data}});
}

class TaskSearchScreen : public qvtest::SignedInConsoleTest {
protected:
    void SetUp() override {
        SignedInConsoleTest::SetUp();
        qvtest::answerDetailTabsQuietly(service());
    }
    std::shared_ptr<QVNWSearchListViewController> openSearch() {
        auto screen = std::make_shared<QVNWSearchListViewController>();
        show(screen);
        return screen;
    }
    static std::shared_ptr<QVNWTaskListCell> cell(const std::shared_ptr<QVNWSearchListViewController>& screen,
                                                  int64_t row, int64_t section) {
        return std::dynamic_pointer_cast<QVNWTaskListCell>(
            screen->cellForRow(screen->tableView(), NSIndexPath::indexPathForRow(row, section)));
    }
    static int64_t rows(const std::shared_ptr<QVNWSearchListViewController>& screen, int64_t section) {
        return screen->numberOfRows(screen->tableView(), section);
    }
    static size_t indexIn(const std::shared_ptr<UIView>& parent, const std::shared_ptr<UIView>& child) {
        const auto& views = parent->subviews();
        return static_cast<size_t>(std::find(views.begin(), views.end(), child) - views.begin());
    }
    void press() { ASSERT_TRUE(driver().run("return").ok); }
};

TEST_F(TaskSearchScreen, TypingHidesTheTableAndOnlyTheSearchKeySendsTheTrimmedQueryOverTheHomePeriod) {
    platform::ScopedManualClock clock(1716170759000, "Asia/Shanghai");  // 2024-05-20 10:05:59
    defaults()->setObject(std::string("最近1天"), QVKey::networkTimePeriod);
    service().setReply(Host::Netmon, "POST", kSearch, found("首页", {3, 5}));
    auto screen = openSearch();
    EXPECT_FALSE(screen->noSearchView->isHidden()) << "blank until the first search";
    EXPECT_TRUE(screen->searchBar->searchField()->isFirstResponder()) << "the keyboard is up";

    ASSERT_TRUE(driver().type("搜索", "  首页 \n").ok);
    EXPECT_TRUE(screen->tableView()->isHidden());
    EXPECT_FALSE(screen->noSearchView->isHidden());

    press();
    auto query = waitForQuery(Host::Netmon, kSearch);
    EXPECT_EQ(query["qname"], "首页");
    EXPECT_EQ(query["startDate"], "2024-05-19 10:05");
    EXPECT_EQ(query["endDate"], "2024-05-20 10:05");
    ASSERT_TRUE(pumpUntil([&] { return rows(screen, 3) == 1; }));
    ASSERT_TRUE(pumpUntil([&] { return qvtest::overlayTextOn(screen->view()).empty(); }));
    EXPECT_FALSE(screen->tableView()->isHidden());
    EXPECT_TRUE(screen->noSearchView->isHidden());
    EXPECT_FALSE(screen->searchBar->searchField()->isFirstResponder()) << "the keyboard went down";
    EXPECT_EQ(sent(Host::Netmon, kSearch), 1u) << "typing sent nothing";

    auto ping = cell(screen, 0, 3);
    EXPECT_EQ(ping->taskMonitorNameLabel()->text(), "Ping监测-任务1");
    EXPECT_EQ(ping->titleLabel()->text(), "首页3");
    EXPECT_EQ(ping->subtitleLb1()->text(), "延时");
    EXPECT_EQ(ping->valueLb1()->text(), "1.5ms");
    EXPECT_EQ(ping->subtitleLb2()->text(), "丢包率");
    EXPECT_EQ(ping->subtitleLb3()->text(), "");
    EXPECT_EQ(cell(screen, 0, 5)->taskMonitorNameLabel()->text(), "事务监测-任务1");
    EXPECT_EQ(cell(screen, 0, 5)->subtitleLb2()->text(), "可用性");

    ASSERT_TRUE(driver().type("搜索", "x").ok);
    EXPECT_TRUE(screen->tableView()->isHidden()) << "typing again hides the results";
}

TEST_F(TaskSearchScreen, ASecondSearchBeforeTheReplyCancelsTheFirstWithoutAWordOrItsOverlay) {
    service().setReplies(Host::Netmon, "POST", kSearch,
                         {found("旧", {0}).withDelay(std::chrono::milliseconds(3000)),
                          found("新", {2}).withDelay(std::chrono::milliseconds(600))});
    auto screen = openSearch();
    ASSERT_TRUE(driver().type("搜索", "任务").ok);
    press();
    ASSERT_TRUE(service().waitForRequests(1, std::chrono::seconds(5), qvfake::FakeService::to(Host::Netmon, kSearch)));
    ASSERT_TRUE(screen->searchBar->searchField()->becomeFirstResponder());
    press();
    drain(0.3);  // the first search's cancellation has come back
    EXPECT_EQ(qvtest::overlayTextOn(screen->view()), kLoading) << "the newer search's overlay stays";

    ASSERT_TRUE(pumpUntil([&] { return rows(screen, 2) == 1; }));
    ASSERT_TRUE(waitForNoRequestUnderWay());
    EXPECT_EQ(qvtest::overlayTextOn(screen->view()), "");
    EXPECT_EQ(qvtest::overlayTextOn(root()->view()), "") << "no failure text";
    EXPECT_EQ(rows(screen, 0), 0) << "the cancelled search's tasks never show";
    EXPECT_EQ(cell(screen, 0, 2)->titleLabel()->text(), "新2");
}

TEST_F(TaskSearchScreen, ASearchAfterATouchHidTheOverlayTakesItsOwnOverlayAwayWithItsReply) {
    service().setReplies(Host::Netmon, "POST", kSearch,
                         {found("旧", {0}).withDelay(std::chrono::milliseconds(3000)), found("新", {2})});
    auto screen = openSearch();
    ASSERT_TRUE(driver().type("搜索", "任务").ok);
    press();
    ASSERT_TRUE(service().waitForRequests(1, std::chrono::seconds(5), qvfake::FakeService::to(Host::Netmon, kSearch)));
    screen->touchesBegan(nullptr, nullptr);
    driver().settle();
    EXPECT_EQ(qvtest::overlayTextOn(screen->view()), "") << "the touch hid the slow search's overlay";

    screen->searchButtonClicked(screen->searchBar);
    EXPECT_EQ(qvtest::overlayTextOn(screen->view()), kLoading);
    ASSERT_TRUE(pumpUntil([&] { return rows(screen, 2) == 1; }));
    driver().settle();
    EXPECT_EQ(qvtest::overlayTextOn(screen->view()), "") << "nothing lies over the loaded rows";
}

TEST_F(TaskSearchScreen, AnEmptyReplyShowsThePromptAboveTheCoverUntilAReplyWithTasks) {
    service().setReplies(Host::Netmon, "POST", kSearch,
                         {Reply::json({{"status", 200}, {"data", ordered_json::object()}}), found("页", {1})});
    auto screen = openSearch();
    press();  // on an empty field
    EXPECT_EQ(waitForQuery(Host::Netmon, kSearch)["qname"], "");
    ASSERT_TRUE(pumpUntil([&] { return screen->builtProView() != nullptr; }));
    auto prompt = screen->builtProView();
    EXPECT_FALSE(prompt->isHidden());
    EXPECT_EQ(prompt->promptLabel()->text(), "没有找到相关结果");
    EXPECT_FALSE(screen->noSearchView->isHidden()) << "an empty field brings the cover back";
    EXPECT_GT(indexIn(screen->view(), prompt), indexIn(screen->view(), screen->noSearchView));

    ASSERT_TRUE(driver().type("搜索", "页").ok);
    EXPECT_FALSE(prompt->isHidden()) << "typing leaves the prompt";
    press();
    ASSERT_TRUE(pumpUntil([&] { return rows(screen, 1) == 1; }));
    EXPECT_TRUE(prompt->isHidden());
    EXPECT_FALSE(screen->tableView()->isHidden());
}

TEST_F(TaskSearchScreen, OtherStatusesShowTheFailureOrRefreshTheNetworkKeyAndKeepTheResults) {
    service().setReplies(Host::Netmon, "POST", kSearch,
                         {found("a", {4}), Reply::json({{"status", 300}}), Reply::json({{"status", -2}})});
    auto screen = openSearch();
    press();
    ASSERT_TRUE(pumpUntil([&] { return rows(screen, 4) == 1; }));
    screen->searchButtonClicked(screen->searchBar);
    ASSERT_TRUE(pumpUntil([&] { return driver().findText("网络连接失败") != nullptr; }));
    EXPECT_EQ(rows(screen, 4), 1);
    screen->searchButtonClicked(screen->searchBar);
    ASSERT_TRUE(pumpUntil([&] { return sent(Host::Netmon, "/netClient/login.do") == 1; }))
        << "the network key is refreshed";
    ASSERT_TRUE(waitForNoRequestUnderWay());
    EXPECT_EQ(service().requestsTo(Host::Netmon, kSearch).size(), 3u) << "the search is not repeated";
    EXPECT_EQ(rows(screen, 4), 1);
}

TEST_F(TaskSearchScreen, AResultTapWritesItsKindsKeysAndOpensItsContainer) {
    struct Case {
        size_t section;
        bool transaction;
        int64_t kind;  // TaskSummaryType, or affairPageType for a transaction
    };
    const Case cases[] = {{0, false, 0}, {1, false, 0}, {2, false, 1}, {3, false, 2},  {4, false, 3}, {5, true, 0},
                          {6, false, 5}, {7, false, 5}, {8, false, 6}, {9, false, 7}, {10, true, 1}};
    service().setReply(Host::Netmon, "POST", kSearch, found("t", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    auto screen = openSearch();
    press();
    ASSERT_TRUE(pumpUntil([&] { return rows(screen, 10) == 1; }));
    for (const auto& c : cases) {
        SCOPED_TRACE("section " + std::to_string(c.section));
        for (const char* key : {QVKey::taskDetailId, QVKey::TaskSummaryType, QVKey::taskAffairId, QVKey::affairPageType})
            defaults()->removeObjectForKey(key);
        const auto s = static_cast<int64_t>(c.section);
        screen->didSelectRow(screen->tableView(), NSIndexPath::indexPathForRow(0, s));
        driver().settle();
        const int64_t id = 100 * s + 7;
        if (c.transaction) {
            auto detail = std::dynamic_pointer_cast<QVNWAffairDetailViewController>(topScreen());
            ASSERT_TRUE(detail);
            EXPECT_EQ(detail->targetId, id);
            EXPECT_EQ(defaults()->integerForKey(QVKey::taskAffairId), id);
            EXPECT_EQ(defaults()->integerForKey(QVKey::affairPageType), c.kind);
            EXPECT_TRUE(defaults()->objectForKey(QVKey::TaskSummaryType).isNull());
        } else {
            auto detail = std::dynamic_pointer_cast<QVNWTaskDetailViewController>(topScreen());
            ASSERT_TRUE(detail);
            EXPECT_EQ(detail->targetId, id);
            EXPECT_EQ(detail->targetName, "t" + std::to_string(s));
            EXPECT_EQ(detail->taskSummaryType(), c.kind);
            EXPECT_EQ(defaults()->integerForKey(QVKey::taskDetailId), id);
            EXPECT_EQ(defaults()->integerForKey(QVKey::TaskSummaryType), c.kind);
            EXPECT_TRUE(defaults()->objectForKey(QVKey::affairPageType).isNull());
        }
        ASSERT_TRUE(driver().back().ok);
        ASSERT_EQ(topScreen(), screen);
        EXPECT_EQ(rows(screen, 10), 1) << "the results stay";
    }
}

TEST_F(TaskSearchScreen, LeavingEitherWayClearsTheDetailPeriodsAndTheBackSwipeIsOffOnlyWhileItShows) {
    auto setDetailPeriods = [&] {
        defaults()->setObject(std::string("最近1天"), QVKey::TaskDetailTimePeriod);
        defaults()->setObject(std::string("最近3天"), QVKey::AffairDetailTimePeriod);
        defaults()->setInteger(4, QVKey::ChangeAffairDetailListIndexPath);
    };
    auto cleared = [&] {
        return defaults()->objectForKey(QVKey::TaskDetailTimePeriod).isNull() &&
               defaults()->objectForKey(QVKey::AffairDetailTimePeriod).isNull() &&
               defaults()->objectForKey(QVKey::ChangeAffairDetailListIndexPath).isNull();
    };
    service().setReply(Host::Netmon, "POST", kSearch, found("t", {0}));
    auto stack = centre();
    ASSERT_TRUE(stack->interactivePopGestureRecognizer()->isEnabled());
    auto screen = openSearch();
    EXPECT_FALSE(stack->interactivePopGestureRecognizer()->isEnabled());

    press();
    ASSERT_TRUE(pumpUntil([&] { return rows(screen, 0) == 1; }));
    setDetailPeriods();
    screen->didSelectRow(screen->tableView(), NSIndexPath::indexPathForRow(0, 0));
    driver().settle();
    EXPECT_TRUE(cleared()) << "covered by a result's container";
    ASSERT_TRUE(driver().back().ok);
    EXPECT_FALSE(stack->interactivePopGestureRecognizer()->isEnabled());

    setDetailPeriods();
    ASSERT_TRUE(driver().tap("取消").ok);
    ASSERT_TRUE(pumpUntil([&] { return topScreen() != screen; }));
    EXPECT_TRUE(cleared()) << "popped";
    EXPECT_TRUE(stack->interactivePopGestureRecognizer()->isEnabled());
}

// A period picked in a detail opened before must not reach the next one: the
// container's first page loads over the home period.
TEST_F(TaskSearchScreen, AResultOpenedAfterAnotherDetailsPeriodLoadsOverTheHomePeriod) {
    struct Case {
        size_t section;
        const char* firstLoad;  // what the container's first page sends
    };
    const Case cases[] = {{0, "/netClient/summaryPage.do"}, {5, "/netClient/taskPageSeqList.do"}};
    platform::ScopedManualClock clock(1716170759000, "Asia/Shanghai");  // 2024-05-20 10:05:59
    service().setReply(Host::Netmon, "POST", kSearch, found("t", {0, 5}));
    auto screen = openSearch();
    press();
    ASSERT_TRUE(pumpUntil([&] { return rows(screen, 5) == 1; }));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.firstLoad);
        // What a detail opened and left before leaves behind.
        defaults()->setObject(std::string("最近1天"), QVKey::TaskDetailTimePeriod);
        defaults()->setObject(std::string("最近7天"), QVKey::AffairDetailTimePeriod);
        defaults()->setInteger(6, QVKey::ChangeAffairDetailListIndexPath);
        service().clearRequests();
        screen->didSelectRow(screen->tableView(), NSIndexPath::indexPathForRow(0, static_cast<int64_t>(c.section)));
        auto query = waitForQuery(Host::Netmon, c.firstLoad);
        EXPECT_EQ(query["startDate"], "2024-05-20 09:35") << "the home's 最近30分钟";
        driver().settle();
        ASSERT_TRUE(driver().back().ok);
        ASSERT_EQ(topScreen(), screen);
    }
}

}  // namespace tasksearchscreentest

namespace tasksearchscreentest {

// The search as a 375 x 667 screen shows its results.
TEST_F(TaskSearchScreen, TheResultsMatchTheStoredDump) {
    service().setReply(Host::Netmon, "POST", kSearch, found("首页", {0, 3}));
    auto screen = openSearch();
    ASSERT_TRUE(driver().type("搜索", "首页").ok);
    press();
    ASSERT_TRUE(pumpUntil([&] { return rows(screen, 3) == 1; }));
    ASSERT_TRUE(pumpUntil([&] { return qvtest::overlayTextOn(screen->view()).empty(); }));
    ASSERT_TRUE(waitForNoRequestUnderWay());
    driver().settle();
    const std::string dump = driver().dumpScreen();
    EXPECT_TRUE(qvtest::matchesStoredScreen(dump, "network-search-667.txt"));
}

}  // namespace tasksearchscreentest
