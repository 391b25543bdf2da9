#include "app/LogOutNetManager.h"

#include "app/AppSettings.h"
#include "app/SessionKeys.h"

QV_JSON_DEFINE(LogOutDataModel, QV_FIELD(msg))
QV_JSON_DEFINE(LogOutModel, QV_FIELD(status), QV_FIELD(data))

BaseNetManager::DataTask LogOutNetManager::getLogOutCompletionHandle(ModelCompletion<LogOutModel> completion) {
    platform::PlistDictionary params{{"code", storedText(QVKey::code)},
                                     {"device", storedText(QVKey::device)},
                                     {"_qv_auth_token", storedText(QVKey::token)}};
    return POSTModel<LogOutModel>(AppSettings::current().authHost + "/api/auth/logout.json", params,
                                  std::move(completion));
}

void LogOutViewModel::getDataFromNetCompleteHandle(CompletionHandler done) {
    auto weak = std::weak_ptr<LogOutViewModel>(std::static_pointer_cast<LogOutViewModel>(self()));
    setDataTask(LogOutNetManager::getLogOutCompletionHandle(
        [weak, done](const std::shared_ptr<LogOutModel>& reply, const std::optional<NSError>& error) {
            if (auto vm = weak.lock(); vm && !error) vm->model = reply;
            if (done) done(error);
        }));
}
