/*
 * Asks Factory for a menu button at each appearance and keeps the two labels it returns, so that a
 * later refresh reaches the dots of the button now in place.
 */
#include "app/QVBaseViewController.h"

#include "app/Factory.h"
#include "app/SessionKeys.h"
#include "platform/kits/SideDrawerController.h"

QV_REGISTER_CLASS(QVBaseViewController, UIViewController)

void QVBaseViewController::addMenuItemToVC() {
    auto dots = Factory::addMenuItemToVC(selfController());
    label = dots.app;
    label2 = dots.network;
}

void QVBaseViewController::refreshDots() {
    Factory::showDot(label, QVKey::unReadCont);
    Factory::showDot(label2, QVKey::nwUnReadCont);
}

void QVBaseViewController::viewWillAppearImpl(bool animated) {
    UIViewController::viewWillAppearImpl(animated);
    addMenuItemToVC();
}
