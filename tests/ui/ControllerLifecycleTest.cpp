/*
 * Checks the order in which screens are loaded, shown, hidden and moved when they are pushed,
 * presented, embedded, put in tabs or replaced as the root. Logging screens write each step to a
 * common log, and taking the log also empties it, so each comparison covers only what happened
 * since the last one. A manual clock holds animations still until a test advances it, which
 * separates the steps sent at once from those sent at the end.
 */
#include <gtest/gtest.h>

#include "platform/foundation/Clock.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/runtime/Runtime.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UITabBarController.h"
#include "platform/ui/UIWindow.h"
#include "tests/support/CrashChild.h"
#include "tests/support/ScreenLog.h"

using uitest::LoggingScreen;
using uitest::takeLog;
using Log = std::vector<std::string>;

namespace {

// The clock is declared before the window, so it is in place before the window exists and is
// removed only after the window has gone.
struct Stage {
    platform::ScopedManualClock clock;
    std::shared_ptr<UIWindow> window = UIWindow::initWithFrame(UIScreen::mainScreen()->bounds());

    // Throws away the log of the first appearance, and anything logged before it, so a test starts
    // from a screen already showing.
    void show(const std::shared_ptr<UIViewController>& root) {
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        takeLog();
    }
    // Moving the clock only makes work due; the run loop then carries it out.
    void advance(double seconds) {
        clock->advanceSeconds(seconds);
        NSRunLoop::mainRunLoop()->runUntilIdle();
    }
};

}  // namespace

TEST(ControllerLifecycle, ViewLoadsOnceOnFirstUse) {
    auto a = LoggingScreen::named("A");
    EXPECT_FALSE(a->isViewLoaded());
    // Asking for the view is what loads it. The second request below returns the same view and
    // adds no further load line.
    auto v = a->view();
    EXPECT_TRUE(a->isViewLoaded());
    EXPECT_EQ(a->view(), v);
    EXPECT_EQ(takeLog(), Log{"A.load"});
    EXPECT_EQ(v->viewController(), a);
}

TEST(ControllerLifecycle, AnimatedPushAndPopFinishOnTheClockInThePlatformsOrder) {
    Stage stage;
    auto a = LoggingScreen::named("A"), b = LoggingScreen::named("B");
    auto nav = UINavigationController::initWithRootViewController(a);
    stage.show(nav);

    nav->pushViewController(b, true);
    // The loading and the "will" steps happen within the push call; the "did" steps wait for the
    // animation to end.
    EXPECT_EQ(takeLog(), (Log{"B.willMoveIn", "B.load", "A.willDisappear", "B.willAppear"}));
    EXPECT_TRUE(nav->isTransitioning());
    // The transition lasts 0.35 s: nothing ends at 0.34, and the next 0.01 completes it.
    stage.advance(0.34);
    EXPECT_TRUE(takeLog().empty());
    stage.advance(0.01);
    EXPECT_EQ(takeLog(), (Log{"A.didDisappear", "B.didAppear", "B.didMoveIn"}));
    EXPECT_EQ(nav->topViewController(), b);
    EXPECT_EQ(b->navigationController(), nav);
    // Once covered, the lower screen's view leaves the view tree, though the screen itself stays
    // in the stack.
    EXPECT_FALSE(a->view()->superview());
    EXPECT_EQ(nav->navigationBar()->shownTitle(), "B");

    EXPECT_EQ(nav->popViewControllerAnimated(true), b);
    EXPECT_EQ(takeLog(), (Log{"B.willMoveOut", "B.willDisappear", "A.willAppear"}));
    stage.advance(0.35);
    EXPECT_EQ(takeLog(), (Log{"B.didDisappear", "A.didAppear", "B.didMoveOut"}));
    EXPECT_FALSE(b->parentViewController());
    // Popping with only the root left answers null and changes nothing.
    EXPECT_FALSE(nav->popViewControllerAnimated(false)) << "the root stays";
}

