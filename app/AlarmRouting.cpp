#include "app/AlarmRouting.h"

#include "app/AlarmPageArguments.h"
#include "app/AppFrame.h"
#include "app/LeftViewController.h"
#include "app/QVMessageNetManager.h"
#include "app/QVNavigationController.h"
#include "app/QuvarelConst.h"
#include "app/QuvarelTool.h"
#include "app/SessionKeys.h"
#include "app/ShellScreens.h"
#include "app/AlarmViewModels.h"
#include "app/UnreadCounts.h"
#include "platform/foundation/NSDateFormatter.h"
#include "platform/foundation/NSJSONSerialization.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/TimeZone.h"
#include "platform/kits/AnalyticsClient.h"
#include "platform/kits/JsonLenient.h"
#include "platform/kits/PushClient.h"
#include "platform/runtime/Runtime.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UNUserNotificationCenter.h"
#include "platform/ui/UIWindow.h"

QV_REGISTER_CLASS(AlarmRouting, NSObject)

namespace {

constexpr const char* kClickEvent = "Clicknotification";
constexpr const char* kAppAlarmList = "AlarmViewController";
constexpr const char* kNetworkAlarmList = "QVNWAlarmViewController";
constexpr int64_t kAppAlarmRow = 5;
constexpr int64_t kNetworkAlarmRow = 6;
constexpr uint64_t kAccountAlarmType = 10;

std::shared_ptr<NSUserDefaults> store() { return NSUserDefaults::standardUserDefaults(); }

// The counts are the application delegate's: its observers filter on it.
std::shared_ptr<NSObject> applicationDelegate() { return UIApplication::sharedApplication()->delegate(); }

void clearBadge() { UIApplication::sharedApplication()->setApplicationIconBadgeNumber(0); }

std::string timeText(int64_t epochMs, const char* pattern) {
    // Whole seconds: the remainder of milliseconds is dropped.
    return platform::formatDate(epochMs / 1000 * 1000, pattern, platform::TimeZone::device());
}

// A refresh whose completion opens something: nothing opens after a transport
// error, nor when the refresh has just signed the user out.
QuvarelTool::ErrorBlock thenIfStillSignedIn(std::function<void()> open) {
    return [open = std::move(open)](const std::optional<NSError>& error) {
        if (!error && QuvarelTool::isLogin()) open();
    };
}

// The alarm list of `listClass` with `detail` (if any) pushed on it, as the
// centre of a new drawer, the menu row marked.
void showInNewDrawer(const char* listClass, int64_t row, const std::shared_ptr<UIViewController>& detail) {
    auto stack = QVNavigationController::initWithRootViewController(ShellScreens::make(listClass));
    if (detail) stack->pushViewController(detail, true);
    store()->setInteger(row, QVKey::ChangeLeftIndexPath);
    store()->synchronize();
    AppFrame::shared().settingWithCenterViewController(stack, std::make_shared<LeftViewController>());
}

// A detail page made by its class's factory; null when the class is missing.
template <class Arguments>
std::shared_ptr<UIViewController> detailPage(const char* className, const Arguments* arguments) {
    Class page = objc_getClass(className);
    if (!page || !class_getClassMethod(page, sel_registerName(kAlarmPageFactory))) return nullptr;
    return msgSend<std::shared_ptr<UIViewController>>(page, sel_registerName(kAlarmPageFactory), arguments);
}

void presentFromRoot(const std::shared_ptr<UIViewController>& controller) {
    auto root = AppFrame::shared().window()->rootViewController();
    if (root) root->presentViewController(controller, true, nullptr);
}

std::string jsonText(const platform::PlistDictionary& object) {
    return NSJSONSerialization::dataWithJSONObject(platform::PlistValue(object));
}

int64_t number(const std::string& text) { return platform::lenientInteger(text); }

AppAlarmFields appAlarmOf(const QVMessageDataModel& d) {
    AppAlarmFields f;
    f.beginTime = number(d.beginTime);
    f.eventId = number(d.eventId);
    f.eventLevel = number(d.eventLevel);
    f.eventType = number(d.eventType);
    f.metricId = number(d.metricId);
    f.status = d.status;
    f.targetId = number(d.targetId);
    f.targetType = number(d.targetType);
    f.targetParentId = number(d.targetParentId);
    f.timePeriod = number(d.timePeriod);
    f.targetName = d.targetName;
    f.threshold = d.threshold;
    f.unitText = d.unitText;
    f.endTimePeriod = d.endTimePeriod;
    f.value = d.value;
    return f;
}

NetworkAlarmFields networkAlarmOf(const QVMessageDataModel& d) {
    NetworkAlarmFields f;
    f.time = number(d.time);
    f.alarmId = number(d.alarmId);
    f.itemseq = number(d.itemseq);
    f.status = d.status;
    f.groupName = d.groupName;
    f.taskName = d.taskName;
    return f;
}

// The short key without its first letter, and that letter (0 for no key).
std::pair<char, std::string> splitKey(const DeepLink::Params& params) {
    auto it = params.find("key");
    if (it == params.end() || it->second.empty()) return {0, ""};
    return {it->second.front(), it->second.substr(1)};
}

std::shared_ptr<QVMessageDataModel> dataOf(const std::shared_ptr<QVMessageModel>& reply) {
    return reply->data ? reply->data : std::make_shared<QVMessageDataModel>();
}

}  // namespace

