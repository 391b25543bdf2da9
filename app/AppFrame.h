// The console's one window, the side drawer that frames every signed-in screen,
// and the ways the window's root is replaced (never pushed onto).
#pragma once

#include <cstdint>
#include <memory>

#include "platform/kits/SideDrawerController.h"
#include "platform/ui/UIWindow.h"

enum class RootTransition {
    None,           // launch and alarm openings
    CrossDissolve,  // sign-in success
    FlipFromLeft,   // every sign-out
};

class AppFrame {
public:
    static AppFrame& shared();

    // Created on first use: main-screen bounds, dark background, key and visible.
    std::shared_ptr<UIWindow> window();
    // A new drawer around the home screen on every call (kept as the last built).
    std::shared_ptr<SideDrawerController> drawerController();
    std::shared_ptr<SideDrawerController> lastDrawer() const { return drawer_; }
    // A drawer with the same settings around the given screens, made the root at once.
    void settingWithCenterViewController(const std::shared_ptr<UIViewController>& center,
                                         const std::shared_ptr<UIViewController>& left);
    // Replaces the window's root; animated kinds take 0.5 s with view animations
    // switched off while the root is assigned.
    void replaceRoot(const std::shared_ptr<UIViewController>& root, RootTransition transition);

    // The signed-in home by the stored products: the network task list for an
    // account with the network product and not the enterprise app edition, else
    // the application list; and that home's drawer menu row (3 or 1).
    static bool homeIsNetworkTasks();
    static int64_t homeMenuRow() { return homeIsNetworkTasks() ? 3 : 1; }
    // The drawer's left width by screen height: 480/568 -> 240, 667 -> 280, else 320.
    static double leftDrawerWidth(double screenHeight);
    static constexpr double kTransitionSeconds = 0.5;
    // Forgets the window and the drawer (tests).
    void reset();

private:
    static std::shared_ptr<SideDrawerController> makeDrawer(const std::shared_ptr<UIViewController>& center,
                                                            const std::shared_ptr<UIViewController>& left);
    std::shared_ptr<UIWindow> window_;
    std::shared_ptr<SideDrawerController> drawer_;
};
