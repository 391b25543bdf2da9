// The console's session against the fake service on loopback: a fresh sandbox,
// the service's hosts in the settings, the app's window under a driver, and
// helpers that seed a signed-in store, script the service and launch.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/AppDelegate.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/ui/Driver.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIViewController.h"
#include "tests/support/FakeServiceFixture.h"
#include "tests/support/SandboxHome.h"

class LoginViewController;

namespace qvtest {

class SessionTest : public FakeServiceTest {
protected:
    std::string fixtureSetName() const override { return ""; }
    void SetUp() override;
    void TearDown() override;
    static void forgetClients();

    static std::shared_ptr<NSUserDefaults> store() { return NSUserDefaults::standardUserDefaults(); }
    static std::string bundleVersion();
    static constexpr const char* kUser = "demo";
    static constexpr const char* kPassword = "s3cret pass";
    // The report host's base URL as the sign-in reply names it (trailing slash).
    std::string reportBase() { return service().baseUrl(qvfake::Host::Report, qvfake::Scheme::Http) + "/"; }

    // A store as a sign-in leaves it: flag, credentials (password in the
    // keychain), token, report host, network time list, this version.
    void seedSignedIn();
    // Every request of a session answered as a healthy service does.
    void scriptHealthyService();

    // Runs the main loop until `done` (false after 10 s).
    static bool pump(const std::function<bool()>& done);
    // Runs the main loop a little so that replies in flight arrive.
    static void drain(double seconds = 0.4);
    size_t sent(qvfake::Host host, const std::string& path) { return service().requestsTo(host, path).size(); }

    // Launches the app with a new AppDelegate, as the process entry does.
    std::shared_ptr<AppDelegate> launch(const platform::PlistDictionary& options = {});
    std::shared_ptr<UIViewController> root();
    // The sign-in screen when it is the root's visible screen, else nullptr.
    std::shared_ptr<LoginViewController> signInScreen();
    bool drawerIsRoot();
    // The text of the newest overlay showing on the view ("" for none).
    static std::string toastOn(const std::shared_ptr<UIView>& view);

    platform::ui::Driver& driver() { return *driver_; }

private:
    SandboxHome home_;
    platform::ui::ScopedDeviceProfile profile_{platform::ui::DeviceProfile::forScreenHeight(667)};
    std::unique_ptr<platform::ui::Driver> driver_;
};

}  // namespace qvtest
