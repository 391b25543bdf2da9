// The operator containers inside the detail containers on the signed-in
// console, driven by taps: the segments and their children, what the family
// posts, the indicator drop-down's frames and its cover, and every drill-down
// class reachable by name in the executable's own image.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/NotificationText.h"
#include "app/SessionKeys.h"
#include "netmon/DrillDownChart.h"
#include "netmon/DrillDownContainer.h"
#include "netmon/QVNWDetailContainers.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/kits/AnalyticsClient.h"
#include "platform/runtime/Runtime.h"
#include "platform/ui/TouchDriver.h"
#include "tests/netmon/OperatorBarChart.h"
#include "tests/netmon/QuietDetailTabs.h"
#include "tests/netmon/DrillDownClassNames.h"
#include "tests/support/StoredScreen.h"
#include "tests/support/console/SignedInConsole.h"

using qvfake::Host;

namespace drilldowncontainerstest {

// Opens a real detail screen, taps through to its operators tab and checks the container found
// there. The fixture stores the ids and kind, shows the screen, and hands back the container from
// the pager; tests then tap segments, the indicator button, the list and its cover. A listener can
// record what the container posts, so taps, posts, visible children and requests are compared with
// one another. The closing test needs no console and checks that the drill-down classes can be
// made by name.
constexpr int64_t kTaskId = 501;

// Keeps the detail screen and the recorded posts for one test. A test that opens several screens
// reuses both, so screen_ is the latest one opened.
class DrillDownContainers : public qvtest::SignedInConsoleTest {
protected:
    void SetUp() override {
        SignedInConsoleTest::SetUp();
        // The tabs of a detail screen send requests of their own as it opens, so their replies
        // must be in place before openOperators() shows it.
        qvtest::answerDetailTabsQuietly(service());
        service().setReply(Host::Netmon, "POST", "/netClient/alarmLog.do",
                           qvfake::Reply::json({{"status", 200}, {"data", 0}}));
    }

    void TearDown() override {
        // The listeners capture this fixture. They have to go before it does, or a later post
        // would write into a destroyed object.
        NSNotificationCenter::defaultCenter()->removeObserver(this);
        SignedInConsoleTest::TearDown();
    }

    // The operators tab of a task of `kind` (or of a transaction), shown.
    std::shared_ptr<QVNWDrillDownContainerViewController> openOperators(int64_t kind, bool transaction = false) {
        // The task and the transaction share one id here, so the same stored values serve either
        // kind of screen.
        defaults()->setInteger(kTaskId, QVKey::taskDetailId);
        defaults()->setInteger(kTaskId, QVKey::taskAffairId);
        defaults()->setInteger(kind, QVKey::TaskSummaryType);
        std::shared_ptr<TargetContainer> screen;
        if (transaction) screen = QVNWAffairDetailViewController::initWithTargetId(kTaskId, "下单流程");
        else screen = QVNWTaskDetailViewController::initWithTargetId(kTaskId, "首页-完整", kind);
        // Set before the screen is used, because shownOperators() finds the container through it.
        screen_ = screen;
        show(screen);
        driver().settle();
        EXPECT_TRUE(waitForNoRequestUnderWay());
        EXPECT_TRUE(driver().tap("运营商").ok) << driver().dumpScreen();
        EXPECT_TRUE(waitForNoRequestUnderWay());
        driver().settle();
        // Null when the page is not a drill-down container; callers assert on it before going on.
        return shownOperators();
    }

    // Records "name object" for each post of the family.
    void listen(const std::string& family) {
        for (const char* suffix : {"Appear", "Disappear", "SegmentedIndex", "Indicator"}) {
            const std::string name = family + suffix;
            NSNotificationCenter::defaultCenter()->addObserver(
                this, name, nullptr, [this, suffix](const NSNotification& note) {
                    // A pick carries text and the other posts carry a segment number, so the text
                    // is tried first. The results read "Indicator DNS时间" and "Appear 2".
                    std::string object = NotificationText::of(note).value_or(std::to_string(QVNWSegmentNumber::of(note)));
                    posted.push_back(std::string(suffix) + " " + object);
                });
        }
    }

    // One flag per child in segment order, true where its view is not hidden. {false, false, true}
    // means the third segment's child is showing.
    static std::vector<bool> shownChildren(const QVNWDrillDownContainerViewController& c) {
        std::vector<bool> shown;
        for (const auto& child : c.children) shown.push_back(!child->view()->isHidden());
        return shown;
    }

    // The operators page the detail container shows now.
    std::shared_ptr<QVNWDrillDownContainerViewController> shownOperators() {
        // Page 3 is the operators tab. The page is asked for anew on each call, and the cast gives
        // null for any other type.
        return std::dynamic_pointer_cast<QVNWDrillDownContainerViewController>(screen_->page(3));
    }

