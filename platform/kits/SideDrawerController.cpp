/*
 * Holds a centre screen and an optional left screen in one container view and moves the centre
 * aside to uncover the left one. Taps and pans are filtered by region and mask when a touch
 * arrives, and what passes ends in the same open and close methods that code calls directly. Those
 * methods change the open side and the visible fraction at once, and leave the closing steps to a
 * delayed callback. A shared motion counter tells such a callback whether a newer motion has
 * replaced its own. Replacing the centre screen also finishes by closing the drawer.
 */
#include "platform/kits/SideDrawerController.h"

#include "platform/ui/ContainerView.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIScreen.h"

// The header's toggle and centre setters dispatch through these selector strings, so the spelling
// here and there has to stay the same.
QV_REGISTER_CLASS(SideDrawerController, UIViewController,
                  QV_VIRTUAL_METHOD("toggleDrawerSide:animated:completion:", toggleDrawerSideImpl),
                  QV_VIRTUAL_METHOD("setCenterViewController:withCloseAnimation:completion:",
                                    setCenterViewControllerImpl),
                  QV_METHOD("gestureRecognizer:shouldReceiveTouch:", shouldReceiveTouchImpl))

std::shared_ptr<SideDrawerController> SideDrawerController::initWithCenterViewController(
    const std::shared_ptr<UIViewController>& center, const std::shared_ptr<UIViewController>& left) {
    auto drawer = std::make_shared<SideDrawerController>();
    drawer->center_ = center;
    drawer->left_ = left;
    // Either screen may be null and is then skipped. Only the parent link is made here; the views
    // join the hierarchy later.
    for (auto& child : {center, left}) {
        if (!child) continue;
        drawer->addChildViewController(child);
        child->didMoveToParentViewController(drawer);
    }
    return drawer;
}

void SideDrawerController::loadViewImpl() {
    // The layout block holds the drawer weakly, because the drawer owns the view and a strong
    // capture would tie the two into an ownership cycle.
    std::weak_ptr<SideDrawerController> weak = std::static_pointer_cast<SideDrawerController>(self());
    setView(platform::ui::ContainerView::make(UIScreen::mainScreen()->bounds(), [weak] {
        if (auto drawer = weak.lock()) drawer->layoutChildren();
    }));
}

void SideDrawerController::viewDidLoadImpl() {
    std::weak_ptr<SideDrawerController> weak = std::static_pointer_cast<SideDrawerController>(self());
    pan_ = UIGestureRecognizer::withBlock<UIPanGestureRecognizer>([weak](auto g) {
        if (auto drawer = weak.lock()) drawer->handlePan(g);
    });
    tap_ = UIGestureRecognizer::withBlock<UITapGestureRecognizer>([weak](auto g) {
        if (auto drawer = weak.lock()) drawer->handleTap(g);
    });
    for (std::shared_ptr<UIGestureRecognizer> g : {std::static_pointer_cast<UIGestureRecognizer>(pan_),
                                                   std::static_pointer_cast<UIGestureRecognizer>(tap_)}) {
        // As delegate, the drawer gets to judge a touch in shouldReceiveTouchImpl before either
        // recognizer handles it.
        g->delegate = self();
        view()->addGestureRecognizer(g);
    }
    // Only the centre goes in now. The left view is inserted when an open or a bounce needs it.
    if (center_) view()->addSubview(center_->view());
    layoutChildren();
}

// The left view stays at x 0 and only the centre shifts. With the default width of 280, a fraction
// of 1 puts the centre at x 280 and 0 puts it back at 0. Screens whose views are not loaded are
// passed over, so layout does not force a load.
void SideDrawerController::layoutChildren() {
    if (!isViewLoaded()) return;
    CGRect b = view()->bounds();
    if (center_ && center_->isViewLoaded()) {
        center_->view()->setFrame(CGRectMake(visible_ * maximumLeftDrawerWidth, 0, b.size.width, b.size.height));
    }
    if (left_ && left_->isViewLoaded()) left_->view()->setFrame(CGRectMake(0, 0, maximumLeftDrawerWidth, b.size.height));
}