TEST(ControllerLifecycle, PopToRootSkipsTheScreensInBetweenAndAPushMidAnimationFinishesTheFirst) {
    Stage stage;
    auto a = LoggingScreen::named("A"), b = LoggingScreen::named("B"), c = LoggingScreen::named("C");
    auto nav = UINavigationController::initWithRootViewController(a);
    stage.show(nav);
    nav->pushViewController(b, true);
    nav->pushViewController(c, true);  // before B's animation ended
    // The second push ends the first transition on the spot, without the clock moving: B gets its
    // "did" steps before C starts to move in. No screen is left halfway.
    EXPECT_EQ(takeLog(), (Log{"B.willMoveIn", "B.load", "A.willDisappear", "B.willAppear", "A.didDisappear",
                              "B.didAppear", "B.didMoveIn", "C.willMoveIn", "C.load", "B.willDisappear",
                              "C.willAppear"}));
    stage.advance(0.35);
    takeLog();

    auto popped = nav->popToRootViewControllerAnimated(false);
    EXPECT_EQ(popped, (std::vector<std::shared_ptr<UIViewController>>{b, c}));
    // B was covered, so it only moves out and gets no appearance steps. C disappears and A
    // appears, all without the clock, as this pop is not animated.
    EXPECT_EQ(takeLog(), (Log{"B.willMoveOut", "C.willMoveOut", "C.willDisappear", "A.willAppear", "C.didDisappear",
                              "A.didAppear", "B.didMoveOut", "C.didMoveOut"}));
    EXPECT_EQ(nav->viewControllers().size(), 1u);
}

TEST(ControllerLifecycle, PresentAndDismissCoverThePresenterButAnAlertDoesNot) {
    Stage stage;
    auto a = LoggingScreen::named("A"), m = LoggingScreen::named("M");
    stage.show(a);
    bool presented = false;
    // The completion runs at the end of the animation, so the flag can be checked only after the
    // clock has advanced.
    a->presentViewController(m, true, [&] { presented = true; });
    EXPECT_EQ(takeLog(), (Log{"M.load", "A.willDisappear", "M.willAppear"}));
    stage.advance(0.35);
    EXPECT_EQ(takeLog(), (Log{"A.didDisappear", "M.didAppear"}));
    EXPECT_TRUE(presented);
    EXPECT_EQ(m->presentingViewController(), a);
    EXPECT_EQ(stage.window->topViewController(), m);

    // Called on the presented screen itself, which takes it off its presenter. The presenter's
    // view then returns to the window.
    m->dismissViewControllerAnimated(false);
    EXPECT_EQ(takeLog(), (Log{"M.willDisappear", "A.willAppear", "M.didDisappear", "A.didAppear"}));
    EXPECT_FALSE(a->presentedViewController());
    EXPECT_EQ(a->view()->superview(), stage.window);

    auto alert = UIAlertController::alertControllerWithTitle("", "sure?", UIAlertControllerStyleAlert);
    std::string tapped;
    alert->addAction(UIAlertAction::actionWithTitle("取消", UIAlertActionStyleCancel, [&](auto a) { tapped = a->title(); }));
    alert->addAction(UIAlertAction::actionWithTitle("是", UIAlertActionStyleDefault, [&](auto a) { tapped = a->title(); }));
    a->presentViewController(alert, false);
    EXPECT_TRUE(takeLog().empty()) << "the presenter stays on screen under an alert";
    // An unknown title answers false and leaves the alert up, so the real action can still be
    // tapped. That tap runs the handler and also dismisses the alert.
    EXPECT_FALSE(alert->tapActionTitled("nope"));
    EXPECT_TRUE(alert->tapActionTitled("是"));
    EXPECT_EQ(tapped, "是");
    EXPECT_FALSE(a->presentedViewController());
}

