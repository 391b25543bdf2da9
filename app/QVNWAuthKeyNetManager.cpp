/*
 * Requests the network key and maps the reply that carries it.
 */
#include "app/QVNWAuthKeyNetManager.h"

#include "app/NetmonRequest.h"
#include "app/SessionKeys.h"

QV_JSON_DEFINE(QVNWAuthKeyDataModel, QV_FIELD(authkey), QV_FIELD(time), QV_FIELD_KEY(ID, "id"))
QV_JSON_DEFINE(QVNWAuthKeyModel, QV_FIELD(data), QV_FIELD(status))

BaseNetManager::DataTask QVNWAuthKeyNetManager::getAuthKeyCompletionHandle(
    ModelCompletion<QVNWAuthKeyModel> completion) {
    // This call obtains the network key, so it identifies the account by the session token instead
    // of sending an "authkey".
    platform::PlistDictionary params{{"_qv_auth_token", storedText(QVKey::token)}};
    return POSTModel<QVNWAuthKeyModel>(NetmonRequest::url("login.do"), params,
                                       std::move(completion));
}
