// The application delegate: the launch sequence (logging and reachability,
// background client start-up, version check, cleared list selections,
// notification permission, token and network-key refresh, root screen, device
// registration) and the life-cycle callbacks.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/NSError.h"
#include "platform/foundation/PropertyList.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIResponder.h"

class AlarmUnReadCountViewModel;
class PushViewModel;
class QVNWAuthKeyViewModel;
class SideDrawerController;
class UNNotification;
class UNNotificationResponse;
class UNUserNotificationCenter;
class UIWindow;

class AppDelegate : public UIResponder {
    QV_OBJECT(AppDelegate)
public:
    // YES while the network is reachable by cellular or Wi-Fi.
    bool onLine = false;
    // Created on first use: target 0, type 10 (shared with alarm routing).
    std::shared_ptr<AlarmUnReadCountViewModel> unReadVM();
    // A new one at each launch-time network-key fetch.
    std::shared_ptr<QVNWAuthKeyViewModel> authKeyVM;
    std::shared_ptr<PushViewModel> pushVM();

    std::shared_ptr<UIWindow> window();
    std::shared_ptr<SideDrawerController> drawerController();

    // The launch steps, in their order.
    void initializeWithApplication(const std::shared_ptr<UIApplication>& application);
    void startBackgroundClients();
    void removeLoginStatus();
    void remoTimePeriod();
    void registerUserNotification(const std::shared_ptr<UIApplication>& application);
    void receiveNotificationByLaunchingOptions(const std::shared_ptr<UIApplication>& application,
                                               const platform::PlistDictionary* options);
    void validationPassWordAndUser();
    void refAuthKey();
    void isLoginViewController();
    void isPushDeviceId();

    // Parts of the background block.
    static void addKeyboardManager();
    void startSDK();
    static void gotoAppstoreScore();

    static constexpr const char* kAppStoreId = "1100000001";

protected:
    bool didFinishLaunching(std::shared_ptr<UIApplication> application, const platform::PlistDictionary* options);
    void willEnterForeground(std::shared_ptr<UIApplication> application);
    void didBecomeActive(std::shared_ptr<UIApplication> application);
    void doNothing(std::shared_ptr<UIApplication> application);
    // The push client named its identifier (any thread).
    void pushClientDidRegisterClient(std::string clientId);

    // Push, notification and link callbacks, handed to AlarmRouting.
    void didRegisterForRemoteNotifications(std::shared_ptr<UIApplication> application, const platform::Bytes* token);
    void didFailToRegisterForRemoteNotifications(std::shared_ptr<UIApplication> application, const NSError* error);
    void didReceiveRemoteNotification(std::shared_ptr<UIApplication> application,
                                      const platform::PlistDictionary* userInfo, FetchCompletion done);
    void performFetch(std::shared_ptr<UIApplication> application, FetchCompletion done);
    bool openURL(std::shared_ptr<UIApplication> application, std::string url, std::string sourceApplication,
                 const platform::PlistValue* annotation);
    void willPresentNotification(std::shared_ptr<UNUserNotificationCenter> center,
                                 std::shared_ptr<UNNotification> notification, std::function<void(uint64_t)> done);
    void didReceiveNotificationResponse(std::shared_ptr<UNUserNotificationCenter> center,
                                        std::shared_ptr<UNNotificationResponse> response, std::function<void()> done);
    void pushClientDidReceivePayloadData(std::string payload, std::string taskId, std::string msgId, bool offLine,
                                         std::string appId);

private:
    std::shared_ptr<PushViewModel> pushVM_;
};
