// The keyboard-avoidance manager: a shared switchboard of settings that the app
// turns on at launch (from a background queue, so each setting is atomic).
#pragma once

#include <atomic>
#include <memory>

class KeyboardManager {
public:
    static KeyboardManager& sharedManager();
    std::atomic<bool> enable{false};
    std::atomic<bool> shouldResignOnTouchOutside{false};
    std::atomic<bool> shouldToolbarUsesTextFieldTintColor{false};
    std::atomic<bool> enableAutoToolbar{true};
    std::atomic<double> keyboardDistanceFromTextField{10};
    // Back to the defaults (tests).
    void reset();
};
