#include "app/AppDelegate.h"

#include <cstdlib>

#include "RVSAppAgent/RVSAppAgentHost.h"
#include "app/AlarmRouting.h"
#include "app/AlarmViewModels.h"
#include "app/AppFrame.h"
#include "app/AppSettings.h"
#include "app/LoginViewController.h"
#include "app/PushRegistration.h"
#include "app/PushViewModel.h"
#include "app/QVNWAuthKeyViewModel.h"
#include "app/QuvarelTool.h"
#include "app/SessionKeys.h"
#include "app/SignOutUnderWay.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/kits/AnalyticsClient.h"
#include "platform/kits/KeyboardManager.h"
#include "platform/kits/PushClient.h"
#include "platform/kits/QVNetworkActivityIndicatorManager.h"
#include "platform/kits/QVNetworkReachabilityManager.h"
#include "platform/kits/RatePrompt.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UNUserNotificationCenter.h"

QV_REGISTER_CLASS(AppDelegate, UIResponder,
                  QV_METHOD("application:didFinishLaunchingWithOptions:", didFinishLaunching),
                  QV_METHOD("applicationWillEnterForeground:", willEnterForeground),
                  QV_METHOD("applicationDidBecomeActive:", didBecomeActive),
                  QV_METHOD("applicationWillResignActive:", doNothing),
                  QV_METHOD("applicationDidEnterBackground:", doNothing),
                  QV_METHOD("applicationWillTerminate:", doNothing),
                  QV_METHOD("pushClientDidRegisterClient:", pushClientDidRegisterClient),
                  QV_METHOD("application:didRegisterForRemoteNotificationsWithDeviceToken:",
                            didRegisterForRemoteNotifications),
                  QV_METHOD("application:didFailToRegisterForRemoteNotificationsWithError:",
                            didFailToRegisterForRemoteNotifications),
                  QV_METHOD("application:didReceiveRemoteNotification:fetchCompletionHandler:",
                            didReceiveRemoteNotification),
                  QV_METHOD("application:performFetchWithCompletionHandler:", performFetch),
                  QV_METHOD("application:openURL:sourceApplication:annotation:", openURL),
                  QV_METHOD("userNotificationCenter:willPresentNotification:withCompletionHandler:",
                            willPresentNotification),
                  QV_METHOD("userNotificationCenter:didReceiveNotificationResponse:withCompletionHandler:",
                            didReceiveNotificationResponse),
                  QV_METHOD("pushClientDidReceivePayloadData:taskId:msgId:offLine:fromApplication:",
                            pushClientDidReceivePayloadData),
                  QV_PROTOCOL("UIApplicationDelegate"))

namespace {

std::shared_ptr<NSUserDefaults> delegateDefaults() { return NSUserDefaults::standardUserDefaults(); }

std::string bundleVersion() {
    return NSBundle::mainBundle().objectForInfoDictionaryKey("CFBundleShortVersionString").toString();
}

}  // namespace

std::shared_ptr<AlarmUnReadCountViewModel> AppDelegate::unReadVM() { return AlarmRouting::shared()->unReadVM(); }

std::shared_ptr<PushViewModel> AppDelegate::pushVM() {
    if (!pushVM_) pushVM_ = std::make_shared<PushViewModel>();
    return pushVM_;
}

std::shared_ptr<UIWindow> AppDelegate::window() { return AppFrame::shared().window(); }

std::shared_ptr<SideDrawerController> AppDelegate::drawerController() { return AppFrame::shared().drawerController(); }

bool AppDelegate::didFinishLaunching(std::shared_ptr<UIApplication> application,
                                     const platform::PlistDictionary* options) {
    initializeWithApplication(application);
    // Before anything reads the session: one whose sign-out was cut short is not signed in.
    SignOutUnderWay::finishIfInterrupted();
    application->setStatusBarStyle(UIStatusBarStyleLightContent);
    startBackgroundClients();
    removeLoginStatus();
    remoTimePeriod();
    registerUserNotification(application);
    receiveNotificationByLaunchingOptions(application, options);
    validationPassWordAndUser();
    refAuthKey();
    isLoginViewController();
    isPushDeviceId();
    return true;
}

