// The network home around its pages on the signed-in console: the period
// picker's rows by the stored "nwTimeList" and its marked row, what a pick
// announces and stores and in which order, the slide-in and its cover, the
// menu dot from the stored counts, the buttons of an account without the
// network product, and the tab strip that scrolls its titles into view.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <optional>

#include <nlohmann/json.hpp>

#include "app/AlarmViewModels.h"
#include "app/SessionKeys.h"
#include "app/TimeViewCell.h"
#include "netmon/QVNWTaskTimeTableView.h"
#include "netmon/QVNWTaskViewController.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/kits/SideDrawerController.h"
#include "platform/ui/TapTextView.h"
#include "platform/ui/TouchDriver.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "tests/support/console/SignedInConsole.h"
#include "tests/support/StoredScreen.h"

using qvfake::Host;
using qvfake::Reply;

namespace taskbrowsertest {

constexpr const char* kAppCount = "/alarm/alarm/0/json/clientevent/listOrder";
constexpr const char* kNetworkCount = "/netClient/alarmLog.do";
constexpr int64_t kStartMs = 1'500'000'010'000;

platform::PlistArray ranges(size_t n) {
    platform::PlistArray out;
    for (size_t i = 0; i < n; ++i) out.emplace_back("r" + std::to_string(i));  // only the count matters
    return out;
}

class TaskBrowser : public qvtest::SignedInConsoleTest {
protected:
    // Every tab finds no tasks: no failure toast lies over the screen.
    void SetUp() override {
        qvtest::SignedInConsoleTest::SetUp();
        for (const char* list : {"taskPageList", "taskFileList", "taskPingList", "taskStreamList", "taskTranList"}) {
            service().setReply(Host::Netmon, "POST", std::string("/netClient/") + list + ".do",
                               Reply::json({{"status", 200}, {"data", nlohmann::ordered_json::object()}}));
        }
    }
    std::shared_ptr<QVNWTaskViewController> openBrowser() {
        auto browser = std::make_shared<QVNWTaskViewController>();
        show(browser);
        return browser;
    }
    static std::shared_ptr<TimeViewCell> row(const std::shared_ptr<QVNWTaskViewController>& browser, int64_t r) {
        return std::dynamic_pointer_cast<TimeViewCell>(
            browser->timeTableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(r, 0)));
    }
    static std::optional<int64_t> markedRow(const std::shared_ptr<QVNWTaskViewController>& browser) {
        auto picker = browser->timeTableView();
        std::optional<int64_t> marked;
        for (int64_t r = 0; r < picker->numberOfRowsInSection(0); ++r) {
            auto cell = row(browser, r);
            if (cell && !cell->markLabel()->isHidden()) marked = r;
        }
        return marked;
    }
    // Waits until both counts the browser sent on appearing have come back.
    bool countsAnswered(const std::shared_ptr<QVNWTaskViewController>& browser) {
        return pumpUntil([&] {
            auto app = browser->unReadVM()->dataTask();
            auto network = browser->nwUnReadVM()->dataTask();
            return app && network && app->state() != NSURLSessionTaskStateRunning &&
                   network->state() != NSURLSessionTaskStateRunning;
        });
    }
};

TEST_F(TaskBrowser, ThePickerOffersTheFirstStoredPeriodsUpToElevenAndMarksOnlyARowItOffers) {
    struct Case {
        size_t stored;
        std::optional<int64_t> storedRow;
        int64_t rows;
        const char* lastLabel;
        std::optional<int64_t> marked;
    };
    const Case cases[] = {
        {5, std::nullopt, 5, "最近1天", 0},
        {11, 3, 11, "最近3个月", 3},
        {14, std::nullopt, 11, "最近3个月", 0},
        {5, 9, 5, "最近1天", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.stored) + " periods, stored row " +
                     (c.storedRow ? std::to_string(*c.storedRow) : "none"));
        freshDrawer();
        defaults()->setObject(platform::PlistValue(ranges(c.stored)), QVKey::nwTimeList);
        if (c.storedRow) defaults()->setInteger(*c.storedRow, QVKey::ChangeTaskListIndexPath);
        else defaults()->removeObjectForKey(QVKey::ChangeTaskListIndexPath);
        auto browser = openBrowser();
        ASSERT_TRUE(driver().tap("nav_time").ok);
        ASSERT_EQ(browser->timeTableView()->numberOfRowsInSection(0), c.rows);
        EXPECT_EQ(row(browser, 0)->titleLabel()->text(), "最近30分钟");
        EXPECT_EQ(row(browser, c.rows - 1)->titleLabel()->text(), c.lastLabel);
        EXPECT_EQ(markedRow(browser), c.marked);
    }
}

