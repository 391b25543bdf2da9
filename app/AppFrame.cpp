#include "app/AppFrame.h"

#include "app/LeftViewController.h"
#include "app/QVNavigationController.h"
#include "app/SessionKeys.h"
#include "app/UIColorExtension.h"
#include "app/ShellScreens.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/ui/UIScreen.h"
#include "app/QVTexts.h"

AppFrame& AppFrame::shared() {
    static AppFrame frame;
    return frame;
}

std::shared_ptr<UIWindow> AppFrame::window() {
    if (!window_) {
        window_ = UIWindow::initWithFrame(UIScreen::mainScreen()->bounds());
        window_->setBackgroundColor(UIColor_Extension::colorFromHexCode("#1d2e42"));
        window_->makeKeyAndVisible();
    }
    return window_;
}

double AppFrame::leftDrawerWidth(double screenHeight) {
    if (platform::ui::isSmallScreenHeight(screenHeight)) return 240;
    if (screenHeight == 667) return 280;
    return 320;
}

std::shared_ptr<SideDrawerController> AppFrame::makeDrawer(const std::shared_ptr<UIViewController>& center,
                                                           const std::shared_ptr<UIViewController>& left) {
    auto drawer = SideDrawerController::initWithCenterViewController(center, left);
    drawer->openDrawerGestureModeMask = SideDrawerOpenGestureModeAll;
    drawer->closeDrawerGestureModeMask = SideDrawerCloseGestureModeAll;
    drawer->maximumLeftDrawerWidth = leftDrawerWidth(platform::ui::mainScreenHeight());
    return drawer;
}

bool AppFrame::homeIsNetworkTasks() {
    auto store = NSUserDefaults::standardUserDefaults();
    return store->integerForKey(QVKey::nwProductID) == 1 &&
           store->stringForKey(QVKey::productName).value_or("") != QVText::editionEnterprise;
}

std::shared_ptr<SideDrawerController> AppFrame::drawerController() {
    bool network = homeIsNetworkTasks();
    auto home = ShellScreens::make(network ? "QVNWTaskViewController" : "ApplicationViewController");
    NSUserDefaults::standardUserDefaults()->setInteger(homeMenuRow(), QVKey::ChangeLeftIndexPath);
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