std::shared_ptr<AlarmRouting> AlarmRouting::shared() {
    static auto instance = std::make_shared<AlarmRouting>();
    return instance;
}

// --- application and notification-centre callbacks -----------------------------------

void AlarmRouting::didRegisterForRemoteNotificationsWithDeviceToken(const platform::Bytes& deviceToken) {
    std::string text = platform::ui::deviceTokenDescription(deviceToken);
    if (text.starts_with('<')) text.erase(0, 1);
    if (text.ends_with('>')) text.pop_back();
    std::erase(text, ' ');
    PushClient::shared().registerDeviceToken(text);
}

void AlarmRouting::didFailToRegisterForRemoteNotificationsWithError(const NSError& error) {
    platform::logDebug("remote notification registration failed: " + error.localizedDescription());
    PushClient::shared().registerDeviceToken("");
}

void AlarmRouting::performFetchWithCompletionHandler(const FetchCompletion& completion) {
    PushClient::shared().resume();
    if (completion) completion(UIBackgroundFetchResultNewData);
}

void AlarmRouting::didReceiveRemoteNotification(const platform::PlistDictionary& userInfo,
                                                const FetchCompletion& completion) {
    AnalyticsClient::shared().event(kClickEvent);
    routeRemoteNotification(userInfo);
    if (completion) completion(UIBackgroundFetchResultNewData);
}

void AlarmRouting::willPresentNotification(const std::shared_ptr<UNNotification>& notification,
                                           const std::function<void(uint64_t)>& completion) {
    auto request = notification ? notification->request : nullptr;
    auto content = request ? request->content : nullptr;
    if (content) {
        bool remote = std::dynamic_pointer_cast<UNPushNotificationTrigger>(request->trigger) != nullptr;
        platform::logDebug(remote ? "iOS10 前台收到远程通知:" + jsonText(content->userInfo)
                                  : "iOS10 前台收到本地通知:{body:" + content->body + ", title:" + content->title +
                                        ", subtitle:" + content->subtitle + "}");
    }
    if (completion) completion(UNNotificationPresentationOptionNone);
}

void AlarmRouting::didReceiveNotificationResponse(const std::shared_ptr<UNNotificationResponse>& response,
                                                  const std::function<void()>& completion) {
    auto notification = response ? response->notification : nullptr;
    auto request = notification ? notification->request : nullptr;
    if (request && request->content &&
        std::dynamic_pointer_cast<UNPushNotificationTrigger>(request->trigger)) {
        AnalyticsClient::shared().event(kClickEvent);
        routeRemoteNotification(request->content->userInfo);
    } else {
        platform::logDebug("iOS10 收到本地通知");
    }
    if (completion) completion();
}

