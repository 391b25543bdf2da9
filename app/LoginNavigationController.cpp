#include "app/LoginNavigationController.h"

#include "app/UIColorExtension.h"
#include "platform/ui/UIFont.h"

QV_REGISTER_CLASS(LoginNavigationController, UINavigationController,
                  QV_CLASS_METHOD("initialize", initializeImpl))

void LoginNavigationController::initializeImpl() {
    auto bar = UINavigationBar::appearance();
    bar->translucent = false;
    bar->setBackgroundImage("nav_bg", UIBarMetricsDefault);
    bar->setBackgroundImage("bg.png", UIBarMetricsCompact);
    bar->shadowImageName = "";
    bar->titleVerticalPositionAdjustment = 0;
    bar->titleTextAttributes.font = UIFont::systemFontOfSize(20);
    bar->titleTextAttributes.foregroundColor = UIColor_Extension::colorFromHexCode("eef2f6");
}

void LoginNavigationController::viewDidLoadImpl() {
    UINavigationController::viewDidLoadImpl();
    tabBarItem()->selectedImageRenderingMode = UIImageRenderingModeAlwaysOriginal;
}
