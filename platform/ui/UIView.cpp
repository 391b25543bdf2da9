/*
 * Keeps the view tree, converts points along it, and runs layout, drawing and hit testing over it.
 * A parent owns its subviews through shared pointers and a subview points back weakly. Adding,
 * removing, layout and the move notices go through runtime messages to the Impl methods registered
 * below, and tree insertions end in insertAt. Changes mostly just set marks; layoutIfNeeded
 * consumes them, a view before its subviews, and draws each view after its subtree is laid out.
 */
#include "platform/ui/UIView.h"

#include <algorithm>
#include <limits>

#include "platform/foundation/NSRunLoop.h"
#include "platform/ui/UIGestureRecognizer.h"

// The selector strings must match those sent with QV_SEL in the header and in this file, so a
// rename has to be made in both places.
QV_REGISTER_CLASS(UIView, UIResponder,
                  QV_VIRTUAL_METHOD("layoutSubviews", layoutSubviewsImpl),
                  QV_METHOD("setNeedsLayout", setNeedsLayoutImpl),
                  QV_METHOD("layoutIfNeeded", layoutIfNeededImpl),
                  QV_METHOD("addSubview:", addSubviewImpl),
                  QV_METHOD("removeFromSuperview", removeFromSuperviewImpl),
                  QV_VIRTUAL_METHOD("willMoveToSuperview:", willMoveToSuperviewImpl),
                  QV_VIRTUAL_METHOD("didMoveToSuperview", didMoveToSuperviewImpl),
                  QV_VIRTUAL_METHOD("willMoveToWindow:", willMoveToWindowImpl),
                  QV_VIRTUAL_METHOD("didMoveToWindow", didMoveToWindowImpl),
                  QV_VIRTUAL_METHOD("didAddSubview:", didAddSubviewImpl),
                  QV_VIRTUAL_METHOD("willRemoveSubview:", willRemoveSubviewImpl),
                  QV_VIRTUAL_METHOD("setHidden:", setHiddenImpl),
                  QV_VIRTUAL_METHOD("setBackgroundColor:", setBackgroundColorImpl),
                  QV_VIRTUAL_METHOD("awakeFromNib", awakeFromNibImpl))

namespace {
// Main thread only, like all view code.
bool gAnimationsEnabled = true;

// The downcast is unchecked: T must be a type the object really has.
template <class T>
std::shared_ptr<T> selfAs(const NSObject* object) {
    return std::static_pointer_cast<T>(const_cast<NSObject*>(object)->self());
}
}  // namespace

UIView::UIView() : layer_(std::make_shared<CALayer>()) {}

UIView::~UIView() = default;

std::shared_ptr<UIView> UIView::initWithFrame(CGRect frame) { return make<UIView>(frame); }

std::shared_ptr<UIView> UIView::viewFromDescription(const std::string& className, CGRect frame) {
    Class cls = objc_getClass(className.c_str());
    // An unknown name gives a null class, so the walk up the superclasses does not start and the
    // check below returns nullptr. UITextView reaches UIView in one step and passes.
    Class ancestor = cls;
    while (ancestor && ancestor != staticClass()) ancestor = class_getSuperclass(ancestor);
    if (!ancestor) return nullptr;
    auto view = std::dynamic_pointer_cast<UIView>(class_createInstance(cls, 0));
    if (!view) return nullptr;
    // The frame is set before the notice, so awakeFromNib can already read the size.
    view->setFrame(frame);
    view->awakeFromNib();
    return view;
}

// --- geometry ---------------------------------------------------------------------

void UIView::setFrame(CGRect frame) {
    if (frame == frame_) return;
    // Only a new size marks this view's own layout. A pure move leaves its subviews right, as
    // their frames are relative to it.
    bool resized = !(frame.size == frame_.size);
    frame_ = frame;
    layer_->setFrame(frame);
    if (resized) {
        needsLayout_ = true;
        if (contentMode_ == UIViewContentModeRedraw) needsDisplay_ = true;
    }
    // A sibling may be constrained to this view.
    if (auto parent = superview_.lock(); parent && !parent->inLayout_) parent->needsLayout_ = true;
}

