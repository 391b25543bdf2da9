// The network alarm detail page in the signed-in console against the fake
// service: the head card, the key renewal after -2, the pages of the timeline
// through the pull-up footer, the folding reason card and the timeline rows.
#include <gtest/gtest.h>

#include "alarms/QVNWAlarmDetailCell.h"
#include "alarms/QVNWAlarmDetailTimelineCells.h"
#include "alarms/QVNWAlarmDetailViewController.h"
#include "alarms/QVNWAlarmDetailViewModel.h"
#include "alarms/QVNWAlarmMonitorViewController.h"
#include "app/AppFrame.h"
#include "app/QVNWAlarmModels.h"
#include "platform/kits/AnalyticsClient.h"
#include "platform/kits/ProgressOverlay.h"
#include "platform/kits/PullToRefresh.h"
#include "platform/kits/SideDrawerController.h"
#include "platform/ui/Driver.h"
#include "tests/support/console/SignedInConsole.h"

using nlohmann::ordered_json;
using qvfake::Host;
using qvfake::Reply;

namespace {

constexpr const char* kDetailPath = "/netClient/alarmLog.do";
constexpr const char* kKeyPath = "/netClient/login.do";

ordered_json timelineEntries(int count, int firstId, const char* canNext = "1") {
    auto entries = ordered_json::array();
    for (int i = 0; i < count; ++i) {
        entries.push_back({{"id", firstId + i}, {"ctime", 1700000000000 - i * 60000}, {"name", i % 2 ? "正常" : "告警"},
                           {"aval_percent", "88.5"}, {"canNext", canNext}});
    }
    return entries;
}

ordered_json detailReply(ordered_json timeList, ordered_json reason = {{"reason1", "总下载时间超过阈值"}},
                         const char* isPerf = "true") {
    return {{"status", 200}, {"data", {{"isPerf", isPerf}, {"reason", reason}, {"timeList", timeList}}}};
}

std::string nwRepeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += (i ? "," : "") + text;
    return out;
}

class NetworkAlarmDetailPage : public qvtest::SignedInConsoleTest {
protected:
    void scriptPage(int page, std::vector<Reply> replies) {
        service().setReplies(Host::Netmon, "POST", kDetailPath, std::move(replies),
                             {{"formAction", "viewCyc"}, {"curPage", std::to_string(page)}});
    }
    size_t detailRequests() {
        size_t n = 0;
        for (auto& r : service().requestsTo(Host::Netmon, kDetailPath)) n += r.query["formAction"] == "viewCyc";
        return n;
    }
    // Opens the page and waits for `requests` detail requests to be answered.
    std::shared_ptr<QVNWAlarmDetailViewController> open(const std::string& headTitle = "警报持续中",
                                                       size_t requests = 1) {
        auto page = QVNWAlarmDetailViewController::initWithTitleText("任务：首页", "警报组名称：核心", headTitle,
                                                                    "2026-12-12  10:00:00", 5, 7);
        show(page);
        pumpUntil([&] { return detailRequests() >= requests; });
        settleReplies();
        return page;
    }
    void settleReplies() {
        drain(0.3);
        driver().settle();
        layout();
    }
    static void layout() { AppFrame::shared().window()->layoutIfNeeded(); }
    std::string toast() { return toastOn(root()->view()); }
    template <class Cell>
    std::shared_ptr<Cell> cellAt(const std::shared_ptr<QVNWAlarmDetailViewController>& page, int64_t row,
                                 int64_t section) {
        layout();
        auto table = page->tableView();
        auto path = NSIndexPath::indexPathForRow(row, section);
        table->scrollToRowAtIndexPath(path, UITableViewScrollPositionNone, false);
        table->layoutIfNeeded();
        return std::dynamic_pointer_cast<Cell>(table->cellForRowAtIndexPath(path));
    }
    std::string footerText(const std::shared_ptr<QVNWAlarmDetailViewController>& page) {
        return platform::RefreshFooter::of(page->tableView())->stateLabel()->text();
    }
};

