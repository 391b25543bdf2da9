// A signed-in console around alarm routing for driver tests: the console's own
// application delegate receiving every callback, the fake service with
// the session and count replies scripted, and readers of the window's root.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/AppFrame.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/ui/Driver.h"
#include "platform/ui/UINavigationController.h"
#include "tests/support/FakeServiceFixture.h"
#include "tests/support/SandboxHome.h"

namespace alarmtest {

class RoutingTest : public qvtest::FakeServiceTest {
protected:
    std::string fixtureSetName() const override { return ""; }
    void SetUp() override;
    void TearDown() override;

    static std::shared_ptr<NSUserDefaults> defaults() { return NSUserDefaults::standardUserDefaults(); }
    platform::ui::Driver& driver() { return *driver_; }

    // Puts the signed-in drawer back as the root and forgets requests so far.
    void freshDrawer();
    // Runs the main loop until `done` holds (10 s of real time at most).
    static bool pumpUntil(const std::function<bool()>& done);
    // True when a request reaches `path` of `host` within a short real-time wait.
    bool anyRequestTo(qvfake::Host host, const std::string& path);
    // Waits for the request and answers its query; empty when none came.
    std::map<std::string, std::string> waitForQuery(qvfake::Host host, const std::string& path);

    static std::shared_ptr<UIViewController> root() { return AppFrame::shared().window()->rootViewController(); }
    // The navigation stack at the drawer's centre (null when the root is no drawer).
    static std::shared_ptr<UINavigationController> centre();
    // Class names of the centre stack, bottom first; for a root that is a
    // navigation stack itself (the sign-in screen), that stack's classes.
    static std::vector<std::string> stackClasses();
    // The alert the root presents, its message and action titles.
    static std::string alertMessage();

    // Names of the count notifications the application's delegate posted.
    std::vector<std::string> posted;

private:
    qvtest::SandboxHome home_;
    std::unique_ptr<platform::ui::Driver> driver_;
    std::shared_ptr<NSObject> delegate_;
    std::vector<std::shared_ptr<platform::NotificationToken>> observers_;
};

// The stored values of the signed-in account the tests use.
inline constexpr const char* kAccountCode = "alice";
inline constexpr int64_t kUserId = 77;

}  // namespace alarmtest
