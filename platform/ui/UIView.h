// Views: a tree of rectangles with the state screens set (colours, hidden, alpha,
// layer looks, constraints, gestures), laid out and drawn on demand so that tests
// can drive and read a screen without a display. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/CALayer.h"
#include "platform/ui/CGContext.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Layout.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/UIResponder.h"
#include "platform/ui/UIRuntime.h"

class UIGestureRecognizer;

enum UIViewContentMode {
    UIViewContentModeScaleToFill = 0,
    UIViewContentModeScaleAspectFit = 1,
    UIViewContentModeScaleAspectFill = 2,
    UIViewContentModeRedraw = 3,
    UIViewContentModeCenter = 4,
    UIViewContentModeLeft = 7,
};

enum UIViewAnimationOptions : uint64_t {
    UIViewAnimationOptionCurveEaseInOut = 0,
    UIViewAnimationOptionAllowUserInteraction = 1 << 1,
    UIViewAnimationOptionBeginFromCurrentState = 1 << 2,
    UIViewAnimationOptionCurveEaseOut = 2 << 16,
    UIViewAnimationOptionTransitionFlipFromLeft = 1 << 20,
    UIViewAnimationOptionTransitionCrossDissolve = 5 << 20,
};

inline constexpr double UIViewNoIntrinsicMetric = -1;

class UIView : public UIResponder {
    QV_OBJECT(UIView)
public:
    UIView();
    ~UIView() override;
    static std::shared_ptr<UIView> initWithFrame(CGRect frame);
    // A view of the named class as an interface description builds it: made without
    // "initWithFrame:", framed, then sent awakeFromNib. nullptr when the name is no view class.
    static std::shared_ptr<UIView> viewFromDescription(const std::string& className, CGRect frame);
    // Sent once to a view built from a description.
    void awakeFromNib() { msgSend(this, QV_SEL("awakeFromNib")); }
    // Makes a view of T with a frame.
    template <class T>
    static std::shared_ptr<T> make(CGRect frame = CGRectZero) {
        auto v = std::make_shared<T>();
        v->setFrame(frame);
        return v;
    }

    // --- geometry ---
    CGRect frame() const { return frame_; }
    virtual void setFrame(CGRect frame);
    CGRect bounds() const { return CGRectMake(boundsOrigin_.x, boundsOrigin_.y, frame_.size.width, frame_.size.height); }
    void setBounds(CGRect bounds);
    CGPoint center() const { return {CGRectGetMidX(frame_), CGRectGetMidY(frame_)}; }
    void setCenter(CGPoint center);
    CGPoint convertPoint(CGPoint point, const std::shared_ptr<UIView>& toView) const;
    CGPoint convertPointFromView(CGPoint point, const std::shared_ptr<UIView>& fromView) const;
    CGRect convertRect(CGRect rect, const std::shared_ptr<UIView>& toView) const;
    CGRect convertRectFromView(CGRect rect, const std::shared_ptr<UIView>& fromView) const;

    // --- tree ---
    std::shared_ptr<UIView> superview() const { return superview_.lock(); }
    const std::vector<std::shared_ptr<UIView>>& subviews() const { return subviews_; }
    // The window above this view (a root that says isWindow()), else nullptr.
    std::shared_ptr<UIView> window() const;
    // The topmost ancestor (this view when it has no superview).
    std::shared_ptr<UIView> rootView();
    virtual bool isWindow() const { return false; }
    void addSubview(const std::shared_ptr<UIView>& view) { msgSend(this, QV_SEL("addSubview:"), view); }
    void insertSubview(const std::shared_ptr<UIView>& view, size_t index);
    void insertSubviewAbove(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIView>& sibling);
    void insertSubviewBelow(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIView>& sibling);
    void removeFromSuperview() { msgSend(this, QV_SEL("removeFromSuperview")); }
    void bringSubviewToFront(const std::shared_ptr<UIView>& view);
    void sendSubviewToBack(const std::shared_ptr<UIView>& view);
    bool isDescendantOfView(const std::shared_ptr<UIView>& view) const;
    // This view or the first of its descendants (depth first) with the tag.
    std::shared_ptr<UIView> viewWithTag(int64_t tag);
    // The responder that owns this view (a view controller), set by the controller.
    void setViewController(const std::weak_ptr<UIResponder>& controller) { controller_ = controller; }
    std::shared_ptr<UIResponder> viewController() const { return controller_.lock(); }

