/*
 * Turns notification payloads into objects, keeps the authorisation state and passes notifications
 * to the delegate. A payload goes through UNNotification::make, then to presentNotification for
 * one arriving in the foreground or openNotification for one the user opened. Both depend on what
 * the delegate responds to, not on the authorisation status. The first authorisation request
 * settles the status and options that later settings queries report. Authorisation and settings
 * handlers are queued on the main run loop, while delegate messages are sent at once.
 */
#include "platform/ui/UNUserNotificationCenter.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Crypto.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/runtime/Message.h"

QV_REGISTER_CLASS(UNNotificationContent, NSObject)
QV_REGISTER_CLASS(UNNotificationTrigger, NSObject)
QV_REGISTER_CLASS(UNPushNotificationTrigger, UNNotificationTrigger)
QV_REGISTER_CLASS(UNTimeIntervalNotificationTrigger, UNNotificationTrigger)
QV_REGISTER_CLASS(UNNotificationRequest, NSObject)
QV_REGISTER_CLASS(UNNotification, NSObject)
QV_REGISTER_CLASS(UNNotificationResponse, NSObject)
QV_REGISTER_CLASS(UNNotificationSettings, NSObject)
QV_REGISTER_CLASS(UNUserNotificationCenter, NSObject,
                  QV_METHOD("setDelegate:", setDelegateImpl),
                  QV_METHOD("requestAuthorizationWithOptions:completionHandler:", requestAuthorizationImpl),
                  QV_METHOD("getNotificationSettingsWithCompletionHandler:", getNotificationSettingsImpl))

const char* const UNNotificationDefaultActionIdentifier = "UNNotificationDefaultActionIdentifier";

// Reads leniently: a missing or wrongly typed field keeps its empty default, and the whole payload
// stays in userInfo even without a usable "aps". For example, an "aps" of {alert: "Hi", badge: 3}
// gives body "Hi", badge 3 and an empty title.
std::shared_ptr<UNNotificationContent> UNNotificationContent::fromRemoteUserInfo(
    const platform::PlistDictionary& userInfo) {
    auto content = std::make_shared<UNNotificationContent>();
    content->userInfo = userInfo;
    auto aps = userInfo.find("aps");
    if (aps == userInfo.end() || !aps->second.isDictionary()) return content;
    const auto& a = *aps->second.dictionaryValue();
    auto text = [](const platform::PlistValue& v) { return v.isString() ? *v.stringValue() : std::string(); };
    auto field = [&text](const platform::PlistDictionary& d, const char* key) {
        auto it = d.find(key);
        return it == d.end() ? std::string() : text(it->second);
    };
    if (auto alert = a.find("alert"); alert != a.end()) {
        if (alert->second.isString()) {
            content->body = *alert->second.stringValue();
        } else if (auto* d = alert->second.dictionaryValue()) {
            content->title = field(*d, "title");
            content->subtitle = field(*d, "subtitle");
            content->body = field(*d, "body");
        }
    }
    // Badge stays nullopt when absent or not an integer, so a caller can tell "no badge given"
    // from an explicit 0.
    if (auto badge = a.find("badge"); badge != a.end() && badge->second.isInteger()) {
        content->badge = *badge->second.integerValue();
    }
    if (auto sound = a.find("sound"); sound != a.end()) content->sound = text(sound->second);
    return content;
}

// Local and remote notifications read the payload the same way and differ only in trigger; a local
// one gets an interval trigger with its defaults, 0 and not repeating. Each call draws a new
// identifier, so the same payload made twice gives two distinct requests.
std::shared_ptr<UNNotification> UNNotification::make(const platform::PlistDictionary& userInfo, bool remote) {
    auto n = std::make_shared<UNNotification>();
    n->dateMs = platform::Clock::current().nowMs();
    n->request = std::make_shared<UNNotificationRequest>();
    n->request->identifier = platform::randomUUIDString();
    n->request->content = UNNotificationContent::fromRemoteUserInfo(userInfo);
    if (remote) {
        n->request->trigger = std::make_shared<UNPushNotificationTrigger>();
    } else {
        n->request->trigger = std::make_shared<UNTimeIntervalNotificationTrigger>();
    }
    return n;
}

