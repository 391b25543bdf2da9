// The failing monitoring points of a timeline entry: the view model's display
// strings, the list in the signed-in console against the fake service, and the
// cards' fixed heights on small and large screens.
#include <gtest/gtest.h>

#include "alarms/QVNWAlarmErrorMonitoringCell.h"
#include "alarms/QVNWAlarmMonitorViewController.h"
#include "alarms/QVNWAlarmMonitorViewModel.h"
#include "app/AppFrame.h"
#include "app/PromptView.h"
#include "platform/foundation/NSDateFormatter.h"
#include "platform/foundation/TimeZone.h"
#include "platform/kits/PullToRefresh.h"
#include "platform/ui/Layout.h"
#include "tests/support/console/SignedInConsole.h"

using nlohmann::ordered_json;
using qvfake::Host;
using qvfake::Reply;

namespace {

constexpr const char* kPointsPath = "/netClient/alarmLog.do";

// A full point, one with time 0 and no city, and one with an empty city and no speed.
ordered_json threePoints() {
    return ordered_json::array({
        {{"time", 1700000000999}, {"probIp", "203.0.113.7"}, {"cityName", "北京"}, {"ispName", "电信"},
         {"destIp", "198.51.100.20"}, {"destCityName", "上海"}, {"destIspName", "联通"},
         {"errorDetail", "连接超时"}, {"downloadSpeedAvg", "35.6"}},
        {{"time", 0}, {"probIp", "203.0.113.8"}, {"ispName", "移动"}},
        {{"time", 1700000000000}, {"cityName", ""}, {"errorDetail", nullptr}},
    });
}

class MonitorPointsPage : public qvtest::SignedInConsoleTest {
protected:
    void scriptPoints(std::vector<Reply> replies) {
        service().setReplies(Host::Netmon, "POST", kPointsPath, std::move(replies), {{"formAction", "view"}});
    }
    size_t pointRequests() {
        size_t n = 0;
        for (auto& r : service().requestsTo(Host::Netmon, kPointsPath)) n += r.query["formAction"] == "view";
        return n;
    }
    std::shared_ptr<QVNWAlarmMonitorViewController> open(bool isPerf, size_t requests = 1) {
        auto page = QVNWAlarmMonitorViewController::initWithId(70301, isPerf);
        show(page);
        pumpUntil([&] { return pointRequests() >= requests; });
        drain(0.3);
        driver().settle();
        layout();
        return page;
    }
    static void layout() { AppFrame::shared().window()->layoutIfNeeded(); }
    static std::shared_ptr<QVNWAlarmMonitoringCardCell> card(const std::shared_ptr<QVNWAlarmMonitorViewController>& page,
                                                             int64_t row) {
        layout();
        auto table = page->tableView();
        auto path = NSIndexPath::indexPathForRow(row, 0);
        table->scrollToRowAtIndexPath(path, UITableViewScrollPositionNone, false);
        table->layoutIfNeeded();
        return std::dynamic_pointer_cast<QVNWAlarmMonitoringCardCell>(table->cellForRowAtIndexPath(path));
    }
    static std::vector<std::string> lines(const std::shared_ptr<QVNWAlarmMonitoringCardCell>& c) {
        std::vector<std::string> out;
        for (int line = 1; line <= 9; ++line) {
            if (c->hasLine(line)) out.push_back(c->subtitleLb(line)->text() + c->valueLb(line)->text());
        }
        return out;
    }
};

TEST_F(MonitorPointsPage, ThreePointsOfAPerformanceAlarmAreCountedAndNumberedWithDashesForWhatIsMissing) {
    scriptPoints({Reply::json({{"status", 200}, {"data", threePoints()}})});
    auto page = open(true);
    EXPECT_EQ(page->title(), "错误监测点列表");
    EXPECT_FALSE(page->headLabel()->isHidden());
    EXPECT_EQ(page->headLabel()->text(), "错误监测点数：3");
    EXPECT_EQ(service().requestsTo(Host::Netmon, kPointsPath).back().query.at("id"), "70301");
    ASSERT_EQ(page->tableView()->numberOfRowsInSection(0), 3);

    const std::string time = platform::formatDate(1700000000000, "yyyy-MM-dd  HH:mm:ss", platform::TimeZone::device());
    auto first = card(page, 0);
    ASSERT_TRUE(std::dynamic_pointer_cast<QVNWAlarmErrorMonitoringCell>(first));
    EXPECT_EQ(first->titleLabel()->text(), "1");
    EXPECT_EQ(lines(first), (std::vector<std::string>{"监测时间:" + time, "监测点IP:203.0.113.7", "监测城市:北京",
                                                      "监测运营商:电信", "主机IP:198.51.100.20",
                                                      "平均下载速度(KB/S):35.6", "主机城市:上海", "主机运营商:联通",
                                                      "错误描述:连接超时"}));
    EXPECT_EQ(page->tableView()->rectForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0)).size.height, 271);
    auto second = card(page, 1);
    EXPECT_EQ(second->titleLabel()->text(), "2");
    EXPECT_EQ(lines(second), (std::vector<std::string>{"监测时间:--", "监测点IP:203.0.113.8", "监测城市:--",
                                                       "监测运营商:移动", "主机IP:--", "平均下载速度(KB/S):--",
                                                       "主机城市:--", "主机运营商:--", "错误描述:--"}));
    auto third = card(page, 2);
    EXPECT_EQ(third->titleLabel()->text(), "3");
    EXPECT_EQ(third->valueLb(3)->text(), "") << "an empty city stays empty";
    EXPECT_EQ(third->valueLb(9)->text(), "--") << "null is missing";
}