    // --- look ---
    int64_t tag() const { return tag_; }
    void setTag(int64_t tag) { tag_ = tag; }
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden) { msgSend(this, QV_SEL("setHidden:"), hidden); }
    double alpha() const { return alpha_; }
    void setAlpha(double alpha) { alpha_ = alpha; }
    std::shared_ptr<UIColor> backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(const std::shared_ptr<UIColor>& color) {
        msgSend(this, QV_SEL("setBackgroundColor:"), color);
    }
    std::shared_ptr<UIColor> tintColor() const { return tintColor_; }
    void setTintColor(const std::shared_ptr<UIColor>& color) { tintColor_ = color; }
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }
    bool isMultipleTouchEnabled() const { return multipleTouchEnabled_; }
    void setMultipleTouchEnabled(bool enabled) { multipleTouchEnabled_ = enabled; }
    // Kept and shown in the view dump ("exclusiveTouch"). The touch driver delivers
    // one gesture at a time, so no other touch can start while one is tracked and
    // the flag changes nothing in delivery.
    bool isExclusiveTouch() const { return exclusiveTouch_; }
    void setExclusiveTouch(bool exclusive) { exclusiveTouch_ = exclusive; }
    bool clipsToBounds() const { return layer_->masksToBounds; }
    void setClipsToBounds(bool clips) { layer_->masksToBounds = clips; }
    UIViewContentMode contentMode() const { return contentMode_; }
    void setContentMode(UIViewContentMode mode) { contentMode_ = mode; }
    const std::shared_ptr<CALayer>& layer() const;
    UIEdgeInsets layoutMargins() const { return layoutMargins_; }
    void setLayoutMargins(UIEdgeInsets margins) { layoutMargins_ = margins; }
    bool preservesSuperviewLayoutMargins = false;
    bool translatesAutoresizingMaskIntoConstraints = true;
    bool showsDebugName = false;

    // --- layout ---
    void setNeedsLayout() { msgSend(this, QV_SEL("setNeedsLayout")); }
    bool needsLayout() const { return needsLayout_; }
    // Lays out this view when marked, then its subviews, then draws what is marked.
    void layoutIfNeeded() { msgSend(this, QV_SEL("layoutIfNeeded")); }
    void layoutSubviews() { msgSend(this, QV_SEL("layoutSubviews")); }
    virtual CGSize sizeThatFits(CGSize size);
    void sizeToFit();
    // UIViewNoIntrinsicMetric for an open dimension.
    virtual CGSize intrinsicContentSize();
    // The size that constraints use when a dimension is open; `width` is the width
    // already fixed (or UIViewNoIntrinsicMetric), so wrapped text can give its height.
    virtual CGSize layoutSizeForWidth(double width);
    void invalidateIntrinsicContentSize();
    std::vector<platform::LayoutConstraint>& constraints() { return constraints_; }
    // True for views whose subviews' edge constraints size their content (scroll views).
    virtual bool constraintsSizeContent() const { return false; }
    virtual void setConstrainedContentSize(CGSize) {}

    // --- drawing ---
    void setNeedsDisplay() { needsDisplay_ = true; }
    bool needsDisplay() const { return needsDisplay_; }
    // Runs drawRect: into a fresh context when marked; the recording stays readable.
    void displayIfNeeded();
    const CGContext& lastDrawing() const { return lastDrawing_; }
    int drawCount() const { return drawCount_; }

    // --- touches ---
    // The deepest visible, interactive view under `point` (this view's coordinates).
    virtual std::shared_ptr<UIView> hitTest(CGPoint point, const std::shared_ptr<UIEvent>& event);
    virtual bool pointInside(CGPoint point, const std::shared_ptr<UIEvent>& event);
    // Hidden, nearly transparent or interaction off: takes no touches (nor its subtree).
    bool takesTouches() const;
    void addGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer);
    void removeGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer);
    const std::vector<std::shared_ptr<UIGestureRecognizer>>& gestureRecognizers() const { return recognizers_; }
    // Resigns the first responder when it lies in this view's subtree.
    bool endEditing(bool force);

    // --- animation ---
    static void animateWithDuration(double duration, std::function<void()> animations,
                                    std::function<void(bool)> completion = {});
    static void animateWithDuration(double duration, double delay, uint64_t options, std::function<void()> animations,
                                    std::function<void(bool)> completion = {});
    static void transitionWithView(const std::shared_ptr<UIView>& view, double duration, uint64_t options,
                                   std::function<void()> animations, std::function<void(bool)> completion = {});
    static void setAnimationsEnabled(bool enabled);
    static bool areAnimationsEnabled();
    static void performWithoutAnimation(const std::function<void()>& actions);

    // Text for dumpViewTree after the frame (texts, colours, states); "" for none.
    virtual std::string dumpDetails();
    // Subviews that dumpViewTree walks (a view may leave internals out).
    virtual std::vector<std::shared_ptr<UIView>> dumpSubviews() { return subviews_; }

