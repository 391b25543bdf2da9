// Controls: state flags and target-action. Every action, block handlers included,
// is delivered through one message, -sendAction:to:forEvent:, so that whatever
// is exchanged there (a repeat-tap guard, an interaction tracker) sees them all.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/UIView.h"

enum UIControlEvents : uint64_t {
    UIControlEventTouchDown = 1 << 0,
    UIControlEventTouchDownRepeat = 1 << 1,
    UIControlEventTouchDragInside = 1 << 2,
    UIControlEventTouchDragOutside = 1 << 3,
    UIControlEventTouchDragEnter = 1 << 4,
    UIControlEventTouchDragExit = 1 << 5,
    UIControlEventTouchUpInside = 1 << 6,
    UIControlEventTouchUpOutside = 1 << 7,
    UIControlEventTouchCancel = 1 << 8,
    UIControlEventValueChanged = 1 << 12,
    UIControlEventPrimaryActionTriggered = 1 << 13,
    UIControlEventEditingDidBegin = 1 << 16,
    UIControlEventEditingChanged = 1 << 17,
    UIControlEventEditingDidEnd = 1 << 18,
    UIControlEventEditingDidEndOnExit = 1 << 19,
    UIControlEventAllTouchEvents = 0x00000FFF,
    UIControlEventAllEditingEvents = 0x000F0000,
    UIControlEventAllEvents = 0xFFFFFFFF,
};

enum UIControlState : uint64_t {
    UIControlStateNormal = 0,
    UIControlStateHighlighted = 1 << 0,
    UIControlStateDisabled = 1 << 1,
    UIControlStateSelected = 1 << 2,
};

enum UIControlContentHorizontalAlignment {
    UIControlContentHorizontalAlignmentCenter = 0,
    UIControlContentHorizontalAlignmentLeft = 1,
    UIControlContentHorizontalAlignmentRight = 2,
    UIControlContentHorizontalAlignmentFill = 3,
};

// The answer of -actionsForTarget:forControlEvent:, an object so that it travels in a message.
class UIControlActions : public NSObject {
    QV_OBJECT(UIControlActions)
public:
    std::vector<std::string> names;
};

class UIControl : public UIView {
    QV_OBJECT(UIControl)
public:
    // Target held weakly; the same target and action again only adds events.
    void addTarget(const std::shared_ptr<NSObject>& target, SEL action, uint64_t events) {
        msgSend(this, QV_SEL("addTarget:action:forControlEvents:"), target, action, events);
    }
    // A nil target or action matches every target or action.
    void removeTarget(const std::shared_ptr<NSObject>& target, SEL action, uint64_t events) {
        msgSend(this, QV_SEL("removeTarget:action:forControlEvents:"), target, action, events);
    }
    // A block handler: its target lives as long as the control.
    void addEventHandler(std::function<void(std::shared_ptr<UIControl> sender)> handler, uint64_t events);
    std::vector<std::shared_ptr<NSObject>> allTargets() const;
    // Action names of the target for exactly these events.
    std::vector<std::string> actionsForTarget(const std::shared_ptr<NSObject>& target, uint64_t events);
    uint64_t allControlEvents() const;

    void sendActionsForControlEvents(uint64_t events) {
        msgSend(this, QV_SEL("sendActionsForControlEvents:"), events);
    }
    void sendAction(SEL action, const std::shared_ptr<NSObject>& target, const std::shared_ptr<UIEvent>& event) {
        msgSend(this, QV_SEL("sendAction:to:forEvent:"), action, target, event);
    }

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { msgSend(this, QV_SEL("setEnabled:"), enabled); }
    bool isSelected() const { return selected_; }
    void setSelected(bool selected) { msgSend(this, QV_SEL("setSelected:"), selected); }
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted) { msgSend(this, QV_SEL("setHighlighted:"), highlighted); }
    uint64_t state() const;
    bool isTracking() const { return tracking_; }
    UIControlContentHorizontalAlignment contentHorizontalAlignment = UIControlContentHorizontalAlignmentCenter;
    int contentVerticalAlignment = 0;

    std::string dumpDetails() override;

protected:
    void addTargetImpl(std::shared_ptr<NSObject> target, SEL action, uint64_t events);
    void removeTargetImpl(std::shared_ptr<NSObject> target, SEL action, uint64_t events);
    std::shared_ptr<UIControlActions> actionsForTargetImpl(std::shared_ptr<NSObject> target, uint64_t events);
    void sendActionsForControlEventsImpl(uint64_t events);
    // Sends to the target, or with no target to the first responder in the chain that answers.
    void sendActionImpl(SEL action, std::shared_ptr<NSObject> target, std::shared_ptr<UIEvent> event);
    virtual void setEnabledImpl(bool enabled);
    virtual void setSelectedImpl(bool selected);
    virtual void setHighlightedImpl(bool highlighted);
    // A finished tap inside the control; the base sends touch-up-inside.
    virtual void tapEnded(const std::shared_ptr<UITouch>& touch, const std::shared_ptr<UIEvent>& event);
    // Called after any state flag changes.
    virtual void stateChanged() {}
    void touchesBeganImpl(std::shared_ptr<UITouch> touch, std::shared_ptr<UIEvent> event) override;
    void touchesEndedImpl(std::shared_ptr<UITouch> touch, std::shared_ptr<UIEvent> event) override;
    void touchesCancelledImpl(std::shared_ptr<UITouch> touch, std::shared_ptr<UIEvent> event) override;
    void sendEvents(uint64_t events, const std::shared_ptr<UIEvent>& event);

private:
    struct Entry {
        std::weak_ptr<NSObject> target;
        bool nilTarget = false;
        std::shared_ptr<NSObject> retained;  // block targets
        SEL action = nullptr;
        uint64_t events = 0;
    };
    std::vector<Entry> entries_;
    bool enabled_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
    bool tracking_ = false;
};