TEST_F(TaskBrowser, APickOnTheShownTabAnnouncesTheLabelAndTabThenStoresTheLabel) {
    defaults()->setObject(platform::PlistValue(ranges(11)), QVKey::nwTimeList);
    defaults()->removeObjectForKey(QVKey::networkTimePeriod);
    auto browser = openBrowser();
    browser->setSelectedIndex(6);  // "真机文件"
    driver().settle();
    ASSERT_TRUE(driver().tap("nav_time").ok);
    ASSERT_FALSE(browser->coverView()->isHidden());

    struct Heard {
        std::string label;
        int64_t index = -1;
        int64_t storedRow = -1;
        bool labelStored = false;
    };
    std::vector<Heard> heard;
    auto token = NSNotificationCenter::defaultCenter()->addObserverForName(
        QVNotification::ChangeNetWorkTimePeriod, nullptr, nullptr, [&](const NSNotification& note) {
            Heard h;
            const auto& info = note.userInfo();
            if (auto it = info.find("nwTimePeriod"); it != info.end() && it->second.stringValue())
                h.label = *it->second.stringValue();
            if (auto it = info.find("nwWMPageIndex"); it != info.end() && it->second.integerValue())
                h.index = *it->second.integerValue();
            h.storedRow = defaults()->integerForKey(QVKey::ChangeTaskListIndexPath);
            h.labelStored = !defaults()->objectForKey(QVKey::networkTimePeriod).isNull();
            heard.push_back(h);
        });
    ASSERT_TRUE(driver().tap("最近7天").ok);
    NSNotificationCenter::defaultCenter()->removeObserver(token);

    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].label, "最近7天");
    EXPECT_EQ(heard[0].index, 6);
    EXPECT_EQ(heard[0].storedRow, 6) << "the row is stored before the announcement";
    EXPECT_FALSE(heard[0].labelStored) << "the label is stored after it";
    auto stored = defaults()->stringForKey(QVKey::networkTimePeriod);
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, "最近7天");
    EXPECT_EQ(browser->networkTimePeriod, "最近7天");
    EXPECT_TRUE(browser->timeTableView()->isHidden());
    EXPECT_TRUE(browser->coverView()->isHidden());
}

TEST_F(TaskBrowser, TheFirstOpeningShowsThePickerInPlaceLaterOnesSlideInAndTheCoverClosesIt) {
    platform::ScopedManualClock clock(kStartMs);
    defaults()->setObject(platform::PlistValue(ranges(11)), QVKey::nwTimeList);
    auto browser = openBrowser();
    auto picker = browser->timeTableView();
    // The buttons take one tap a second.
    auto toggle = [&] {
        clock->advanceSeconds(2);
        ASSERT_TRUE(driver().tap("nav_time").ok);
    };
    const double width = browser->view()->bounds().size.width;
    const double height = browser->view()->bounds().size.height;
    EXPECT_TRUE(picker->isHidden());
    EXPECT_EQ(picker->frame().origin.x, width - 230) << "closed at its open place";
    EXPECT_EQ(picker->frame().size.width, 230);

    ASSERT_TRUE(driver().tap("nav_time").ok);
    EXPECT_FALSE(picker->isHidden());
    EXPECT_FALSE(browser->coverView()->isHidden());
    EXPECT_EQ(picker->frame(), CGRectMake(width - 230, 0, 230, height));

    toggle();
    EXPECT_TRUE(picker->isHidden());
    EXPECT_TRUE(browser->coverView()->isHidden());
    EXPECT_EQ(picker->frame().origin.x, width) << "closed just off the right edge, where the next opening starts";

    toggle();
    EXPECT_FALSE(picker->isHidden());
    EXPECT_FALSE(browser->coverView()->isHidden());
    EXPECT_EQ(picker->frame().origin.x, width - 230);

    // Left of the picker, which lies over the cover's middle.
    ASSERT_TRUE(platform::ui::tapAt(browser->view(), CGPointMake(40, 300)));
    driver().settle();
    EXPECT_TRUE(picker->isHidden());
    EXPECT_TRUE(browser->coverView()->isHidden());
}