    std::vector<std::string> posted;
    std::shared_ptr<TargetContainer> screen_;
};

// Opens a detail for each kind and compares the container's class, segment titles, child classes
// and layout with the table. Kind 3 begins with "等待时间" as a task but with "首屏时间" as a transaction.
TEST_F(DrillDownContainers, EachContainerHasItsSegmentsChildrenAndIndicator) {
    struct Case {
        int64_t kind;
        bool transaction;
        const char* container;
        std::vector<std::string> segments;
        std::vector<std::string> children;
        const char* indicator;  // nullptr: no indicator head
        // The children start at 88 below the segment and indicator heads, and at 44 for ping,
        // where there is no indicator head.
        double childrenTop;
    };
    const Case cases[] = {
        {0, false, "QVNWOperatorsViewController", {"按全部", "按省份运营商", "按城市运营商"},
         {"QVNWOperatorsByAllViewController", "QVNWOperatorsByProvinceViewController", "QVNWOperatorsByCityViewController"},
         "首屏时间", 88},
        {3, false, "QVNWOperatorsViewController", {"按全部", "按省份运营商", "按城市运营商"},
         {"QVNWOperatorsByAllViewController", "QVNWOperatorsByProvinceViewController", "QVNWOperatorsByCityViewController"},
         "等待时间", 88},
        {8, false, "QVNWOperatorsViewController", {"按全部", "按省份运营商", "按城市运营商"},
         {"QVNWOperatorsByAllViewController", "QVNWOperatorsByProvinceViewController", "QVNWOperatorsByCityViewController"},
         "首屏时间", 88},
        {6, false, "QVNWRMPageOperatorsViewController", {"按全部", "按城市运营商"},
         {"QVNWRMPageOperatorsByAllViewController", "QVNWRMPageOperatorsByCityViewController"}, "首屏时间", 88},
        {7, false, "QVNWPingOperatorsViewController", {"按全部", "按省份运营商", "按城市运营商"},
         {"QVNWPingOperatorsByAllViewController", "QVNWPingOperatorsByProvinceViewController",
          "QVNWPingOperatorsByCityViewController"},
         nullptr, 44},
        {3, true, "QVNWAffairOperatorsViewController", {"按全部", "按省份运营商", "按城市运营商"},
         {"QVNWAffairOperatorsByAllViewController", "QVNWAffairOperatorsByProvinceViewController",
          "QVNWAffairOperatorsByCityViewController"},
         "首屏时间", 88},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.container) + " kind " + std::to_string(c.kind));
        freshDrawer();
        auto container = openOperators(c.kind, c.transaction);
        ASSERT_TRUE(container);
        // Compares the name of the runtime class, which shows that the kind led to the right
        // container and not merely to one with the same segments.
        EXPECT_STREQ(class_getName(container->nativeClass()), c.container);
        auto control = container->segmentedControl();
        std::vector<std::string> titles;
        for (size_t i = 0; i < control->numberOfSegments(); ++i) titles.push_back(control->titleForSegmentAtIndex(i));
        EXPECT_EQ(titles, c.segments);
        std::vector<std::string> children;
        for (const auto& child : container->children) children.emplace_back(class_getName(child->nativeClass()));
        EXPECT_EQ(children, c.children);
        ASSERT_FALSE(container->children.empty());
        auto root = container->view();
        // Frames are read after a layout pass, since before it the children may not have their
        // final position.
        root->layoutIfNeeded();
        EXPECT_EQ(container->children[0]->view()->frame().origin.y, c.childrenTop);
        // The first subview is the one drawn furthest back, so this fixes the stacking order of
        // the children.
        EXPECT_EQ(root->subviews().front(), container->children.back()->view()) << "the last segment's child at the back";
        EXPECT_EQ(container->headView()->layer()->zPosition, 10);
        if (c.indicator) {
            EXPECT_TRUE(driver().findText(c.indicator)) << driver().dumpScreen();
            ASSERT_TRUE(container->indicatorTitleTableView);
            EXPECT_TRUE(container->indicatorTitleTableView->isHidden());
        } else {
            EXPECT_FALSE(container->indicatorHeadView());
            EXPECT_FALSE(container->coverView);
        }
    }
}