std::vector<std::shared_ptr<UIViewController>> SideDrawerController::appearanceChildren() {
    std::vector<std::shared_ptr<UIViewController>> shown;
    if (center_) shown.push_back(center_);
    // A bounce leaves openSide_ at none, so a left screen that is merely peeking out is not listed
    // here.
    if (left_ && openSide_ == SideDrawerSideLeft) shown.push_back(left_);
    return shown;
}

// Frames are updated before the block runs, so the block sees the new layout. It is told the left
// side even when the drawer is closing.
void SideDrawerController::setVisible(double fraction) {
    visible_ = fraction;
    layoutChildren();
    if (drawerVisualStateBlock) {
        drawerVisualStateBlock(std::static_pointer_cast<SideDrawerController>(self()), SideDrawerSideLeft, fraction);
    }
}

// --- opening and closing --------------------------------------------------------------

void SideDrawerController::toggleDrawerSideImpl(SideDrawerSide side, bool animated, Completion completion) {
    // While the drawer is open the requested side is ignored and the drawer closes.
    if (openSide_ != SideDrawerSideNone) {
        closeDrawerAnimated(animated, std::move(completion));
    } else {
        openDrawerSide(side, animated, std::move(completion));
    }
}

void SideDrawerController::openDrawerSide(SideDrawerSide side, bool animated, Completion completion) {
    // Only a left drawer is held; a side that is absent or already open stays as it is.
    if (side != SideDrawerSideLeft || !left_ || openSide_ == side) {
        // Tells whether the requested state already holds: left while open gives true, right gives
        // false.
        if (completion) completion(openSide_ == side);
        return;
    }
    // Each motion takes a new number. If an open takes 1 and a close takes 2 before the open ends,
    // the open's callback finds 2, skips its ending and reports false.
    uint64_t motion = ++motion_;
    // Remembered for the callback, so that an end call is sent only if a begin call was.
    bool onScreen = isVisible();
    // Index 0 puts the left view beneath the centre. A view still in place from a bounce or an
    // unfinished close is not inserted again.
    if (isViewLoaded() && left_->view()->superview() != view()) view()->insertSubview(left_->view(), 0);
    if (onScreen) left_->beginAppearanceTransition(true, animated);
    openSide_ = side;
    setVisible(1);
    std::weak_ptr<SideDrawerController> weak = std::static_pointer_cast<SideDrawerController>(self());
    afterTransition(animated, kTransitionDuration, [weak, motion, onScreen, completion = std::move(completion)] {
        // The drawer may be gone by now; the completion still runs, with false.
        auto drawer = weak.lock();
        bool current = drawer && drawer->motion_ == motion;
        if (current && onScreen) drawer->left_->endAppearanceTransition();
        if (completion) completion(current);
    });
}

void SideDrawerController::closeDrawerAnimated(bool animated, Completion completion) {
    // An already closed drawer reports success at once and takes no new motion number, so a bounce
    // or close still under way keeps its ending.
    if (openSide_ == SideDrawerSideNone) {
        if (completion) completion(true);
        return;
    }
    uint64_t motion = ++motion_;
    bool onScreen = isVisible();
    // left_ cannot be null here: it is assigned only at creation, and openSide_ becomes left only
    // when left_ exists.
    if (onScreen) left_->beginAppearanceTransition(false, animated);
    openSide_ = SideDrawerSideNone;
    setVisible(0);
    std::weak_ptr<SideDrawerController> weak = std::static_pointer_cast<SideDrawerController>(self());
    afterTransition(animated, kTransitionDuration, [weak, motion, onScreen, completion = std::move(completion)] {
        auto drawer = weak.lock();
        bool current = drawer && drawer->motion_ == motion;
        if (current) {
            // Removal waits for the end of the transition, and is skipped if a newer motion began,
            // since a reopened drawer still needs this view.
            if (drawer->left_->isViewLoaded()) drawer->left_->view()->removeFromSuperview();
            if (onScreen) drawer->left_->endAppearanceTransition();
        }
        if (completion) completion(current);
    });
}

