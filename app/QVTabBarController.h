// A tab bar controller of the utility toolbox that nothing creates: its class
// initialisation styles every tab-bar item's title.
#pragma once

#include "platform/ui/UITabBarController.h"

class QVTabBarController : public UITabBarController {
    QV_OBJECT(QVTabBarController)
protected:
    // +initialize: runs before the class's first message, so only once one exists.
    static void initializeImpl();
};
