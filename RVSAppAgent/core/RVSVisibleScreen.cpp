/*
 * Wraps viewDidAppear: on UIViewController so that an appearance triggers a walk from the key
 * window's root to the controller in front. The class name found goes to the probe, and the crash
 * context is refreshed only when that name differs from the one already held.
 */
#include "RVSAppAgent/core/RVSVisibleScreen.h"

#include <mutex>

#include "RVSAppAgent/core/RVSCrashCapture.h"
#include "RVSAppAgent/core/RVSMethodReplacement.h"
#include "RVSAppAgent/core/_priv_RVSProbe.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITabBarController.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/UIWindow.h"

namespace rvs {

namespace {

// Takes one step of the walk; null ends it. Containers are asked for their own front controller
// first, and presentedViewController is read only for a controller that is neither kind.
std::shared_ptr<UIViewController> stepForward(const std::shared_ptr<UIViewController>& controller) {
    if (auto navigation = std::dynamic_pointer_cast<UINavigationController>(controller)) {
        return navigation->visibleViewController();
    }
    if (auto tabs = std::dynamic_pointer_cast<UITabBarController>(controller)) return tabs->selectedViewController();
    return controller->presentedViewController();
}

void noteScreenShown() {
    const std::string name = RVSFrontControllerName();
    if (name == _priv_RVSProbe::visibleViewController()) return;
    _priv_RVSProbe::setVisibleViewControllerName(name);
    RVSRefreshCrashContext();
}

}  // namespace

class _priv_RVSScreenHooks : public NSObject {
    QV_OBJECT(_priv_RVSScreenHooks)
public:
    static void rvsViewDidAppear(NSObject* self, bool animated) {
        // After the exchange the prefixed selector reaches the method that was there before, so
        // that one runs before the name is read.
        msgSend(self, QV_SEL("rvs_viewDidAppear:"), animated);
        noteScreenShown();
    }
};

std::string RVSFrontControllerName() {
    auto app = UIApplication::sharedApplication();
    auto window = app ? app->keyWindow() : nullptr;
    auto controller = window ? window->rootViewController() : nullptr;
    if (!controller) return "";
    // A bounded walk: a cycle of presented controllers must not hang the main thread.
    for (int depth = 0; depth < 64; ++depth) {
        auto next = stepForward(controller);
        if (!next || next == controller) break;
        controller = next;
    }
    return object_getClassName(controller.get());
}

void RVSInstallVisibleScreenTracking() {
    static std::once_flag once;
    // A second exchange would swap the two methods back and end the tracking.
    std::call_once(once, [] {
        RVSSwizzleWithPrefixedMethod(_priv_RVSScreenHooks::staticClass(), UIViewController::staticClass(),
                                     "viewDidAppear:");
    });
}

}  // namespace rvs

QV_REGISTER_CLASS_AS(rvs::_priv_RVSScreenHooks, "_priv_RVSScreenHooks", NSObject,
                     QV_RECEIVER_METHOD("rvs_viewDidAppear:", rvsViewDidAppear))
