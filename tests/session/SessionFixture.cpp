#include "tests/session/SessionFixture.h"

#include "tests/support/console/SignedInConsole.h"

#include <nlohmann/json.hpp>

#include "app/AppFrame.h"
#include "app/AppSettings.h"
#include "app/LoginViewController.h"
#include "app/SessionKeys.h"
#include "app/UUIDTool.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/kits/AnalyticsClient.h"
#include "platform/kits/PushClient.h"
#include "platform/kits/RatePrompt.h"
#include "platform/kits/SideDrawerController.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIWindow.h"

using qvfake::Host;
using qvfake::Reply;

namespace qvtest {

void SessionTest::SetUp() {
    FakeServiceTest::SetUp();
    forgetClients();
    AppSettings::useService(service().baseUrl(Host::Collector, qvfake::Scheme::Http));
    AppFrame::shared().reset();
    driver_ = std::make_unique<platform::ui::Driver>(AppFrame::shared().window());
}

void SessionTest::TearDown() {
    drain(0.1);
    driver_.reset();
    AppFrame::shared().reset();
    forgetClients();
    FakeServiceTest::TearDown();
}

// The outside packages' clients live as long as the process: each test starts with
// none started and leaves none behind.
void SessionTest::forgetClients() {
    AnalyticsClient::shared().reset();
    PushClient::shared().reset();
    RatePrompt::shared().reset();
}

std::string SessionTest::bundleVersion() {
    return NSBundle::mainBundle().objectForInfoDictionaryKey("CFBundleShortVersionString").toString();
}

void SessionTest::seedSignedIn() {
    auto s = store();
    s->setBool(true, QVKey::login_status);
    s->setObject(platform::PlistValue(kUser), QVKey::code);
    s->setObject(platform::PlistValue(kUser), QVKey::user_name);
    s->setObject(platform::PlistValue(UUIDTool::getUUID()), QVKey::device);
    s->setObject(platform::PlistValue("tok0"), QVKey::token);
    s->setObject(platform::PlistValue("nwkey0"), QVKey::authKey);
    s->setObject(platform::PlistValue(reportBase()), QVKey::appHost);
    s->setObject(platform::PlistValue(platform::PlistArray{"最近30分钟"}), QVKey::nwTimeList);
    s->setObject(platform::PlistValue(bundleVersion()), QVKey::CFBundleShortVersionString);
    s->setObject(platform::PlistValue("m0"), QVKey::mtime);
    s->waitUntilWritten();
    platform::KeychainPasswords::setPassword(kPassword, QVKeychain::passwordService, kUser);
}

void SessionTest::scriptHealthyService() {
    auto& svc = service();
    svc.setReply(Host::Auth, "POST", "/api/auth/token.json",
                 Reply::json({{"status", 200}, {"data", {{"token", "tok1"}, {"year", "2026"}, {"mtime", "m0"}}}}));
    svc.setReply(Host::Auth, "POST", "/api/auth/login.json",
                 Reply::json({{"status", 200},
                              {"data",
                               {{"token", "tok1"}, {"host", reportBase()}, {"name", "张三"}, {"email", "z@example.com"},
                                {"mobile", "13800000000"}, {"company", "示例"}, {"userId", "u-1"}}}}));
    svc.setReply(Host::Auth, "POST", "/api/auth/logout.json", Reply::json({{"status", 200}}));
    svc.setReply(Host::Netmon, "POST", "/netClient/login.do",
                 Reply::json({{"status", 200}, {"data", {{"authkey", "nwkey1"}, {"time", "最近30分钟,最近1小时"}, {"id", 1}}}}));
    svc.setReply(Host::Netmon, "POST", "/netClient/device.do", Reply::json({{"status", 200}}));
    svc.setReply(Host::Report, "POST", "/client/init/device", Reply::json({{"status", 200}}));
    svc.setReply(Host::Report, "POST", "/mobileApplication/timeList",
                 Reply::json({{"status", 200}, {"data", {{"time", "最近30分钟,最近1小时,最近6小时"}, {"id", 7}, {"name", "标准版"}}}}));
    svc.setReply(Host::AlarmReport, "POST", "/alarm/alarm/0/json/clientevent/listOrder",
                 Reply::json({{"status", 0}, {"totalRecoreds", 3}}));
    svc.setReply(Host::Portal, "POST", "/api/user/userInfo.json",
                 Reply::json({{"status", 200}, {"data", {{"userInfoBean", {{"name", "李四"}, {"email", "l@example.com"}}}}}}));
}

bool SessionTest::pump(const std::function<bool()>& done) { return NSRunLoop::mainRunLoop()->runUntil(done, 10); }

void SessionTest::drain(double seconds) { NSRunLoop::mainRunLoop()->runFor(seconds); }

std::shared_ptr<AppDelegate> SessionTest::launch(const platform::PlistDictionary& options) {
    auto app = UIApplication::sharedApplication();
    auto delegate = std::make_shared<AppDelegate>();
    app->retainDelegate(delegate);
    app->setDelegate(delegate);
    app->launch(options);
    driver_->settle();
    return delegate;
}

std::shared_ptr<UIViewController> SessionTest::root() { return AppFrame::shared().window()->rootViewController(); }

std::shared_ptr<LoginViewController> SessionTest::signInScreen() {
    auto stack = std::dynamic_pointer_cast<UINavigationController>(root());
    if (!stack || !stack->isNavigationBarHidden()) return nullptr;
    return std::dynamic_pointer_cast<LoginViewController>(stack->topViewController());
}

bool SessionTest::drawerIsRoot() { return std::dynamic_pointer_cast<SideDrawerController>(root()) != nullptr; }

std::string SessionTest::toastOn(const std::shared_ptr<UIView>& view) { return overlayTextOn(view); }

}  // namespace qvtest
