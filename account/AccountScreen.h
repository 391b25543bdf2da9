// The appearance the settings, personal data, feedback and about screens share:
// a page of the usage-analytics client while shown, and the side drawer's open
// gestures set once the screen has appeared (all of them for the top-level
// screens, none for the pushed ones, so no swipe opens the drawer over those).
#pragma once

#include <cstdint>

#include "platform/kits/AnalyticsClient.h"
#include "platform/kits/SideDrawerController.h"

template <class Base, const char* kPageName, uint64_t kDrawerGestures>
class AccountScreen : public Base {
protected:
    void viewWillAppearImpl(bool animated) override {
        Base::viewWillAppearImpl(animated);
        AnalyticsClient::shared().beginLogPageView(kPageName);
    }
    void viewDidAppearImpl(bool animated) override {
        Base::viewDidAppearImpl(animated);
        if (auto drawer = SideDrawer::drawerController(this)) drawer->openDrawerGestureModeMask = kDrawerGestures;
    }
    void viewWillDisappearImpl(bool animated) override {
        Base::viewWillDisappearImpl(animated);
        AnalyticsClient::shared().endLogPageView(kPageName);
    }
};
