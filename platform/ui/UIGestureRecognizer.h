// Gesture recognisers attached to views: tap, swipe, pan and long press. The
// touch driver decides which recogniser wins and sets its state; targets are
// sent their action through the runtime (block handlers too).
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/runtime/NSObject.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/UIRuntime.h"

class UIView;
class UITouch;

enum UIGestureRecognizerState {
    UIGestureRecognizerStatePossible = 0,
    UIGestureRecognizerStateBegan = 1,
    UIGestureRecognizerStateChanged = 2,
    UIGestureRecognizerStateEnded = 3,
    UIGestureRecognizerStateCancelled = 4,
    UIGestureRecognizerStateFailed = 5,
    UIGestureRecognizerStateRecognized = UIGestureRecognizerStateEnded,
};

// Base of the concrete recognisers, which add only settings and, for pans, movement values. It
// does not interpret touches itself: its state changes when outside code calls setState, deliver
// or reset.
class UIGestureRecognizer : public NSObject {
    QV_OBJECT(UIGestureRecognizer)
public:
    // The recogniser of class T with one target (through -initWithTarget:action:).
    template <class T = UIGestureRecognizer>
    static std::shared_ptr<T> initWithTarget(const std::shared_ptr<NSObject>& target, SEL action) {
        auto r = std::make_shared<T>();
        // The result is whatever object the initialiser message returns, cast back to T without a
        // check, so an exchanged initialiser must still return a T.
        return std::static_pointer_cast<T>(
            msgSend<std::shared_ptr<NSObject>>(r, QV_SEL("initWithTarget:action:"), target, action));
    }
    // The recogniser of class T whose action runs the block.
    template <class T = UIGestureRecognizer>
    static std::shared_ptr<T> withBlock(std::function<void(std::shared_ptr<T>)> block) {
        auto r = std::make_shared<T>();
        // The unchecked cast relies on the sender being the recogniser the block was added to,
        // which is r, a T. The block gets it as an argument; capturing the recogniser's own shared
        // pointer in the block would form a cycle that keeps both alive.
        r->addBlock([block](const std::shared_ptr<UIGestureRecognizer>& g) { block(std::static_pointer_cast<T>(g)); });
        return r;
    }

    void addTarget(const std::shared_ptr<NSObject>& target, SEL action) {
        // Sent as a message, so a replaced addTarget:action: sees block targets too, as addBlock
        // registers through here.
        msgSend(this, QV_SEL("addTarget:action:"), target, action);
    }
    // A nil target or action matches every target or action.
    void removeTarget(const std::shared_ptr<NSObject>& target, SEL action) {
        msgSend(this, QV_SEL("removeTarget:action:"), target, action);
    }
    // Each call adds another block; earlier ones stay registered.
    void addBlock(std::function<void(const std::shared_ptr<UIGestureRecognizer>&)> block);

    UIGestureRecognizerState state() const { return state_; }
    // Only stores the value. No action is sent, unlike deliver.
    void setState(UIGestureRecognizerState state) { state_ = state; }
    bool isEnabled() const { return enabled_; }
    // Neither the delegate questions nor deliver test this flag, so the caller has to check
    // isEnabled().
    void setEnabled(bool enabled) { enabled_ = enabled; }
    bool cancelsTouchesInView = true;
    bool delaysTouchesBegan = false;
    bool delaysTouchesEnded = true;
    // Weak, so the recogniser does not keep its delegate alive; once the delegate is gone the
    // questions fall back to their defaults.
    std::weak_ptr<NSObject> delegate;
    std::shared_ptr<UIView> view() const { return view_.lock(); }
    // Weak, so a view can own its recognisers without a cycle; view() returns null once the view
    // is gone.
    void setView(const std::shared_ptr<UIView>& view) { view_ = view; }
    CGPoint locationInView(const std::shared_ptr<UIView>& view) const;
    // The count given to the latest deliver call; reset() leaves it unchanged.
    size_t numberOfTouches() const { return touches_; }

