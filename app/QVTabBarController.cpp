#include "app/QVTabBarController.h"

#include "app/UIColorExtension.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIFont.h"

QV_REGISTER_CLASS(QVTabBarController, UITabBarController, QV_CLASS_METHOD("initialize", initializeImpl))

void QVTabBarController::initializeImpl() {
    auto item = UITabBarItem::appearance();
    item->titlePositionAdjustment = {0, -1};
    item->setTitleTextAttributes({UIFont::systemFontOfSize(11), UIColor_Extension::colorWith255Red(128, 128, 128, 1)},
                                 UIControlStateNormal);
    item->setTitleTextAttributes({UIFont::systemFontOfSize(11), UIColor_Extension::colorWith255Red(254, 123, 0, 1)},
                                 UIControlStateSelected);
}