TEST_F(NetworkAlarmDetailPage, TheHeadCardShowsTheOpenersTextsAndTheScreenLooksPushed) {
    scriptPage(1, {Reply::json(detailReply(timelineEntries(2, 1)))});
    for (const char* head : {"警报持续中", "警报解除"}) {
        SCOPED_TRACE(head);
        freshDrawer();
        AnalyticsClient::shared().reset();
        auto page = open(head);
        EXPECT_EQ(page->title(), "警报详情");
        std::vector<std::string> texts;
        std::vector<std::string> colours;
        std::function<void(const std::shared_ptr<UIView>&)> walk = [&](const std::shared_ptr<UIView>& v) {
            if (auto label = std::dynamic_pointer_cast<UILabel>(v)) {
                texts.push_back(label->text());
                colours.push_back(label->textColor()->hexString());
            }
            for (auto& sub : v->subviews()) walk(sub);
        };
        walk(page->headView());
        EXPECT_EQ(texts, (std::vector<std::string>{head, "任务：首页", "警报组名称：核心", "2026-12-12  10:00:00"}));
        const std::string lines = std::string(head) == "警报解除" ? "#919ba6ff" : "#eef2f6ff";
        EXPECT_EQ(colours[1], lines);
        EXPECT_EQ(colours[2], lines);
        EXPECT_EQ(colours[3], "#7c8fa7ff");
        // 25 + 25 + the three lines' gaps and the bottom margin inside the card.
        EXPECT_GT(page->headView()->frame().size.height, 25 + 25 + 15 + 15 + 25);
        EXPECT_EQ(page->headView()->frame().origin.y, 12);
        EXPECT_EQ(page->tableView()->frame().origin.y, CGRectGetMaxY(page->headView()->frame()) + 12);
        auto drawer = std::dynamic_pointer_cast<SideDrawerController>(root());
        EXPECT_EQ(drawer->openDrawerGestureModeMask, uint64_t{SideDrawerOpenGestureModeNone});
        auto entries = AnalyticsClient::shared().record().entries;
        EXPECT_NE(std::find(entries.begin(), entries.end(),
                            AnalyticsClient::Entry{AnalyticsClient::Entry::PageBegin, "NetWork警报详情"}),
                  entries.end());
    }
}