void AlarmRouting::receiveNotificationByLaunchingOptions(const platform::PlistDictionary& launchOptions) {
    if (launchOptions.contains(UIApplicationLaunchOptionsRemoteNotificationKey)) clearBadge();
}

bool AlarmRouting::openURL(const std::string& url) {
    // The route only: the query carries the alarm's short key, which alone opens
    // the alarm, in forms (percent-escaped names among them) no masking can know.
    platform::logDebug("openURL: " + url.substr(0, url.find_first_of("?#")));
    if (DeepLink::isAppLink(url)) messageUserInfo(DeepLink::getParamsWithURL(url));
    return true;
}

// --- push-client callbacks ---------------------------------------------------------------

void AlarmRouting::pushClientDidReceivePayloadData(const std::string& payload, const std::string& taskId,
                                                   const std::string& msgId, bool /*offLine*/,
                                                   const std::string& /*appId*/) {
    clearBadge();
    upReadCount();
    nwUpReadCount();
    auto object = PushPayload::dictionaryWithJsonString(payload);
    platform::logDebug("userInfo 11 = " + (object ? jsonText(*object) : std::string("(null)")));
    PushClient::shared().sendFeedbackMessage(kPayloadFeedbackAction, taskId, msgId);
}

// --- routing and opening -------------------------------------------------------------------

void AlarmRouting::routeRemoteNotification(const platform::PlistDictionary& userInfo) {
    switch (UIApplication::sharedApplication()->applicationState()) {
        case UIApplicationStateActive:
            upReadCount();
            nwUpReadCount();
            platform::logDebug("active");
            break;
        case UIApplicationStateInactive:
            platform::logDebug("inactive");
            if (auto payload = PushPayload::payloadOfUserInfo(userInfo)) notificationDrawerModifyIndexForUserInfo(*payload);
            clearBadge();
            break;
        case UIApplicationStateBackground: break;
    }
}

void AlarmRouting::notificationDrawerModifyIndexForUserInfo(const platform::PlistDictionary& payload) {
    auto type = PushPayload::targetType(payload);
    if (!type) return;
    if (PushPayload::isAppAlarmTargetType(*type)) {
        QuvarelTool::getTokenFromNetCompleteHandle(
            thenIfStillSignedIn([alarm = PushPayload::appAlarm(payload)] { shared()->openAppAlarm(alarm); }));
    } else if (*type == PushPayload::kNetworkAlarmTargetType) {
        QuvarelTool::getAuthKeyFromNetCompleteHandle(
            thenIfStillSignedIn([alarm = PushPayload::networkAlarm(payload)] { shared()->openNetworkAlarm(alarm); }));
    }
}

std::string AlarmRouting::appAlarmLine(const AppAlarmFields& a) {
    return QuvarelConst::thresholdForMetricId(a.metricId).value_or("") +
           QuvarelConst::eventTypeStr(a.eventType).value_or("") +
           QuvarelConst::eventLevelStr(a.eventLevel).value_or("");
}

AlarmRouting::DetailTexts AlarmRouting::appAlarmTexts(const AppAlarmFields& a) {
    std::string metric = QuvarelConst::thresholdForMetricId(a.metricId).value_or("");
    DetailTexts t;
    t.timeText = timeText(a.beginTime, "yyyy-MM-dd  HH:mm");
    t.detail = appAlarmLine(a) + "\n" + metric + a.value + a.unitText + "，阈值" + a.threshold + a.unitText;
    t.title = (a.targetType == 4 ? "关键元素：" : "应用：") + a.targetName;
    t.headTitle = a.status == 1 ? "警报持续中" : "警报解除";
    return t;
}

AlarmRouting::DetailTexts AlarmRouting::networkAlarmTexts(const NetworkAlarmFields& a) {
    DetailTexts t;
    t.timeText = timeText(a.time, "yyyy-MM-dd  HH:mm:ss");
    t.title = "任务：" + a.taskName;
    t.detail = "警报组名称：" + a.groupName;
    if (a.status == 0) t.headTitle = "警报解除";
    if (a.status == 1) t.headTitle = "警报持续中";
    return t;
}

