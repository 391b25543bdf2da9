#include "app/LoginNetManager.h"

#include "app/AppSettings.h"
#include "app/QuvarelTool.h"
#include "app/SessionKeys.h"
#include "app/UUIDTool.h"
#include "platform/foundation/NSUserDefaults.h"

QV_JSON_DEFINE_DERIVED(LoginDataModel, UserDataUserinfobeanModel, QV_FIELD(token), QV_FIELD(host), QV_FIELD(userId))
QV_JSON_DEFINE(LoginModel, QV_FIELD(status), QV_FIELD(data))

BaseNetManager::DataTask LoginNetManager::getLoginWithCode(const std::string& code, const std::string& passWord,
                                                           ModelCompletion<LoginModel> completionHandle) {
    std::string device = UUIDTool::getUUID();
    auto store = NSUserDefaults::standardUserDefaults();
    store->setObject(platform::PlistValue(device), QVKey::device);
    store->synchronize();
    platform::PlistDictionary params{{"code", code}, {"passwd", QuvarelTool::md5(passWord)}, {"device", device}};
    return POSTModel<LoginModel>(AppSettings::current().authHost + "/api/auth/login.json", params,
                                 std::move(completionHandle));
}
