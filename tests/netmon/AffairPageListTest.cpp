// A transaction's page list, the first tab of its container, driven on the
// signed-in console against the fake service: the prompt, the numbered cards,
// a tap that opens a page as kind 4 or 8, an expired key, and the overlay.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>

#include "app/PromptView.h"
#include "app/SessionKeys.h"
#include "netmon/QVNWAffairDetailViewModel.h"
#include "netmon/QVNWAffairIntelligenceViewController.h"
#include "netmon/QVNWDetailContainers.h"
#include "netmon/QVNWTaskListCell.h"
#include "platform/kits/PullToRefresh.h"
#include "tests/support/StoredScreen.h"
#include "tests/support/console/SignedInConsole.h"

using nlohmann::json;
using qvfake::Host;
using qvfake::Reply;

namespace affairpagelisttest {

constexpr const char* kPageList = "/netClient/taskPageSeqList.do";
// Goes into the defaults and the container as the transaction's id, is sent to the service as
// taskId, and is still the stored taskDetailId after a page has been opened from the list.
constexpr int64_t kAffairId = 901;

// The figures are text without a unit; the card adds it, so total 2.5 reads "2.5s" and
// availability 99.5 reads "99.5%". A page lacking figures is written out by hand in the tests.
json page(int64_t id, const char* name) {
    return {{"id", id}, {"name", name}, {"total", "2.5"}, {"firstPaint", "0.8"}, {"tsUser", "1.2"},
            {"availability", "99.5"}};
}

// The status here is the one inside the body, next to the data. Starting from json::array()
// matters for an empty list: pageSeq is then sent as [] and not as null.
Reply pages(const std::vector<json>& list, int64_t status = 200) {
    json seq = json::array();
    for (const auto& p : list) seq.push_back(p);
    return Reply::json({{"status", status}, {"data", {{"pageSeq", seq}}}});
}

class AffairPageList : public qvtest::SignedInConsoleTest {
protected:
    void SetUp() override {
        SignedInConsoleTest::SetUp();
        service().setReply(Host::Netmon, "POST", "/netClient/alarmLog.do", Reply::json({{"status", 200}, {"data", 0}}),
                           {{"formAction", "count"}});
    }
    // Opens the transaction's container on its page list and waits for the first reply on screen.
    std::shared_ptr<QVNWAffairIntelligenceViewController> open(int64_t pageType) {
        // Both values are stored before the container is built, so they are in place whenever it
        // or its tabs read them. The page type decides the isMobile parameter, the card label and
        // the kind a tap opens.
        defaults()->setInteger(kAffairId, QVKey::taskAffairId);
        defaults()->setInteger(pageType, QVKey::affairPageType);
        container = QVNWAffairDetailViewController::initWithTargetId(kAffairId, "下单事务");
        show(container);
        auto tab = std::dynamic_pointer_cast<QVNWAffairIntelligenceViewController>(container->page(0));
        EXPECT_TRUE(tab);
        // An ASSERT cannot be used in a function that returns a value, so a wrong tab is reported
        // by the EXPECT and handed back as null; callers must check it before going on.
        if (!tab) return nullptr;
        // An empty toast alone would also hold before the load has begun, so the wait asks for a
        // sent request as well.
        EXPECT_TRUE(pumpUntil([&] { return sent(Host::Netmon, kPageList) >= 1 && toastOn(tab->view()).empty(); }));
        driver().settle();
        return tab;
    }
    void pull(const std::shared_ptr<QVNWAffairIntelligenceViewController>& tab) {
        // Counted before the refresh starts, so only a request sent after this point can end the
        // wait. If one was sent so far, the wait needs a second, and the header must have stopped
        // refreshing.
        const size_t before = sent(Host::Netmon, kPageList);
        platform::RefreshHeader::of(tab->tableView())->beginRefreshing();
        ASSERT_TRUE(pumpUntil([&] {
            return sent(Host::Netmon, kPageList) > before && !platform::RefreshHeader::of(tab->tableView())->isRefreshing();
        }));
        driver().settle();
    }
    // The table keeps the prompt as its footer and hides it when there are rows, so finding the
    // footer is not enough: it must also be visible and carry the no-data text.
    static bool promptShown(const std::shared_ptr<QVNWAffairIntelligenceViewController>& tab) {
        auto prompt = std::dynamic_pointer_cast<PromptView>(tab->tableView()->tableFooterView());
        return prompt && !prompt->isHidden() && prompt->promptLabel()->text() == "暂无数据";
    }
    static std::shared_ptr<QVNWTaskListCell> card(const std::shared_ptr<QVNWAffairIntelligenceViewController>& tab,
                                                  int64_t row) {
        // The cell the table shows there (a new one past the shown rows).
        return std::dynamic_pointer_cast<QVNWTaskListCell>(
            tab->cellForRow(tab->tableView(), NSIndexPath::indexPathForRow(row, 0)));
    }

