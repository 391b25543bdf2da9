/*
 * Keeps a control's list of targets and actions, and turns touches into control events sent to
 * them. A touch updates the tracking and highlight flags first, then sendEvents picks the entries
 * whose event bits overlap and sends one sendAction:to:forEvent: message for each. sendActionImpl
 * finds a receiver in the responder chain when no target is given. Targets are held weakly, except
 * those made for block handlers, which their entry also retains.
 */
#include "platform/ui/UIControl.h"

#include <algorithm>

#include "platform/ui/BlockTarget.h"

QV_REGISTER_CLASS(UIControlActions, NSObject)
QV_REGISTER_CLASS(UIControl, UIView,
                  QV_METHOD("addTarget:action:forControlEvents:", addTargetImpl),
                  QV_METHOD("removeTarget:action:forControlEvents:", removeTargetImpl),
                  QV_METHOD("actionsForTarget:forControlEvent:", actionsForTargetImpl),
                  QV_METHOD("sendActionsForControlEvents:", sendActionsForControlEventsImpl),
                  QV_METHOD("sendAction:to:forEvent:", sendActionImpl),
                  QV_VIRTUAL_METHOD("setEnabled:", setEnabledImpl),
                  QV_VIRTUAL_METHOD("setSelected:", setSelectedImpl),
                  QV_VIRTUAL_METHOD("setHighlighted:", setHighlightedImpl))

void UIControl::addTargetImpl(std::shared_ptr<NSObject> target, SEL action, uint64_t events) {
    if (!action || !events) return;
    for (auto& e : entries_) {
        // A target that has died also locks to null, so the nilTarget flag is what tells a
        // deliberate nil target from a lost one.
        bool same = target ? e.target.lock() == target : e.nilTarget;
        if (same && e.action == action) {
            // Merging keeps one entry per target and action, so an event registered twice is still
            // sent once.
            e.events |= events;
            return;
        }
    }
    Entry e;
    e.target = target;
    e.nilTarget = !target;
    e.action = action;
    e.events = events;
    entries_.push_back(std::move(e));
}

void UIControl::removeTargetImpl(std::shared_ptr<NSObject> target, SEL action, uint64_t events) {
    for (auto& e : entries_) {
        // Only the given bits are cleared: an entry for 0x41 that loses 0x40 stays registered for
        // 0x01.
        if ((!target || e.target.lock() == target) && (!action || e.action == action)) e.events &= ~events;
    }
    // Entries left with no events go in a second pass, as erasing inside the loop above would
    // invalidate its iterator.
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [](const Entry& e) { return e.events == 0; }),
                   entries_.end());
}

void UIControl::addEventHandler(std::function<void(std::shared_ptr<UIControl>)> handler, uint64_t events) {
    auto target = platform::ui::BlockTarget::make([handler = std::move(handler)](std::shared_ptr<NSObject> sender) {
        // The block runs only when the sender really is a control; otherwise the action is
        // dropped.
        if (auto control = std::dynamic_pointer_cast<UIControl>(sender)) handler(control);
    });
    // The entry made here holds the block target weakly, so the local pointer has to keep it alive
    // until the loop below stores the owning one.
    addTarget(target, platform::ui::BlockTarget::action(), events);
    // Whatever the registration did with the action, the block target stays alive.
    for (auto& e : entries_) {
        if (e.target.lock() == target) e.retained = target;
    }
}

std::vector<std::shared_ptr<NSObject>> UIControl::allTargets() const {
    std::vector<std::shared_ptr<NSObject>> out;
    for (const auto& e : entries_) {
        auto t = e.target.lock();
        // Lists each living target once, however many actions it has; nil-target entries and dead
        // targets lock to null and are left out.
        if (t && std::find(out.begin(), out.end(), t) == out.end()) out.push_back(t);
    }
    return out;
}

std::vector<std::string> UIControl::actionsForTarget(const std::shared_ptr<NSObject>& target, uint64_t events) {
    // Asked through a message, so an exchanged implementation is honoured; a null answer becomes
    // an empty list.
    auto actions =
        msgSend<std::shared_ptr<UIControlActions>>(this, QV_SEL("actionsForTarget:forControlEvent:"), target, events);
    return actions ? actions->names : std::vector<std::string>{};
}

std::shared_ptr<UIControlActions> UIControl::actionsForTargetImpl(std::shared_ptr<NSObject> target, uint64_t events) {
    auto out = std::make_shared<UIControlActions>();
    for (const auto& e : entries_) {
        bool same = target ? e.target.lock() == target : e.nilTarget;
        // One shared event bit is enough: an entry for 0x41 is listed when asked about 0x40.
        if (same && (e.events & events)) out->names.push_back(sel_getName(e.action));
    }
    return out;
}