TEST_F(NetworkAlarmDetailPage, AnExpiredKeyIsRenewedOnceAndTheRefreshAfterItDecides) {
    struct Case {
        const char* name;
        std::vector<Reply> replies;
        size_t detailRequests, keyRequests;
        int64_t rows;
        std::string toast;
    } cases[] = {
        {"-2 then 200", {Reply::json({{"status", -2}}), Reply::json(detailReply(timelineEntries(3, 1)))}, 2, 1, 3, ""},
        {"-2 twice", {Reply::json({{"status", -2}})}, 2, 1, 0, "网络连接失败"},
        {"500", {Reply::json({{"status", 500}})}, 1, 0, 0, "网络连接失败"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        freshDrawer();
        scriptPage(1, c.replies);
        auto page = open("警报持续中", c.detailRequests);
        settleReplies();
        EXPECT_EQ(detailRequests(), c.detailRequests);
        EXPECT_EQ(service().requestsTo(Host::Netmon, kKeyPath).size(), c.keyRequests);
        EXPECT_EQ(page->tableView()->numberOfRowsInSection(1), c.rows);
        EXPECT_EQ(toast(), c.toast);
        size_t shown = 0;
        for (auto& sub : root()->view()->subviews()) {
            auto overlay = std::dynamic_pointer_cast<ProgressOverlay>(sub);
            shown += overlay && overlay->labelText == "网络连接失败";
        }
        EXPECT_EQ(shown, c.toast.empty() ? 0u : 1u) << "shown once";
        EXPECT_EQ(qvtest::overlayTextOn(page->view()), "") << "the loading overlay is gone";
        if (c.keyRequests) {
            EXPECT_EQ(service().requestsTo(Host::Netmon, kDetailPath).back().query.at("authkey"), "key-1");
        }
    }
}

TEST_F(NetworkAlarmDetailPage, PullingUpLoadsTheNextPageUntilAShortPageEndsIt) {
    scriptPage(1, {Reply::json(detailReply(timelineEntries(20, 1)))});
    scriptPage(2, {Reply::json(detailReply(timelineEntries(7, 21)))});
    auto page = open();
    ASSERT_EQ(page->tableView()->numberOfRowsInSection(1), 20);
    EXPECT_TRUE(cellAt<QVNWAlarmDetailPerCell>(page, 19, 1)->lineView->isHidden()) << "the last row has no line";

    ASSERT_TRUE(driver().run("pull up").ok);
    ASSERT_TRUE(pumpUntil([&] { return detailRequests() == 2; }));
    settleReplies();
    EXPECT_EQ(page->tableView()->numberOfRowsInSection(1), 27);
    EXPECT_FALSE(cellAt<QVNWAlarmDetailPerCell>(page, 19, 1)->lineView->isHidden()) << "no longer the last";
    EXPECT_TRUE(cellAt<QVNWAlarmDetailPerCell>(page, 26, 1)->lineView->isHidden());
    EXPECT_EQ(footerText(page), "没有更多数据了");
    EXPECT_EQ(toast(), "");

    ASSERT_TRUE(driver().run("pull up").ok);
    settleReplies();
    EXPECT_EQ(detailRequests(), 2u) << "no request for a page that cannot exist";
    EXPECT_EQ(footerText(page), "没有更多数据了");

    // A pull-down brings page 1 back and the footer out of its end state.
    ASSERT_TRUE(driver().run("pull").ok);
    ASSERT_TRUE(pumpUntil([&] { return detailRequests() == 3; }));
    settleReplies();
    EXPECT_EQ(page->tableView()->numberOfRowsInSection(1), 20);
    EXPECT_EQ(footerText(page), "上拉加载更多");
}

TEST_F(NetworkAlarmDetailPage, PullingUpAfterAShortFirstPageSaysSoWithoutARequest) {
    scriptPage(1, {Reply::json(detailReply(timelineEntries(7, 1)))});
    auto page = open();
    ASSERT_EQ(page->tableView()->numberOfRowsInSection(1), 7);
    page->tableView()->setContentOffset({0, 0});
    ASSERT_TRUE(driver().run("pull up").ok);
    EXPECT_EQ(toast(), "没有更多数据了");
    settleReplies();
    EXPECT_EQ(detailRequests(), 1u);
}

TEST_F(NetworkAlarmDetailPage, ALongGroupNameFoldsToThreeLinesBehindTheShowMoreButton) {
    ordered_json reason = {{"reason1", "可用性低于阈值"}, {"reason2", "首屏时间超过阈值"}, {"groupBy", "城市"},
                           {"gName", nwRepeated("北京上海广州深圳", 60)}};
    scriptPage(1, {Reply::json(detailReply(timelineEntries(2, 1), reason))});
    auto page = open();
    auto card = cellAt<QVNWAlarmDetailCell>(page, 0, 0);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->titleLabel->text(), "警报触发原因");
    EXPECT_EQ(card->detailLabel->text(), "可用性低于阈值\n首屏时间超过阈值");
    ASSERT_TRUE(card->whyLabel->attributedText());
    EXPECT_EQ(card->whyLabel->attributedText()->lineSpacing(), 7);
    EXPECT_EQ(card->whyLabel->text().rfind("警报城市：\n北京上海广州深圳，", 0), 0u) << card->whyLabel->text();

    const double lineHeight = card->whyLabel->font()->lineHeight();
    const double folded = lineHeight * 3 + 14;
    EXPECT_DOUBLE_EQ(QVNWAlarmDetailDataReasonModel::collapsedTextLimit(), folded);
    EXPECT_FALSE(card->moreTextButton->isHidden());
    EXPECT_EQ(card->moreTextButton->titleForState(UIControlStateNormal), "查看更多");
    EXPECT_DOUBLE_EQ(card->whyLabel->frame().size.height, folded);
    EXPECT_EQ(card->moreTextButton->frame().size.height, 20);

    page->tableView()->setContentOffset({0, 40});
    ASSERT_TRUE(driver().tap("查看更多").ok);
    EXPECT_NEAR(page->tableView()->contentOffset().y,
                page->tableView()->rectForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0)).origin.y, 1)
        << "scrolled to the card's top";
    card = cellAt<QVNWAlarmDetailCell>(page, 0, 0);
    EXPECT_EQ(card->moreTextButton->titleForState(UIControlStateNormal), "收起");
    EXPECT_GT(card->whyLabel->frame().size.height, 3 * folded) << "the whole text";

    ASSERT_TRUE(driver().tap("收起").ok);
    card = cellAt<QVNWAlarmDetailCell>(page, 0, 0);
    EXPECT_EQ(card->moreTextButton->titleForState(UIControlStateNormal), "查看更多");
    EXPECT_DOUBLE_EQ(card->whyLabel->frame().size.height, folded);
}

TEST_F(NetworkAlarmDetailPage, TheReasonCardOfEachKindOfAlarm) {
    struct Case {
        const char* name;
        const char* isPerf;
        ordered_json reason;
        std::string detail;
        bool whyShown;
        bool button;
    } cases[] = {
        {"error alarm, long error types", "false",
         {{"reason", "丢包率超过阈值"}, {"errorTypes", nwRepeated("DNS解析失败", 40)}}, "丢包率超过阈值", true, true},
        {"error alarm without reason", "false", {{"errorTypes", ""}}, "暂无数据", false, false},
        {"performance, reason2 only", "true", {{"reason2", "首屏时间超过阈值"}, {"groupBy", "无"}, {"gName", "北京"}},
         "首屏时间超过阈值", false, false},
        {"performance, short group", "true", {{"reason1", "慢"}, {"groupBy", "城市"}, {"gName", "北京"}}, "慢", true,
         false},
        {"performance, no reason", "true", {{"groupBy", "城市"}}, "暂无数据", false, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        freshDrawer();
        scriptPage(1, {Reply::json(detailReply(timelineEntries(1, 1), c.reason, c.isPerf))});
        auto page = open();
        auto card = cellAt<QVNWAlarmDetailCell>(page, 0, 0);
        ASSERT_TRUE(card);
        EXPECT_EQ(card->detailLabel->text(), c.detail);
        EXPECT_EQ(!card->whyLabel->isHidden(), c.whyShown);
        EXPECT_EQ(!card->moreTextButton->isHidden(), c.button);
        if (c.button) {
            EXPECT_EQ(card->moreTextButton->titleForState(UIControlStateNormal), "查看更多");
            EXPECT_DOUBLE_EQ(card->whyLabel->frame().size.height, QVNWAlarmDetailDataReasonModel::collapsedTextLimit());
        }
        auto timeline = page->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 1));
        EXPECT_EQ(std::string(object_getClassName(timeline.get())),
                  std::string(c.isPerf) == "true" ? "QVNWAlarmDetailPerCell" : "QVNWAlarmDetailErrorCell");
    }
}

