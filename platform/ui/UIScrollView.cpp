#include "platform/ui/UIScrollView.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/NumberText.h"

QV_REGISTER_CLASS(UIScrollView, UIView, QV_VIRTUAL_METHOD("setDelegate:", setDelegateImpl))

template <class F>
void UIScrollView::eachObserver(F f) {
    for (const auto& weak : std::vector(observers_)) {
        if (auto o = weak.lock()) f(*o);
    }
}

void UIScrollView::setContentSize(CGSize size) {
    if (size == contentSize_) return;
    contentSize_ = size;
    eachObserver([&](platform::ui::ScrollObserver& o) { o.scrollViewContentSizeChanged(*this); });
    clampContentOffset();
}

void UIScrollView::setFrame(CGRect frame) {
    const bool resized = !(frame.size == this->frame().size);
    UIView::setFrame(frame);
    if (resized) clampContentOffset();
}

void UIScrollView::clampContentOffset() {
    if (dragging_ || !contentSizeIsCurrent()) return;
    CGPoint min = minimumContentOffset(), max = maximumContentOffset();
    CGPoint now = contentOffset();
    CGPoint clamped{std::clamp(now.x, min.x, max.x), std::clamp(now.y, min.y, max.y)};
    if (!(clamped == now)) setContentOffset(clamped);
}

void UIScrollView::setContentOffset(CGPoint p) {
    if (p == boundsOrigin_) return;
    boundsOrigin_ = p;
    setNeedsLayout();
    tellDelegate("scrollViewDidScroll:");
    eachObserver([&](platform::ui::ScrollObserver& o) { o.scrollViewDidScroll(*this); });
}

void UIScrollView::setContentOffset(CGPoint offset, bool) { setContentOffset(offset); }

void UIScrollView::setContentInset(UIEdgeInsets inset) { contentInset_ = inset; }

void UIScrollView::setDelegateImpl(std::shared_ptr<NSObject> delegate) { delegate_ = delegate; }

void UIScrollView::tellDelegate(const char* selector) {
    auto d = delegate_.lock();
    SEL sel = sel_registerName(selector);
    if (d && d->respondsToSelector(sel)) msgSend(d, sel, self());
}

CGPoint UIScrollView::minimumContentOffset() const { return {-contentInset_.left, -contentInset_.top}; }

CGPoint UIScrollView::maximumContentOffset() const {
    CGPoint min = minimumContentOffset();
    CGSize b = frame().size;
    return {std::max(min.x, contentSize_.width + contentInset_.right - std::max(0.0, b.width)),
            std::max(min.y, contentSize_.height + contentInset_.bottom - std::max(0.0, b.height))};
}

void UIScrollView::scrollRectToVisible(CGRect rect, bool) {
    CGPoint offset = contentOffset();
    CGSize b = frame().size;
    if (rect.origin.y < offset.y) offset.y = rect.origin.y;
    else if (rect.origin.y + rect.size.height > offset.y + b.height) offset.y = rect.origin.y + rect.size.height - b.height;
    if (rect.origin.x < offset.x) offset.x = rect.origin.x;
    else if (rect.origin.x + rect.size.width > offset.x + b.width) offset.x = rect.origin.x + rect.size.width - b.width;
    CGPoint min = minimumContentOffset(), max = maximumContentOffset();
    setContentOffset({std::clamp(offset.x, min.x, max.x), std::clamp(offset.y, min.y, max.y)});
}

void UIScrollView::addScrollObserver(const std::weak_ptr<platform::ui::ScrollObserver>& observer) {
    observers_.push_back(observer);
}

void UIScrollView::simulateDrag(CGPoint translation) {
    if (!scrollEnabled) return;
    dragging_ = true;
    tellDelegate("scrollViewWillBeginDragging:");
    eachObserver([&](platform::ui::ScrollObserver& o) { o.scrollViewWillBeginDragging(*this); });
    CGPoint start = contentOffset();
    CGPoint target{start.x - translation.x, start.y - translation.y};
    if (!bounces) {
        CGPoint min = minimumContentOffset(), max = maximumContentOffset();
        target = {std::clamp(target.x, min.x, max.x), std::clamp(target.y, min.y, max.y)};
    }
    setContentOffset(target);
    dragging_ = false;
    auto d = delegate_.lock();
    SEL endDragging = QV_SEL("scrollViewDidEndDragging:willDecelerate:");
    if (d && d->respondsToSelector(endDragging)) msgSend(d, endDragging, self(), false);
    eachObserver([&](platform::ui::ScrollObserver& o) { o.scrollViewDidEndDragging(*this); });
    // Settle: back into range (observers may have changed the inset), on a page boundary when paging.
    CGPoint min = minimumContentOffset(), max = maximumContentOffset();
    CGPoint settled{std::clamp(contentOffset().x, min.x, max.x), std::clamp(contentOffset().y, min.y, max.y)};
    CGSize page = frame().size;
    if (pagingEnabled && page.width > 0 && page.height > 0) {
        settled = {std::clamp(std::round(settled.x / page.width) * page.width, min.x, max.x),
                   std::clamp(std::round(settled.y / page.height) * page.height, min.y, max.y)};
    }
    setContentOffset(settled);
    tellDelegate("scrollViewDidEndDecelerating:");
}

std::string UIScrollView::dumpDetails() {
    std::string out;
    if (!(contentOffset() == CGPoint{})) out += "offset=" + NSStringFromCGPoint(contentOffset());
    if (!(contentSize_ == CGSize{})) out += std::string(out.empty() ? "" : " ") + "content=" + NSStringFromCGSize(contentSize_);
    return out;
}
