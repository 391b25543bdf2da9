// The application object: one per process, with its delegate, state (active,
// inactive, background), windows, icon badge and remote-notification
// registration. The delegate hears every event as a message, in the platform's
// order, before the matching notification is posted. Main thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/foundation/PropertyList.h"
#include "platform/ui/UIResponder.h"

class UIWindow;

enum UIApplicationState { UIApplicationStateActive = 0, UIApplicationStateInactive = 1,
                          UIApplicationStateBackground = 2 };
enum UIBackgroundFetchResult { UIBackgroundFetchResultNewData = 0, UIBackgroundFetchResultNoData = 1,
                               UIBackgroundFetchResultFailed = 2 };
enum UIStatusBarStyle { UIStatusBarStyleDefault = 0, UIStatusBarStyleLightContent = 1 };
enum UIUserNotificationType : uint64_t { UIUserNotificationTypeNone = 0, UIUserNotificationTypeBadge = 1 << 0,
                                         UIUserNotificationTypeSound = 1 << 1, UIUserNotificationTypeAlert = 1 << 2 };
using UIBackgroundTaskIdentifier = uint64_t;
inline constexpr UIBackgroundTaskIdentifier UIBackgroundTaskInvalid = 0;

// Notification names and dictionary keys.
extern const char* const UIApplicationDidFinishLaunchingNotification;
extern const char* const UIApplicationWillEnterForegroundNotification;
extern const char* const UIApplicationDidEnterBackgroundNotification;
extern const char* const UIApplicationDidBecomeActiveNotification;
extern const char* const UIApplicationWillResignActiveNotification;
extern const char* const UIApplicationDidReceiveMemoryWarningNotification;
extern const char* const UIApplicationWillTerminateNotification;
extern const char* const UIApplicationLaunchOptionsRemoteNotificationKey;
extern const char* const UIApplicationLaunchOptionsURLKey;
extern const char* const UIApplicationLaunchOptionsSourceApplicationKey;
extern const char* const UIApplicationOpenURLOptionsSourceApplicationKey;
extern const char* const UIApplicationOpenURLOptionsAnnotationKey;

// Delegate messages and their argument types (dictionaries, bytes and errors
// travel as const pointers that live for the call):
//   application:didFinishLaunchingWithOptions:  (UIApplication, const PlistDictionary*) -> bool
//   applicationDidBecomeActive: / WillResignActive: / DidEnterBackground: / WillEnterForeground: /
//   WillTerminate: / DidReceiveMemoryWarning:  (UIApplication)
//   application:didRegisterForRemoteNotificationsWithDeviceToken:  (UIApplication, const Bytes*)
//   application:didFailToRegisterForRemoteNotificationsWithError:  (UIApplication, const NSError*)
//   application:didReceiveRemoteNotification:  (UIApplication, const PlistDictionary*)
//   application:didReceiveRemoteNotification:fetchCompletionHandler:
//       (UIApplication, const PlistDictionary*, FetchCompletion)
//   application:performFetchWithCompletionHandler:  (UIApplication, FetchCompletion)
//   application:openURL:options:  (UIApplication, std::string, const PlistDictionary*) -> bool
//   application:openURL:sourceApplication:annotation:  (UIApplication, std::string, std::string,
//       const PlistValue*) -> bool
//   application:handleOpenURL:  (UIApplication, std::string) -> bool
//   application:didRegisterUserNotificationSettings:  (UIApplication, uint64_t types)
using FetchCompletion = std::function<void(UIBackgroundFetchResult)>;

class UIApplication : public UIResponder {
    QV_OBJECT(UIApplication)
public:
    static std::shared_ptr<UIApplication> sharedApplication();

