/*
 * Checks the side drawer as a container of screens: the order in which opening, closing and
 * swapping the centre pass appearance calls on, and where a touch may open or close the menu. A
 * stage puts a navigation controller and a menu into a drawer in a key window under a manual
 * clock, so an animation ends when a test moves the clock and lets the main loop run idle. The
 * logging screens write to a common log that takeLog() reads and empties, so a check sees just
 * what happened since the last reading.
 */
#include <gtest/gtest.h>

#include "platform/foundation/Clock.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/kits/SideDrawerController.h"
#include "platform/ui/TouchDriver.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIWindow.h"
#include "tests/support/ScreenLog.h"

using uitest::LoggingScreen;
using uitest::takeLog;
using Log = std::vector<std::string>;
using Region = SideDrawerController::Region;

namespace {

// Members are built in the order they are declared, and that order matters: the clock comes first
// so that the window and screens live under manual time, then home goes into nav, and nav and menu
// into drawer.
struct DrawerStage {
    platform::ScopedManualClock clock;
    std::shared_ptr<UIWindow> window = UIWindow::initWithFrame(UIScreen::mainScreen()->bounds());
    std::shared_ptr<LoggingScreen> home = LoggingScreen::named("Home"), menu = LoggingScreen::named("Menu");
    std::shared_ptr<UINavigationController> nav = UINavigationController::initWithRootViewController(home);
    std::shared_ptr<SideDrawerController> drawer = SideDrawerController::initWithCenterViewController(nav, menu);

    DrawerStage() {
        window->setRootViewController(drawer);
        window->makeKeyAndVisible();
        // Drops the load and appearance lines from putting the window up, so that a test's first
        // check starts with an empty log.
        takeLog();
    }
    // Both steps are needed: moving the clock makes animation ends due, and running the main loop
    // carries them out.
    void advance(double seconds) {
        clock->advanceSeconds(seconds);
        NSRunLoop::mainRunLoop()->runUntilIdle();
    }
    // A pan that starts at `start` (window points) and moves by dx.
    bool panFrom(CGPoint start, double dx) {
        auto touch = UITouch::make(drawer->view(), start, 1);
        // Relies on the pan being the first recognizer of the drawer's view; with another kind in
        // front the cast would give null.
        auto pan = std::dynamic_pointer_cast<UIPanGestureRecognizer>(drawer->view()->gestureRecognizers().front());
        if (!pan->shouldReceive(touch)) return false;
        pan->deliver(UIGestureRecognizerStateBegan, touch, 1);
        // The translation has to be set before the Ended state is delivered, because that is when
        // the drawer can judge how far the finger went. The reset afterwards readies the same
        // recognizer for the next pan, as the table of masks sends several.
        pan->setTranslation(CGPointMake(dx, 0), nullptr);
        pan->deliver(UIGestureRecognizerStateEnded, touch, 1);
        pan->reset();
        advance(0.35);
        return true;
    }
};

}  // namespace

