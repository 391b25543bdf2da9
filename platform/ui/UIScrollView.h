// Scroll views: the content offset is the bounds origin. Delegates hear of scrolls
// and drags through the runtime; plain C++ observers (pull-to-refresh) too.
// simulateDrag plays a finger drag and release, as a test driver needs.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/UIView.h"

class UIScrollView;

namespace platform::ui {
// Watches a scroll view without being its delegate.
class ScrollObserver {
public:
    virtual ~ScrollObserver() = default;
    virtual void scrollViewDidScroll(UIScrollView&) {}
    virtual void scrollViewWillBeginDragging(UIScrollView&) {}
    virtual void scrollViewDidEndDragging(UIScrollView&) {}
    virtual void scrollViewContentSizeChanged(UIScrollView&) {}
};
}  // namespace platform::ui

class UIScrollView : public UIView {
    QV_OBJECT(UIScrollView)
public:
    CGSize contentSize() const { return contentSize_; }
    // A new content size or frame size brings an offset left out of range back into it
    // (as the phone platform does), except during a drag, whose release settles it.
    void setContentSize(CGSize size);
    void setFrame(CGRect frame) override;
    CGPoint contentOffset() const { return boundsOrigin_; }
    virtual void setContentOffset(CGPoint offset);
    void setContentOffset(CGPoint offset, bool animated);
    UIEdgeInsets contentInset() const { return contentInset_; }
    void setContentInset(UIEdgeInsets inset);
    std::weak_ptr<NSObject> delegate() const { return delegate_; }
    void setDelegate(const std::shared_ptr<NSObject>& delegate) { msgSend(this, QV_SEL("setDelegate:"), delegate); }
    bool pagingEnabled = false;
    bool bounces = true;
    bool alwaysBounceVertical = false;
    bool alwaysBounceHorizontal = false;
    bool scrollEnabled = true;
    bool showsVerticalScrollIndicator = true;
    bool showsHorizontalScrollIndicator = true;
    bool scrollsToTop = true;
    bool isDragging() const { return dragging_; }
    bool isDecelerating() const { return false; }

    // Offsets in range: from -inset to the end of the content (never before the start);
    // a frame of negative size (one folded away) counts as empty.
    CGPoint minimumContentOffset() const;
    CGPoint maximumContentOffset() const;
    void scrollRectToVisible(CGRect rect, bool animated);

    void addScrollObserver(const std::weak_ptr<platform::ui::ScrollObserver>& observer);

    // A finger drag by `translation` (content follows the finger, so a pull down
    // is a positive y), then release: the view settles back into range (or to the
    // nearest page) and the delegate hears will-begin, did-scroll, did-end-dragging
    // and did-end-decelerating. Nothing happens while scrolling is off.
    void simulateDrag(CGPoint translation);

    bool constraintsSizeContent() const override { return true; }
    void setConstrainedContentSize(CGSize size) override { setContentSize(size); }
    std::string dumpDetails() override;

protected:
    // Brings the offset into range; a subclass whose content size is stale until its
    // next layout says so below and clamps again once it has measured.
    void clampContentOffset();
    virtual bool contentSizeIsCurrent() const { return true; }
    virtual void setDelegateImpl(std::shared_ptr<NSObject> delegate);
    void tellDelegate(const char* selector);
    template <class F>
    void eachObserver(F f);

    std::weak_ptr<NSObject> delegate_;

private:
    CGSize contentSize_;
    UIEdgeInsets contentInset_;
    bool dragging_ = false;
    std::vector<std::weak_ptr<platform::ui::ScrollObserver>> observers_;
};