TEST_F(TaskBrowser, TheMenuDotFollowsTheStoredCountsAndAFailedCountLeavesItAsItWas) {
    struct Case {
        const char* name;
        Reply app, network;
        bool appDot, networkDot;
    };
    const Case cases[] = {
        {"counts of 0 and 2", Reply::json({{"status", 0}, {"totalRecoreds", 0}}),
         Reply::json({{"status", 200}, {"data", 2}}), false, true},
        {"counts of 0 and 0", Reply::json({{"status", 0}, {"totalRecoreds", 0}}),
         Reply::json({{"status", 200}, {"data", 0}}), false, false},
        {"both counts fail", Reply::json({{"status", -1}}), Reply::dropped(), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        freshDrawer();
        defaults()->setInteger(3, QVKey::unReadCont);
        defaults()->setInteger(0, QVKey::nwUnReadCont);
        service().setReply(Host::AlarmReport, "POST", kAppCount, c.app);
        service().setReply(Host::Netmon, "POST", kNetworkCount, c.network, {{"formAction", "count"}});
        auto browser = openBrowser();
        ASSERT_TRUE(browser->label && browser->label2);
        ASSERT_TRUE(countsAnswered(browser));
        drain(0.1);
        EXPECT_EQ(!browser->label->isHidden(), c.appDot);
        EXPECT_EQ(!browser->label2->isHidden(), c.networkDot);
    }

    // A count another screen stores and announces redraws both dots.
    auto browser = std::dynamic_pointer_cast<QVNWTaskViewController>(topScreen());
    ASSERT_TRUE(browser);
    defaults()->setInteger(4, QVKey::nwUnReadCont);
    defaults()->setInteger(0, QVKey::unReadCont);
    NSNotificationCenter::defaultCenter()->postNotificationName(QVNotification::nwUnReadCont);
    EXPECT_TRUE(browser->label->isHidden());
    EXPECT_FALSE(browser->label2->isHidden());
}

TEST_F(TaskBrowser, AppearingOpensTheDrawerGesturesAndRemovesTheDetailPeriods) {
    defaults()->setObject(std::string("最近1天"), QVKey::TaskDetailTimePeriod);
    defaults()->setObject(std::string("最近3天"), QVKey::AffairDetailTimePeriod);
    defaults()->setInteger(4, QVKey::ChangeAffairDetailListIndexPath);
    // As the shell shows it: the root of the drawer's centre stack.
    auto browser = std::make_shared<QVNWTaskViewController>();
    centre()->setViewControllers({browser}, false);
    driver().settle();
    EXPECT_TRUE(defaults()->objectForKey(QVKey::TaskDetailTimePeriod).isNull());
    EXPECT_TRUE(defaults()->objectForKey(QVKey::AffairDetailTimePeriod).isNull());
    EXPECT_TRUE(defaults()->objectForKey(QVKey::ChangeAffairDetailListIndexPath).isNull());
    auto drawer = SideDrawer::drawerController(browser.get());
    ASSERT_TRUE(drawer);
    EXPECT_EQ(drawer->openDrawerGestureModeMask, 30u);
}

TEST_F(TaskBrowser, WithoutTheNetworkProductThePeriodAndSearchButtonsDoNothing) {
    defaults()->setObject(platform::PlistValue(ranges(11)), QVKey::nwTimeList);
    defaults()->setBool(true, QVKey::netWorkPermissions);
    auto browser = openBrowser();
    const size_t screens = stackClasses().size();
    driver().tapView(browser->viewBtn());
    driver().tapView(browser->searchViewBtn());
    EXPECT_TRUE(browser->timeTableView()->isHidden());
    EXPECT_TRUE(browser->coverView()->isHidden());
    EXPECT_EQ(stackClasses().size(), screens);

    freshDrawer();
    defaults()->setBool(false, QVKey::netWorkPermissions);
    auto open = openBrowser();
    ASSERT_TRUE(driver().tapView(open->viewBtn()).ok);
    EXPECT_FALSE(open->timeTableView()->isHidden());
    // Beside the picker, which slides in from the right, on the cover: the picker closes.
    auto root = open->view();
    ASSERT_EQ(platform::ui::tapAt(root, CGPointMake(20, root->bounds().size.height / 2)), open->coverView());
    driver().settle();
    EXPECT_TRUE(open->timeTableView()->isHidden());
    EXPECT_TRUE(open->coverView()->isHidden());
    ASSERT_TRUE(driver().tapView(open->searchViewBtn()).ok);
    ASSERT_TRUE(pumpUntil([&] { return stackClasses().back() == "QVNWSearchListViewController"; }));
}

}  // namespace taskbrowsertest

