// How alarms reach the user: the push and notification callbacks of the
// application delegate, the opening of an alarm over a fresh alarm list in a
// new drawer, the unread counts, and the links of the app's URL scheme.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/DeepLink.h"
#include "app/PushPayload.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/PropertyList.h"
#include "platform/runtime/NSObject.h"
#include "platform/ui/UIApplication.h"

class AlarmUnReadCountViewModel;
class AlarmUpdateViewModel;
class QVNWAlarmCountViewModel;
class QVNWAlarmReadViewModel;
class UNNotification;
class UNNotificationResponse;

// One shared instance holds the view models the delegate keeps; every entry runs
// on the main thread. It is the object of the "unReadCont" and "nwUnReadCont"
// notifications.
class AlarmRouting : public NSObject {
    QV_OBJECT(AlarmRouting)
public:
    static std::shared_ptr<AlarmRouting> shared();

    // --- application and notification-centre callbacks ---
    // The token's text without "<", ">" and spaces goes to the push client.
    void didRegisterForRemoteNotificationsWithDeviceToken(const platform::Bytes& deviceToken);
    // The push client gets an empty token.
    void didFailToRegisterForRemoteNotificationsWithError(const NSError& error);
    // Resumes the push client, then reports new data.
    void performFetchWithCompletionHandler(const FetchCompletion& completion);
    // "Clicknotification", then routeRemoteNotification, then reports new data.
    void didReceiveRemoteNotification(const platform::PlistDictionary& userInfo, const FetchCompletion& completion);
    // Never shows a banner in the foreground (completion with no options).
    void willPresentNotification(const std::shared_ptr<UNNotification>& notification,
                                 const std::function<void(uint64_t)>& completion);
    // A remote notification the user opened is routed like didReceiveRemoteNotification.
    void didReceiveNotificationResponse(const std::shared_ptr<UNNotificationResponse>& response,
                                        const std::function<void()>& completion);
    // Clears the icon badge when the launch carries a remote notification; opens nothing.
    void receiveNotificationByLaunchingOptions(const platform::PlistDictionary& launchOptions);
    // Follows links of the app's scheme; YES for every link.
    bool openURL(const std::string& url);

    // --- push-client callbacks ---
    // Badge cleared, both counts refreshed, acknowledged with 90001; nothing opens.
    void pushClientDidReceivePayloadData(const std::string& payload, const std::string& taskId,
                                         const std::string& msgId, bool offLine, const std::string& appId);
    static constexpr int kPayloadFeedbackAction = 90001;

    // --- routing and opening ---
    // By the application state: active refreshes the counts; inactive routes the
    // payload and clears the badge; background does nothing.
    void routeRemoteNotification(const platform::PlistDictionary& userInfo);
    // "targetType" 1 to 4: token refresh then openAppAlarm; 41: key refresh then
    // openNetworkAlarm; anything else nothing.
    void notificationDrawerModifyIndexForUserInfo(const platform::PlistDictionary& payload);
    // Marks read and shows the detail page over a new alarm list in a new drawer.
    void openAppAlarm(const AppAlarmFields& alarm);
    void openNetworkAlarm(const NetworkAlarmFields& alarm);
    // Refresh "unReadCont" / "nwUnReadCont" and announce them.
    void upReadCount();
    void nwUpReadCount();

    // The texts of the detail pages.
    struct DetailTexts {
        std::string title, detail, timeText;
        std::optional<std::string> headTitle;  // none for a network status other than 0 and 1
    };
    static DetailTexts appAlarmTexts(const AppAlarmFields& alarm);
    static DetailTexts networkAlarmTexts(const NetworkAlarmFields& alarm);

    // --- links ---
    // Signed in only: "N..." looks up a network alarm, "A..." an app alarm.
    void messageUserInfo(const DeepLink::Params& params);
    void nwMessageDrawerModifyIndexForUserInfo(const DeepLink::Params& params);
    void appMessageDrawerModifyIndexForUserInfo(const DeepLink::Params& params);
    // The other-account question ("取消", "是": sign-in screen and sign-out).
    void showAlertLogion();
    // The too-old notice ("确定").
    void showAlertAlarm();

    // The view models, each made on first use.
    std::shared_ptr<AlarmUnReadCountViewModel> unReadVM();
    std::shared_ptr<QVNWAlarmCountViewModel> nwUnReadVM();
    std::shared_ptr<AlarmUpdateViewModel> alarmUpVM();
    std::shared_ptr<QVNWAlarmReadViewModel> nwAlarmUpVM();

private:
    std::shared_ptr<AlarmUnReadCountViewModel> unReadVM_;
    std::shared_ptr<QVNWAlarmCountViewModel> nwUnReadVM_;
    std::shared_ptr<AlarmUpdateViewModel> alarmUpVM_;
    std::shared_ptr<QVNWAlarmReadViewModel> nwAlarmUpVM_;
};
