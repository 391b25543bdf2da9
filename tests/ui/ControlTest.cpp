/*
 * Checks how touches become actions: which view a tap reaches, which targets and blocks it calls,
 * and how gesture recognisers and control state change that. Most tests build a small screen with
 * one button and a logging target, send taps through the touch driver, and compare the target's
 * log. Because the actions are delivered by selector, the target's class is registered with the
 * runtime, and one test replaces the delivery method itself to watch the traffic.
 */
#include "platform/ui/UIControl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/TouchDriver.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "tests/support/CrashChild.h"

namespace {

// A screen-like target with a one-argument and a two-argument action.
class TapTarget : public NSObject {
    QV_OBJECT(TapTarget)
public:
    std::vector<std::string> log;
    void onTap(std::shared_ptr<NSObject> sender) { log.push_back(sender ? "tap" : "tap-nil"); }
    // The log tells whether a real event came along as the second argument, not only that the
    // action ran.
    void onTapEvent(std::shared_ptr<NSObject>, std::shared_ptr<NSObject> event) {
        log.push_back(event ? "tap+event" : "tap+nil");
    }
    // Reads the state while the action runs; 3 is the ended state. A sender that is no recogniser
    // logs -1 instead of failing.
    void onGesture(std::shared_ptr<NSObject> recognizer) {
        auto g = std::dynamic_pointer_cast<UIGestureRecognizer>(recognizer);
        log.push_back("gesture state=" + std::to_string(g ? g->state() : -1));
    }
};

// A fresh screen per case, so no targets or log lines carry over. The button covers x 10 to 110
// and y 10 to 50, which puts its centre at (60, 30). The target is owned here, which lets a test
// release it while the button lives on.
struct Screen {
    std::shared_ptr<UIView> root = UIView::initWithFrame(CGRectMake(0, 0, 320, 480));
    std::shared_ptr<UIButton> button = UIButton::buttonWithType(UIButtonTypeCustom);
    std::shared_ptr<TapTarget> target = std::make_shared<TapTarget>();
    Screen() {
        button->setFrame(CGRectMake(10, 10, 100, 40));
        button->setTitle("OK", UIControlStateNormal);
        root->addSubview(button);
    }
};

}  // namespace

QV_REGISTER_CLASS(TapTarget, NSObject,
                  QV_METHOD("onTap:", onTap),
                  QV_METHOD("onTapEvent:event:", onTapEvent),
                  QV_METHOD("onGesture:", onGesture))

TEST(Controls, TapFiresEachTargetOnceWithTheArgumentsItsActionTakes) {
    Screen s;
    int blockCalls = 0;
    s.button->addTarget(s.target, QV_SEL("onTap:"), UIControlEventTouchUpInside);
    s.button->addTarget(s.target, QV_SEL("onTap:"), UIControlEventTouchUpInside);  // same pair: no second entry
    s.button->addTarget(s.target, QV_SEL("onTapEvent:event:"), UIControlEventTouchUpInside);
    // Adds 1 only when the sender is this button, so the count checks the argument as well as the
    // call.
    s.button->addEventHandler([&](std::shared_ptr<UIControl> sender) { blockCalls += sender == s.button; },
                              UIControlEventTouchUpInside);
    std::vector<std::string> downs;
    s.button->addEventHandler([&](std::shared_ptr<UIControl>) { downs.push_back("down"); }, UIControlEventTouchDown);

    // The driver answers the view that took the touch.
    EXPECT_EQ(platform::ui::tap(s.button), s.button);  // the title label takes no touches
    EXPECT_EQ(s.target->log, (std::vector<std::string>{"tap", "tap+event"}));
    EXPECT_EQ(blockCalls, 1);
    EXPECT_EQ(downs.size(), 1u);
    EXPECT_FALSE(s.button->isHighlighted());
    // The pair added twice is listed once, and the actions keep the order in which they were
    // added.
    EXPECT_EQ(s.button->actionsForTarget(s.target, UIControlEventTouchUpInside),
              (std::vector<std::string>{"onTap:", "onTapEvent:event:"}));
    EXPECT_EQ(s.button->allTargets().size(), 3u);  // the target and two block targets

    // A target that is gone is skipped; a removed one is not called.
    s.button->removeTarget(s.target, QV_SEL("onTap:"), UIControlEventTouchUpInside);
    s.target->log.clear();
    platform::ui::tap(s.button);
    EXPECT_EQ(s.target->log, (std::vector<std::string>{"tap+event"}));
    // Drops the test's reference to the target. The control does not keep it alive, so the next
    // tap has no object to call for that entry.
    s.target.reset();
    platform::ui::tap(s.button);
    // Three taps, three block calls: neither the removed action nor the vanished target stopped
    // the delivery to the rest.
    EXPECT_EQ(blockCalls, 3);
}

