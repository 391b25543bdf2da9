#include "tests/support/console/SignedInConsole.h"

#include <nlohmann/json.hpp>

#include <set>

#include "app/AppDelegate.h"
#include "app/AppFrame.h"
#include "app/AppSettings.h"
#include "app/QuvarelTool.h"
#include "app/SessionKeys.h"
#include "appmon/AppListSearchModel.h"
#include "appmon/AppListViewModel.h"
#include "appmon/ApplicationViewController.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/kits/AnalyticsClient.h"
#include "platform/kits/ProgressOverlay.h"
#include "platform/kits/PushClient.h"
#include "platform/kits/QVNetworkActivityIndicatorManager.h"
#include "platform/kits/SideDrawerController.h"
#include "platform/runtime/Runtime.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UNUserNotificationCenter.h"
#include "platform/ui/UIWindow.h"

using qvfake::Host;
using qvfake::Reply;

namespace {
const char* const kAppListPath = "/mobileApplication/mobileAppList";
}  // namespace

namespace qvtest {

void SignedInConsoleTest::SetUp() {
    FakeServiceTest::SetUp();
    // The applications' copy stays open on the file of the home it was opened in.
    AppListSearchModel::resetDefaultDatabase();
    profile_ = std::make_unique<platform::ui::ScopedDeviceProfile>(
        platform::ui::DeviceProfile::forScreenHeight(screenHeight()));
    AppSettings::useService(service().baseUrl(Host::Collector, qvfake::Scheme::Http));

    auto d = defaults();
    d->setBool(true, QVKey::login_status);
    d->setObject(std::string(kSignedInAccount), QVKey::code);
    d->setObject(std::string(kSignedInAccount), QVKey::user_name);
    d->setObject(std::string("device-1"), QVKey::device);
    d->setObject(std::string("tok-0"), QVKey::token);
    d->setObject(std::string("key-0"), QVKey::authKey);
    d->setInteger(kSignedInUserId, QVKey::userId);
    d->setObject(reportBase(), QVKey::appHost);
    d->waitUntilWritten();
    ASSERT_TRUE(platform::KeychainPasswords::setPassword(kSignedInPassword, QVKeychain::passwordService,
                                                         kSignedInAccount));

    // What every screen may ask besides its own data: token and network-key
    // refreshes, and the unread counts of the menu.
    service().setReply(Host::Auth, "POST", "/api/auth/token.json",
                       Reply::json({{"status", 200}, {"data", {{"token", "tok-1"}, {"year", "2026"}}}}));
    service().setReply(Host::Netmon, "POST", "/netClient/login.do",
                       Reply::json({{"status", 200}, {"data", {{"authkey", "key-1"}}}}));
    service().setReply(Host::AlarmReport, "POST", "/alarm/alarm/0/json/clientevent/listOrder",
                       Reply::json({{"status", 0}, {"totalRecoreds", 4}}));
    service().setReply(Host::Netmon, "POST", "/netClient/alarmLog.do", Reply::json({{"status", 200}, {"data", 9}}),
                       {{"formAction", "count"}});
    service().setReply(Host::Netmon, "POST", "/netClient/alarmLog.do", Reply::json({{"status", 200}}),
                       {{"formAction", "read"}});
    // The drawer's applications screen: an account without applications.
    service().setReply(Host::Report, "POST", kAppListPath,
                       Reply::json({{"status", 200}, {"data", nlohmann::json::array()}}));

    platform::ui::resetApplication();
    UNUserNotificationCenter::reset();
    PushClient::shared().reset();
    AnalyticsClient::shared().reset();
    delegate_ = std::make_shared<AppDelegate>();
    auto app = UIApplication::sharedApplication();
    // Active before the delegate listens: no return to the foreground is heard.
    app->setState(UIApplicationStateActive);
    app->setDelegate(delegate_);
    UNUserNotificationCenter::currentNotificationCenter()->setDelegate(delegate_);
    PushClient::shared().startWithAppId("app", "key", "secret", delegate_);

    AppFrame::shared().reset();
    AppFrame::shared().replaceRoot(AppFrame::shared().drawerController(), RootTransition::None);
    driver_ = std::make_unique<platform::ui::Driver>(AppFrame::shared().window());
    settleAndForgetHomeRequests();
}

// The applications screen at the drawer's centre asks for its list and both
// unread counts as it appears: those arrive before the record is emptied, so
// that what a test reads starts with its own requests. Its counts are listened
// for before the driver settles, since their replies may come back while it does;
// its list reply is waited for too, since the record holding the request says
// nothing of the reply still in flight.
void SignedInConsoleTest::settleAndForgetHomeRequests() {
    auto home = std::dynamic_pointer_cast<ApplicationViewController>(topScreen());
    const bool isHome = home != nullptr;
    // An account without the network product asks for no network count.
    const bool networkCount = !QuvarelTool::isNetWorkStatus();
    std::vector<const char*> counts{QVNotification::unReadCont};
    if (networkCount) counts.push_back(QVNotification::nwUnReadCont);
    // Its counts are in once it has posted each (with itself as the object).
    std::set<std::string> counted;
    std::vector<std::shared_ptr<platform::NotificationToken>> tokens;
    if (isHome) {
        for (const char* name : counts) {
            tokens.push_back(NSNotificationCenter::defaultCenter()->addObserverForName(
                name, home, nullptr, [&counted](const NSNotification& n) { counted.insert(n.name()); }));
        }
    }
    driver_->settle();
    if (isHome) {
        auto fromHome = [](const qvfake::RecordedRequest& r) {
            return qvfake::FakeService::to(Host::Report, kAppListPath)(r) ||
                   qvfake::FakeService::to(Host::AlarmReport, "/alarm/alarm/0/json/clientevent/listOrder")(r) ||
                   qvfake::FakeService::to(Host::Netmon, "/netClient/alarmLog.do")(r);
        };
        service().waitForRequests(counts.size() + 1, std::chrono::seconds(5), fromHome);
        // A list reply sets its status, which is 0 before any.
        NSRunLoop::mainRunLoop()->runUntil(
            [&] { return counted.size() == counts.size() && home->appListVM()->status != 0; }, 5);
    }
    for (auto& token : tokens) NSNotificationCenter::defaultCenter()->removeObserver(token);
    service().clearRequests();
}

void SignedInConsoleTest::TearDown() {
    drain(0.05);
    // Requests still on their way fail once the service stops: their handlers run now,
    // on this test's window, and not over the next test's screens.
    FakeServiceTest::TearDown();
    waitUntilNoConsoleRequestUnderWay();
    driver_.reset();
    AppFrame::shared().reset();
    AppListSearchModel::resetDefaultDatabase();
    profile_.reset();
}

std::string SignedInConsoleTest::reportBase() { return service().baseUrl(Host::Report, qvfake::Scheme::Http) + "/"; }

void SignedInConsoleTest::freshDrawer() {
    service().clearRequests();
    AppFrame::shared().replaceRoot(AppFrame::shared().drawerController(), RootTransition::None);
    settleAndForgetHomeRequests();
}

void SignedInConsoleTest::show(const std::shared_ptr<UIViewController>& screen) {
    auto stack = centre();
    ASSERT_TRUE(stack) << "the drawer is not the root";
    stack->pushViewController(screen, false);
    driver_->settle();
}

bool SignedInConsoleTest::pumpUntil(const std::function<bool()>& done) {
    return NSRunLoop::mainRunLoop()->runUntil(done, 10);
}

void SignedInConsoleTest::drain(double seconds) { NSRunLoop::mainRunLoop()->runFor(seconds); }

void SignedInConsoleTest::scriptNumberedTokens(int refreshes) {
    std::vector<Reply> replies;
    for (int i = 1; i <= refreshes; ++i) {
        replies.push_back(
            Reply::json({{"status", 200}, {"data", {{"token", "tok-" + std::to_string(i)}, {"year", "2026"}}}}));
    }
    service().setReplies(Host::Auth, "POST", "/api/auth/token.json", std::move(replies));
}

bool SignedInConsoleTest::waitForNoRequestUnderWay() { return waitUntilNoConsoleRequestUnderWay(); }

bool SignedInConsoleTest::waitForStoredToken(const std::string& token) {
    return pumpUntil([&] { return defaults()->stringForKey(QVKey::token).value_or("") == token; });
}

bool SignedInConsoleTest::anyRequestTo(Host host, const std::string& path) {
    driver_->settle();
    waitForNoRequestUnderWay();
    return !service().requestsTo(host, path).empty();
}

std::map<std::string, std::string> SignedInConsoleTest::waitForQuery(Host host, const std::string& path) {
    if (!pumpUntil([&] { return !service().requestsTo(host, path).empty(); })) return {};
    return service().requestsTo(host, path).front().query;
}

std::shared_ptr<UIViewController> SignedInConsoleTest::root() {
    return AppFrame::shared().window()->rootViewController();
}

std::shared_ptr<UINavigationController> SignedInConsoleTest::centre() {
    auto drawer = std::dynamic_pointer_cast<SideDrawerController>(root());
    return drawer ? std::dynamic_pointer_cast<UINavigationController>(drawer->centerViewController()) : nullptr;
}

std::shared_ptr<UIViewController> SignedInConsoleTest::topScreen() {
    auto stack = centre();
    return stack ? stack->topViewController() : nullptr;
}

std::vector<std::string> SignedInConsoleTest::stackClasses() {
    auto stack = centre();
    if (!stack) stack = std::dynamic_pointer_cast<UINavigationController>(root());
    std::vector<std::string> names;
    if (stack) {
        for (auto& vc : stack->viewControllers()) names.push_back(object_getClassName(vc.get()));
    }
    return names;
}

std::string SignedInConsoleTest::alertMessage() {
    auto r = root();
    auto alert = r ? std::dynamic_pointer_cast<UIAlertController>(r->presentedViewController()) : nullptr;
    if (!alert) return "";
    std::string text = alert->message() + " |";
    for (auto& action : alert->actions()) text += " " + action->title();
    return text;
}

bool waitUntilNoConsoleRequestUnderWay() {
    // The count drops once a reply's handler has run, after any request that handler sent.
    const bool ended = NSRunLoop::mainRunLoop()->runUntil(
        [] { return QVNetworkActivityIndicatorManager::sharedManager()->activityCount() == 0; }, 10);
    NSRunLoop::mainRunLoop()->runUntilIdle();
    return ended;
}

std::string overlayTextOn(const std::shared_ptr<UIView>& view) {
    std::string text;
    for (auto& sub : view->subviews()) {
        auto overlay = std::dynamic_pointer_cast<ProgressOverlay>(sub);
        if (overlay && overlay->isShowing() && !overlay->labelText.empty()) text = overlay->labelText;
    }
    return text;
}

}  // namespace qvtest
