// The side drawer: a centre screen with a left screen that slides out from under
// it, opened and closed by code or by the gestures its masks allow (each screen
// may turn the opening gesture on or off for itself). The centre and, while the
// drawer is open, the left screen follow the drawer's own appearance.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIViewController.h"

enum SideDrawerSide { SideDrawerSideNone = 0, SideDrawerSideLeft = 1, SideDrawerSideRight = 2 };

enum SideDrawerOpenGestureMode : uint64_t {
    SideDrawerOpenGestureModeNone = 0,
    SideDrawerOpenGestureModePanningNavigationBar = 1 << 1,
    SideDrawerOpenGestureModePanningCenterView = 1 << 2,
    SideDrawerOpenGestureModeBezelPanningCenterView = 1 << 3,
    SideDrawerOpenGestureModeCustom = 1 << 4,
    SideDrawerOpenGestureModeAll = 30,
};

enum SideDrawerCloseGestureMode : uint64_t {
    SideDrawerCloseGestureModeNone = 0,
    SideDrawerCloseGestureModePanningNavigationBar = 1 << 1,
    SideDrawerCloseGestureModePanningCenterView = 1 << 2,
    SideDrawerCloseGestureModeBezelPanningCenterView = 1 << 3,
    SideDrawerCloseGestureModeTapNavigationBar = 1 << 4,
    SideDrawerCloseGestureModeTapCenterView = 1 << 5,
    SideDrawerCloseGestureModePanningDrawerView = 1 << 6,
    SideDrawerCloseGestureModeCustom = 1 << 7,
    SideDrawerCloseGestureModeAll = 254,
};

class SideDrawerController : public UIViewController {
    QV_OBJECT(SideDrawerController)
public:
    using Completion = std::function<void(bool finished)>;
    using VisualState = std::function<void(std::shared_ptr<SideDrawerController>, SideDrawerSide, double visible)>;
    // Where a touch started, for the gesture masks.
    enum class Region { None, NavigationBar, Bezel, CenterView, DrawerView };

    static std::shared_ptr<SideDrawerController> initWithCenterViewController(
        const std::shared_ptr<UIViewController>& center, const std::shared_ptr<UIViewController>& left);

    std::shared_ptr<UIViewController> centerViewController() const { return center_; }
    std::shared_ptr<UIViewController> leftDrawerViewController() const { return left_; }
    void setCenterViewController(const std::shared_ptr<UIViewController>& center, bool closeAnimated,
                                 Completion completion = {}) {
        msgSend(this, QV_SEL("setCenterViewController:withCloseAnimation:completion:"), center, closeAnimated,
                std::move(completion));
    }

    double maximumLeftDrawerWidth = 280;
    uint64_t openDrawerGestureModeMask = SideDrawerOpenGestureModeNone;
    uint64_t closeDrawerGestureModeMask = SideDrawerCloseGestureModeNone;
    // Called as the drawer moves: 0 closed .. 1 open.
    VisualState drawerVisualStateBlock;
    // Asked for touches in the custom modes.
    std::function<bool(std::shared_ptr<SideDrawerController>, std::shared_ptr<UIGestureRecognizer>,
                       std::shared_ptr<UITouch>)>
        gestureShouldRecognizeTouchBlock;
    static constexpr double kBezelWidth = 20;
    static constexpr double kBounceDistance = 40;

    void toggleDrawerSide(SideDrawerSide side, bool animated, Completion completion = {}) {
        msgSend(this, QV_SEL("toggleDrawerSide:animated:completion:"), side, animated, std::move(completion));
    }
    void openDrawerSide(SideDrawerSide side, bool animated, Completion completion = {});
    void closeDrawerAnimated(bool animated, Completion completion = {});
    // Slides the side out a little and back, as a hint that it is there.
    void bouncePreviewForDrawerSide(SideDrawerSide side, Completion completion = {});
    SideDrawerSide openSide() const { return openSide_; }
    // How far the centre has moved aside: 0 closed, 1 fully open.
    double visibleFraction() const { return visible_; }
    int bounceCount() const { return bounces_; }

    // The region of a point in the drawer's view.
    Region regionAt(CGPoint point);
    // Whether the masks let a gesture that starts in `region` act now.
    bool gestureAllowed(Region region, bool tap);

protected:
    void loadViewImpl() override;
    void viewDidLoadImpl() override;
    std::vector<std::shared_ptr<UIViewController>> appearanceChildren() override;
    virtual void toggleDrawerSideImpl(SideDrawerSide side, bool animated, Completion completion);
    virtual void setCenterViewControllerImpl(std::shared_ptr<UIViewController> center, bool closeAnimated,
                                             Completion completion);
    bool shouldReceiveTouchImpl(std::shared_ptr<UIGestureRecognizer> recognizer, std::shared_ptr<UITouch> touch);

private:
    void layoutChildren();
    void setVisible(double fraction);
    void handlePan(const std::shared_ptr<UIPanGestureRecognizer>& pan);
    void handleTap(const std::shared_ptr<UITapGestureRecognizer>& tap);
    void embed(const std::shared_ptr<UIViewController>& child);

    std::shared_ptr<UIViewController> center_, left_;
    SideDrawerSide openSide_ = SideDrawerSideNone;
    double visible_ = 0;
    int bounces_ = 0;
    uint64_t motion_ = 0;  // the latest open/close; an older one's end does nothing
    Region panStart_ = Region::None;
    std::shared_ptr<UIPanGestureRecognizer> pan_;
    std::shared_ptr<UITapGestureRecognizer> tap_;
};

// Finding the drawer that holds a screen (among its ancestors).
namespace SideDrawer {
std::shared_ptr<SideDrawerController> drawerController(const UIViewController* controller);
}  // namespace SideDrawer
