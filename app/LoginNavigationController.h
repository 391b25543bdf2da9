// A navigation stack of the utility toolbox that nothing creates: its class
// initialisation gives every navigation bar the sign-in look, and it shows its
// tab-bar item's selected image in the image's own colours.
#pragma once

#include "platform/ui/UINavigationController.h"

class LoginNavigationController : public UINavigationController {
    QV_OBJECT(LoginNavigationController)
protected:
    // +initialize: runs before the class's first message, so only once one exists.
    static void initializeImpl();
    void viewDidLoadImpl() override;
};