AppAlarmPageArguments AlarmRouting::appAlarmPage(const AppAlarmFields& alarm, uint64_t type) {
    DetailTexts t = appAlarmTexts(alarm);
    return {t.title,          t.detail,       t.headTitle.value_or(""), t.timeText,
            alarm.targetId,   alarm.eventId,  type,                     alarm.metricId,
            alarm.targetType, alarm.targetParentId, alarm.timePeriod,   alarm.endTimePeriod,
            alarm.threshold};
}

NetworkAlarmPageArguments AlarmRouting::networkAlarmPage(const NetworkAlarmFields& alarm) {
    DetailTexts t = networkAlarmTexts(alarm);
    return {t.title, t.detail, t.headTitle, t.timeText, alarm.alarmId, alarm.itemseq};
}

std::shared_ptr<UIViewController> AlarmRouting::makeAlarmPage(const AppAlarmPageArguments& arguments) {
    return detailPage("AlarmProcessViewController", &arguments);
}

std::shared_ptr<UIViewController> AlarmRouting::makeAlarmPage(const NetworkAlarmPageArguments& arguments) {
    return detailPage("QVNWAlarmDetailViewController", &arguments);
}

void AlarmRouting::openAppAlarm(const AppAlarmFields& alarm) {
    auto detail = makeAlarmPage(appAlarmPage(alarm, kAccountAlarmType));
    auto mark = alarmUpVM();
    mark->getDataFromNetTargetId(alarm.targetId, std::to_string(alarm.eventId), alarm.targetType, 0,
                                 [mark](const std::optional<NSError>& error) {
                                     if (!error && mark->status == 0) shared()->upReadCount();
                                 });
    showInNewDrawer(kAppAlarmList, kAppAlarmRow, detail);
}

void AlarmRouting::openNetworkAlarm(const NetworkAlarmFields& alarm) {
    auto detail = makeAlarmPage(networkAlarmPage(alarm));
    auto mark = nwAlarmUpVM();
    mark->getDataFromNetAlarmId(alarm.alarmId, alarm.itemseq, [mark](const std::optional<NSError>& error) {
        if (!error && mark->status == 200) shared()->nwUpReadCount();
    });
    showInNewDrawer(kNetworkAlarmList, kNetworkAlarmRow, detail);
}

void AlarmRouting::upReadCount() { UnreadCounts::refresh(unReadVM(), UnreadCounts::kAccountApp, applicationDelegate()); }

void AlarmRouting::nwUpReadCount() {
    UnreadCounts::refresh(nwUnReadVM(), UnreadCounts::kAccountNetwork, applicationDelegate());
}

// --- links -------------------------------------------------------------------------------------

void AlarmRouting::messageUserInfo(const DeepLink::Params& params) {
    if (!QuvarelTool::isLogin()) return;
    switch (splitKey(params).first) {
        case 'N': nwMessageDrawerModifyIndexForUserInfo(params); break;
        case 'A': appMessageDrawerModifyIndexForUserInfo(params); break;
        default: break;
    }
}

void AlarmRouting::nwMessageDrawerModifyIndexForUserInfo(const DeepLink::Params& params) {
    QVMessageNetManager::getNWMessageWithKey(
        splitKey(params).second,
        [](const std::shared_ptr<QVMessageModel>& reply, const std::optional<NSError>& error) {
            if (error || !reply || reply->status != 200) return;
            auto data = dataOf(reply);
            if (data->expiration != "0") {
                QuvarelTool::getAuthKeyFromNetCompleteHandle(thenIfStillSignedIn([] {
                    showInNewDrawer(kNetworkAlarmList, kNetworkAlarmRow, nullptr);
                    shared()->showAlertAlarm();
                }));
            } else if (data->code == store()->stringForKey(QVKey::code).value_or("")) {
                QuvarelTool::getAuthKeyFromNetCompleteHandle(
                    thenIfStillSignedIn([alarm = networkAlarmOf(*data)] { shared()->openNetworkAlarm(alarm); }));
            } else {
                shared()->showAlertLogion();
            }
        });
}