void UIView::setBounds(CGRect bounds) {
    boundsOrigin_ = bounds.origin;
    // The view resizes around its centre: a frame of (10, 10, 20, 20) given 40 by 40 bounds keeps
    // the centre (20, 20) and becomes (0, 0, 40, 40).
    CGPoint c = center();
    setFrame(CGRectMake(c.x - bounds.size.width / 2, c.y - bounds.size.height / 2, bounds.size.width,
                        bounds.size.height));
}

void UIView::setCenter(CGPoint c) {
    setFrame(CGRectMake(c.x - frame_.size.width / 2, c.y - frame_.size.height / 2, frame_.size.width,
                        frame_.size.height));
}

// Climbs to the root, taking off each view's bounds origin and adding its frame origin. With a
// frame origin of (10, 20) and a bounds origin of (0, 30), the point (5, 5) becomes (15, -5) in
// the parent. The root's own frame is not applied, so results are in the root's coordinates.
CGPoint UIView::pointToRoot(CGPoint p) const {
    const UIView* v = this;
    for (auto parent = v->superview(); parent; v = parent.get(), parent = parent->superview()) {
        p = {p.x - v->boundsOrigin_.x + v->frame_.origin.x, p.y - v->boundsOrigin_.y + v->frame_.origin.y};
    }
    return p;
}

// Undoes pointToRoot from the top down: with the same origins, (15, -5) comes back as (5, 5). The
// root itself stays out of the chain, since its coordinates are the starting point.
CGPoint UIView::pointFromRoot(CGPoint p) const {
    std::vector<const UIView*> chain;
    for (const UIView* v = this; v->superview(); v = v->superview().get()) chain.push_back(v);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const UIView* v = *it;
        p = {p.x - v->frame_.origin.x + v->boundsOrigin_.x, p.y - v->frame_.origin.y + v->boundsOrigin_.y};
    }
    return p;
}

// Goes through the root's coordinates, so the result has meaning only when both views share a
// root. A null view stands for the root's coordinates.
CGPoint UIView::convertPoint(CGPoint point, const std::shared_ptr<UIView>& toView) const {
    CGPoint root = pointToRoot(point);
    return toView ? toView->pointFromRoot(root) : root;
}

CGPoint UIView::convertPointFromView(CGPoint point, const std::shared_ptr<UIView>& fromView) const {
    return pointFromRoot(fromView ? fromView->pointToRoot(point) : point);
}

// Views are only shifted against each other, never scaled, so converting the origin is enough.
CGRect UIView::convertRect(CGRect rect, const std::shared_ptr<UIView>& toView) const {
    return {convertPoint(rect.origin, toView), rect.size};
}

CGRect UIView::convertRectFromView(CGRect rect, const std::shared_ptr<UIView>& fromView) const {
    return {convertPointFromView(rect.origin, fromView), rect.size};
}

// --- tree -------------------------------------------------------------------------

std::shared_ptr<UIView> UIView::window() const {
    for (auto v = selfAs<UIView>(this); v; v = v->superview()) {
        if (v->isWindow()) return v;
    }
    return nullptr;
}

std::shared_ptr<UIView> UIView::rootView() {
    auto v = selfAs<UIView>(this);
    while (auto parent = v->superview()) v = parent;
    return v;
}

// A view counts as its own descendant. endEditing and removeFromSuperviewImpl rely on this when
// the first responder is the very view they are called on.
bool UIView::isDescendantOfView(const std::shared_ptr<UIView>& view) const {
    for (auto v = selfAs<UIView>(this); v; v = v->superview()) {
        if (v == view) return true;
    }
    return false;
}

// Runs after the tree has changed, which is why both windows are passed in. The view hears before
// its subviews.
void UIView::notifyWindowChange(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIView>& oldWindow,
                                const std::shared_ptr<UIView>& newWindow) {
    if (oldWindow == newWindow) return;
    msgSend(view, QV_SEL("didMoveToWindow"));
    // Walks a copy, because a didMoveToWindow override may add or remove subviews.
    for (auto sub : std::vector(view->subviews_)) notifyWindowChange(sub, oldWindow, newWindow);
}

namespace {
// Does not compare windows itself; callers must first check that the window really changes.
void notifyWillMoveToWindow(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIView>& newWindow) {
    msgSend(view, QV_SEL("willMoveToWindow:"), newWindow);
    for (auto sub : std::vector(view->subviews())) notifyWillMoveToWindow(sub, newWindow);
}
}  // namespace

