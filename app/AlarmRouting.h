// How alarms reach the user: the push and notification callbacks of the
// application delegate, the opening of an alarm over a fresh alarm list in a
// new drawer, the unread counts, and the links of the app's URL scheme.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/AlarmPageArguments.h"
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
class UIViewController;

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

    // The texts of an alarm as its list row and its detail page show them; the
    // lists and the push and link routes both build them here.
    struct DetailTexts {
        std::string title, detail, timeText;
        std::optional<std::string> headTitle;  // none for a network status other than 0 and 1
    };
    static DetailTexts appAlarmTexts(const AppAlarmFields& alarm);
    static DetailTexts networkAlarmTexts(const NetworkAlarmFields& alarm);
    // An app alarm row's line: metric name, event type and level run together (a
    // missing name is the empty text). It is also the first line of the detail.
    static std::string appAlarmLine(const AppAlarmFields& alarm);
    // What an alarm's detail page is made with; `type` is the list's (10, 1 or 2).
    static AppAlarmPageArguments appAlarmPage(const AppAlarmFields& alarm, uint64_t type);
    static NetworkAlarmPageArguments networkAlarmPage(const NetworkAlarmFields& alarm);
    // The detail page made by class name through kAlarmPageFactory; null when
    // the class is missing.
    static std::shared_ptr<UIViewController> makeAlarmPage(const AppAlarmPageArguments& arguments);
    static std::shared_ptr<UIViewController> makeAlarmPage(const NetworkAlarmPageArguments& arguments);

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