TEST(Controls, HiddenDisabledOrNonInteractiveControlsTakeNoTap) {
    struct Case {
        const char* what;
        std::function<void(UIButton&)> apply;
    } cases[] = {
        {"hidden", [](UIButton& b) { b.setHidden(true); }},
        {"alpha 0", [](UIButton& b) { b.setAlpha(0); }},
        {"interaction off", [](UIButton& b) { b.setUserInteractionEnabled(false); }},
        {"disabled", [](UIButton& b) { b.setEnabled(false); }},
    };
    for (const auto& c : cases) {
        Screen s;
        s.button->addTarget(s.target, QV_SEL("onTap:"), UIControlEventTouchUpInside);
        c.apply(*s.button);
        // Taps the point at the button's centre through the root, so that hit testing decides
        // whether the button gets it.
        platform::ui::tapAt(s.root, {60, 30});
        EXPECT_TRUE(s.target->log.empty()) << c.what;
    }
    // A view covering the button takes the tap instead.
    Screen s;
    s.button->addTarget(s.target, QV_SEL("onTap:"), UIControlEventTouchUpInside);
    // Added after the button, the cover lies above it and wins the hit test even though it has no
    // action itself.
    auto cover = UIView::initWithFrame(CGRectMake(0, 0, 320, 480));
    s.root->addSubview(cover);
    EXPECT_EQ(platform::ui::tap(s.button), cover);
    EXPECT_TRUE(s.target->log.empty());
}

TEST(Controls, TapGestureBeatsTheControlUnderItUnlessItLetsTouchesThrough) {
    Screen s;
    s.button->addTarget(s.target, QV_SEL("onTap:"), UIControlEventTouchUpInside);
    // The recogniser sits on the root, the button's superview, and so also sees touches that land
    // on the button.
    auto recognizer = UIGestureRecognizer::initWithTarget<UITapGestureRecognizer>(s.target, QV_SEL("onGesture:"));
    s.root->addGestureRecognizer(recognizer);
    platform::ui::tap(s.button);
    EXPECT_EQ(s.target->log, (std::vector<std::string>{"gesture state=3"}));
    // The logged 3 was a passing state: once the tap is over the recogniser is back at possible,
    // ready for the next one.
    EXPECT_EQ(recognizer->state(), UIGestureRecognizerStatePossible);

    s.target->log.clear();
    // With cancelling off the touch goes on to the control, after the gesture's action has run.
    recognizer->cancelsTouchesInView = false;
    platform::ui::tap(s.button);
    EXPECT_EQ(s.target->log, (std::vector<std::string>{"gesture state=3", "tap"}));

    // A double-tap recogniser ignores single taps; a disabled one takes nothing.
    s.target->log.clear();
    recognizer->cancelsTouchesInView = true;
    recognizer->numberOfTapsRequired = 2;
    platform::ui::tap(s.button);
    EXPECT_EQ(s.target->log, (std::vector<std::string>{"tap"}));
    s.target->log.clear();
    // Two taps make one gesture, and neither reaches the button. Once the recogniser is disabled
    // below, the same two taps give two button actions.
    platform::ui::tap(s.button, 2);
    EXPECT_EQ(s.target->log, (std::vector<std::string>{"gesture state=3"}));
    recognizer->setEnabled(false);
    s.target->log.clear();
    platform::ui::tap(s.button, 2);
    EXPECT_EQ(s.target->log, (std::vector<std::string>{"tap", "tap"}));
}