void AlarmRouting::appMessageDrawerModifyIndexForUserInfo(const DeepLink::Params& params) {
    QVMessageNetManager::getAppMessageWithRandomCode(
        splitKey(params).second,
        [](const std::shared_ptr<QVMessageModel>& reply, const std::optional<NSError>& error) {
            if (error || !reply || reply->status != 0) return;
            auto data = dataOf(reply);
            if (data->expiration != "0") {
                QuvarelTool::getTokenFromNetCompleteHandle(thenIfStillSignedIn([] {
                    showInNewDrawer(kAppAlarmList, kAppAlarmRow, nullptr);
                    shared()->showAlertAlarm();
                }));
                return;
            }
            QVMessageNetManager::getValidateAppIdWithUserId(
                BaseNetManager::storedText(QVKey::userId), data->targetParentId,
                [data](const std::shared_ptr<QVValidateAppIdModel>& check, const std::optional<NSError>& checkError) {
                    if (checkError) return;
                    bool confirmed = check && check->data;
                    auto code = store()->stringForKey(QVKey::code);
                    if (!confirmed && (!code || *code != data->code)) {
                        shared()->showAlertLogion();
                        return;
                    }
                    AppAlarmFields alarm = appAlarmOf(*data);
                    if (!PushPayload::isAppAlarmTargetType(alarm.targetType)) return;
                    QuvarelTool::getTokenFromNetCompleteHandle(
                        thenIfStillSignedIn([alarm] { shared()->openAppAlarm(alarm); }));
                });
        });
}

void AlarmRouting::showAlertLogion() {
    auto alert = UIAlertController::alertControllerWithTitle(
        "", "您要查看的警报不属于当前登录账号,是否切换登录？", UIAlertControllerStyleAlert);
    alert->addAction(UIAlertAction::actionWithTitle("取消", UIAlertActionStyleCancel, nullptr));
    alert->addAction(UIAlertAction::actionWithTitle("是", UIAlertActionStyleDefault, [](auto) {
        auto login = ShellScreens::make("LoginViewController");
        auto stack = UINavigationController::initWithRootViewController(login);
        stack->setNavigationBarHidden(true);
        AppFrame::shared().replaceRoot(stack, RootTransition::FlipFromLeft);
        QuvarelTool::doLogout();
    }));
    presentFromRoot(alert);
}

void AlarmRouting::showAlertAlarm() {
    auto alert = UIAlertController::alertControllerWithTitle("", "只能查看最近14天内警报", UIAlertControllerStyleAlert);
    alert->addAction(UIAlertAction::actionWithTitle("确定", UIAlertActionStyleDefault, nullptr));
    presentFromRoot(alert);
}

// --- view models ------------------------------------------------------------------------------

std::shared_ptr<AlarmUnReadCountViewModel> AlarmRouting::unReadVM() {
    if (!unReadVM_) unReadVM_ = AlarmUnReadCountViewModel::initWithTargetId(0, kAccountAlarmType);
    return unReadVM_;
}

std::shared_ptr<QVNWAlarmCountViewModel> AlarmRouting::nwUnReadVM() {
    if (!nwUnReadVM_) nwUnReadVM_ = QVNWAlarmCountViewModel::initWithTaskId("");
    return nwUnReadVM_;
}

std::shared_ptr<AlarmUpdateViewModel> AlarmRouting::alarmUpVM() {
    if (!alarmUpVM_) alarmUpVM_ = AlarmUpdateViewModel::initWithType(kAccountAlarmType);
    return alarmUpVM_;
}

std::shared_ptr<QVNWAlarmReadViewModel> AlarmRouting::nwAlarmUpVM() {
    if (!nwAlarmUpVM_) nwAlarmUpVM_ = std::make_shared<QVNWAlarmReadViewModel>();
    return nwAlarmUpVM_;
}
