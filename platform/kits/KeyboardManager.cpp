#include "platform/kits/KeyboardManager.h"

KeyboardManager& KeyboardManager::sharedManager() {
    static KeyboardManager manager;
    return manager;
}

void KeyboardManager::reset() {
    enable = false;
    shouldResignOnTouchOutside = false;
    shouldToolbarUsesTextFieldTintColor = false;
    enableAutoToolbar = true;
    keyboardDistanceFromTextField = 10;
}