TEST(Controls, ExchangedSendActionSeesEveryActionOfEveryControl) {
    // The exchanged method stays in UIControl after the test ends and would affect other tests in
    // the same process.
    QVMO_RUN_ALONE_IN_PROCESS();
    // Static, so the replacement can write to it without a capture and it outlives the test body,
    // as the replacement does.
    static std::vector<std::string> seen;
    seen.clear();
    // What a guard or tracker does: exchange the delivery method and call through.
    IMP old = method_getImplementation(class_getInstanceMethod(UIControl::staticClass(), QV_SEL("sendAction:to:forEvent:")));
    method_setImplementation(
        class_getInstanceMethod(UIControl::staticClass(), QV_SEL("sendAction:to:forEvent:")),
        imp_implementationWithBlock([old](NSObject* self, SEL action, std::shared_ptr<NSObject> target,
                                          std::shared_ptr<UIEvent> event) {
            seen.push_back(std::string(object_getClassName(self)) + " " + sel_getName(action));
            // Without this call through to the old implementation, actions would be noted but not
            // delivered, and the counts at the end would stay at 0.
            callImp(old, self, QV_SEL("sendAction:to:forEvent:"), action, target, event);
        }));
    Screen s;
    int blocks = 0;
    s.button->addTarget(s.target, QV_SEL("onTap:"), UIControlEventTouchUpInside);
    s.button->addEventHandler([&](std::shared_ptr<UIControl>) { ++blocks; }, UIControlEventTouchUpInside);
    auto plain = std::make_shared<UIControl>();
    plain->addTarget(s.target, QV_SEL("onTap:"), UIControlEventValueChanged);
    platform::ui::tap(s.button);
    // Sends the event directly, with no touch, and still passes through the exchanged method.
    plain->sendActionsForControlEvents(UIControlEventValueChanged);
    // The class name is that of the sending control, not of the class that holds the method. A
    // block handler shows up as "invoke:", the action of the object that wraps it.
    EXPECT_EQ(seen, (std::vector<std::string>{"UIButton onTap:", "UIButton invoke:", "UIControl onTap:"}));
    EXPECT_EQ(blocks, 1);
    EXPECT_EQ(s.target->log.size(), 2u);
}

TEST(Controls, ButtonShowsTheTitleAndColourOfItsState) {
    auto b = UIButton::buttonWithType(UIButtonTypeCustom);
    b->setTitle("Off", UIControlStateNormal);
    b->setTitle("On", UIControlStateSelected);
    // Only the highlighted state gets a colour, while only normal and selected get titles, so
    // title and colour have to fall back separately.
    b->setTitleColor(UIColor::redColor(), UIControlStateHighlighted);
    b->setImage(UIImage::imageNamed("nav_back"), UIControlStateNormal);
    EXPECT_EQ(b->titleLabel()->text(), "Off");
    b->setSelected(true);
    EXPECT_EQ(b->titleLabel()->text(), "On");
    b->setHighlighted(true);  // selected + highlighted falls back to selected, then normal
    EXPECT_EQ(b->titleLabel()->text(), "On");
    // Selected plus highlighted does not use the red of highlighted alone. It tries selected, then
    // normal, finds no colour in either, and ends at the default white.
    EXPECT_EQ(b->titleLabel()->textColor()->hexString(), "#ffffffff");
    b->setSelected(false);
    EXPECT_EQ(b->titleLabel()->text(), "Off");
    // Highlighted alone matches its own red, while the title, missing for that state, comes from
    // normal.
    EXPECT_EQ(b->titleLabel()->textColor()->hexString(), "#ff0000ff");
    EXPECT_EQ(b->imageView()->image()->name(), "nav_back");
    EXPECT_FALSE(b->titleLabel()->isUserInteractionEnabled());
    EXPECT_FALSE(b->imageView()->isUserInteractionEnabled());
}
