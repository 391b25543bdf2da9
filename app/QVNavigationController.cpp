#include "app/QVNavigationController.h"

#include "app/UIColorExtension.h"
#include "app/TransitionGuards.h"
#include "platform/kits/SideDrawerController.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UIScreen.h"

QV_REGISTER_CLASS(QVNavigationController, UINavigationController)

void QVNavigationController::initialize() {
    installTransitionGuards();
    // Once per screen, which on a phone is once per process: the title size follows the screen.
    static double styledForHeight = 0;
    if (styledForHeight == platform::ui::mainScreenHeight()) return;
    styledForHeight = platform::ui::mainScreenHeight();
    auto bar = UINavigationBar::appearance();
    bar->translucent = false;
    bar->barTintColor = UIColor_Extension::colorFromHexCode("#1d2e42");
    bar->setBackgroundColor(UIColor_Extension::colorFromHexCode("#1d2e42"));
    bar->titleVerticalPositionAdjustment = 0;
    bar->setBackgroundImage("", UIBarMetricsDefault);
    bar->shadowImageName = "";
    bar->titleTextAttributes.font = UIFont::systemFontOfSize(platform::ui::isSmallScreen() ? 19 : 20);
    bar->titleTextAttributes.foregroundColor = UIColor_Extension::colorFromHexCode("#eef2f6");
}

std::shared_ptr<QVNavigationController> QVNavigationController::initWithRootViewController(
    const std::shared_ptr<UIViewController>& root) {
    initialize();
    return makeWithRoot<QVNavigationController>(root);
}

void QVNavigationController::pushViewControllerImpl(std::shared_ptr<UIViewController> controller, bool animated) {
    UINavigationController::pushViewControllerImpl(std::move(controller), animated);
    updateDrawerGesture();
}

std::shared_ptr<UIViewController> QVNavigationController::popViewControllerAnimatedImpl(bool animated) {
    auto popped = UINavigationController::popViewControllerAnimatedImpl(animated);
    updateDrawerGesture();
    return popped;
}

void QVNavigationController::viewWillAppearImpl(bool animated) {
    UINavigationController::viewWillAppearImpl(animated);
    updateDrawerGesture();
}

void QVNavigationController::updateDrawerGesture() {
    auto drawer = SideDrawer::drawerController(this);
    if (!drawer) return;
    drawer->openDrawerGestureModeMask =
        viewControllers().size() <= 1 ? uint64_t{SideDrawerOpenGestureModeAll} : uint64_t{SideDrawerOpenGestureModeNone};
}