std::string UNNotificationSettings::describe() const {
    return "<UNNotificationSettings; authorizationStatus: " + std::to_string(authorizationStatus) +
           ", badgeSetting: " + std::to_string(badgeSetting) + ", soundSetting: " + std::to_string(soundSetting) +
           ", alertSetting: " + std::to_string(alertSetting) + ">";
}

namespace {
// Returns a reference to the shared pointer itself so that reset() can replace the centre. Code
// still holding the old one keeps that object, with its own delegate and status.
std::shared_ptr<UNUserNotificationCenter>& centerSlot() {
    static auto center = std::make_shared<UNUserNotificationCenter>();
    return center;
}
}  // namespace

std::shared_ptr<UNUserNotificationCenter> UNUserNotificationCenter::currentNotificationCenter() { return centerSlot(); }

void UNUserNotificationCenter::reset() { centerSlot() = std::make_shared<UNUserNotificationCenter>(); }

void UNUserNotificationCenter::requestAuthorizationImpl(uint64_t options, AuthorizationHandler handler) {
    // The user answers once; later requests get the first answer.
    if (status_ == UNAuthorizationStatusNotDetermined) {
        // grants_ counts only at this moment; changing it later does not alter a settled status.
        // The options are fixed here too: after a first request for badge (1), a later one for
        // alert (4) still leaves alert disabled. This happens even when the handler is empty.
        status_ = grants_ ? UNAuthorizationStatusAuthorized : UNAuthorizationStatusDenied;
        options_ = grants_ ? options : 0;
    }
    bool granted = status_ == UNAuthorizationStatusAuthorized;
    if (!handler) return;
    NSRunLoop::mainRunLoop()->performBlock([handler = std::move(handler), granted] { handler(granted, std::nullopt); });
}

void UNUserNotificationCenter::getNotificationSettingsImpl(SettingsHandler handler) {
    // The settings are a snapshot taken now, so an authorisation request made before the handler
    // runs does not show in them.
    auto settings = std::make_shared<UNNotificationSettings>();
    settings->authorizationStatus = status_;
    auto setting = [this](uint64_t bit) {
        if (status_ == UNAuthorizationStatusNotDetermined) return UNNotificationSettingNotSupported;
        // With granted options 5 (badge 1 | alert 4), badge and alert are enabled and sound is
        // disabled, since 5 & 2 is 0. After a refusal options_ is 0, so all three are disabled.
        return (options_ & bit) ? UNNotificationSettingEnabled : UNNotificationSettingDisabled;
    };
    settings->badgeSetting = setting(UNAuthorizationOptionBadge);
    settings->soundSetting = setting(UNAuthorizationOptionSound);
    settings->alertSetting = setting(UNAuthorizationOptionAlert);
    if (!handler) return;
    NSRunLoop::mainRunLoop()->performBlock([handler = std::move(handler), settings] { handler(settings); });
}

std::optional<uint64_t> UNUserNotificationCenter::presentNotification(
    const std::shared_ptr<UNNotification>& notification) {
    auto d = delegate();
    static const SEL sel = sel_registerName("userNotificationCenter:willPresentNotification:withCompletionHandler:");
    if (!d || !d->respondsToSelector(sel)) return std::nullopt;
    // A delegate may keep the handler and answer later; only an answer given now is returned.
    auto answer = std::make_shared<std::optional<uint64_t>>();
    std::function<void(uint64_t)> done = [answer](uint64_t options) { *answer = options; };
    msgSend(d, sel, self(), notification, done);
    return *answer;
}

bool UNUserNotificationCenter::delegateTakesResponses() const {
    auto d = delegate();
    return d && d->respondsToSelector(QV_SEL("userNotificationCenter:didReceiveNotificationResponse:withCompletionHandler:"));
}

bool UNUserNotificationCenter::openNotification(const std::shared_ptr<UNNotification>& notification) {
    if (!delegateTakesResponses()) return false;
    auto response = std::make_shared<UNNotificationResponse>();
    response->notification = notification;
    // Nothing here waits for completion, but the delegate still gets a callable handler. True
    // therefore means the message was sent, not that the delegate has finished.
    std::function<void()> done = [] {};
    msgSend(delegate(), QV_SEL("userNotificationCenter:didReceiveNotificationResponse:withCompletionHandler:"), self(),
            response, done);
    return true;
}