// The erase can drop the last owner while this method still runs, so the caller must hold a shared
// pointer to the view, as removeFromSuperviewImpl does with me.
void UIView::detachFromSuperview() {
    auto parent = superview_.lock();
    if (!parent) return;
    auto& list = parent->subviews_;
    list.erase(std::remove_if(list.begin(), list.end(), [this](const auto& v) { return v.get() == this; }), list.end());
    superview_.reset();
}

void UIView::insertAt(const std::shared_ptr<UIView>& view, size_t index) {
    // Inserting a view into itself or into its own subtree would make a cycle of owners and
    // endless walks up the tree, so the call does nothing.
    if (!view || view.get() == this || isDescendantOfView(view)) return;
    auto me = selfAs<UIView>(this);
    // Within the same parent this is only a reorder: no notices are sent and no layout is marked.
    if (view->superview().get() == this) {
        auto& list = subviews_;
        auto it = std::find(list.begin(), list.end(), view);
        size_t old = static_cast<size_t>(it - list.begin());
        list.erase(it);
        // The index was counted with the view still in the list. Moving A above B in [A, B, C]
        // asks for 2; with A taken out that becomes 1, giving [B, A, C].
        if (index > old) --index;
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(std::min(index, list.size())), view);
        return;
    }
    // Both windows are read before the move, since afterwards the view would report the new one.
    auto oldWindow = view->window();
    auto newWindow = window();
    // The will notices go out while the view is still in its old place, the did notices once it is
    // in the new one. Overrides can count on reading the matching superview.
    msgSend(view, QV_SEL("willMoveToSuperview:"), me);
    if (oldWindow != newWindow) notifyWillMoveToWindow(view, newWindow);
    // A view with another parent is taken over directly, not through removeFromSuperviewImpl, so
    // it gets a single pair of superview notices and no step with a null superview.
    if (auto old = view->superview()) {
        msgSend(old, QV_SEL("willRemoveSubview:"), view);
        view->detachFromSuperview();
    }
    // The index is clamped here, after the notices, because an override may have shortened the
    // list and a caller may pass one past the end.
    subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(std::min(index, subviews_.size())), view);
    view->superview_ = me;
    needsLayout_ = true;
    msgSend(view, QV_SEL("didMoveToSuperview"));
    notifyWindowChange(view, oldWindow, newWindow);
    msgSend(this, QV_SEL("didAddSubview:"), view);
}

// Adding a view that is already a subview moves it to the front: adding A to [A, B] gives [B, A].
void UIView::addSubviewImpl(std::shared_ptr<UIView> view) { insertAt(view, subviews_.size()); }

void UIView::insertSubview(const std::shared_ptr<UIView>& view, size_t index) { insertAt(view, index); }

void UIView::insertSubviewAbove(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIView>& sibling) {
    auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
    // An unknown sibling puts the view in front of all the others; insertSubviewBelow puts it
    // behind them instead.
    insertAt(view, it == subviews_.end() ? subviews_.size() : static_cast<size_t>(it - subviews_.begin()) + 1);
}

void UIView::insertSubviewBelow(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIView>& sibling) {
    auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
    insertAt(view, it == subviews_.end() ? 0 : static_cast<size_t>(it - subviews_.begin()));
}

void UIView::removeFromSuperviewImpl() {
    auto parent = superview();
    if (!parent) return;
    // Keeps the view alive once the parent's list lets go of it.
    auto me = selfAs<UIView>(this);
    auto oldWindow = window();
    // Editing ends while the view still has its superview and window, so the did-end notice of a
    // text view is sent before it leaves the tree.
    if (auto responder = std::dynamic_pointer_cast<UIView>(UIResponder::currentFirstResponder());
        responder && responder->isDescendantOfView(me)) {
        responder->resignFirstResponder();
    }
    msgSend(this, QV_SEL("willMoveToSuperview:"), std::shared_ptr<UIView>());
    // A view outside a window gets no window notices, which matches the comparison inside
    // notifyWindowChange.
    if (oldWindow) notifyWillMoveToWindow(me, nullptr);
    msgSend(parent, QV_SEL("willRemoveSubview:"), me);
    detachFromSuperview();
    parent->needsLayout_ = true;
    msgSend(this, QV_SEL("didMoveToSuperview"));
    notifyWindowChange(me, oldWindow, nullptr);
}

