#include "app/AppFrame.h"

#include "app/LeftViewController.h"
#include "app/QVNavigationController.h"
#include "app/SessionKeys.h"
#include "app/ShellColor.h"
#include "app/ShellScreens.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/ui/UIScreen.h"

AppFrame& AppFrame::shared() {
    static AppFrame frame;
    return frame;
}

std::shared_ptr<UIWindow> AppFrame::window() {
    if (!window_) {
        window_ = UIWindow::initWithFrame(UIScreen::mainScreen()->bounds());
        window_->setBackgroundColor(ShellColor::hex("#1d2e42"));
        window_->makeKeyAndVisible();
    }
    return window_;
}

double AppFrame::leftDrawerWidth(double screenHeight) {
    if (screenHeight == 480 || screenHeight == 568) return 240;
    if (screenHeight == 667) return 280;
    return 320;
}

std::shared_ptr<SideDrawerController> AppFrame::makeDrawer(const std::shared_ptr<UIViewController>& center,
                                                           const std::shared_ptr<UIViewController>& left) {
    auto drawer = SideDrawerController::initWithCenterViewController(center, left);
    drawer->openDrawerGestureModeMask = SideDrawerOpenGestureModeAll;
    drawer->closeDrawerGestureModeMask = SideDrawerCloseGestureModeAll;
    drawer->maximumLeftDrawerWidth = leftDrawerWidth(ShellColor::screenHeight());
    return drawer;
}

std::shared_ptr<SideDrawerController> AppFrame::drawerController() {
    auto store = NSUserDefaults::standardUserDefaults();
    bool network = store->integerForKey(QVKey::nwProductID) == 1 &&
                   store->stringForKey(QVKey::productName).value_or("") != "企业版";
    auto home = ShellScreens::make(network ? "QVNWTaskViewController" : "ApplicationViewController");
    store->setInteger(network ? 3 : 1, QVKey::ChangeLeftIndexPath);
    drawer_ = makeDrawer(QVNavigationController::initWithRootViewController(home),
                         std::make_shared<LeftViewController>());
    return drawer_;
}

void AppFrame::settingWithCenterViewController(const std::shared_ptr<UIViewController>& center,
                                               const std::shared_ptr<UIViewController>& left) {
    replaceRoot(makeDrawer(center, left), RootTransition::None);
}

void AppFrame::replaceRoot(const std::shared_ptr<UIViewController>& root, RootTransition transition) {
    auto win = window();
    if (transition == RootTransition::None) {
        win->setRootViewController(root);
        return;
    }
    uint64_t options = transition == RootTransition::CrossDissolve ? UIViewAnimationOptionTransitionCrossDissolve
                                                                   : UIViewAnimationOptionTransitionFlipFromLeft;
    UIView::transitionWithView(win, kTransitionSeconds, options, [win, root] {
        bool were = UIView::areAnimationsEnabled();
        UIView::setAnimationsEnabled(false);
        win->setRootViewController(root);
        UIView::setAnimationsEnabled(were);
    });
}

void AppFrame::reset() {
    window_.reset();
    drawer_.reset();
}