    std::shared_ptr<QVNWAffairDetailViewController> container;
};

}  // namespace affairpagelisttest

using namespace affairpagelisttest;

TEST_F(AffairPageList, ThePromptShowsOnlyWhileTheTransactionHasNoPagesAndCardsAreNumberedFromOne) {
    // Replies are used up in order: open() takes the empty list, the first pull the two pages, the
    // second pull the empty list again. The page with id 12 has neither name nor figures.
    service().setReplies(Host::Netmon, "POST", kPageList,
                         {pages({}), pages({page(11, "登录页"), json{{"id", 12}}}), pages({})});
    auto tab = open(0);
    ASSERT_TRUE(tab);
    auto query = waitForQuery(Host::Netmon, kPageList);
    EXPECT_EQ(query["taskId"], "901");
    EXPECT_EQ(tab->tableView()->numberOfRowsInSection(0), 0);
    EXPECT_TRUE(promptShown(tab));

    pull(tab);
    ASSERT_EQ(tab->tableView()->numberOfRowsInSection(0), 2);
    EXPECT_TRUE(tab->tableView()->tableFooterView()->isHidden());
    auto first = card(tab, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->taskMonitorNameLabel()->text(), "事务页面1");
    EXPECT_EQ(first->titleLabel()->text(), "登录页");
    EXPECT_EQ(first->subtitleLb1()->text(), "总下载时间");
    EXPECT_EQ(first->valueLb1()->text(), "2.5s");
    EXPECT_EQ(first->valueLb2()->text(), "0.8s");
    EXPECT_EQ(first->valueLb3()->text(), "1.2s");
    EXPECT_EQ(first->subtitleLb4()->text(), "可用性");
    EXPECT_EQ(first->valueLb4()->text(), "99.5%");
    // A page without its figures or name: "N/A" and an empty title.
    auto second = card(tab, 1);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->taskMonitorNameLabel()->text(), "事务页面2");
    EXPECT_EQ(second->titleLabel()->text(), "");
    EXPECT_EQ(second->valueLb1()->text(), "N/A");
    EXPECT_EQ(second->valueLb4()->text(), "N/A");

    pull(tab);
    EXPECT_EQ(tab->tableView()->numberOfRowsInSection(0), 0);
    EXPECT_TRUE(promptShown(tab));
}

TEST_F(AffairPageList, ATapOpensThePageInTheTaskContainerAsKindFourOrEightForARealDeviceTransaction) {
    struct Case {
        int64_t pageType;
        const char* label;
        int64_t kind;
        const char* isMobile;
    };
    for (const Case& c : {Case{0, "事务页面2", 4, "false"}, Case{1, "真机事务页面2", 8, "true"}}) {
        SCOPED_TRACE(c.label);
        freshDrawer();
        // Forgets the previous round's requests, so the waits below are met by this round's own
        // and isMobile is not read from the earlier one.
        service().clearRequests();
        service().setReply(Host::Netmon, "POST", kPageList, pages({page(11, "登录页"), page(12, "下单页")}));
        auto tab = open(c.pageType);
        ASSERT_TRUE(tab);
        EXPECT_EQ(waitForQuery(Host::Netmon, kPageList)["isMobile"], c.isMobile);
        auto second = card(tab, 1);
        ASSERT_TRUE(second);
        EXPECT_EQ(second->taskMonitorNameLabel()->text(), c.label);
        tab->tableView()->userSelectRowAtIndexPath(NSIndexPath::indexPathForRow(1, 0));
        driver().settle();
        auto detail = std::dynamic_pointer_cast<QVNWTaskDetailViewController>(topScreen());
        ASSERT_TRUE(detail);
        EXPECT_EQ(detail->taskSummaryType(), c.kind);
        EXPECT_EQ(detail->targetId, 12) << "the page's sequence id";
        EXPECT_EQ(detail->title(), "下单页");
        // Two ids travel on: the detail screen targets the page's id 12, also stored as seqId,
        // while taskDetailId holds the transaction's 901.
        EXPECT_EQ(defaults()->integerForKey(QVKey::taskDetailId), kAffairId);
        EXPECT_EQ(defaults()->integerForKey(QVKey::seqId), 12);
        EXPECT_EQ(defaults()->integerForKey(QVKey::TaskSummaryType), c.kind);
        // A row past the list does nothing.
        ASSERT_TRUE(driver().back().ok);
        driver().settle();
        // No touch can land on a row that is not there, so the handler is called directly. With
        // rows 0 and 1 in the list, row 5 must leave the container on top.
        tab->didSelectRow(tab->tableView(), NSIndexPath::indexPathForRow(5, 0));
        EXPECT_EQ(topScreen(), container);
    }
}

