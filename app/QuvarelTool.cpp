#include "app/QuvarelTool.h"

#include "app/SessionGeneration.h"
#include "app/SessionKeys.h"
#include "platform/foundation/NSUserDefaults.h"

namespace {

bool flag(const char* key) { return NSUserDefaults::standardUserDefaults()->boolForKey(key); }

// What a sign-out sets NO and what it removes; every other key stays.
constexpr const char* kFlagsSetNo[] = {
    QVKey::login_status, QVKey::user_status, QVKey::push_status, QVKey::netWorkPermissions, QVKey::nwpush_status,
};
constexpr const char* kKeysRemoved[] = {
    // The session's secrets: nothing reads them signed out, and the next sign-in writes new ones.
    QVKey::token, QVKey::authKey,
    // A sign-out under way ends with the session it was for.
    QVKey::signOutUnderWay,
    QVKey::mobile, QVKey::name, QVKey::email, QVKey::userTrade, QVKey::userPosition, QVKey::companyAddress,
    QVKey::company,
    QVKey::productID, QVKey::productName, QVKey::versionId, QVKey::keyVersionId, QVKey::mobileAppId,
    QVKey::mobileKeyUrlId, QVKey::timePeriod, QVKey::keyTimePeriod, QVKey::uriRowCount,
    QVKey::ChangeAppListIndexPath, QVKey::ChangeKeyUrlVersionIndexPath, QVKey::ChangeVersionIndexPath,
    QVKey::keyUrlVersionName, QVKey::versionName, QVKey::ChangeLeftIndexPath, QVKey::timeList,
    QVKey::unReadCont, QVKey::userId, QVKey::ChangeTaskListIndexPath, QVKey::networkTimePeriod,
    QVKey::nwUnReadCont, QVKey::nwProductID, QVKey::nwTimeList,
    QVKey::taskDetailId, QVKey::TaskSummaryType, QVKey::taskAffairId, QVKey::affairPageType, QVKey::seqId,
};

}  // namespace

bool QuvarelTool::isLogin() { return flag(QVKey::login_status); }
bool QuvarelTool::isNetWorkStatus() { return flag(QVKey::netWorkPermissions); }
bool QuvarelTool::isPushId() { return flag(QVKey::push_status); }
bool QuvarelTool::isNWPushId() { return flag(QVKey::nwpush_status); }

void QuvarelTool::doLogout() {
    // Replies still on their way belong to the session that ends here.
    SessionGeneration::advance();
    auto defaults = NSUserDefaults::standardUserDefaults();
    for (const char* key : kFlagsSetNo) defaults->setBool(false, key);
    for (const char* key : kKeysRemoved) defaults->removeObjectForKey(key);
    defaults->synchronize();
}
