#include "tests/alarms-routing/RoutingHarness.h"

#include "app/SessionKeys.h"
#include "platform/ui/UIApplication.h"

namespace alarmtest {

void RoutingTest::SetUp() {
    qvtest::SignedInConsoleTest::SetUp();
    if (HasFatalFailure()) return;
    // Observed as a screen observes them: from the application's delegate only.
    auto app = UIApplication::sharedApplication();
    for (const char* name : {QVNotification::unReadCont, QVNotification::nwUnReadCont}) {
        observers_.push_back(NSNotificationCenter::defaultCenter()->addObserverForName(
            name, app->delegate(), nullptr, [this](const NSNotification& n) { posted.push_back(n.name()); }));
    }
}

void RoutingTest::TearDown() {
    for (auto& token : observers_) NSNotificationCenter::defaultCenter()->removeObserver(token);
    qvtest::SignedInConsoleTest::TearDown();
}

void RoutingTest::freshDrawer() {
    qvtest::SignedInConsoleTest::freshDrawer();
    posted.clear();
}

}  // namespace alarmtest
