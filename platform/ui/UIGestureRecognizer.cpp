/*
 * Stores the targets of a gesture recogniser, puts questions to its delegate and sends its
 * actions. The code that drives touches is expected to ask shouldReceive and shouldBegin, then
 * call deliver, which records the state and touch before it messages each living target. Targets,
 * delegate and touch are held weakly, so each is locked before use; only block targets are owned
 * by their entry.
 */
#include "platform/ui/UIGestureRecognizer.h"

#include <algorithm>

#include "platform/ui/BlockTarget.h"
#include "platform/ui/UIView.h"

QV_REGISTER_CLASS(UIGestureRecognizer, NSObject,
                  QV_METHOD("initWithTarget:action:", initWithTargetImpl),
                  QV_METHOD("addTarget:action:", addTargetImpl),
                  QV_METHOD("removeTarget:action:", removeTargetImpl))
QV_REGISTER_CLASS(UITapGestureRecognizer, UIGestureRecognizer)
QV_REGISTER_CLASS(UISwipeGestureRecognizer, UIGestureRecognizer)
QV_REGISTER_CLASS(UIPanGestureRecognizer, UIGestureRecognizer)
QV_REGISTER_CLASS(UILongPressGestureRecognizer, UIGestureRecognizer)

std::shared_ptr<NSObject> UIGestureRecognizer::initWithTargetImpl(std::shared_ptr<NSObject> target, SEL action) {
    // Stored directly, as the platform's initialiser does, not through -addTarget:action:.
    if (target && action) targets_.push_back({target, nullptr, action});
    return self();
}

void UIGestureRecognizer::addTargetImpl(std::shared_ptr<NSObject> target, SEL action) {
    if (!target || !action) return;
    // Pairs are not merged, so adding the same target and action twice sends the action twice.
    targets_.push_back({target, nullptr, action});
}

void UIGestureRecognizer::addBlock(std::function<void(const std::shared_ptr<UIGestureRecognizer>&)> block) {
    auto target = platform::ui::BlockTarget::make([block = std::move(block)](std::shared_ptr<NSObject> sender) {
        if (auto g = std::dynamic_pointer_cast<UIGestureRecognizer>(sender)) block(g);
    });
    // The entry starts with only a weak pointer; the local target keeps the block object alive
    // until the loop stores it in retained.
    addTarget(target, platform::ui::BlockTarget::action());
    for (auto& e : targets_) {
        if (e.target.lock() == target) e.retained = target;
    }
}

void UIGestureRecognizer::removeTargetImpl(std::shared_ptr<NSObject> target, SEL action) {
    targets_.erase(std::remove_if(targets_.begin(), targets_.end(),
                                  [&](const Entry& e) {
                                      // A null argument matches everything, so removing with both
                                      // null empties the list, block targets included.
                                      return (!target || e.target.lock() == target) && (!action || e.action == action);
                                  }),
                   targets_.end());
}

CGPoint UIGestureRecognizer::locationInView(const std::shared_ptr<UIView>& view) const {
    // Once the touch object is gone the answer is the default point, not the last known position.
    if (auto touch = touch_.lock()) return touch->locationInView(view);
    return {};
}

bool UIGestureRecognizer::shouldReceive(const std::shared_ptr<UITouch>& touch) {
    auto d = delegate.lock();
    SEL sel = QV_SEL("gestureRecognizer:shouldReceiveTouch:");
    // Yes is the default: with no delegate, or one that does not implement the method, the touch
    // is accepted. The message goes out only after respondsToSelector, and shouldBegin follows the
    // same pattern.
    return !d || !d->respondsToSelector(sel) || msgSend<bool>(d, sel, self(), touch);
}

bool UIGestureRecognizer::shouldBegin() {
    auto d = delegate.lock();
    SEL sel = QV_SEL("gestureRecognizerShouldBegin:");
    return !d || !d->respondsToSelector(sel) || msgSend<bool>(d, sel, self());
}

bool UIGestureRecognizer::recognizesSimultaneouslyWith(const std::shared_ptr<UIGestureRecognizer>& other) {
    SEL sel = QV_SEL("gestureRecognizer:shouldRecognizeSimultaneouslyWithGestureRecognizer:");
    auto asks = [&](UIGestureRecognizer& a, const std::shared_ptr<NSObject>& b) {
        auto d = a.delegate.lock();
        return d && d->respondsToSelector(sel) && msgSend<bool>(d, sel, a.self(), b);
    };
    // One yes from either delegate is enough, and the second is asked only if the first did not
    // agree. Here silence means no, the opposite of the two questions above.
    return asks(*this, other) || (other && asks(*other, self()));
}

void UIGestureRecognizer::deliver(UIGestureRecognizerState state, const std::shared_ptr<UITouch>& touch, size_t touches) {
    // State, touch and count are stored before the loop, because an action usually reads them back
    // from its sender.
    state_ = state;
    touch_ = touch;
    touches_ = touches;
    auto me = self();
    // A copy is walked so that an action may add or remove targets; it also keeps block targets
    // alive until the loop ends.
    for (const auto& e : std::vector(targets_)) {
        if (auto target = e.target.lock()) platform::ui::sendTargetAction(target.get(), e.action, me, nullptr);
    }
}