void AppDelegate::initializeWithApplication(const std::shared_ptr<UIApplication>&) {
    platform::addLogger(platform::Logger::SystemLog);
    platform::addLogger(platform::Logger::Console, true);
    QVNetworkActivityIndicatorManager::sharedManager()->setEnabled(true);
    auto reachability = QVNetworkReachabilityManager::sharedManager();
    std::weak_ptr<AppDelegate> weak = std::static_pointer_cast<AppDelegate>(self());
    reachability->setReachabilityStatusChangeBlock([weak](QVNetworkReachabilityStatus status) {
        if (auto me = weak.lock()) {
            me->onLine = status == QVNetworkReachabilityStatusReachableViaWWAN ||
                         status == QVNetworkReachabilityStatusReachableViaWiFi;
        }
    });
    reachability->startMonitoring();
}

void AppDelegate::startBackgroundClients() {
    auto me = std::static_pointer_cast<AppDelegate>(self());
    rvs::RVSDispatchAsync(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [me] {
        addKeyboardManager();
        me->startSDK();
        gotoAppstoreScore();
    });
}

void AppDelegate::addKeyboardManager() {
    auto& keyboard = KeyboardManager::sharedManager();
    keyboard.enable = true;
    keyboard.shouldResignOnTouchOutside = true;
    keyboard.shouldToolbarUsesTextFieldTintColor = true;
    keyboard.enableAutoToolbar = false;
}

void AppDelegate::startSDK() {
    const auto keys = AppSettings::clientKeys();
    auto& analytics = AnalyticsClient::shared();
    analytics.configure(keys.analyticsKey, "");
    analytics.start();
    analytics.profileSignIn("quvarelAccount");
    analytics.setAppVersion(bundleVersion());
    PushClient::shared().startWithAppId(keys.pushAppId, keys.pushAppKey, keys.pushAppSecret, self());
}

void AppDelegate::gotoAppstoreScore() {
    RatePromptConfig config;
    config.appId = kAppStoreId;
    config.daysUntilPrompt = 2;
    config.usesUntilPrompt = 1;
    config.significantEventsUntilPrompt = -1;
    config.timeBeforeReminding = 2;
    config.debug = false;
    config.alertTitle = "给掌上Quvarel打个分吧~";
    config.alertMessage = "我们需要您的支持";
    config.alertCancelTitle = "不了,谢谢";
    config.alertRateTitle = "去评分";
    config.alertRateLaterTitle = "稍后再说";
    RatePrompt::shared().configure(config);
    RatePrompt::shared().appLaunched(true);
}

void AppDelegate::removeLoginStatus() {
    std::string current = bundleVersion();
    auto stored = delegateDefaults()->stringForKey(QVKey::CFBundleShortVersionString);
    if (stored && *stored == current) return;
    auto timeList = delegateDefaults()->arrayForKey(QVKey::nwTimeList);
    if (!timeList || timeList->empty()) {
        delegateDefaults()->setBool(false, QVKey::login_status);
        delegateDefaults()->synchronize();
    }
    delegateDefaults()->setObject(platform::PlistValue(current), QVKey::CFBundleShortVersionString);
}

void AppDelegate::remoTimePeriod() {
    delegateDefaults()->removeObjectForKey(QVKey::timePeriod);
    delegateDefaults()->removeObjectForKey(QVKey::ChangeAppListIndexPath);
    delegateDefaults()->setInteger(AppFrame::homeMenuRow(), QVKey::ChangeLeftIndexPath);
    delegateDefaults()->removeObjectForKey(QVKey::ChangeTaskListIndexPath);
    delegateDefaults()->removeObjectForKey(QVKey::networkTimePeriod);
    delegateDefaults()->synchronize();
}

void AppDelegate::registerUserNotification(const std::shared_ptr<UIApplication>& application) {
    double version = std::atof(UIDevice::currentDevice()->systemVersion().c_str());
    const uint64_t kinds = UNAuthorizationOptionBadge | UNAuthorizationOptionSound | UNAuthorizationOptionAlert;
    if (version >= 10) {
        auto centre = UNUserNotificationCenter::currentNotificationCenter();
        centre->setDelegate(self());
        std::weak_ptr<UNUserNotificationCenter> weakCentre = centre;
        centre->requestAuthorizationWithOptions(kinds, [weakCentre](bool granted, std::optional<NSError>) {
            if (!granted) {
                platform::logDebug("注册失败");
                return;
            }
            platform::logDebug("注册成功");
            if (auto c = weakCentre.lock()) {
                c->getNotificationSettingsWithCompletionHandler([](std::shared_ptr<UNNotificationSettings> settings) {
                    if (settings) platform::logDebug(settings->describe());
                });
            }
        });
    } else if (version > 8.0) {
        application->registerUserNotificationSettings(UIUserNotificationTypeBadge | UIUserNotificationTypeSound |
                                                      UIUserNotificationTypeAlert);
    }
    application->registerForRemoteNotifications();
}

