// The base of the drawer's top-level screens: the menu button, with its two
// unread dots, is rebuilt each time the screen is about to be shown.
#pragma once

#include "platform/ui/UILabel.h"
#include "platform/ui/UIViewController.h"

class QVBaseViewController : public UIViewController {
    QV_OBJECT(QVBaseViewController)
public:
    std::shared_ptr<UILabel> label;   // the app-alarm dot of the current menu button
    std::shared_ptr<UILabel> label2;  // the network-alarm dot
    void addMenuItemToVC();
    // Re-reads both stored counts into the current dots.
    void refreshDots();

protected:
    void viewWillAppearImpl(bool animated) override;
};