TEST_F(NetworkAlarmDetailPage, BeforeTheFirstReplyTheCardSaysNoDataAndTheTimelineIsEmpty) {
    scriptPage(1, {Reply::json(detailReply(timelineEntries(1, 1))).withDelay(std::chrono::milliseconds(300))});
    auto page = QVNWAlarmDetailViewController::initWithTitleText("任务：首页", "警报组名称：核心", "警报持续中", "t", 5, 7);
    show(page);
    EXPECT_EQ(qvtest::overlayTextOn(page->view()), "努力加载中...");
    auto card = cellAt<QVNWAlarmDetailCell>(page, 0, 0);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->titleLabel->text(), "警报触发原因");
    EXPECT_EQ(card->detailLabel->text(), "暂无数据");
    EXPECT_EQ(page->tableView()->numberOfRowsInSection(1), 0);
    ASSERT_TRUE(pumpUntil([&] { return page->tableView()->numberOfRowsInSection(1) == 1; }));
}

TEST_F(NetworkAlarmDetailPage, ATimelineRowOpensItsMonitoringPointsOnlyWhenItAllowsIt) {
    auto entries = timelineEntries(2, 41);
    entries[0]["canNext"] = "0";
    entries[0]["name"] = "不可打开";
    entries[1]["name"] = "可打开";
    ordered_json failing = {{"id", 43},          {"ctime", 1700000000000}, {"name", "错误"},
                            {"datapoint_error", "3"}, {"datapoint_total", "40"}, {"errorPercent", "7.5"}};
    for (const char* isPerf : {"true", "false"}) {
        SCOPED_TRACE(isPerf);
        freshDrawer();
        auto list = entries;
        if (std::string(isPerf) == "false") list.push_back(failing);
        scriptPage(1, {Reply::json(detailReply(list, {{"reason", "r"}}, isPerf))});
        service().setReply(Host::Netmon, "POST", kDetailPath, Reply::json({{"status", 200}, {"data", ordered_json::array()}}),
                           {{"formAction", "view"}});
        auto page = open();
        auto closed = cellAt<QVNWAlarmDetailTimelineCell>(page, 0, 1);
        ASSERT_TRUE(closed);
        EXPECT_TRUE(closed->detailImageView->isHidden());
        EXPECT_FALSE(closed->isUserInteractionEnabled());
        EXPECT_EQ(closed->vittaLabel->backgroundColor()->hexString(), "#eb694eff");
        driver().tap("不可打开");
        settleReplies();
        EXPECT_EQ(stackClasses().back(), "QVNWAlarmDetailViewController") << "opens nothing";

        auto opens = cellAt<QVNWAlarmDetailTimelineCell>(page, 1, 1);
        EXPECT_FALSE(opens->detailImageView->isHidden());
        EXPECT_TRUE(opens->detailImageView->image());
        if (std::string(isPerf) == "false") {
            auto failure = cellAt<QVNWAlarmDetailErrorCell>(page, 2, 1);
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->countLabel->text(), "错误数量 3");
            EXPECT_EQ(failure->surveyLabel->text(), "监测点数 40");
            EXPECT_EQ(failure->occupyLabel->text(), "错误占比 7.5%");
            EXPECT_EQ(failure->surveyLabel->frame().origin.x, CGRectGetMaxX(failure->countLabel->frame()) + 15);
        } else {
            EXPECT_EQ(std::dynamic_pointer_cast<QVNWAlarmDetailPerCell>(opens)->usabLabel->text(), "可用性 88.5%");
        }
        ASSERT_TRUE(driver().tap("可打开").ok);
        ASSERT_EQ(stackClasses().back(), "QVNWAlarmMonitorViewController");
        auto points = std::dynamic_pointer_cast<QVNWAlarmMonitorViewController>(topScreen());
        EXPECT_EQ(points->Id, 42);
        EXPECT_EQ(points->isPerf, std::string(isPerf) == "true");
    }
}

}  // namespace