void UIView::bringSubviewToFront(const std::shared_ptr<UIView>& view) {
    // Without the parent check, insertAt would move a stranger into this view.
    if (view && view->superview().get() == this) insertAt(view, subviews_.size());
}

void UIView::sendSubviewToBack(const std::shared_ptr<UIView>& view) {
    if (view && view->superview().get() == this) insertAt(view, 0);
}

std::shared_ptr<UIView> UIView::viewWithTag(int64_t tag) {
    // Tags start at 0, so a search for 0 matches the first view that was never given another tag.
    if (tag_ == tag) return selfAs<UIView>(this);
    for (const auto& sub : subviews_) {
        if (auto found = sub->viewWithTag(tag)) return found;
    }
    return nullptr;
}

std::shared_ptr<UIResponder> UIView::nextResponderImpl() {
    // The owning controller comes before the superview in the responder chain.
    if (auto controller = controller_.lock()) return controller;
    return superview();
}

void UIView::willMoveToSuperviewImpl(std::shared_ptr<UIView>) {}
void UIView::didMoveToSuperviewImpl() {}
void UIView::willMoveToWindowImpl(std::shared_ptr<UIView>) {}
void UIView::didMoveToWindowImpl() {}
void UIView::didAddSubviewImpl(std::shared_ptr<UIView>) {}
void UIView::willRemoveSubviewImpl(std::shared_ptr<UIView>) {}
void UIView::setHiddenImpl(bool hidden) { hidden_ = hidden; }
void UIView::setBackgroundColorImpl(std::shared_ptr<UIColor> color) { backgroundColor_ = std::move(color); }

// --- layout -----------------------------------------------------------------------

void UIView::setNeedsLayoutImpl() { needsLayout_ = true; }

void UIView::layoutIfNeededImpl() {
    if (needsLayout_) {
        // Cleared before the call, so a mark set during layout survives for the next pass. The
        // first layout of an empty text view does this when shown() adds its label.
        needsLayout_ = false;
        inLayout_ = true;
        layoutSubviews();
        inLayout_ = false;
    }
    // Runs even when this view was not marked, as a marked subview does not mark its ancestors. It
    // comes after this view's own layout, which may resize subviews and so mark them.
    for (auto sub : std::vector(subviews_)) sub->layoutIfNeeded();
    displayIfNeeded();
}

// An override that does not call this leaves the subviews' constraints unresolved, unless it calls
// applyConstraintsToSubviews itself.
void UIView::layoutSubviewsImpl() { applyConstraintsToSubviews(); }

void UIView::applyConstraintsToSubviews() { platform::resolveSubviewConstraints(*this); }

// Answers with the current size, so sizeToFit changes nothing unless a subclass overrides this.
CGSize UIView::sizeThatFits(CGSize) { return frame_.size; }

void UIView::sizeToFit() {
    constexpr double kHuge = std::numeric_limits<double>::max();
    CGSize size = sizeThatFits({kHuge, kHuge});
    setFrame({frame_.origin, size});
}

CGSize UIView::intrinsicContentSize() { return {UIViewNoIntrinsicMetric, UIViewNoIntrinsicMetric}; }

CGSize UIView::layoutSizeForWidth(double) { return intrinsicContentSize(); }

void UIView::invalidateIntrinsicContentSize() {
    needsLayout_ = true;
    // The parent is marked only when this view has constraints of its own.
    if (auto parent = superview(); parent && !constraints_.empty()) parent->needsLayout_ = true;
}

// --- drawing ----------------------------------------------------------------------

void UIView::displayIfNeeded() {
    if (!needsDisplay_) return;
    // Cleared before drawing, so a setNeedsDisplay from inside drawRect asks for another drawing
    // later.
    needsDisplay_ = false;
    CGContext context;
    {
        // The inner block ends this scope before the context it points to is moved into
        // lastDrawing_.
        platform::ui::ScopedDrawingContext scope(&context);
        drawRect(bounds());
    }
    lastDrawing_ = std::move(context);
    ++drawCount_;
}

void UIView::drawRect(CGRect) {}

// --- touches ----------------------------------------------------------------------

bool UIView::takesTouches() const { return !hidden_ && alpha_ >= 0.01 && userInteractionEnabled_; }

bool UIView::pointInside(CGPoint point, const std::shared_ptr<UIEvent>&) { return CGRectContainsPoint(bounds(), point); }