void AppDelegate::receiveNotificationByLaunchingOptions(const std::shared_ptr<UIApplication>&,
                                                        const platform::PlistDictionary* options) {
    if (options) AlarmRouting::shared()->receiveNotificationByLaunchingOptions(*options);
}

void AppDelegate::validationPassWordAndUser() {
    QuvarelTool::getTokenFromNetCompleteHandle([](const std::optional<NSError>&) {});
}

void AppDelegate::refAuthKey() {
    if (!QuvarelTool::isLogin()) return;
    authKeyVM = std::make_shared<QVNWAuthKeyViewModel>();
    auto vm = authKeyVM;
    vm->getDataFromNetCompleteHandle([vm](const std::optional<NSError>& error) {
        if (!error) vm->storeOutcome();
    });
}

void AppDelegate::isLoginViewController() {
    if (QuvarelTool::isLogin()) {
        AppFrame::shared().replaceRoot(drawerController(), RootTransition::None);
    } else {
        AppFrame::shared().replaceRoot(LoginViewController::inNavigationStack(), RootTransition::None);
    }
}

void AppDelegate::isPushDeviceId() { PushRegistration::registerWhereNeeded(pushVM()); }

void AppDelegate::willEnterForeground(std::shared_ptr<UIApplication>) {
    QuvarelTool::getTokenEnterForegroundFromNetCompleteHandle([](const std::optional<NSError>&) {});
}

void AppDelegate::didBecomeActive(std::shared_ptr<UIApplication> application) {
    if (application->applicationIconBadgeNumber() != 0) application->setApplicationIconBadgeNumber(0);
    platform::logDebug("---applicationDidBecomeActive----");
}

void AppDelegate::doNothing(std::shared_ptr<UIApplication>) {}

void AppDelegate::pushClientDidRegisterClient(std::string clientId) {
    auto me = std::static_pointer_cast<AppDelegate>(self());
    auto handle = [me, clientId] { PushRegistration::didRegisterClient(clientId, me->pushVM()); };
    if (NSThread::isMainThread()) {
        handle();
    } else {
        dispatch_async(dispatch_get_main_queue(), handle);
    }
}

void AppDelegate::didRegisterForRemoteNotifications(std::shared_ptr<UIApplication>, const platform::Bytes* token) {
    if (token) AlarmRouting::shared()->didRegisterForRemoteNotificationsWithDeviceToken(*token);
}

void AppDelegate::didFailToRegisterForRemoteNotifications(std::shared_ptr<UIApplication>, const NSError* error) {
    if (error) AlarmRouting::shared()->didFailToRegisterForRemoteNotificationsWithError(*error);
}

void AppDelegate::didReceiveRemoteNotification(std::shared_ptr<UIApplication>,
                                               const platform::PlistDictionary* userInfo, FetchCompletion done) {
    AlarmRouting::shared()->didReceiveRemoteNotification(userInfo ? *userInfo : platform::PlistDictionary{}, done);
}

void AppDelegate::performFetch(std::shared_ptr<UIApplication>, FetchCompletion done) {
    AlarmRouting::shared()->performFetchWithCompletionHandler(done);
}

bool AppDelegate::openURL(std::shared_ptr<UIApplication>, std::string url, std::string, const platform::PlistValue*) {
    return AlarmRouting::shared()->openURL(url);
}

void AppDelegate::willPresentNotification(std::shared_ptr<UNUserNotificationCenter>,
                                          std::shared_ptr<UNNotification> notification,
                                          std::function<void(uint64_t)> done) {
    AlarmRouting::shared()->willPresentNotification(notification, done);
}

void AppDelegate::didReceiveNotificationResponse(std::shared_ptr<UNUserNotificationCenter>,
                                                 std::shared_ptr<UNNotificationResponse> response,
                                                 std::function<void()> done) {
    AlarmRouting::shared()->didReceiveNotificationResponse(response, done);
}

void AppDelegate::pushClientDidReceivePayloadData(std::string payload, std::string taskId, std::string msgId,
                                                  bool offLine, std::string appId) {
    AlarmRouting::shared()->pushClientDidReceivePayloadData(payload, taskId, msgId, offLine, appId);
}
