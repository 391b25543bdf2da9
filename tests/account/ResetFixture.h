// The signed-out console over the fake service's demo set: a fresh sandbox, an
// empty shared cookie store, the service's hosts in the settings, the sign-in
// stack as the window's root under a driver, and readers of the reset steps.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "account/ForgotPassWdViewController.h"
#include "account/ResetSuccessViewController.h"
#include "account/ValidationViewController.h"
#include "platform/ui/Driver.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIScreen.h"
#include "tests/support/FakeServiceFixture.h"
#include "tests/support/SandboxHome.h"

namespace qvtest {

class ResetTest : public FakeServiceTest {
protected:
    static constexpr const char* kPhone = "13800138000";  // the demo account's number
    static constexpr const char* kCode = "1234";          // the code the demo host accepts
    static constexpr const char* kAccountPath = "/reg/passport/checkAccountForApp";
    static constexpr const char* kRandomPath = "/reg/passport/checkRandomForApp";
    static constexpr const char* kResetPath = "/reg/passport/resetpassForApp";

    // The device's screen height, read once in SetUp.
    virtual double screenHeight() const { return 667; }
    void SetUp() override;
    void TearDown() override;

    platform::ui::Driver& driver() { return *driver_; }
    // The sign-in stack at the root.
    static std::shared_ptr<UINavigationController> stack();
    template <class T>
    static std::shared_ptr<T> top() {
        auto nav = stack();
        return nav ? std::dynamic_pointer_cast<T>(nav->topViewController()) : nullptr;
    }
    // Runs the main loop until `done` holds (10 s of real time at most).
    static bool pump(const std::function<bool()>& done);
    static void drain(double seconds = 0.3);
    // Runs until a toast shows on the view; its text ("" when none came).
    static std::string waitForToast(const std::shared_ptr<UIView>& view);
    // Runs until no toast shows on the view (a toast takes the screen's taps while it shows).
    static bool waitForToastToHide(const std::shared_ptr<UIView>& view);
    size_t sent(const std::string& path) { return service().requestsTo(qvfake::Host::Account, path).size(); }

    // "忘记密码？" on the sign-in screen: step 1 on top.
    std::shared_ptr<ValidationViewController> openStep1();
    // Step 1 (opened unless on top) with the demo number typed and its code sent (the countdown runs,
    // the toast has gone).
    std::shared_ptr<ValidationViewController> sendCode();
    // Step 2 reached with the demo code.
    std::shared_ptr<ForgotPassWdViewController> openStep2();

private:
    SandboxHome home_;
    std::unique_ptr<platform::ui::ScopedDeviceProfile> profile_;
    std::unique_ptr<platform::ui::Driver> driver_;
};

}  // namespace qvtest
