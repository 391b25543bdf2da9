// Navigation-bar furniture shared by every screen: the drawer menu button with
// its two unread dots, and the back button, each as a screen's left bar items.
#pragma once

#include <memory>

#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIViewController.h"

class Factory : public NSObject {
    QV_OBJECT(Factory)
public:
    // The dots of a menu button: app alarms, then network alarms.
    struct MenuDots {
        std::shared_ptr<UILabel> app;
        std::shared_ptr<UILabel> network;
    };
    // Replaces the screen's left items with the menu button, which toggles the
    // drawer holding the screen; the dots follow the stored unread counts.
    static MenuDots addMenuItemToVC(const std::shared_ptr<UIViewController>& vc);
    // Replaces the screen's left items with a back button that pops, animated.
    static void addBlackItemToVC(const std::shared_ptr<UIViewController>& vc);
    // A right-side clock button whose tap does nothing (kept for screens that want the look).
    static void addTimeItemToVC(const std::shared_ptr<UIViewController>& vc);
    // A 25-point tap area holding the 20-point picture (original colours), which
    // takes no touches, vertically centred at `pictureX`.
    static std::shared_ptr<UIButton> pictureButton(const char* imageName, double pictureX);
    // Shows a dot while the count stored under `key` is at least 1.
    static void showDot(const std::shared_ptr<UILabel>& dot, const char* key);
};
