#include "tests/account/ResetFixture.h"

#include <gtest/gtest.h>

#include "app/AppFrame.h"
#include "app/AppSettings.h"
#include "app/LoginViewController.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/kits/AnalyticsClient.h"
#include "platform/net/NSHTTPCookie.h"
#include "platform/ui/UIWindow.h"
#include "tests/support/console/SignedInConsole.h"

namespace qvtest {

void ResetTest::SetUp() {
    FakeServiceTest::SetUp();
    profile_ = std::make_unique<platform::ui::ScopedDeviceProfile>(
        platform::ui::DeviceProfile::forScreenHeight(screenHeight()));
    AppSettings::useService(service().baseUrl(qvfake::Host::Collector, qvfake::Scheme::Http));
    NSHTTPCookieStorage::sharedHTTPCookieStorage()->removeAllCookies();
    AnalyticsClient::shared().reset();
    AppFrame::shared().reset();
    AppFrame::shared().replaceRoot(LoginViewController::inNavigationStack(), RootTransition::None);
    driver_ = std::make_unique<platform::ui::Driver>(AppFrame::shared().window());
    driver_->settle();
}

void ResetTest::TearDown() {
    drain(0.1);
    driver_.reset();
    AppFrame::shared().reset();
    NSHTTPCookieStorage::sharedHTTPCookieStorage()->removeAllCookies();
    profile_.reset();
    FakeServiceTest::TearDown();
}

std::shared_ptr<UINavigationController> ResetTest::stack() {
    return std::dynamic_pointer_cast<UINavigationController>(AppFrame::shared().window()->rootViewController());
}

bool ResetTest::pump(const std::function<bool()>& done) { return NSRunLoop::mainRunLoop()->runUntil(done, 10); }

void ResetTest::drain(double seconds) { NSRunLoop::mainRunLoop()->runFor(seconds); }

std::string ResetTest::waitForToast(const std::shared_ptr<UIView>& view) {
    pump([&] { return !overlayTextOn(view).empty(); });
    return overlayTextOn(view);
}

bool ResetTest::waitForToastToHide(const std::shared_ptr<UIView>& view) {
    return pump([&] { return overlayTextOn(view).empty(); });
}

std::shared_ptr<ValidationViewController> ResetTest::openStep1() {
    EXPECT_TRUE(driver().tap("忘记密码？").ok);
    driver().settle();
    return top<ValidationViewController>();
}

std::shared_ptr<ValidationViewController> ResetTest::sendCode() {
    auto step1 = top<ValidationViewController>();
    if (!step1) step1 = openStep1();
    if (!step1) return nullptr;
    EXPECT_TRUE(driver().type("手机号码", kPhone).ok);
    EXPECT_TRUE(driver().tap("发送验证码").ok);
    EXPECT_EQ(waitForToast(step1->view()), "发送成功");
    EXPECT_TRUE(waitForToastToHide(step1->view()));
    return step1;
}

std::shared_ptr<ForgotPassWdViewController> ResetTest::openStep2() {
    auto step1 = sendCode();
    if (!step1) return nullptr;
    EXPECT_TRUE(driver().type("验证码", kCode).ok);
    EXPECT_TRUE(driver().tap("下一步").ok);
    pump([] { return top<ForgotPassWdViewController>() != nullptr; });
    driver().settle();
    return top<ForgotPassWdViewController>();
}

}  // namespace qvtest