TEST(SideDrawer, OpeningAndClosingForwardAppearanceToTheLeftSideOnly) {
    DrawerStage s;
    EXPECT_EQ(SideDrawer::drawerController(s.home.get()), s.drawer);
    // The lookup finds the drawer around a screen. The drawer itself has none around it, so the
    // answer is null.
    EXPECT_FALSE(SideDrawer::drawerController(s.drawer.get()));
    std::vector<double> states;
    s.drawer->drawerVisualStateBlock = [&](auto, SideDrawerSide, double v) { states.push_back(v); };
    bool done = false;
    s.drawer->toggleDrawerSide(SideDrawerSideLeft, true, [&](bool finished) { done = finished; });
    // An animated opening loads the menu and announces it at once, and openSide() already says
    // left. didAppear and the completion wait for the end of the animation, 0.35 seconds later.
    EXPECT_EQ(takeLog(), (Log{"Menu.load", "Menu.willAppear"}));
    EXPECT_EQ(s.drawer->openSide(), SideDrawerSideLeft);
    s.advance(0.35);
    EXPECT_EQ(takeLog(), Log{"Menu.didAppear"});
    EXPECT_TRUE(done);
    EXPECT_EQ(s.nav->view()->frame().origin.x, s.drawer->maximumLeftDrawerWidth);

    s.drawer->toggleDrawerSide(SideDrawerSideLeft, false);
    EXPECT_EQ(takeLog(), (Log{"Menu.willDisappear", "Menu.didDisappear"}));
    // One report per change, with the final fraction: 1 for the animated opening and 0 for the
    // closing without animation.
    EXPECT_EQ(states, (std::vector<double>{1, 0}));
    EXPECT_FALSE(s.menu->view()->superview());

    // A new centre while the drawer is open: the old one goes, the new one comes, the drawer closes.
    s.drawer->openDrawerSide(SideDrawerSideLeft, false);
    takeLog();
    std::weak_ptr<UIViewController> oldCentre = s.nav;
    auto next = UINavigationController::initWithRootViewController(LoggingScreen::named("Next"));
    // Gives up the stage's own references, nav's and then home's. What still holds the old centre
    // is the drawer, so the weak pointer at the end shows whether the drawer has let go of it.
    s.nav.reset();
    s.home.reset();
    takeLog();
    s.drawer->setCenterViewController(next, true);
    // The centres change places completely before the menu starts to leave. The menu's
    // didDisappear is missing here because the closing is animated and comes after the clock has
    // moved.
    EXPECT_EQ(takeLog(), (Log{"Next.load", "Home.willDisappear", "Next.willAppear", "Home.didDisappear",
                              "Next.didAppear", "Menu.willDisappear"}));
    s.advance(0.35);
    EXPECT_EQ(takeLog(), Log{"Menu.didDisappear"});
    EXPECT_TRUE(oldCentre.expired());
}

TEST(SideDrawer, GestureMasksDecideWhereAPanOrTapMayOpenAndClose) {
    DrawerStage s;
    double w = UIScreen::mainScreen()->bounds().size.width;
    CGPoint bar{w / 2, 40}, bezel{5, 300}, centre{w / 2, 300};
    EXPECT_EQ(s.drawer->regionAt(bar), Region::NavigationBar);
    EXPECT_EQ(s.drawer->regionAt(bezel), Region::Bezel);
    EXPECT_EQ(s.drawer->regionAt(centre), Region::CenterView);

    struct Case {
        uint64_t openMask;
        CGPoint start;
        bool opens;
    };
    // The bezel point opens under the bezel mode and also under the centre mode, while the middle
    // of the centre does not open under the bezel mode. The pan's return value is ignored, since
    // the side that is open afterwards is what counts. Closing after each row gives the next one a
    // closed drawer.
    for (const Case& c : {Case{SideDrawerOpenGestureModeNone, centre, false},
                          Case{SideDrawerOpenGestureModePanningNavigationBar, centre, false},
                          Case{SideDrawerOpenGestureModePanningNavigationBar, bar, true},
                          Case{SideDrawerOpenGestureModeBezelPanningCenterView, centre, false},
                          Case{SideDrawerOpenGestureModeBezelPanningCenterView, bezel, true},
                          Case{SideDrawerOpenGestureModePanningCenterView, bezel, true},
                          Case{SideDrawerOpenGestureModeAll, centre, true}}) {
        s.drawer->openDrawerGestureModeMask = c.openMask;
        s.panFrom(c.start, 200);
        EXPECT_EQ(s.drawer->openSide() == SideDrawerSideLeft, c.opens) << "mask " << c.openMask << " at x " << c.start.x;
        s.drawer->closeDrawerAnimated(false);
    }

    // Open: a tap on the centre closes only with its close bit; a tap on the menu never.
    s.drawer->openDrawerSide(SideDrawerSideLeft, false);
    s.drawer->closeDrawerGestureModeMask = SideDrawerCloseGestureModePanningCenterView;
    // The second argument tells a tap from a pan. The mask has just the bit for panning the
    // centre, so a tap there is refused, and so is a pan on the menu.
    EXPECT_FALSE(s.drawer->gestureAllowed(Region::CenterView, true));
    EXPECT_FALSE(s.drawer->gestureAllowed(Region::DrawerView, false));
    s.drawer->closeDrawerGestureModeMask = SideDrawerCloseGestureModeAll;
    EXPECT_FALSE(s.drawer->gestureAllowed(Region::DrawerView, true));
    // With the menu open the centre is pushed to the right, so a point 10 short of the right edge
    // lies on the strip of it that still shows.
    platform::ui::tapAt(s.window, CGPointMake(w - 10, 300));
    s.advance(0.35);
    EXPECT_EQ(s.drawer->openSide(), SideDrawerSideNone);
}

