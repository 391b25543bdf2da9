#include "platform/ui/UIResponder.h"

#include "platform/ui/UIView.h"

QV_REGISTER_CLASS(UITouch, NSObject)
QV_REGISTER_CLASS(UIEvent, NSObject)
QV_REGISTER_CLASS(UIResponder, NSObject,
                  QV_VIRTUAL_METHOD("nextResponder", nextResponderImpl),
                  QV_VIRTUAL_METHOD("canBecomeFirstResponder", canBecomeFirstResponderImpl),
                  QV_VIRTUAL_METHOD("becomeFirstResponder", becomeFirstResponderImpl),
                  QV_VIRTUAL_METHOD("resignFirstResponder", resignFirstResponderImpl),
                  QV_VIRTUAL_METHOD("touchesBegan:withEvent:", touchesBeganImpl),
                  QV_VIRTUAL_METHOD("touchesEnded:withEvent:", touchesEndedImpl),
                  QV_VIRTUAL_METHOD("touchesCancelled:withEvent:", touchesCancelledImpl))

namespace {
// The one first responder; main thread only.
std::weak_ptr<UIResponder> gFirstResponder;
}  // namespace

std::shared_ptr<UITouch> UITouch::make(const std::shared_ptr<UIView>& view, CGPoint rootPoint, int taps) {
    auto t = std::make_shared<UITouch>();
    t->view_ = view;
    t->root_ = view ? view->rootView() : nullptr;
    t->rootPoint_ = rootPoint;
    t->tapCount = taps;
    return t;
}

CGPoint UITouch::locationInView(const std::shared_ptr<UIView>& view) const {
    auto root = root_.lock();
    if (!view || !root) return rootPoint_;
    return view->convertPointFromView(rootPoint_, root);
}

bool UIResponder::isFirstResponder() const { return gFirstResponder.lock().get() == this; }

std::shared_ptr<UIResponder> UIResponder::currentFirstResponder() { return gFirstResponder.lock(); }

bool UIResponder::becomeFirstResponderImpl() {
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder()) return false;
    if (auto current = gFirstResponder.lock(); current && !current->resignFirstResponder()) return false;
    gFirstResponder = std::static_pointer_cast<UIResponder>(self());
    return true;
}

bool UIResponder::resignFirstResponderImpl() {
    if (isFirstResponder()) gFirstResponder.reset();
    return true;
}

void UIResponder::touchesBeganImpl(std::shared_ptr<UITouch> touch, std::shared_ptr<UIEvent> event) {
    if (auto next = nextResponder()) next->touchesBegan(touch, event);
}
void UIResponder::touchesEndedImpl(std::shared_ptr<UITouch> touch, std::shared_ptr<UIEvent> event) {
    if (auto next = nextResponder()) next->touchesEnded(touch, event);
}
void UIResponder::touchesCancelledImpl(std::shared_ptr<UITouch> touch, std::shared_ptr<UIEvent> event) {
    if (auto next = nextResponder()) next->touchesCancelled(touch, event);
}
