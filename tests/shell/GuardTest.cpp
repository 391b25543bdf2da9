/*
 * Checks, on a clock moved by hand, that a navigation stack refuses pushes and pops while an
 * animated transition runs, and that a plain button refuses repeated taps for half a second. The
 * navigation tests build a Stack and step over a transition by advancing the clock and then
 * draining the main run loop. The button tests build a Buttons, whose constructor installs the
 * guards, and count deliveries in two targets of the same event. No real time is waited for, so
 * the limits can be tested at their exact edges.
 */
#include <gtest/gtest.h>

#include "app/QVNavigationController.h"
#include "app/TransitionGuards.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/ui/TouchDriver.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIWindow.h"

namespace {

// The clock is the first member, so it is already manual when the window and controllers are
// built, and it is the last to go. The constructor drains the run loop so that work queued by
// showing the window is done before a test begins.
struct Stack {
    platform::ScopedManualClock clock;
    std::shared_ptr<UIWindow> window = UIWindow::initWithFrame(UIScreen::mainScreen()->bounds());
    std::shared_ptr<UIViewController> root = std::make_shared<UIViewController>();
    std::shared_ptr<QVNavigationController> nav = QVNavigationController::initWithRootViewController(root);
    Stack() {
        UIView::setAnimationsEnabled(true);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        settle();
    }
    void settle() { NSRunLoop::mainRunLoop()->runUntilIdle(); }
    // Lets the running transition finish on the clock.
    void finishTransition() {
        // Time moves first, so that what falls due at the end of the transition is ready when the
        // loop runs.
        clock->advanceSeconds(UIViewController::kTransitionDuration);
        settle();
    }
    size_t depth() const { return nav->viewControllers().size(); }
};

std::shared_ptr<UIViewController> screen() { return std::make_shared<UIViewController>(); }

}  // namespace

TEST(NavigationGuard, AnAnimatedPushRefusesTheNextUntilItsTransitionEnds) {
    Stack s;
    auto first = screen(), second = screen();
    s.nav->pushViewController(first, true);
    s.nav->pushViewController(second, true);
    // Root and first only: the refused push is dropped, not queued for later.
    EXPECT_EQ(s.depth(), 2u);
    EXPECT_EQ(s.nav->topViewController(), first);
    EXPECT_EQ(s.nav->popViewControllerAnimated(true), nullptr);  // pops are refused too

    s.finishTransition();
    EXPECT_FALSE(SafeTransition::viewTransitionInProgress(s.nav.get()));
    s.nav->pushViewController(second, true);
    EXPECT_EQ(s.nav->topViewController(), second);
}

TEST(NavigationGuard, PopsToAScreenOrTheRootAreGuardedLikeAnyTransition) {
    Stack s;
    auto first = screen(), second = screen();
    s.nav->pushViewController(first, false);
    s.nav->pushViewController(second, false);

    s.nav->pushViewController(screen(), true);  // an animated push is running
    // A refused pop to a screen or to the root reports an empty list, where a refused single pop
    // gives null.
    EXPECT_TRUE(s.nav->popToRootViewControllerAnimated(true).empty());
    EXPECT_TRUE(s.nav->popToViewController(first, true).empty());
    EXPECT_EQ(s.depth(), 4u);

    s.finishTransition();
    auto popped = s.nav->popToViewController(first, true);
    // Of root, first, second and the unnamed screen, the last two go. The list runs from the lower
    // screen to the upper one, so second is its front.
    ASSERT_EQ(popped.size(), 2u);
    EXPECT_EQ(popped.front(), second);
    // The animated pop is itself a transition: the next one waits for it.
    EXPECT_TRUE(s.nav->popToRootViewControllerAnimated(true).empty());
    s.finishTransition();
    EXPECT_EQ(s.nav->popToRootViewControllerAnimated(false).size(), 1u);
    EXPECT_EQ(s.nav->topViewController(), s.root);
}

TEST(NavigationGuard, PushesWithoutAnimationAndEmptyPopsLeaveTheStackFree) {
    Stack s;
    EXPECT_EQ(s.nav->popViewControllerAnimated(true), nullptr);  // nothing above the root
    // A pop that removes nothing starts no transition. A flag left set by it would refuse the
    // pushes that follow.
    EXPECT_FALSE(SafeTransition::viewTransitionInProgress(s.nav.get()));
    s.nav->pushViewController(screen(), false);
    s.nav->pushViewController(screen(), false);
    EXPECT_EQ(s.depth(), 3u);
}

