#include "app/TokenNetManager.h"

#include "app/AppSettings.h"
#include "app/QuvarelTool.h"
#include "app/SessionKeys.h"
#include "platform/foundation/Keychain.h"

QV_JSON_DEFINE(TokenDataModel, QV_FIELD(token), QV_FIELD(host), QV_FIELD(changePwd), QV_FIELD(year), QV_FIELD(mtime))
QV_JSON_DEFINE(TokenModel, QV_FIELD(status), QV_FIELD(data))

BaseNetManager::DataTask TokenNetManager::getTokenCompletionHandle(ModelCompletion<TokenModel> completion) {
    std::string code = storedText(QVKey::code);
    std::string device = storedText(QVKey::device);
    std::string password =
        platform::KeychainPasswords::passwordForService(QVKeychain::passwordService, storedText(QVKey::user_name))
            .value_or("");
    if (code.empty() || device.empty() || password.empty()) return nullptr;
    platform::PlistDictionary params{{"code", code}, {"device", device}, {"pwd", QuvarelTool::md5(password)}};
    return POSTModel<TokenModel>(AppSettings::current().authHost + "/api/auth/token.json", params,
                                 std::move(completion));
}