std::shared_ptr<UIView> UIView::hitTest(CGPoint point, const std::shared_ptr<UIEvent>& event) {
    // A refusal here rules out the whole subtree, including subviews that reach outside these
    // bounds.
    if (!takesTouches() || !pointInside(point, event)) return nullptr;
    // The last subview is the frontmost, so it is asked first. One that returns nullptr lets the
    // point fall through to the sibling behind it.
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        const auto& sub = *it;
        // The same shift as one step of pointFromRoot, from this view into the subview.
        CGPoint p{point.x - sub->frame_.origin.x + sub->boundsOrigin_.x,
                  point.y - sub->frame_.origin.y + sub->boundsOrigin_.y};
        if (auto hit = sub->hitTest(p, event)) return hit;
    }
    return selfAs<UIView>(this);
}

void UIView::addGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer) {
    if (!recognizer) return;
    // A recognizer belongs to one view at a time. Its old view is dealt with first because removal
    // sets the recognizer's view to null, which would undo the setView below.
    if (auto old = recognizer->view(); old && old.get() != this) old->removeGestureRecognizer(recognizer);
    if (std::find(recognizers_.begin(), recognizers_.end(), recognizer) == recognizers_.end()) {
        recognizers_.push_back(recognizer);
    }
    recognizer->setView(selfAs<UIView>(this));
}

void UIView::removeGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer) {
    auto it = std::find(recognizers_.begin(), recognizers_.end(), recognizer);
    if (it == recognizers_.end()) return;
    recognizers_.erase(it);
    recognizer->setView(nullptr);
}

bool UIView::endEditing(bool) {
    auto responder = std::dynamic_pointer_cast<UIView>(UIResponder::currentFirstResponder());
    // With nothing in this subtree to resign, the result is true.
    if (!responder || !responder->isDescendantOfView(selfAs<UIView>(this))) return true;
    return responder->resignFirstResponder();
}

// --- animation --------------------------------------------------------------------

void UIView::animateWithDuration(double duration, std::function<void()> animations,
                                 std::function<void(bool)> completion) {
    animateWithDuration(duration, 0, 0, std::move(animations), std::move(completion));
}

// The new state applies at once; the completion runs on the main run loop once
// the duration has passed on the clock (at once while animations are off).
void UIView::animateWithDuration(double duration, double delay, uint64_t, std::function<void()> animations,
                                 std::function<void(bool)> completion) {
    if (animations) animations();
    if (!completion) return;
    // Read after the animations have run, so a block that flips the switch affects its own
    // completion. While off, delay and duration are both ignored.
    if (!gAnimationsEnabled) {
        completion(true);
        return;
    }
    // Negative times count as 0 each: a delay of -1 with a duration of 0.3 waits 0.3 seconds, not
    // less.
    NSRunLoop::mainRunLoop()->performAfterDelay(std::max(0.0, delay) + std::max(0.0, duration),
                                                [completion = std::move(completion)] { completion(true); });
}

void UIView::transitionWithView(const std::shared_ptr<UIView>&, double duration, uint64_t options,
                                std::function<void()> animations, std::function<void(bool)> completion) {
    animateWithDuration(duration, 0, options, std::move(animations), std::move(completion));
}

void UIView::setAnimationsEnabled(bool enabled) { gAnimationsEnabled = enabled; }
bool UIView::areAnimationsEnabled() { return gAnimationsEnabled; }

void UIView::performWithoutAnimation(const std::function<void()>& actions) {
    // Puts back the earlier value rather than true, so an inner call does not switch animations on
    // again for the rest of an outer one.
    bool was = gAnimationsEnabled;
    gAnimationsEnabled = false;
    if (actions) actions();
    gAnimationsEnabled = was;
}

std::string UIView::dumpDetails() { return ""; }

const std::shared_ptr<CALayer>& UIView::layer() const {
    if (!layer_->delegateView()) {
        // The constructor cannot set this link, since no shared pointer owns the view yet. It is
        // made at the first access that finds an owner; before that the layer is returned without
        // a delegate and the next call tries again.
        if (auto me = std::const_pointer_cast<NSObject>(weak_from_this().lock())) {
            layer_->setDelegateView(std::static_pointer_cast<UIView>(me));
        }
    }
    return layer_;
}