TEST_F(AffairPageList, AnExpiredKeyIsRenewedAndAFailedReplyKeepsTheCardsShown) {
    // open() gets one card, then each pull meets another failure: a body status of -2, which leads
    // to a login request, a body status of 500, and a dropped connection.
    service().setReplies(Host::Netmon, "POST", kPageList,
                         {pages({page(11, "登录页")}), pages({}, -2), pages({}, 500), Reply::dropped()});
    auto tab = open(0);
    ASSERT_TRUE(tab);
    ASSERT_EQ(tab->tableView()->numberOfRowsInSection(0), 1);
    pull(tab);
    ASSERT_TRUE(pumpUntil([&] { return sent(Host::Netmon, "/netClient/login.do") == 1; }));
    EXPECT_EQ(tab->tableView()->numberOfRowsInSection(0), 1);
    EXPECT_EQ(toastOn(tab->view()), "");
    pull(tab);
    EXPECT_EQ(tab->tableView()->numberOfRowsInSection(0), 1);
    EXPECT_EQ(card(tab, 0)->titleLabel()->text(), "登录页");
    pull(tab);
    EXPECT_EQ(tab->tableView()->numberOfRowsInSection(0), 1);
}

TEST_F(AffairPageList, ATouchHidesTheOverlayAndACancelledLoadNeverHidesTheNewerLoadsOverlay) {
    service().setReply(Host::Netmon, "POST", kPageList, pages({page(11, "登录页")}));
    auto tab = open(0);
    ASSERT_TRUE(tab);
    // The delay must stay well above the 0.3 s drained below, or the reply would arrive and hide
    // the overlay before it is checked. Two pages instead of one let the row count tell when the
    // new reply is in.
    service().setReply(Host::Netmon, "POST", kPageList,
                       pages({page(11, "登录页"), page(12, "下单页")}).withDelay(std::chrono::milliseconds(800)));
    const size_t before = sent(Host::Netmon, kPageList);
    tab->getDataFromNet();
    tab->getDataFromNet();  // cancels the first
    ASSERT_TRUE(pumpUntil([&] { return sent(Host::Netmon, kPageList) > before; }));
    // The cancelled load's completion has run by the time the reply is half way; the newer one's overlay stays.
    drain(0.3);
    EXPECT_EQ(toastOn(tab->view()), "努力加载中...");
    ASSERT_TRUE(pumpUntil([&] { return tab->tableView()->numberOfRowsInSection(0) == 2; }));
    EXPECT_EQ(toastOn(tab->view()), "");

    // A touch during a load hides the overlay; the reply still fills the list.
    service().setReply(Host::Netmon, "POST", kPageList,
                       pages({page(13, "支付页")}).withDelay(std::chrono::milliseconds(400)));
    tab->getDataFromNet();
    EXPECT_EQ(toastOn(tab->view()), "努力加载中...");
    tab->touchesBegan(nullptr, nullptr);
    EXPECT_EQ(toastOn(tab->view()), "");
    ASSERT_TRUE(pumpUntil([&] { return tab->tableView()->numberOfRowsInSection(0) == 1; }));
    EXPECT_EQ(toastOn(tab->view()), "");
}

TEST_F(AffairPageList, ThePageListMatchesTheStoredScreenAt375x667) {
    service().setReply(Host::Netmon, "POST", kPageList,
                       pages({page(11, "登录页"), page(12, "下单页"), json{{"id", 13}, {"name", "支付页"}}}));
    auto tab = open(1);
    ASSERT_TRUE(tab);
    // Optional picture for a person to look at, written to the path in the variable before the
    // comparison, so it is there when the comparison fails too.
    if (const char* png = std::getenv("QVMO_SNAPSHOT")) driver().snapshot(png);
    EXPECT_TRUE(qvtest::matchesStoredScreen(driver().dumpScreen(), "network-affair-pages-667.txt"));
}