TEST(NavigationGuard, AFlagLeftSetFreesTheStackOnceTheTransitionIsOverOrAfterOneSecond) {
    Stack s;
    // A flag that outlives its transition (the arriving screen never reported) does not lock.
    s.nav->pushViewController(screen(), false);
    // The flag is set by hand with no transition behind it, so the answer must depend on more than
    // the flag.
    SafeTransition::setViewTransitionInProgress(s.nav.get(), true);
    EXPECT_FALSE(SafeTransition::viewTransitionInProgress(s.nav.get()));

    // A transition that has not finished yet: refused until the backstop.
    s.nav->pushViewController(screen(), true);
    // Only the clock moves here, without settle(), so the loop gets no turn to complete the
    // transition.
    s.clock->advanceSeconds(0.9);
    EXPECT_TRUE(SafeTransition::viewTransitionInProgress(s.nav.get()));
    // 0.9 + 0.1 reaches one second exactly, and the limit itself already counts as free.
    s.clock->advanceSeconds(0.1);
    EXPECT_FALSE(SafeTransition::viewTransitionInProgress(s.nav.get()));
    auto late = screen();
    s.nav->pushViewController(late, false);
    s.settle();
    EXPECT_EQ(s.nav->topViewController(), late);
}

namespace {

class Counter : public NSObject {
    QV_OBJECT(Counter)
public:
    int hits = 0;
    void hit(std::shared_ptr<NSObject>) { ++hits; }
};

// A styled button of the app: subclasses of the plain button are never limited.
class StyledButton : public UIButton {
    QV_OBJECT(StyledButton)
};

}  // namespace

QV_REGISTER_CLASS(Counter, NSObject, QV_METHOD("hit:", hit))
QV_REGISTER_CLASS(StyledButton, UIButton)

namespace {

// Both counters listen to the same event of each added button, which tells a guard that works per
// tap from one that would swallow the second target.
struct Buttons {
    platform::ScopedManualClock clock;
    std::shared_ptr<UIView> root = UIView::initWithFrame(CGRectMake(0, 0, 320, 480));
    std::shared_ptr<Counter> a = std::make_shared<Counter>(), b = std::make_shared<Counter>();
    Buttons() { installTransitionGuards(); }
    template <class T>
    std::shared_ptr<T> add() {
        auto button = UIButton::buttonWithType<T>(UIButtonTypeCustom);
        // The frame spans x 10 to 110 and y 10 to 50, so the fixed tap at (50, 30) lands inside
        // it.
        button->setFrame(CGRectMake(10, 10, 100, 40));
        root->addSubview(button);
        button->addTarget(a, QV_SEL("hit:"), UIControlEventTouchUpInside);
        button->addTarget(b, QV_SEL("hit:"), UIControlEventTouchUpInside);
        return button;
    }
    void tap() { platform::ui::tapAt(root, CGPointMake(50, 30)); }
};

}  // namespace

TEST(RepeatTapGuard, APlainButtonDeliversEveryTargetOnceAndRefusesRepeatsForHalfASecond) {
    Buttons s;
    auto button = s.add<UIButton>();
    s.tap();
    EXPECT_EQ(s.a->hits, 1);
    EXPECT_EQ(s.b->hits, 1);  // the second target of the same tap is delivered
    s.clock->advanceSeconds(0.4);
    s.tap();
    EXPECT_EQ(s.a->hits, 1);
    EXPECT_EQ(s.b->hits, 1);
    EXPECT_TRUE(ButtonRepeatGuard::isIgnoreEvent(button.get()));
    // The refused tap at 0.4 s does not restart the interval: at 0.5 s after the first tap the
    // next is delivered.
    s.clock->advanceSeconds(0.1);
    s.tap();
    EXPECT_EQ(s.a->hits, 2);
    EXPECT_EQ(s.b->hits, 2);
}

TEST(RepeatTapGuard, ProgrammaticSendsReachEveryTargetAndOtherControlsAreNeverLimited) {
    Buttons s;
    auto plain = s.add<UIButton>();
    plain->sendActionsForControlEvents(UIControlEventTouchUpInside);
    EXPECT_EQ(s.a->hits, 1);
    EXPECT_EQ(s.b->hits, 1);
    plain->sendActionsForControlEvents(UIControlEventTouchUpInside);
    EXPECT_EQ(s.a->hits, 1);  // a second send within the interval is refused

    // Both buttons get the same frame, so the plain one leaves first and the taps can only reach
    // the styled one.
    plain->removeFromSuperview();
    s.add<StyledButton>();
    s.tap();
    s.tap();
    // One hit from the plain button plus two from the styled one, with no time between the taps.
    EXPECT_EQ(s.a->hits, 3);
}

TEST(RepeatTapGuard, ResetStateEndsTheRefusalAtOnce) {
    Buttons s;
    auto button = s.add<UIButton>();
    s.tap();
    // The clock stands still, so without the reset the second tap would be refused and the count
    // would stay at 1.
    ButtonRepeatGuard::resetState(button.get());
    s.tap();
    EXPECT_EQ(s.a->hits, 2);
}