TEST_F(MonitorPointsPage, AnErrorAlarmsCardsHaveNoSpeedLine) {
    scriptPoints({Reply::json({{"status", 200}, {"data", threePoints()}})});
    auto page = open(false);
    EXPECT_EQ(page->headLabel()->text(), "错误监测点数：3");
    auto first = card(page, 0);
    ASSERT_TRUE(std::dynamic_pointer_cast<QVNWAlarmErrorMonitoringNoIndicatorCell>(first));
    EXPECT_EQ(first->reuseIdentifier(), "monitoringNoIndicatorCell");
    EXPECT_EQ(first->subtitleLb(6), nullptr);
    auto shown = lines(first);
    ASSERT_EQ(shown.size(), 8u);
    EXPECT_EQ(shown[5], "主机城市:上海");
    EXPECT_EQ(page->tableView()->rectForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0)).size.height, 250);
}

TEST_F(MonitorPointsPage, NoPointsShowThePromptUntilALaterReplyBringsSome) {
    scriptPoints({Reply::json({{"status", 200}, {"data", ordered_json::array()}}),
                  Reply::json({{"status", 200}, {"data", threePoints()}})});
    auto page = open(true);
    EXPECT_TRUE(page->headLabel()->isHidden());
    auto prompt = std::dynamic_pointer_cast<PromptView>(page->tableView()->tableFooterView());
    ASSERT_TRUE(prompt);
    EXPECT_FALSE(prompt->isHidden());
    EXPECT_EQ(prompt->promptLabel()->text(), "无错误监测点");
    EXPECT_EQ(page->tableView()->numberOfRowsInSection(0), 0);

    ASSERT_TRUE(driver().run("pull").ok);
    ASSERT_TRUE(pumpUntil([&] { return page->tableView()->numberOfRowsInSection(0) == 3; }));
    driver().settle();
    layout();
    EXPECT_FALSE(page->headLabel()->isHidden());
    EXPECT_EQ(page->headLabel()->text(), "错误监测点数：3");
    EXPECT_FALSE(std::dynamic_pointer_cast<PromptView>(page->tableView()->tableFooterView()));
    EXPECT_FALSE(platform::RefreshHeader::of(page->tableView())->isRefreshing());
}

TEST_F(MonitorPointsPage, AnExpiredKeyIsRenewedOnceBeforeOneMoreFetch) {
    struct Case {
        const char* name;
        std::vector<Reply> replies;
        int64_t rows;
        std::string toast;
    } cases[] = {
        {"-2 then 200", {Reply::json({{"status", -2}}), Reply::json({{"status", 200}, {"data", threePoints()}})}, 3, ""},
        {"-2 twice", {Reply::json({{"status", -2}})}, 0, "网络连接失败"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        freshDrawer();
        scriptPoints(c.replies);
        auto page = open(true, 2);
        EXPECT_EQ(pointRequests(), 2u);
        EXPECT_EQ(service().requestsTo(Host::Netmon, "/netClient/login.do").size(), 1u);
        EXPECT_EQ(page->tableView()->numberOfRowsInSection(0), c.rows);
        EXPECT_EQ(toastOn(root()->view()), c.toast);
        if (c.rows) {
            EXPECT_EQ(page->headLabel()->text(), "错误监测点数：3");
        }
    }
}

TEST(MonitorPointCards, AreAsHighAsTheirLinesWhateverTheTextsAndBuildTheirChainOnFirstRead) {
    struct Case {
        double screen;
        bool speed;
        double height;
        double font, inset;
    } cases[] = {{568, true, 257, 13, 7}, {667, true, 271, 14, 15}, {568, false, 237, 13, 7}, {667, false, 250, 14, 15}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.screen << (c.speed ? " with speed" : " without speed"));
        platform::ui::ScopedDeviceProfile profile(platform::ui::DeviceProfile::forScreenHeight(c.screen));
        std::shared_ptr<QVNWAlarmMonitoringCardCell> cell;
        if (c.speed) cell = UITableViewCell::initWithStyle<QVNWAlarmErrorMonitoringCell>(UITableViewCellStyleDefault, "a");
        else cell = UITableViewCell::initWithStyle<QVNWAlarmErrorMonitoringNoIndicatorCell>(UITableViewCellStyleDefault, "b");

        auto last = cell->valueLb(9);
        auto number = cell->titleLabel();
        const size_t lineCount = c.speed ? 9 : 8;
        EXPECT_EQ(cell->cellView()->subviews().size(), lineCount + 1) << "every caption and the last value";
        number->setText("1");
        cell->valueLb(9)->setText(std::string(300, 'x'));
        cell->valueLb(2)->setText("");
        cell->setFrame(CGRectMake(0, 0, 300, 100));
        cell->layoutIfNeeded();
        EXPECT_EQ(platform::fittingHeight(*cell->contentView(), 300), c.height);
        cell->setFrame(CGRectMake(0, 0, 300, c.height));
        cell->layoutIfNeeded();
        cell->cellView()->layoutIfNeeded();
        EXPECT_EQ(last->font()->pointSize(), c.font);
        EXPECT_EQ(last->numberOfLines(), 1);
        EXPECT_EQ(last->frame().size.height, c.screen == 568 ? 20 : 21) << "a long value stays on one line";
        EXPECT_EQ(CGRectGetMaxX(last->frame()), 300 - c.inset);
        EXPECT_EQ(cell->subtitleLb(1)->frame().origin.x, c.inset);
        EXPECT_EQ(number->frame().origin.x, c.screen == 568 ? 5 + 7 : 5 + 10);
        EXPECT_EQ(CGRectGetMaxX(number->frame()), 290);
    }
}

}  // namespace