protected:
    std::shared_ptr<UIResponder> nextResponderImpl() override;
    virtual void layoutSubviewsImpl();
    void setNeedsLayoutImpl();
    void layoutIfNeededImpl();
    virtual void drawRect(CGRect rect);
    virtual void willMoveToSuperviewImpl(std::shared_ptr<UIView> newSuperview);
    virtual void didMoveToSuperviewImpl();
    virtual void willMoveToWindowImpl(std::shared_ptr<UIView> newWindow);
    virtual void didMoveToWindowImpl();
    virtual void didAddSubviewImpl(std::shared_ptr<UIView> subview);
    virtual void willRemoveSubviewImpl(std::shared_ptr<UIView> subview);
    virtual void setHiddenImpl(bool hidden);
    virtual void setBackgroundColorImpl(std::shared_ptr<UIColor> color);
    virtual void awakeFromNibImpl() {}
    void addSubviewImpl(std::shared_ptr<UIView> view);
    void removeFromSuperviewImpl();
    // Resolves the constraints of the subviews into their frames.
    void applyConstraintsToSubviews();

    CGPoint boundsOrigin_;

private:
    void insertAt(const std::shared_ptr<UIView>& view, size_t index);
    void detachFromSuperview();
    static void notifyWindowChange(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIView>& oldWindow,
                                   const std::shared_ptr<UIView>& newWindow);
    CGPoint pointToRoot(CGPoint p) const;
    CGPoint pointFromRoot(CGPoint p) const;

    CGRect frame_;
    std::weak_ptr<UIView> superview_;
    std::vector<std::shared_ptr<UIView>> subviews_;
    std::weak_ptr<UIResponder> controller_;
    std::shared_ptr<CALayer> layer_;
    int64_t tag_ = 0;
    bool hidden_ = false;
    double alpha_ = 1;
    std::shared_ptr<UIColor> backgroundColor_;
    std::shared_ptr<UIColor> tintColor_;
    bool userInteractionEnabled_ = true;
    bool multipleTouchEnabled_ = false;
    bool exclusiveTouch_ = false;
    UIViewContentMode contentMode_ = UIViewContentModeScaleToFill;
    UIEdgeInsets layoutMargins_{8, 8, 8, 8};
    bool needsLayout_ = true;
    bool inLayout_ = false;  // laying out its subviews now: their frame changes do not mark it again
    bool needsDisplay_ = true;
    CGContext lastDrawing_;
    int drawCount_ = 0;
    std::vector<platform::LayoutConstraint> constraints_;
    std::vector<std::shared_ptr<UIGestureRecognizer>> recognizers_;
};
