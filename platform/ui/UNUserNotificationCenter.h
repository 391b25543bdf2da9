// The user-notification centre: authorisation (granted or refused as the
// system is set up), current settings, and the delegate that hears notifications
// arriving in the foreground and notifications the user opened.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NSError.h"
#include "platform/foundation/PropertyList.h"
#include "platform/runtime/NSObject.h"

enum UNAuthorizationOptions : uint64_t { UNAuthorizationOptionBadge = 1 << 0, UNAuthorizationOptionSound = 1 << 1,
                                         UNAuthorizationOptionAlert = 1 << 2 };
enum UNNotificationPresentationOptions : uint64_t { UNNotificationPresentationOptionNone = 0,
                                                    UNNotificationPresentationOptionBadge = 1 << 0,
                                                    UNNotificationPresentationOptionSound = 1 << 1,
                                                    UNNotificationPresentationOptionAlert = 1 << 2 };
enum UNAuthorizationStatus { UNAuthorizationStatusNotDetermined = 0, UNAuthorizationStatusDenied = 1,
                             UNAuthorizationStatusAuthorized = 2 };
enum UNNotificationSetting { UNNotificationSettingNotSupported = 0, UNNotificationSettingDisabled = 1,
                             UNNotificationSettingEnabled = 2 };
extern const char* const UNNotificationDefaultActionIdentifier;

class UNNotificationContent : public NSObject {
    QV_OBJECT(UNNotificationContent)
public:
    std::string title, subtitle, body, sound;
    std::optional<int64_t> badge;
    platform::PlistDictionary userInfo;
    // The content of a remote notification: its alert, badge and sound from "aps".
    static std::shared_ptr<UNNotificationContent> fromRemoteUserInfo(const platform::PlistDictionary& userInfo);
};

class UNNotificationTrigger : public NSObject {
    QV_OBJECT(UNNotificationTrigger)
public:
    bool repeats = false;
};
class UNPushNotificationTrigger : public UNNotificationTrigger {
    QV_OBJECT(UNPushNotificationTrigger)
};
class UNTimeIntervalNotificationTrigger : public UNNotificationTrigger {
    QV_OBJECT(UNTimeIntervalNotificationTrigger)
public:
    double timeInterval = 0;
};

class UNNotificationRequest : public NSObject {
    QV_OBJECT(UNNotificationRequest)
public:
    std::string identifier;
    std::shared_ptr<UNNotificationContent> content;
    std::shared_ptr<UNNotificationTrigger> trigger;
};

class UNNotification : public NSObject {
    QV_OBJECT(UNNotification)
public:
    int64_t dateMs = 0;
    std::shared_ptr<UNNotificationRequest> request;
    // A notification as the system makes it: a push trigger for a remote one.
    static std::shared_ptr<UNNotification> make(const platform::PlistDictionary& userInfo, bool remote);
};

class UNNotificationResponse : public NSObject {
    QV_OBJECT(UNNotificationResponse)
public:
    std::shared_ptr<UNNotification> notification;
    std::string actionIdentifier = UNNotificationDefaultActionIdentifier;
};

class UNNotificationSettings : public NSObject {
    QV_OBJECT(UNNotificationSettings)
public:
    UNAuthorizationStatus authorizationStatus = UNAuthorizationStatusNotDetermined;
    UNNotificationSetting badgeSetting = UNNotificationSettingDisabled;
    UNNotificationSetting soundSetting = UNNotificationSettingDisabled;
    UNNotificationSetting alertSetting = UNNotificationSettingDisabled;
    std::string describe() const;
};

// Delegate messages:
//   userNotificationCenter:willPresentNotification:withCompletionHandler:
//       (UNUserNotificationCenter, UNNotification, std::function<void(uint64_t presentationOptions)>)
//   userNotificationCenter:didReceiveNotificationResponse:withCompletionHandler:
//       (UNUserNotificationCenter, UNNotificationResponse, std::function<void()>)
class UNUserNotificationCenter : public NSObject {
    QV_OBJECT(UNUserNotificationCenter)
public:
    using AuthorizationHandler = std::function<void(bool granted, std::optional<NSError> error)>;
    using SettingsHandler = std::function<void(std::shared_ptr<UNNotificationSettings>)>;

    static std::shared_ptr<UNUserNotificationCenter> currentNotificationCenter();
    std::shared_ptr<NSObject> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<NSObject>& delegate) { msgSend(this, QV_SEL("setDelegate:"), delegate); }
    // The handler runs later on the main run loop.
    void requestAuthorizationWithOptions(uint64_t options, AuthorizationHandler handler) {
        msgSend(this, QV_SEL("requestAuthorizationWithOptions:completionHandler:"), options, std::move(handler));
    }
    void getNotificationSettingsWithCompletionHandler(SettingsHandler handler) {
        msgSend(this, QV_SEL("getNotificationSettingsWithCompletionHandler:"), std::move(handler));
    }

    // The system's side. Whether the user grants authorisation (default: yes).
    void setUserGrantsAuthorization(bool grants) { grants_ = grants; }
    // A notification arriving in the foreground: asks the delegate; the options it
    // answered (nullopt when it has no delegate or did not answer).
    std::optional<uint64_t> presentNotification(const std::shared_ptr<UNNotification>& notification);
    // The user opened `notification`: false when the delegate does not take responses.
    bool openNotification(const std::shared_ptr<UNNotification>& notification);
    // True when a delegate takes opened notifications.
    bool delegateTakesResponses() const;
    // A fresh centre (tests).
    static void reset();

protected:
    void setDelegateImpl(std::shared_ptr<NSObject> delegate) { delegate_ = delegate; }
    void requestAuthorizationImpl(uint64_t options, AuthorizationHandler handler);
    void getNotificationSettingsImpl(SettingsHandler handler);

private:
    std::weak_ptr<NSObject> delegate_;
    bool grants_ = true;
    UNAuthorizationStatus status_ = UNAuthorizationStatusNotDetermined;
    uint64_t options_ = 0;
};