// openSide_ stays none throughout, so the left screen gets no appearance calls and the drawer
// still counts as closed.
void SideDrawerController::bouncePreviewForDrawerSide(SideDrawerSide side, Completion completion) {
    if (side != SideDrawerSideLeft || !left_ || openSide_ != SideDrawerSideNone) {
        if (completion) completion(false);
        return;
    }
    ++bounces_;
    uint64_t motion = ++motion_;
    if (isViewLoaded() && left_->view()->superview() != view()) view()->insertSubview(left_->view(), 0);
    // With the default width this is 40 / 280, about 0.143, which layout turns back into a 40
    // point shift.
    setVisible(kBounceDistance / maximumLeftDrawerWidth);
    std::weak_ptr<SideDrawerController> weak = std::static_pointer_cast<SideDrawerController>(self());
    afterTransition(true, kTransitionDuration, [weak, motion, completion = std::move(completion)] {
        auto drawer = weak.lock();
        bool current = drawer && drawer->motion_ == motion;
        if (current) {
            // Runs only if nothing newer started; otherwise it would push back a drawer opened
            // during the bounce.
            drawer->setVisible(0);
            if (drawer->left_->isViewLoaded()) drawer->left_->view()->removeFromSuperview();
        }
        if (completion) completion(current);
    });
}

void SideDrawerController::setCenterViewControllerImpl(std::shared_ptr<UIViewController> center, bool closeAnimated,
                                                       Completion completion) {
    // A null or unchanged centre skips the swap, but the drawer is still closed below.
    if (center && center != center_) {
        auto old = center_;
        bool onScreen = isVisible();
        auto view = isViewLoaded() ? center->view() : nullptr;  // loads before the old centre hears it will go
        // Both begin calls come before the hierarchy changes and both end calls after it, so each
        // screen's transition spans the swap.
        if (onScreen && old) old->beginAppearanceTransition(false, false);
        if (onScreen) center->beginAppearanceTransition(true, false);
        if (old) {
            old->willMoveToParentViewController(nullptr);
            if (old->isViewLoaded()) old->view()->removeFromSuperview();
            old->removeFromParentViewController();
        }
        center_ = center;
        addChildViewController(center);
        if (view) this->view()->addSubview(view);
        // Places the new centre at the current fraction: in an open drawer it starts at the
        // shifted position, and the close below brings it back.
        layoutChildren();
        center->didMoveToParentViewController(selfController());
        if (onScreen && old) old->endAppearanceTransition();
        if (onScreen) center->endAppearanceTransition();
    }
    closeDrawerAnimated(closeAnimated, std::move(completion));
}

// --- gestures -------------------------------------------------------------------------

SideDrawerController::Region SideDrawerController::regionAt(CGPoint point) {
    if (!isViewLoaded() || !center_) return Region::None;
    double centreX = visible_ * maximumLeftDrawerWidth;
    if (point.x < centreX) return Region::DrawerView;
    if (auto nav = std::dynamic_pointer_cast<UINavigationController>(center_);
        nav && nav->isViewLoaded() && !nav->isNavigationBarHidden()) {
        // The centre is laid out at y 0, so the bar's vertical range compares directly with the
        // point. The lower edge is outside the bar.
        CGRect bar = nav->navigationBar()->frame();
        if (point.y >= CGRectGetMinY(bar) && point.y < CGRectGetMaxY(bar)) return Region::NavigationBar;
    }
    // Measured from the centre's shifted edge: x 0 to 20 when closed, 280 to 300 when open at the
    // default width.
    if (point.x - centreX <= kBezelWidth) return Region::Bezel;
    return Region::CenterView;
}