    std::shared_ptr<NSObject> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<NSObject>& delegate) {
        msgSend(this, QV_SEL("setDelegate:"), delegate);
    }
    UIApplicationState applicationState() const { return state_; }

    int64_t applicationIconBadgeNumber() const { return badge_; }
    void setApplicationIconBadgeNumber(int64_t number) {
        msgSend(this, QV_SEL("setApplicationIconBadgeNumber:"), number);
    }
    UIStatusBarStyle statusBarStyle() const { return statusBarStyle_; }
    void setStatusBarStyle(UIStatusBarStyle style, bool animated = false);
    bool networkActivityIndicatorVisible = false;

    // The answer arrives later on the main run loop: the device token or the
    // failure that the system is set up to give (platform::ui::setRemoteNotificationAnswer).
    void registerForRemoteNotifications() { msgSend(this, QV_SEL("registerForRemoteNotifications")); }
    bool isRegisteredForRemoteNotifications() const { return registeredForRemote_; }
    // Before the user-notification centre: the types asked for, answered to the delegate.
    void registerUserNotificationSettings(uint64_t types);
    uint64_t currentUserNotificationSettings() const { return userNotificationTypes_; }

    // Background tasks: the expiration handler runs when the task is still open
    // kBackgroundTimeAllowed seconds after the app entered the background. Any thread.
    UIBackgroundTaskIdentifier beginBackgroundTaskWithExpirationHandler(std::function<void()> handler);
    void endBackgroundTask(UIBackgroundTaskIdentifier identifier);
    size_t openBackgroundTasks() const;
    // In the background with no open background task: the system may suspend the process.
    bool isSuspendable() const;
    static constexpr double kBackgroundTimeAllowed = 180;

    std::vector<std::shared_ptr<UIWindow>> windows() const;
    std::shared_ptr<UIWindow> keyWindow() const { return keyWindow_.lock(); }

    // The system's side (used by UIApplicationMain, the driver and tests).
    void launch(const platform::PlistDictionary& options);
    void setState(UIApplicationState state);  // sends the transitions between the two states in order
    void receiveMemoryWarning();
    void terminate();
    void deliverDeviceToken(const platform::Bytes& token);
    void deliverRegistrationError(const NSError& error);
    // A remote notification arriving while the app is in `state` (inactive: the
    // user opened it from the background; the app comes forward around it).
    void deliverRemoteNotification(const platform::PlistDictionary& userInfo, UIApplicationState state);
    bool deliverOpenURL(const std::string& url, const std::string& sourceApplication = "");
    void performBackgroundFetch(FetchCompletion completion);
    void addWindow(const std::shared_ptr<UIWindow>& window);
    void setKeyWindow(const std::shared_ptr<UIWindow>& window);
    // Holds the delegate for the application's life (the platform's delegate property is weak).
    void retainDelegate(const std::shared_ptr<NSObject>& delegate) { ownedDelegate_ = delegate; }

protected:
    void setDelegateImpl(std::shared_ptr<NSObject> delegate);
    void setApplicationIconBadgeNumberImpl(int64_t number) { badge_ = number; }
    void registerForRemoteNotificationsImpl();

private:
    void post(const char* name);
    void send(const char* selector);  // the delegate message taking the application only
    void becomeActive();
    void resignActive();
    void enterBackground();
    void enterForeground();

    std::weak_ptr<NSObject> delegate_;
    std::shared_ptr<NSObject> ownedDelegate_;  // the one UIApplicationMain made
    std::atomic<UIApplicationState> state_{UIApplicationStateInactive};
    int64_t badge_ = 0;
    UIStatusBarStyle statusBarStyle_ = UIStatusBarStyleDefault;
    bool registeredForRemote_ = false;
    uint64_t userNotificationTypes_ = 0;
    mutable std::mutex tasksMutex_;  // guards backgroundTasks_ and nextTask_
    std::map<UIBackgroundTaskIdentifier, std::function<void()>> backgroundTasks_;
    UIBackgroundTaskIdentifier nextTask_ = 1;
    uint64_t backgroundEpoch_ = 0;  // which stay in the background an expiry timer belongs to
    std::vector<std::weak_ptr<UIWindow>> windows_;
    std::weak_ptr<UIWindow> keyWindow_;
};

// Creates the application (of `principalClassName` when given), the delegate by
// class name through the runtime, launches, and runs the main run loop until
// platform::ui::stopApplication(). Returns 0, or 1 when a class is unknown.
int UIApplicationMain(int argc, char** argv, const std::string& principalClassName,
                      const std::string& delegateClassName);

namespace platform::ui {

// What the system answers to registerForRemoteNotifications: a token (default:
// 32 fixed bytes) or an error.
void setRemoteNotificationAnswer(std::optional<platform::Bytes> token, std::optional<NSError> error = {});
// Launch options for the next UIApplicationMain (a launch from a notification).
void setLaunchOptions(platform::PlistDictionary options);
// A block that UIApplicationMain runs on the main run loop once launched.
void setAfterLaunch(std::function<void()> block);
// Ends UIApplicationMain's run loop (any thread).
void stopApplication();
// The platform's text of device-token bytes: "<xxxxxxxx xxxxxxxx ...>".
std::string deviceTokenDescription(const platform::Bytes& token);
// A fresh application object (tests that launch more than once in one process).
void resetApplication();

}  // namespace platform::ui