// Moves between segments and pager tabs while recording the posts. The selected segment has to
// survive leaving the tab: after the third segment is chosen, both Disappear and Appear carry 2.
TEST_F(DrillDownContainers, SegmentsShowOneChildAndTheFamilyCarriesTheSelectedSegment) {
    listen("ChangeOperators");
    auto container = openOperators(0);
    ASSERT_TRUE(container);
    EXPECT_EQ(posted, (std::vector<std::string>{"Appear 0"}));
    EXPECT_EQ(shownChildren(*container), (std::vector<bool>{true, false, false}));
    // Drops the requests made while opening, so the one counted below comes from the segment tap.
    service().clearRequests();
    ASSERT_TRUE(driver().tap("按城市运营商").ok);
    ASSERT_TRUE(waitForNoRequestUnderWay());
    EXPECT_EQ(shownChildren(*container), (std::vector<bool>{false, false, true}));
    auto asked = service().requestsTo(Host::Netmon, "/netClient/charts.do");
    ASSERT_EQ(asked.size(), 1u) << "the city child's first showing";
    EXPECT_EQ(asked[0].query["chartId"], "compPerfLocationIsp");
    // Goes to another pager tab and back without touching the segments, which accounts for the
    // "Disappear 2", "Appear 2" pair expected below.
    ASSERT_TRUE(driver().tap("情报汇总").ok);
    ASSERT_TRUE(driver().tap("运营商").ok);
    ASSERT_TRUE(waitForNoRequestUnderWay());
    ASSERT_TRUE(driver().tap("按全部").ok);
    EXPECT_EQ(posted, (std::vector<std::string>{"Appear 0", "SegmentedIndex 2", "Disappear 2", "Appear 2",
                                                "SegmentedIndex 0"}));
    EXPECT_EQ(shownChildren(*container), (std::vector<bool>{true, false, false}));
    // The children are no child controllers: no appearance reaches them, so they report no page.
    for (const auto& entry : AnalyticsClient::shared().record().entries)
        EXPECT_EQ(entry.name.find("Network任务运营商"), std::string::npos) << entry.name;
}

// Opens and folds the list for two kinds and reads its frame before, during and after the fold.
// The clock is manual so that the state in the middle of the fold can be observed at all.
TEST_F(DrillDownContainers, TheDropDownOpensUnderBothHeadsAndFoldsToANegativeHeightBeforeHiding) {
    platform::ScopedManualClock clock;
    struct Case {
        int64_t kind;
        const char* indicator;
        // The open height depends on the kind: 264 for kind 0 and 220 for kind 3.
        double height;
    };
    for (const Case& c : {Case{0, "首屏时间", 264}, Case{3, "等待时间", 220}}) {
        SCOPED_TRACE("kind " + std::to_string(c.kind));
        freshDrawer();
        auto container = openOperators(c.kind);
        ASSERT_TRUE(container);
        auto list = container->indicatorTitleTableView;
        const double width = container->view()->bounds().size.width;
        ASSERT_TRUE(driver().tap(c.indicator).ok);
        EXPECT_FALSE(list->isHidden());
        EXPECT_FALSE(container->coverView->isHidden());
        EXPECT_EQ(list->frame(), CGRectMake(0, 88, width, c.height));
        EXPECT_TRUE(driver().findImage("chart_zk"));
        // Past the opening and the controls' guard against a repeated tap.
        driver().wait(1);
        EXPECT_EQ(list->frame(), CGRectMake(0, 88, width, c.height));
        // The fold's end on the manual clock.
        const bool animating = UIView::areAnimationsEnabled();
        UIView::setAnimationsEnabled(true);
        ASSERT_TRUE(driver().tapView(container->indicatorButton()).ok);
        // The frame takes its final value as soon as the fold starts, with the height negated: 264
        // becomes -264. The cover goes at the same moment, while the list is hidden only when the
        // animation has ended.
        EXPECT_EQ(list->frame(), CGRectMake(0, 88, width, -c.height));
        EXPECT_TRUE(container->coverView->isHidden());
        EXPECT_FALSE(list->isHidden()) << "shown until the fold ends";
        // Moves past the end of the fold while animations are still switched on; the hiding is
        // checked after this.
        driver().wait(0.3);
        UIView::setAnimationsEnabled(animating);
        EXPECT_TRUE(list->isHidden());
        EXPECT_TRUE(driver().findImage("chart_sq"));
    }
}

// Closes the open list twice by tapping the cover, first below the list and then over the segment
// head. Neither tap may post anything or change the segment.
TEST_F(DrillDownContainers, TheCoverClosesTheDropDownWithoutPostingAndTakesTapsOverTheSegmentHead) {
    listen("ChangeAffairOperators");
    auto container = openOperators(4, true);
    ASSERT_TRUE(container);
    // Opening the tab has already posted an Appear, which would spoil the comparisons with an
    // empty list.
    posted.clear();
    auto root = container->view();
    const double width = root->bounds().size.width;
    ASSERT_TRUE(driver().tap("首屏时间").ok);
    // Below the open list, on the cover.
    ASSERT_TRUE(platform::ui::tapAt(root, CGPointMake(width / 2, root->bounds().size.height - 20)));
    driver().settle();
    EXPECT_TRUE(container->coverView->isHidden());
    EXPECT_EQ(posted, std::vector<std::string>{});
    ASSERT_TRUE(driver().tap("首屏时间").ok);
    // Over the third segment: the head draws above the cover, but the cover takes the tap.
    ASSERT_TRUE(platform::ui::tapAt(root, CGPointMake(width * 5 / 6, 22)));
    driver().settle();
    EXPECT_TRUE(container->coverView->isHidden());
    // Still segment 0, so the tap never reached the segmented control beneath it.
    EXPECT_EQ(container->segmentedControl()->selectedSegmentIndex(), 0);
    EXPECT_EQ(posted, std::vector<std::string>{});
}