    // Driver entry points. shouldBegin asks the delegate (shouldReceiveTouch, then
    // gestureRecognizerShouldBegin); deliver sets the state and sends every action.
    bool shouldReceive(const std::shared_ptr<UITouch>& touch);
    bool shouldBegin();
    bool recognizesSimultaneouslyWith(const std::shared_ptr<UIGestureRecognizer>& other);
    void deliver(UIGestureRecognizerState state, const std::shared_ptr<UITouch>& touch, size_t touches);
    // Back to Possible once a gesture is over.
    void reset() { state_ = UIGestureRecognizerStatePossible; }

protected:
    std::shared_ptr<NSObject> initWithTargetImpl(std::shared_ptr<NSObject> target, SEL action);
    void addTargetImpl(std::shared_ptr<NSObject> target, SEL action);
    void removeTargetImpl(std::shared_ptr<NSObject> target, SEL action);

private:
    // One registered action. target is always the pointer used for sending; retained is set only
    // for blocks and exists just to keep that target alive.
    struct Entry {
        std::weak_ptr<NSObject> target;
        std::shared_ptr<NSObject> retained;  // block targets live with the recogniser
        SEL action;
    };
    // Actions are sent in the order they were added.
    std::vector<Entry> targets_;
    UIGestureRecognizerState state_ = UIGestureRecognizerStatePossible;
    bool enabled_ = true;
    std::weak_ptr<UIView> view_;
    // Lets locationInView work during an action without extending the touch's life.
    std::weak_ptr<UITouch> touch_;
    size_t touches_ = 0;
};

class UITapGestureRecognizer : public UIGestureRecognizer {
    QV_OBJECT(UITapGestureRecognizer)
public:
    int numberOfTapsRequired = 1;
    int numberOfTouchesRequired = 1;
};

// Each direction is its own bit, so several can be combined in one value: right | left is 1 | 2 =
// 3.
enum UISwipeGestureRecognizerDirection {
    UISwipeGestureRecognizerDirectionRight = 1 << 0,
    UISwipeGestureRecognizerDirectionLeft = 1 << 1,
    UISwipeGestureRecognizerDirectionUp = 1 << 2,
    UISwipeGestureRecognizerDirectionDown = 1 << 3,
};

class UISwipeGestureRecognizer : public UIGestureRecognizer {
    QV_OBJECT(UISwipeGestureRecognizer)
public:
    // An int and not the enum, since combining enum values with | yields an int.
    int direction = UISwipeGestureRecognizerDirectionRight;
    int numberOfTouchesRequired = 1;
};

class UIPanGestureRecognizer : public UIGestureRecognizer {
    QV_OBJECT(UIPanGestureRecognizer)
public:
    // The view argument is ignored: the stored value comes back as it was set, with no conversion
    // between coordinate systems. The same holds for setTranslation and velocityInView.
    CGPoint translationInView(const std::shared_ptr<UIView>&) const { return translation_; }
    // Replaces the translation outright, so an action can set it to zero after each change and
    // then read only the movement recorded since.
    void setTranslation(CGPoint t, const std::shared_ptr<UIView>&) { translation_ = t; }
    CGPoint velocityInView(const std::shared_ptr<UIView>&) const { return velocity_; }
    void setVelocity(CGPoint v) { velocity_ = v; }
    int minimumNumberOfTouches = 1;
    // 1 << 30 is 1,073,741,824, in effect no upper limit, and still fits a 32-bit int.
    int maximumNumberOfTouches = 1 << 30;

private:
    CGPoint translation_;
    CGPoint velocity_;
};

class UILongPressGestureRecognizer : public UIGestureRecognizer {
    QV_OBJECT(UILongPressGestureRecognizer)
public:
    double minimumPressDuration = 0.5;
    int numberOfTouchesRequired = 1;
};
