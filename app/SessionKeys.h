// Every user-defaults key, notification name, user-info key and keychain item of
// the console, in one place; each constant's name is its exact text.
#pragma once

namespace QVKey {
// Session and account.
inline constexpr const char* login_status = "login_status";
inline constexpr const char* token = "token";
inline constexpr const char* authKey = "authKey";
inline constexpr const char* appHost = "appHost";
inline constexpr const char* code = "code";
inline constexpr const char* user_name = "user_name";
inline constexpr const char* device = "device";
inline constexpr const char* client_id = "client_id";
inline constexpr const char* userId = "userId";
inline constexpr const char* mobile = "mobile";
inline constexpr const char* name = "name";
inline constexpr const char* email = "email";
inline constexpr const char* userTrade = "userTrade";
inline constexpr const char* userPosition = "userPosition";
inline constexpr const char* company = "company";
inline constexpr const char* companyAddress = "companyAddress";
inline constexpr const char* year = "year";
inline constexpr const char* mtime = "mtime";
inline constexpr const char* user_status = "user_status";
inline constexpr const char* CFBundleShortVersionString = "CFBundleShortVersionString";
// Set while a sign-out waits for its replies (SignOutUnderWay).
inline constexpr const char* signOutUnderWay = "signOutUnderWay";
// When the registration on its way to each host was sent (wall time, ms), until it ends
// (SessionGeneration).
inline constexpr const char* reportRegistrationSentAt = "reportRegistrationSentAt";
inline constexpr const char* networkRegistrationSentAt = "networkRegistrationSentAt";
// Products and rights.
inline constexpr const char* productID = "productID";
inline constexpr const char* productName = "productName";
inline constexpr const char* timeList = "timeList";
inline constexpr const char* nwProductID = "nwProductID";
inline constexpr const char* nwTimeList = "nwTimeList";
inline constexpr const char* netWorkPermissions = "netWorkPermissions";
inline constexpr const char* push_status = "push_status";
inline constexpr const char* nwpush_status = "nwpush_status";
inline constexpr const char* ChangeLeftIndexPath = "ChangeLeftIndexPath";
// Unread alarm counts; each is also the name of the notification that announces it.
inline constexpr const char* unReadCont = "unReadCont";
inline constexpr const char* nwUnReadCont = "nwUnReadCont";
inline constexpr const char* unReadAppListCount = "unReadAppListCount";
inline constexpr const char* unReadKeyListCount = "unReadKeyListCount";
inline constexpr const char* unReadTaskCount = "unReadTaskCount";
// Beside each one target's count: the target it counts, as text.
inline constexpr const char* unReadAppListCountTarget = "unReadAppListCountTarget";
inline constexpr const char* unReadKeyListCountTarget = "unReadKeyListCountTarget";
inline constexpr const char* unReadTaskCountTarget = "unReadTaskCountTarget";
inline constexpr const char* upReadAppListCount = "upReadAppListCount";
inline constexpr const char* upReadKeyListCount = "upReadKeyListCount";
// App-side selection: written by the lists before a container opens or by a picker.
inline constexpr const char* timePeriod = "timePeriod";
inline constexpr const char* AppDetailTimePeriod = "AppDetailTimePeriod";
inline constexpr const char* mobileAppId = "mobileAppId";
inline constexpr const char* mobileKeyUrlId = "mobileKeyUrlId";
inline constexpr const char* versionId = "versionId";
inline constexpr const char* versionName = "versionName";
inline constexpr const char* keyVersionId = "keyVersionId";
inline constexpr const char* keyTimePeriod = "keyTimePeriod";
inline constexpr const char* keyUrlVersionName = "keyUrlVersionName";
inline constexpr const char* ChangeAppListIndexPath = "ChangeAppListIndexPath";
inline constexpr const char* ChangeVersionIndexPath = "ChangeVersionIndexPath";
inline constexpr const char* ChangeKeyUrlVersionIndexPath = "ChangeKeyUrlVersionIndexPath";
inline constexpr const char* uriRowCount = "uriRowCount";
// Network-side selection: written by the task browser, read by task detail and drill-downs.
inline constexpr const char* networkTimePeriod = "networkTimePeriod";
inline constexpr const char* taskDetailId = "taskDetailId";
inline constexpr const char* TaskSummaryType = "TaskSummaryType";
inline constexpr const char* taskAffairId = "taskAffairId";
inline constexpr const char* affairPageType = "affairPageType";
inline constexpr const char* seqId = "seqId";
inline constexpr const char* ChangeTaskListIndexPath = "ChangeTaskListIndexPath";
inline constexpr const char* TaskDetailTimePeriod = "TaskDetailTimePeriod";
inline constexpr const char* AffairDetailTimePeriod = "AffairDetailTimePeriod";
inline constexpr const char* ChangeAffairDetailListIndexPath = "ChangeAffairDetailListIndexPath";
}  // namespace QVKey

