// The responder chain: touches travel from the touched view to its superviews (or
// the controller that owns a view) until one handles them; one first responder.
#pragma once

#include <memory>
#include <vector>

#include "platform/runtime/NSObject.h"
#include "platform/ui/Geometry.h"

class UIView;
class UIEvent;

enum UITouchPhase { UITouchPhaseBegan = 0, UITouchPhaseMoved = 1, UITouchPhaseStationary = 2,
                    UITouchPhaseEnded = 3, UITouchPhaseCancelled = 4 };

class UITouch : public NSObject {
    QV_OBJECT(UITouch)
public:
    // The view under the touch, the point in root (window) coordinates.
    std::shared_ptr<UIView> view() const { return view_.lock(); }
    CGPoint locationInView(const std::shared_ptr<UIView>& view) const;
    int tapCount = 1;
    UITouchPhase phase = UITouchPhaseBegan;

    static std::shared_ptr<UITouch> make(const std::shared_ptr<UIView>& view, CGPoint rootPoint, int taps);

private:
    std::weak_ptr<UIView> view_;
    std::weak_ptr<UIView> root_;
    CGPoint rootPoint_;
};

class UIEvent : public NSObject {
    QV_OBJECT(UIEvent)
public:
    std::vector<std::shared_ptr<UITouch>> allTouches;
};

class UIResponder : public NSObject {
    QV_OBJECT(UIResponder)
public:
    std::shared_ptr<UIResponder> nextResponder() { return msgSend<std::shared_ptr<UIResponder>>(this, QV_SEL("nextResponder")); }
    bool canBecomeFirstResponder() { return msgSend<bool>(this, QV_SEL("canBecomeFirstResponder")); }
    bool becomeFirstResponder() { return msgSend<bool>(this, QV_SEL("becomeFirstResponder")); }
    bool resignFirstResponder() { return msgSend<bool>(this, QV_SEL("resignFirstResponder")); }
    bool isFirstResponder() const;
    static std::shared_ptr<UIResponder> currentFirstResponder();

    void touchesBegan(const std::shared_ptr<UITouch>& touch, const std::shared_ptr<UIEvent>& event) {
        msgSend(this, QV_SEL("touchesBegan:withEvent:"), touch, event);
    }
    void touchesEnded(const std::shared_ptr<UITouch>& touch, const std::shared_ptr<UIEvent>& event) {
        msgSend(this, QV_SEL("touchesEnded:withEvent:"), touch, event);
    }
    void touchesCancelled(const std::shared_ptr<UITouch>& touch, const std::shared_ptr<UIEvent>& event) {
        msgSend(this, QV_SEL("touchesCancelled:withEvent:"), touch, event);
    }

protected:
    virtual std::shared_ptr<UIResponder> nextResponderImpl() { return nullptr; }
    virtual bool canBecomeFirstResponderImpl() { return false; }
    // Becomes the first responder after the current one resigns (false when it refuses).
    virtual bool becomeFirstResponderImpl();
    virtual bool resignFirstResponderImpl();
    // Unhandled touches go to the next responder.
    virtual void touchesBeganImpl(std::shared_ptr<UITouch> touch, std::shared_ptr<UIEvent> event);
    virtual void touchesEndedImpl(std::shared_ptr<UITouch> touch, std::shared_ptr<UIEvent> event);
    virtual void touchesCancelledImpl(std::shared_ptr<UITouch> touch, std::shared_ptr<UIEvent> event);
};