uint64_t UIControl::allControlEvents() const {
    uint64_t all = 0;
    for (const auto& e : entries_) all |= e.events;
    return all;
}

void UIControl::sendEvents(uint64_t events, const std::shared_ptr<UIEvent>& event) {
    // Holds the control for the whole loop, since an action may release its last outside owner.
    auto me = self();
    // Loops over a copy because an action may add or remove targets, which would invalidate
    // iterators into entries_. An entry removed during the loop is still sent in this round, and
    // one added waits for the next.
    for (const auto& e : std::vector(entries_)) {
        if (!(e.events & events)) continue;
        auto target = e.target.lock();
        if (!target && !e.nilTarget) continue;  // the target is gone
        msgSend(this, QV_SEL("sendAction:to:forEvent:"), e.action, target, event);
    }
}

void UIControl::sendActionsForControlEventsImpl(uint64_t events) { sendEvents(events, nullptr); }

void UIControl::sendActionImpl(SEL action, std::shared_ptr<NSObject> target, std::shared_ptr<UIEvent> event) {
    if (!target) {
        // The search starts at the control itself and stops at the first responder that answers
        // the selector. If none does, target stays null in the call below.
        for (auto r = std::static_pointer_cast<UIResponder>(self()); r; r = r->nextResponder()) {
            if (r->respondsToSelector(action)) {
                target = r;
                break;
            }
        }
    }
    platform::ui::sendTargetAction(target.get(), action, self(), event);
}

void UIControl::setEnabledImpl(bool enabled) {
    // The flag is set before stateChanged(), so an override of that hook reads the new value. The
    // other two setters keep the same order.
    enabled_ = enabled;
    stateChanged();
}
void UIControl::setSelectedImpl(bool selected) {
    selected_ = selected;
    stateChanged();
}
void UIControl::setHighlightedImpl(bool highlighted) {
    highlighted_ = highlighted;
    stateChanged();
}

uint64_t UIControl::state() const {
    uint64_t s = UIControlStateNormal;
    if (highlighted_) s |= UIControlStateHighlighted;
    // The disabled bit is the inverse of the stored flag; a control both disabled and selected
    // gives 2 | 4 = 6.
    if (!enabled_) s |= UIControlStateDisabled;
    if (selected_) s |= UIControlStateSelected;
    return s;
}

// A disabled control swallows touches without acting.
void UIControl::touchesBeganImpl(std::shared_ptr<UITouch>, std::shared_ptr<UIEvent> event) {
    if (!enabled_) return;
    // Later touch calls act only while this is set, so an end or cancel without an accepted begin
    // sends nothing.
    tracking_ = true;
    setHighlighted(true);
    sendEvents(UIControlEventTouchDown, event);
}

void UIControl::touchesEndedImpl(std::shared_ptr<UITouch> touch, std::shared_ptr<UIEvent> event) {
    if (!enabled_ || !tracking_) return;
    // Tracking and highlight are cleared before any action goes out, so handlers see the control
    // at rest.
    tracking_ = false;
    setHighlighted(false);
    auto me = std::static_pointer_cast<UIView>(self());
    // The finger must lift within the control's own bounds to count as a tap; a missing touch
    // counts as outside.
    if (touch && CGRectContainsPoint(bounds(), touch->locationInView(me))) {
        tapEnded(touch, event);
    } else {
        sendEvents(UIControlEventTouchUpOutside, event);
    }
}

void UIControl::touchesCancelledImpl(std::shared_ptr<UITouch>, std::shared_ptr<UIEvent> event) {
    // Unlike the other touch methods this does not test enabled_, so a control disabled during a
    // touch still drops its highlight when the touch is cancelled.
    if (!tracking_) return;
    tracking_ = false;
    setHighlighted(false);
    sendEvents(UIControlEventTouchCancel, event);
}

void UIControl::tapEnded(const std::shared_ptr<UITouch>&, const std::shared_ptr<UIEvent>& event) {
    sendEvents(UIControlEventTouchUpInside, event);
}

std::string UIControl::dumpDetails() {
    std::string out;
    if (selected_) out += "selected";
    // The space is added only after "selected", giving "selected disabled", or "disabled" alone.
    if (!enabled_) out += std::string(out.empty() ? "" : " ") + "disabled";
    return out;
}