// A screen turns the opening pan on for itself when it appears (top level) or off (pushed).
class GateScreen : public LoggingScreen {
    QV_OBJECT(GateScreen)
public:
    bool opens = true;

protected:
    void viewDidAppearImpl(bool animated) override {
        LoggingScreen::viewDidAppearImpl(animated);
        // A screen shown outside a drawer gets null here and leaves the masks alone.
        if (auto d = SideDrawer::drawerController(this)) {
            d->openDrawerGestureModeMask = opens ? SideDrawerOpenGestureModeAll : SideDrawerOpenGestureModeNone;
        }
    }
};
QV_REGISTER_CLASS(GateScreen, LoggingScreen)

TEST(SideDrawer, EachScreenTurnsTheOpeningGestureOnOrOffForItself) {
    platform::ScopedManualClock clock;
    auto window = UIWindow::initWithFrame(UIScreen::mainScreen()->bounds());
    auto top = std::make_shared<GateScreen>();
    auto pushed = std::make_shared<GateScreen>();
    pushed->opens = false;
    auto nav = UINavigationController::initWithRootViewController(top);
    auto drawer = SideDrawerController::initWithCenterViewController(nav, LoggingScreen::named("Menu"));
    window->setRootViewController(drawer);
    window->makeKeyAndVisible();
    EXPECT_EQ(drawer->openDrawerGestureModeMask, uint64_t{SideDrawerOpenGestureModeAll});
    nav->pushViewController(pushed, false);
    EXPECT_EQ(drawer->openDrawerGestureModeMask, uint64_t{SideDrawerOpenGestureModeNone});
    // Passes if the pan is not taken at all, and also if it is taken but leaves the drawer closed.
    EXPECT_FALSE(platform::ui::pan(pushed->view(), CGPointMake(200, 0)) && drawer->openSide() != SideDrawerSideNone);
    nav->popViewControllerAnimated(false);
    // The pop makes the top screen appear again, and its viewDidAppear has put the mask back, so
    // the same pan now opens the drawer.
    EXPECT_TRUE(platform::ui::pan(top->view(), CGPointMake(200, 0)));
    clock->advanceSeconds(0.35);
    NSRunLoop::mainRunLoop()->runUntilIdle();
    EXPECT_EQ(drawer->openSide(), SideDrawerSideLeft);

    drawer->closeDrawerAnimated(false);
    int bounced = 0;
    // The bounce shows part of the menu right away and takes it back by itself. It must end with
    // nothing open and its completion called once.
    drawer->bouncePreviewForDrawerSide(SideDrawerSideLeft, [&](bool) { ++bounced; });
    EXPECT_GT(drawer->visibleFraction(), 0);
    clock->advanceSeconds(0.35);
    NSRunLoop::mainRunLoop()->runUntilIdle();
    EXPECT_EQ(bounced, 1);
    EXPECT_EQ(drawer->visibleFraction(), 0);
    EXPECT_EQ(drawer->openSide(), SideDrawerSideNone);
}
