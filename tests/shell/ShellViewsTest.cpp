/*
 * Checks the views and helpers that make up the app's shell: navigation items and bar, the root
 * screen and its drawer, the prompt panel, the title list and the progress ring. Most tests build
 * one object, act on it directly or by a simulated tap, and read back its frames, colours or
 * paths. Where the result depends on stored settings or on the screen's height, the test sets
 * these first and then creates the object. The defaults, the bar appearance and the app frame are
 * shared between calls, so the order of the cases and the resets matter.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "app/AppFrame.h"
#include "app/Factory.h"
#include "app/ProgressView.h"
#include "app/PromptView.h"
#include "app/QVNavigationController.h"
#include "app/SessionKeys.h"
#include "app/UIColorExtension.h"
#include "app/TitleTableView.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/runtime/Runtime.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/ui/TouchDriver.h"
#include "platform/ui/UIControl.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UIScreen.h"
#include "tests/support/SandboxHome.h"

using platform::ui::DeviceProfile;
using platform::ui::ScopedDeviceProfile;

namespace shellviewstest {
namespace {
std::shared_ptr<NSUserDefaults> defaults() { return NSUserDefaults::standardUserDefaults(); }

// A screen that notes whether view animations were on as it began to appear.
class RootProbe : public UIViewController {
    QV_OBJECT(RootProbe)
public:
    std::vector<bool> animationsWhenAppearing;

protected:
    // Samples the global switch during the callback itself, since by the time a test could look it
    // may have been turned back on.
    void viewWillAppearImpl(bool) override { animationsWhenAppearing.push_back(UIView::areAnimationsEnabled()); }
};
}  // namespace

QV_REGISTER_CLASS(RootProbe, UIViewController)

TEST(Factory, MenuItemsReplaceTheLeftItemsAndDotsFollowTheStoredCounts) {
    qvtest::SandboxHome home;
    auto screen = std::make_shared<UIViewController>();
    struct Case {
        std::optional<int64_t> app, network;
        bool appShown, networkShown;
    };
    // The order matters: the first case needs both counts absent, and later cases store theirs
    // without clearing. Only a count above zero shows a dot, so 0 and -1 hide it while 1 shows it.
    const Case cases[] = {{std::nullopt, std::nullopt, false, false}, {0, 3, false, true}, {-1, 1, false, true},
                          {2, 5, true, true}};
    for (const auto& c : cases) {
        if (c.app) defaults()->setInteger(*c.app, QVKey::unReadCont);
        if (c.network) defaults()->setInteger(*c.network, QVKey::nwUnReadCont);
        auto dots = Factory::addMenuItemToVC(screen);
        EXPECT_EQ(!dots.app->isHidden(), c.appShown);
        EXPECT_EQ(!dots.network->isHidden(), c.networkShown);
        // The same screen is used in each round, so a count still at 2 proves replacement.
        // Appending would give 4 in the second round.
        EXPECT_EQ(screen->navigationItem()->leftBarButtonItems().size(), 2u);
    }
    Factory::addBlackItemToVC(screen);
    ASSERT_EQ(screen->navigationItem()->leftBarButtonItems().size(), 2u);
    EXPECT_EQ(screen->navigationItem()->leftBarButtonItems()[1]->customView->frame(), CGRectMake(0, 0, 25, 25));
}

TEST(Factory, TheBackButtonPopsItsScreen) {
    auto nav = QVNavigationController::initWithRootViewController(std::make_shared<UIViewController>());
    auto pushed = std::make_shared<UIViewController>();
    nav->pushViewController(pushed, false);
    Factory::addBlackItemToVC(pushed);
    auto button = std::dynamic_pointer_cast<UIControl>(pushed->navigationItem()->leftBarButtonItems()[1]->customView);
    // Sending the event directly runs the button's action without a window or a touch.
    button->sendActionsForControlEvents(UIControlEventTouchUpInside);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
}

TEST(QVNavigationController, SetsTheDarkBarAppearanceWithTheTitleSizeOfTheScreen) {
    // The profile must be in place before the controller is created, because the title size is
    // chosen from the screen then.
    ScopedDeviceProfile small(DeviceProfile::forScreenHeight(568));
    // The returned controller is dropped: what is checked is its effect on the shared bar
    // appearance, which stays.
    QVNavigationController::initWithRootViewController(std::make_shared<UIViewController>());
    auto bar = UINavigationBar::appearance();
    EXPECT_FALSE(bar->translucent);
    EXPECT_TRUE(bar->barTintColor->isEqual(UIColor_Extension::colorFromHexCode("#1d2e42")));
    EXPECT_EQ(bar->titleTextAttributes.font->pointSize(), 19);
    EXPECT_TRUE(bar->titleTextAttributes.foregroundColor->isEqual(UIColor_Extension::colorFromHexCode("#eef2f6")));
}

TEST(AppFrame, TheHomeScreenAndDrawerWidthFollowTheStoredProductAndScreen) {
    qvtest::SandboxHome home;
    struct Case {
        std::optional<int64_t> product;
        std::optional<std::string> name;
        const char* screen;
        int64_t row;
    };
    // Product 1 without a stored name is the one combination that opens the task screen and row 3.
    // Product 1 with this name, product 0, and nothing stored at all lead to the application
    // screen and row 1.
    const Case cases[] = {{1, "企业版", "ApplicationViewController", 1},
                          {1, std::nullopt, "QVNWTaskViewController", 3},
                          {0, "x", "ApplicationViewController", 1},
                          {std::nullopt, std::nullopt, "ApplicationViewController", 1}};
    for (const auto& c : cases) {
        // An absent value in a case means the key must be missing. Without the removal, the second
        // case would still see the name stored by the first and get the wrong screen.
        defaults()->removeObjectForKey(QVKey::nwProductID);
        defaults()->removeObjectForKey(QVKey::productName);
        if (c.product) defaults()->setInteger(*c.product, QVKey::nwProductID);
        if (c.name) defaults()->setObject(*c.name, QVKey::productName);
        auto drawer = AppFrame::shared().drawerController();
        EXPECT_EQ(AppFrame::shared().lastDrawer(), drawer);
        auto nav = std::dynamic_pointer_cast<QVNavigationController>(drawer->centerViewController());
        // Stops here if the centre is of another type, as the next line dereferences it.
        ASSERT_TRUE(nav);
        EXPECT_STREQ(object_getClassName(nav->viewControllers().front().get()), c.screen);
        // Building the drawer also stores the selected menu row, so that it agrees with the screen
        // shown.
        EXPECT_EQ(defaults()->integerForKey(QVKey::ChangeLeftIndexPath), c.row);
        EXPECT_EQ(drawer->openDrawerGestureModeMask, uint64_t{SideDrawerOpenGestureModeAll});
        EXPECT_EQ(drawer->closeDrawerGestureModeMask, uint64_t{SideDrawerCloseGestureModeAll});
    }
    // The width goes by height alone: 480 and 568 share 240, while 667 gives 280 and 736 gives
    // 320.
    for (auto [height, width] : {std::pair{480.0, 240.0}, {568.0, 240.0}, {667.0, 280.0}, {736.0, 320.0}}) {
        EXPECT_EQ(AppFrame::leftDrawerWidth(height), width);
    }
    // The frame is shared by the whole process and outlives this test.
    AppFrame::shared().reset();
}

TEST(AppFrame, AnimatedRootChangesAssignTheRootWithAnimationsOffAndRestoreThem) {
    qvtest::SandboxHome home;
    // Animations start switched on, or the later check that they were restored would prove
    // nothing.
    UIView::setAnimationsEnabled(true);
    auto first = std::make_shared<RootProbe>(), second = std::make_shared<RootProbe>();
    // Gives the window a root without a transition, so the first animated change has a screen to
    // replace.
    AppFrame::shared().replaceRoot(first, RootTransition::None);
    EXPECT_TRUE(AppFrame::shared().window()->isKeyWindow());
    for (auto kind : {RootTransition::CrossDissolve, RootTransition::FlipFromLeft}) {
        // The dissolve goes from first to second and the flip back to first, so each round really
        // changes the root.
        auto next = kind == RootTransition::CrossDissolve ? second : first;
        // Drops what earlier appearances recorded, as first has already been the root once before
        // the flip.
        next->animationsWhenAppearing.clear();
        AppFrame::shared().replaceRoot(next, kind);
        NSRunLoop::mainRunLoop()->runUntilIdle();
        EXPECT_EQ(AppFrame::shared().window()->rootViewController(), next);
        // Exactly one entry is expected: the screen begins to appear once, while animations are
        // off.
        EXPECT_EQ(next->animationsWhenAppearing, std::vector<bool>{false}) << "assigned with animations off";
        EXPECT_TRUE(UIView::areAnimationsEnabled()) << "and switched on again";
    }
    AppFrame::shared().reset();
}

TEST(PromptView, OnlyThePlainInitialiserPaintsThePanelAndTheLabelSitsBelowTheTop) {
    ScopedDeviceProfile screen(DeviceProfile::forScreenHeight(667));
    auto plain = PromptView::init();
    EXPECT_TRUE(plain->backgroundColor()->isEqual(UIColor_Extension::colorFromHexCode("#1d2e42")));
    auto framed = UIView::make<PromptView>(CGRectMake(0, 0, 375, 400));
    // No colour and the clear colour both count as unpainted.
    EXPECT_TRUE(!framed->backgroundColor() || framed->backgroundColor()->isEqual(UIColor::clearColor()));

    framed->promptLabel()->setText("您暂未开通Network企业版套餐，请联系客服开通后再查看网络监测的数据");
    // Layout is forced because the label's frame is read straight away, without a run loop pass.
    framed->layoutIfNeeded();
    CGRect f = framed->promptLabel()->frame();
    EXPECT_EQ(f.origin, CGPointMake(80, 144));
    // 80 points stay free on each side, leaving 215 for the text, which is too narrow for this
    // sentence on one line.
    EXPECT_EQ(f.size.width, 375 - 160);
    EXPECT_GT(f.size.height, framed->promptLabel()->font()->lineHeight());  // wrapped
}

namespace {
class TitleListener : public NSObject {
    QV_OBJECT(TitleListener)
public:
    std::vector<std::string> chosen;
    void didSelect(std::string title) { chosen.push_back(std::move(title)); }
};
}  // namespace
// The selector speaks of an index, but the argument passed is the title's text.
QV_REGISTER_CLASS(TitleListener, NSObject, QV_METHOD("didSelectTitleIndex:", didSelect))

TEST(TitleTableView, ATapMovesTheDotAndTellsTheDelegateTheTitle) {
    auto root = UIView::initWithFrame(CGRectMake(0, 0, 375, 300));
    auto table = TitleTableView::init();
    // The table starts at y 44 and the taps assume rows 44 high: 44 + 88 + 20 is 108 into the
    // table, so row 2, and 44 + 20 is row 0.
    table->setFrame(CGRectMake(0, 44, 375, 176));
    root->addSubview(table);
    // Asks the table again on each call, so a check reads the cell now shown for the row and not
    // one kept from before the tap.
    auto cell = [&](int64_t r) {
        return std::dynamic_pointer_cast<TitleTableViewCell>(table->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(r, 0)));
    };
    EXPECT_FALSE(cell(0)->markLabel()->isHidden());
    EXPECT_EQ(cell(3)->titleLabel()->text(), "平均传输数据量");

    platform::ui::tapAt(root, CGPointMake(100, 44 + 88 + 20));  // no delegate: only the selection moves
    EXPECT_FALSE(cell(2)->markLabel()->isHidden());
    EXPECT_TRUE(cell(0)->markLabel()->isHidden());

    auto listener = std::make_shared<TitleListener>();
    table->titleDelegate = listener;
    // Row 2 is already selected from the tap before, yet choosing it again still reaches the
    // delegate.
    platform::ui::tapAt(root, CGPointMake(100, 44 + 88 + 20));
    platform::ui::tapAt(root, CGPointMake(100, 44 + 20));
    EXPECT_EQ(listener->chosen, (std::vector<std::string>{"响应时间耗时", "响应时间"}));
}

TEST(ProgressView, TheArcGrowsCounterClockwiseFromTheTopWithValuesKeptWithinOneTurn) {
    auto ring = ProgressView::initWithFrame(CGRectMake(0, 0, 40, 40));
    ring->setProgressStrokeWidth(1.5);
    ring->setProgressTrackColor(UIColor_Extension::colorFromHexCode("#566271"));
    EXPECT_EQ(ring->backGroundLayer->path, ring->backGroundBezierPath);
    // The track is inset by half the stroke, 1.5 / 2 = 0.75, so the line stays inside the 40-point
    // square: 40 - 1.5 = 38.5.
    EXPECT_EQ(ring->backGroundBezierPath->bounds(), CGRectMake(0.75, 0.75, 38.5, 38.5));

    // Centred, inside the stroke, from the top (-pi/2) turning counter-clockwise.
    struct Case {
        double value, kept;
        const char* arc;
    };
    // The arc ends at -pi/2 minus the kept value times 2 pi: 0.25 gives -1.571 - 1.571 = -3.142,
    // and 1 gives -1.571 - 6.283 = -7.854. The radius is (40 - 1.5) / 2 = 19.25. Values outside 0
    // to 1 are clamped, so 1.7 draws a full turn and -0.3 an empty arc.
    for (auto c : {Case{0, 0, "A 20 20 r19.25 -1.571..-1.571 ccw"}, Case{0.25, 0.25, "A 20 20 r19.25 -1.571..-3.142 ccw"},
                   Case{1, 1, "A 20 20 r19.25 -1.571..-7.854 ccw"}, Case{1.7, 1, "A 20 20 r19.25 -1.571..-7.854 ccw"},
                   Case{-0.3, 0, "A 20 20 r19.25 -1.571..-1.571 ccw"}}) {
        ring->setProgressValue(c.value);
        EXPECT_EQ(ring->progressValue(), c.kept);
        EXPECT_EQ(ring->frontFillLayer->path->pathText(), c.arc) << c.value;
    }
    // The radius is fixed when the value is set: a later stroke width changes only the line.
    ring->setProgressValue(0.5);
    std::string before = ring->frontFillBezierPath->pathText();
    // A radius worked out anew would be (40 - 4) / 2 = 18, which would change the path text.
    ring->setProgressStrokeWidth(4);
    EXPECT_EQ(ring->frontFillBezierPath->pathText(), before);
    EXPECT_EQ(ring->frontFillLayer->lineWidth, 4);
}
}  // namespace shellviewstest
