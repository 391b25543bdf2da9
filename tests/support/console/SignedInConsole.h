// A signed-in console over the fake service, for driver tests of its screens: a
// fresh sandbox, the service's hosts in the settings, a store as a sign-in leaves
// it, the console's application delegate receiving every callback, the signed-in
// drawer as the window's root under a driver, and readers of what it shows.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/NSUserDefaults.h"
#include "platform/ui/Driver.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIViewController.h"
#include "tests/support/FakeServiceFixture.h"
#include "tests/support/SandboxHome.h"

class NSObject;

namespace qvtest {

// The stored values of the signed-in account.
inline constexpr const char* kSignedInAccount = "alice";
inline constexpr const char* kSignedInPassword = "secret";
inline constexpr int64_t kSignedInUserId = 77;

// The text of the newest overlay showing on the view ("" for none).
std::string overlayTextOn(const std::shared_ptr<UIView>& view);

// Runs the main loop until no request the console started is under way and every
// reply's handler has run (10 s of real time at most). A screen's late reply shows
// its notice on whatever window is key then, so a test ends with this.
bool waitUntilNoConsoleRequestUnderWay();

class SignedInConsoleTest : public FakeServiceTest {
protected:
    // Scripts only; a test answers what its screen asks.
    std::string fixtureSetName() const override { return ""; }
    // The device's screen height (568: 320 x 568, 667: 375 x 667), read once in SetUp.
    virtual double screenHeight() const { return 667; }
    void SetUp() override;
    void TearDown() override;

    static std::shared_ptr<NSUserDefaults> defaults() { return NSUserDefaults::standardUserDefaults(); }
    platform::ui::Driver& driver() { return *driver_; }
    // The report host's base as the sign-in reply names it (trailing "/").
    std::string reportBase();

    // Puts the signed-in drawer back as the root and forgets requests so far
    // (those its applications screen sends as it appears included).
    void freshDrawer();
    // Settles the screen, waits for the requests and counts of the applications
    // screen at the drawer's centre (none for another screen), then forgets
    // every request so far.
    void settleAndForgetHomeRequests();
    // Pushes a screen onto the drawer's centre stack and lays it out.
    void show(const std::shared_ptr<UIViewController>& screen);

    // Runs the main loop until `done` holds (10 s of real time at most).
    static bool pumpUntil(const std::function<bool()>& done);
    // Runs the main loop a little so that replies in flight arrive.
    static void drain(double seconds = 0.4);
    // Scripts the token refreshes to answer "tok-1", "tok-2", ... in turn, so that
    // the stored token tells which refresh's reply has been handled.
    void scriptNumberedTokens(int refreshes);
    // Runs the main loop until no request the console started is under way and every
    // reply's handler has run (10 s of real time at most): the wait for a reply that
    // changes nothing shown (one that a newer request replaced), and the moment after
    // which a request that a reply would have led to has been sent.
    static bool waitForNoRequestUnderWay();
    // Runs the main loop until the stored token is `token` (10 s of real time at most):
    // the refresh that brought it has been handled, not only sent.
    static bool waitForStoredToken(const std::string& token);
    // True when a request has reached `path` of `host` once no request is under way.
    bool anyRequestTo(qvfake::Host host, const std::string& path);
    // Waits for the request and answers its query; empty when none came.
    std::map<std::string, std::string> waitForQuery(qvfake::Host host, const std::string& path);
    size_t sent(qvfake::Host host, const std::string& path) { return service().requestsTo(host, path).size(); }

    static std::shared_ptr<UIViewController> root();
    // The navigation stack at the drawer's centre (null when the root is no drawer).
    static std::shared_ptr<UINavigationController> centre();
    static std::shared_ptr<UIViewController> topScreen();
    // Class names of the centre stack, bottom first; for a root that is a
    // navigation stack itself (the sign-in screen), that stack's classes.
    static std::vector<std::string> stackClasses();
    // The alert the root presents: its message, " |" and its action titles.
    static std::string alertMessage();
    static std::string toastOn(const std::shared_ptr<UIView>& view) { return overlayTextOn(view); }

    std::shared_ptr<NSObject> appDelegate() const { return delegate_; }

private:
    SandboxHome home_;
    std::unique_ptr<platform::ui::ScopedDeviceProfile> profile_;
    std::unique_ptr<platform::ui::Driver> driver_;
    std::shared_ptr<NSObject> delegate_;
};

}  // namespace qvtest
