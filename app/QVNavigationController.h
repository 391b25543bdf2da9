// The navigation stack around every drawer centre screen: it gives all bars of
// the app their dark look and lets the drawer open by gesture only while its
// top-level screen is on top.
#pragma once

#include "platform/ui/UINavigationController.h"

class QVNavigationController : public UINavigationController {
    QV_OBJECT(QVNavigationController)
public:
    static std::shared_ptr<QVNavigationController> initWithRootViewController(
        const std::shared_ptr<UIViewController>& root);
    // Sets the shared bar appearance (once per process; later calls do nothing).
    static void initialize();

protected:
    void pushViewControllerImpl(std::shared_ptr<UIViewController> controller, bool animated) override;
    std::shared_ptr<UIViewController> popViewControllerAnimatedImpl(bool animated) override;
    void viewWillAppearImpl(bool animated) override;

private:
    // Top-level screen on top: opening gestures on; pushed screen: off.
    void updateDrawerGesture();
};