// Notification names, all on the default centre.
namespace QVNotification {
inline constexpr const char* unReadCont = "unReadCont";
inline constexpr const char* nwUnReadCont = "nwUnReadCont";
inline constexpr const char* unReadAppListCount = "unReadAppListCount";
inline constexpr const char* unReadKeyListCount = "unReadKeyListCount";
inline constexpr const char* unReadTaskCount = "unReadTaskCount";
inline constexpr const char* upReadCount = "upReadCount";
inline constexpr const char* upReadAppListCount = "upReadAppListCount";
inline constexpr const char* upReadKeyListCount = "upReadKeyListCount";
inline constexpr const char* ChangeTimePeriod = "ChangeTimePeriod";
inline constexpr const char* ChangeAppListTimePeriod = "ChangeAppListTimePeriod";
inline constexpr const char* ChangeVersion = "ChangeVersion";
inline constexpr const char* ChangeAppTimePeriod = "ChangeAppTimePeriod";
inline constexpr const char* ChangeKeyTimePeriod = "ChangeKeyTimePeriod";
inline constexpr const char* ChangeKeyVersion = "ChangeKeyVersion";
inline constexpr const char* ChangeKeyUrlVersionTimePeriod = "ChangeKeyUrlVersionTimePeriod";
inline constexpr const char* uriRowCount = "uriRowCount";
inline constexpr const char* ChangeNetWorkTimePeriod = "ChangeNetWorkTimePeriod";
inline constexpr const char* ChangeShowLoading = "ChangeShowLoading";
inline constexpr const char* ChangeTaskDetailTimePeriod = "ChangeTaskDetailTimePeriod";
inline constexpr const char* ChangeAffairDetailTimePeriod = "ChangeAffairDetailTimePeriod";
inline constexpr const char* ChangeTaskDetailShowLoading = "ChangeTaskDetailShowLoading";
inline constexpr const char* ChangeAffairShowLoading = "ChangeAffairShowLoading";
// Drill-down containers: Appear/Disappear carry the visible segment, SegmentedIndex
// the chosen index, Indicator the chosen indicator's name.
inline constexpr const char* ChangeOperatorsAppear = "ChangeOperatorsAppear";
inline constexpr const char* ChangeOperatorsDisappear = "ChangeOperatorsDisappear";
inline constexpr const char* ChangeOperatorsSegmentedIndex = "ChangeOperatorsSegmentedIndex";
inline constexpr const char* ChangeOperatorsIndicator = "ChangeOperatorsIndicator";
inline constexpr const char* ChangeRMPageOperatorsAppear = "ChangeRMPageOperatorsAppear";
inline constexpr const char* ChangeRMPageOperatorsDisappear = "ChangeRMPageOperatorsDisappear";
inline constexpr const char* ChangeRMPageOperatorsSegmentedIndex = "ChangeRMPageOperatorsSegmentedIndex";
inline constexpr const char* ChangeRMPageOperatorsIndicator = "ChangeRMPageOperatorsIndicator";
inline constexpr const char* ChangePingOperatorsAppear = "ChangePingOperatorsAppear";
inline constexpr const char* ChangePingOperatorsDisappear = "ChangePingOperatorsDisappear";
inline constexpr const char* ChangePingOperatorsSegmentedIndex = "ChangePingOperatorsSegmentedIndex";
inline constexpr const char* ChangeAffairOperatorsAppear = "ChangeAffairOperatorsAppear";
inline constexpr const char* ChangeAffairOperatorsDisappear = "ChangeAffairOperatorsDisappear";
inline constexpr const char* ChangeAffairOperatorsSegmentedIndex = "ChangeAffairOperatorsSegmentedIndex";
inline constexpr const char* ChangeAffairOperatorsIndicator = "ChangeAffairOperatorsIndicator";
inline constexpr const char* ChangeTrendAppear = "ChangeTrendAppear";
inline constexpr const char* ChangeTrendDisappear = "ChangeTrendDisappear";
inline constexpr const char* ChangeTrendSegmentedIndex = "ChangeTrendSegmentedIndex";
inline constexpr const char* ChangeTrendIndicator = "ChangeTrendIndicator";
inline constexpr const char* ChangeAffairTrendAppear = "ChangeAffairTrendAppear";
inline constexpr const char* ChangeAffairTrendDisappear = "ChangeAffairTrendDisappear";
inline constexpr const char* ChangeAffairTrendSegmentedIndex = "ChangeAffairTrendSegmentedIndex";
inline constexpr const char* ChangeAffairTrendIndicator = "ChangeAffairTrendIndicator";
}  // namespace QVNotification

// User-info keys of the time-range notifications.
namespace QVUserInfoKey {
inline constexpr const char* nwTimePeriod = "nwTimePeriod";
inline constexpr const char* nwWMPageIndex = "nwWMPageIndex";
inline constexpr const char* taskDetailTimePeriod = "taskDetailTimePeriod";
inline constexpr const char* taskDetailIndex = "taskDetailIndex";
inline constexpr const char* affairDetailTimePeriod = "affairDetailTimePeriod";
inline constexpr const char* affairDetailIndex = "affairDetailIndex";
}  // namespace QVUserInfoKey

// Keychain items.
namespace QVKeychain {
// The user's password, account = the trimmed user name; never deleted, not at sign-out either.
inline constexpr const char* passwordService = "com.company.app.appClient";
// The device identifier (KeyChainStore: service and account both this name); never deleted.
inline constexpr const char* deviceIdentifierItem = "com.company.app.usernamepassword";
// The device removals ended sessions still owe their hosts, each with its session's secrets
// (KeyChainStore; SignOutUnderWay); deleted once nothing is owed.
inline constexpr const char* owedRemovalsItem = "com.company.app.owedDeviceRemovals";
}  // namespace QVKeychain