// Picks an entry from the list and follows it through: one post, a closed cover, a new button
// title, a new chart title and one request with the new indicator.
TEST_F(DrillDownContainers, APickRetitlesTheButtonAndTheShownChildWhichLoadsWithTheNewIndicator) {
    listen("ChangeOperators");
    auto container = openOperators(0);
    ASSERT_TRUE(container);
    posted.clear();
    service().clearRequests();
    ASSERT_TRUE(driver().tap("首屏时间").ok);
    ASSERT_TRUE(driver().tap("DNS时间").ok) << driver().dumpScreen();
    ASSERT_TRUE(waitForNoRequestUnderWay());
    EXPECT_EQ(posted, (std::vector<std::string>{"Indicator DNS时间"}));
    EXPECT_TRUE(container->coverView->isHidden());
    EXPECT_EQ(container->indicatorButton()->titleForState(UIControlStateNormal).value_or(""), "DNS时间");
    auto all = std::dynamic_pointer_cast<QVNWDrillDownChartViewController>(container->children[0]);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->headerTitle(), "运营商性能图-DNS时间");
    auto asked = service().requestsTo(Host::Netmon, "/netClient/charts.do");
    // One request although the container has three children: the two hidden ones do not load for
    // the pick.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].query["basedOn"], "D");
    EXPECT_EQ(asked[0].query["chartId"], "compPerfByIsp");
}

// The operators tab with its first chart unfolded, as a 375 x 667 screen shows it.
TEST_F(DrillDownContainers, TheOperatorsTabsOfAPageTaskAPingTaskAndATransactionMatchTheStoredScreens) {
    // Fixes both the time and the zone, so that the dump cannot vary with when or where the test
    // runs.
    platform::ScopedManualClock clock(1'500'000'010'000, "Asia/Shanghai");
    struct Case {
        int64_t kind;
        bool transaction;
        const char* name;
    };
    for (const Case& c : {Case{0, false, "network-operators-page-667.txt"}, Case{2, false, "network-operators-ping-667.txt"},
                          Case{4, true, "network-operators-transaction-667.txt"}}) {
        SCOPED_TRACE(c.name);
        freshDrawer();
        // Set before the screen opens, because the first chart asks for its data while the tab is
        // being shown.
        service().setReply(Host::Netmon, "POST", "/netClient/charts.do", qvfake::Reply::json(qvtest::operatorBarChart()));
        auto container = openOperators(c.kind, c.transaction);
        ASSERT_TRUE(container);
        auto all = std::dynamic_pointer_cast<QVNWDrillDownChartViewController>(container->children.at(0));
        ASSERT_TRUE(all);
        // The loading overlay would otherwise end up in the dump, so its text has to be gone
        // first.
        ASSERT_TRUE(pumpUntil([&] { return qvtest::overlayTextOn(all->view()).empty(); }));
        // The table builds its header at the next layout pass.
        container->view()->layoutIfNeeded();
        ASSERT_TRUE(all->headBtn);
        ASSERT_TRUE(driver().tapView(all->headBtn).ok);
        driver().settle();
        EXPECT_TRUE(qvtest::matchesStoredScreen(driver().dumpScreen(), c.name));
    }
}

// Resolves the listed names at run time, as the pagers do, and makes one instance of each class.
TEST(DrillDownClasses, EveryDrillDownClassIsRegisteredInTheExecutablesImage) {
    const std::string image = platform::rt::mainImagePath();
    for (const char* name : qvtest::kDrillDownClassNames) {
        Class cls = objc_getClass(name);
        ASSERT_TRUE(cls) << name;
        // A class of the right name coming from a loaded library would pass the lookup; comparing
        // its image path with the executable's rules that out.
        EXPECT_EQ(std::string(class_getImageName(cls)), image) << name;
        auto made = NSObject::newInstance(cls);
        // The instance has to report the very name it was made by, not that of a base class.
        EXPECT_STREQ(class_getName(made->nativeClass()), name);
    }
}

}  // namespace drilldowncontainerstest