bool SideDrawerController::gestureAllowed(Region region, bool tap) {
    if (openSide_ == SideDrawerSideNone) {
        uint64_t m = openDrawerGestureModeMask;
        // A tap cannot open the drawer through the masks, and without a left screen there is
        // nothing to open.
        if (tap || !left_) return false;
        switch (region) {
            case Region::NavigationBar: return m & SideDrawerOpenGestureModePanningNavigationBar;
            case Region::Bezel:
                // The bezel is part of the centre, so either bit is enough. The bezel bit alone
                // limits opening to pans from the edge.
                return m & (SideDrawerOpenGestureModeBezelPanningCenterView | SideDrawerOpenGestureModePanningCenterView);
            case Region::CenterView: return m & SideDrawerOpenGestureModePanningCenterView;
            default: return false;
        }
    }
    uint64_t m = closeDrawerGestureModeMask;
    if (tap) {
        switch (region) {
            case Region::NavigationBar: return m & SideDrawerCloseGestureModeTapNavigationBar;
            // Taps have no bezel bit of their own, so the bezel follows the centre view's bit.
            case Region::Bezel:
            case Region::CenterView: return m & SideDrawerCloseGestureModeTapCenterView;
            default: return false;
        }
    }
    switch (region) {
        case Region::NavigationBar: return m & SideDrawerCloseGestureModePanningNavigationBar;
        case Region::Bezel:
            return m & (SideDrawerCloseGestureModeBezelPanningCenterView | SideDrawerCloseGestureModePanningCenterView);
        case Region::CenterView: return m & SideDrawerCloseGestureModePanningCenterView;
        case Region::DrawerView: return m & SideDrawerCloseGestureModePanningDrawerView;
        default: return false;
    }
}

bool SideDrawerController::shouldReceiveTouchImpl(std::shared_ptr<UIGestureRecognizer> recognizer,
                                                  std::shared_ptr<UITouch> touch) {
    bool tap = recognizer == tap_;
    Region region = regionAt(touch->locationInView(view()));
    bool allowed = gestureAllowed(region, tap);
    // The custom bit differs by state: 16 when closed, 128 when open. In the close mask 16 means a
    // tap on the navigation bar, so the two must not be mixed.
    uint64_t custom = openSide_ == SideDrawerSideNone ? uint64_t{SideDrawerOpenGestureModeCustom}
                                                      : uint64_t{SideDrawerCloseGestureModeCustom};
    uint64_t mask = openSide_ == SideDrawerSideNone ? openDrawerGestureModeMask : closeDrawerGestureModeMask;
    // The block is asked only after the standard modes refuse, so it can admit a touch but not
    // veto one.
    if (!allowed && (mask & custom) && gestureShouldRecognizeTouchBlock) {
        allowed = gestureShouldRecognizeTouchBlock(std::static_pointer_cast<SideDrawerController>(self()), recognizer,
                                                   touch);
    }
    // Kept for handlePan, which ignores a pan whose start region is none.
    if (!tap) panStart_ = allowed ? region : Region::None;
    return allowed;
}

void SideDrawerController::handlePan(const std::shared_ptr<UIPanGestureRecognizer>& pan) {
    if (pan->state() != UIGestureRecognizerStateEnded || panStart_ == Region::None) return;
    panStart_ = Region::None;
    CGPoint t = pan->translationInView(view());
    // Only direction counts, with no minimum distance: a movement of (50, 30) opens a closed
    // drawer, while (30, 50) is dropped.
    if (std::abs(t.x) < std::abs(t.y)) return;  // a vertical pan moves no drawer
    if (openSide_ == SideDrawerSideNone && t.x > 0) {
        openDrawerSide(SideDrawerSideLeft, true);
    } else if (openSide_ != SideDrawerSideNone && t.x < 0) {
        closeDrawerAnimated(true);
    }
}

void SideDrawerController::handleTap(const std::shared_ptr<UITapGestureRecognizer>& tap) {
    // The open check matters for a tap that the custom block admitted while the drawer was closed:
    // it does nothing.
    if (tap->state() == UIGestureRecognizerStateEnded && openSide_ != SideDrawerSideNone) closeDrawerAnimated(true);
}

namespace SideDrawer {
std::shared_ptr<SideDrawerController> drawerController(const UIViewController* controller) {
    // The search starts at the parent, so a drawer passed in does not find itself, and the nearest
    // enclosing drawer wins. Null input gives null.
    for (auto p = controller ? controller->parentViewController() : nullptr; p; p = p->parentViewController()) {
        if (auto drawer = std::dynamic_pointer_cast<SideDrawerController>(p)) return drawer;
    }
    return nullptr;
}
}  // namespace SideDrawer