namespace taskbrowsertest {

// The home as a 375 x 667 screen shows it with the picker open over the cover.
TEST_F(TaskBrowser, TheTabTitlesPastTheRightEdgeScrollIntoViewAndTheLastIsTappableAndShowsSelected) {
    auto browser = openBrowser();
    ASSERT_TRUE(waitForNoRequestUnderWay());
    ASSERT_TRUE(pumpUntil([&] { return qvtest::overlayTextOn(browser->currentViewController()->view()).empty(); }));
    const size_t last = browser->pageCount() - 1;
    auto lastTitle = std::dynamic_pointer_cast<platform::ui::TapTextView>(browser->menuItemView(last));
    ASSERT_TRUE(lastTitle);
    ASSERT_EQ(lastTitle->text(), "真机事务");
    auto bar = std::dynamic_pointer_cast<UIScrollView>(lastTitle->superview());
    ASSERT_TRUE(bar);
    EXPECT_FALSE(driver().tap("真机事务").ok) << "past the right edge at first";

    // A finger drags the bar to its end; the title is then tapped by its text.
    bar->simulateDrag({-1000, 0});
    const CGRect shown = lastTitle->convertRect(lastTitle->bounds(), browser->view());
    EXPECT_LE(CGRectGetMaxX(shown), browser->view()->bounds().size.width + 1e-9);
    ASSERT_TRUE(driver().tap("真机事务").ok);
    EXPECT_EQ(browser->selectedIndex(), last);
    EXPECT_EQ(lastTitle->textColor->hexString(), "#eef2f6ff");
    EXPECT_EQ(lastTitle->font->pointSize(), 16);

    // Swiping back to the first page brings the first title back into view, selected.
    for (size_t i = 0; i < last; ++i) ASSERT_TRUE(driver().swipe(UISwipeGestureRecognizerDirectionRight).ok);
    EXPECT_EQ(browser->selectedIndex(), 0u);
    EXPECT_EQ(bar->contentOffset().x, 0);
    EXPECT_FALSE(driver().tap("真机事务").ok);
    // Swiping forward keeps each selected title in view up to the last.
    for (size_t i = 0; i < last; ++i) {
        ASSERT_TRUE(driver().swipe(UISwipeGestureRecognizerDirectionLeft).ok);
        auto title = browser->menuItemView(browser->selectedIndex());
        const CGRect at = title->convertRect(title->bounds(), browser->view());
        EXPECT_GE(at.origin.x, -1e-9) << i;
        EXPECT_LE(CGRectGetMaxX(at), browser->view()->bounds().size.width + 1e-9) << i;
    }
    EXPECT_EQ(browser->selectedIndex(), last);
}

TEST_F(TaskBrowser, TheHomeWithThePickerOpenMatchesTheStoredDump) {
    defaults()->setObject(platform::PlistValue(ranges(8)), QVKey::nwTimeList);
    defaults()->setInteger(4, QVKey::ChangeTaskListIndexPath);
    service().setReply(Host::AlarmReport, "POST", kAppCount, Reply::json({{"status", 0}, {"totalRecoreds", 0}}));
    service().setReply(Host::Netmon, "POST", kNetworkCount, Reply::json({{"status", 200}, {"data", 2}}),
                       {{"formAction", "count"}});
    auto browser = openBrowser();
    ASSERT_TRUE(countsAnswered(browser));
    ASSERT_TRUE(waitForNoRequestUnderWay());
    ASSERT_TRUE(pumpUntil([&] { return qvtest::overlayTextOn(browser->currentViewController()->view()).empty(); }));
    ASSERT_TRUE(driver().tap("nav_time").ok);
    const std::string dump = driver().dumpScreen();
    EXPECT_TRUE(qvtest::matchesStoredScreen(dump, "network-home-picker-667.txt"));
}

}  // namespace taskbrowsertest