TEST(ControllerLifecycle, RootReplacementReleasesTheOldRootAndItsObservers) {
    Stage stage;
    // Shared with the observer's block, which holds its own reference, so the count can still be
    // read after the screen has gone.
    auto counter = std::make_shared<int>(0);
    std::weak_ptr<UIViewController> oldRoot;
    {
        // The inner scope ends the test's own reference to the screen. From then on only the
        // navigation stack under the window keeps it alive, and the weak pointer can show its
        // release.
        auto a = LoggingScreen::named("A");
        NSNotificationCenter::defaultCenter()->addObserver(a.get(), "ping", nullptr,
                                                           [counter](const NSNotification&) { ++*counter; });
        stage.show(UINavigationController::initWithRootViewController(a));
        oldRoot = a;
    }
    // Proves that the observer works while its screen lives; without this, the silence checked at
    // the end would mean nothing.
    NSNotificationCenter::defaultCenter()->postNotificationName("ping");
    EXPECT_EQ(*counter, 1);

    auto b = LoggingScreen::named("B");
    // The root is swapped inside the transition's block, and the full set of steps is logged
    // without the clock moving.
    UIView::transitionWithView(stage.window, 0.5, UIViewAnimationOptionTransitionFlipFromLeft,
                               [&] { stage.window->setRootViewController(b); });
    EXPECT_EQ(takeLog(), (Log{"B.load", "A.willDisappear", "B.willAppear", "A.didDisappear", "B.didAppear"}));
    EXPECT_TRUE(oldRoot.expired());
    NSNotificationCenter::defaultCenter()->postNotificationName("ping");
    EXPECT_EQ(*counter, 1) << "a released screen hears nothing";
}

TEST(ControllerLifecycle, ChildrenFollowTheirParentAndTabsSwitchAppearance) {
    Stage stage;
    auto parent = LoggingScreen::named("P"), child = LoggingScreen::named("C");
    // Adding the child sends its willMoveIn before either view loads, but the closing didMoveIn
    // has to be sent by hand, as below.
    parent->addChildViewController(child);
    // The parent's view is asked for first, hence P.load before C.load.
    parent->view()->addSubview(child->view());
    child->didMoveToParentViewController(parent);
    EXPECT_EQ(takeLog(), (Log{"C.willMoveIn", "P.load", "C.load", "C.didMoveIn"}));
    stage.show(parent);
    // Hiding the window counts as disappearing for the whole tree, and at each step the parent is
    // told before its child.
    stage.window->setHidden(true);
    EXPECT_EQ(takeLog(), (Log{"P.willDisappear", "C.willDisappear", "P.didDisappear", "C.didDisappear"}));
    // Removal mirrors adding: the "will" step is sent by hand, and removing the child sends the
    // "did" step.
    child->willMoveToParentViewController(nullptr);
    child->removeFromParentViewController();
    EXPECT_EQ(takeLog(), (Log{"C.willMoveOut", "C.didMoveOut"}));

    auto t1 = LoggingScreen::named("T1"), t2 = LoggingScreen::named("T2");
    auto tabs = std::make_shared<UITabBarController>();
    tabs->setViewControllers({t1, t2});
    stage.window->setHidden(false);
    stage.show(tabs);
    tabs->setSelectedIndex(1);
    // The second tab loads only when it is first selected, and by then the first has fully
    // disappeared.
    EXPECT_EQ(takeLog(), (Log{"T1.willDisappear", "T1.didDisappear", "T2.load", "T2.willAppear", "T2.didAppear"}));
    EXPECT_EQ(tabs->selectedViewController(), t2);
}

TEST(ControllerLifecycle, LifeCycleStepsAreMessagesThatAnExchangeReaches) {
    // The exchange changes UIViewController for the rest of the process and is not undone.
    QVMO_RUN_ALONE_IN_PROCESS();
    Stage stage;
    static std::vector<std::string> hooked;
    Method m = class_getInstanceMethod(UIViewController::staticClass(), sel_registerName("viewWillAppear:"));
    IMP original = method_getImplementation(m);
    method_setImplementation(m, imp_implementationWithBlock([original](NSObject* self, bool animated) {
        hooked.push_back(object_getClassName(self));
        // Passes the call on, so the screen still gets its own appearance step.
        callImp(original, self, sel_registerName("viewWillAppear:"), animated);
    }));
    stage.show(LoggingScreen::named("A"));
    // The method is exchanged on the base class, but the name noted is that of the receiving
    // object's own class. One entry means that the step was sent once.
    EXPECT_EQ(hooked, std::vector<std::string>{"LoggingScreen"});
}
