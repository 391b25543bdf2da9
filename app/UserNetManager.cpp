#include "app/UserNetManager.h"

#include "app/AppSettings.h"
#include "app/SessionKeys.h"
#include "platform/foundation/NSUserDefaults.h"

QV_JSON_DEFINE(UserDataUserinfobeanModel, QV_FIELD(mobile), QV_FIELD(userTradeId), QV_FIELD(userTrade),
               QV_FIELD(departmentName), QV_FIELD(company), QV_FIELD(email), QV_FIELD(userPositionId), QV_FIELD(type),
               QV_FIELD(userPosition), QV_FIELD(name), QV_FIELD(companyAddress))
QV_JSON_DEFINE(UserDataModel, QV_FIELD(userInfoBean))
QV_JSON_DEFINE(UserModel, QV_FIELD(status), QV_FIELD(data))

BaseNetManager::DataTask UserNetManager::getUserCompletionHandle(ModelCompletion<UserModel> completion) {
    platform::PlistDictionary params{{"_qv_auth_token", storedText(QVKey::token)}};
    return POSTModel<UserModel>(AppSettings::current().portalHost + "/api/user/userInfo.json", params,
                                std::move(completion));
}

void storeUserProfile(const UserDataUserinfobeanModel& user) {
    auto store = NSUserDefaults::standardUserDefaults();
    auto put = [&store](const char* key, const std::optional<std::string>& value) {
        store->setObject(value ? platform::PlistValue(*value) : platform::PlistValue(), key);
    };
    put(QVKey::mobile, user.mobile);
    put(QVKey::name, user.name);
    put(QVKey::email, user.email);
    put(QVKey::userTrade, user.userTrade);
    put(QVKey::userPosition, user.userPosition);
    put(QVKey::companyAddress, user.companyAddress);
    put(QVKey::company, user.company);
}
