/*
 * Posts this device's registration and its removal to the stored report host. Both name the device
 * by the same UUID and hand the turn on with the completion; they differ in where the token comes
 * from.
 */
#include "app/PushNetManager.h"

#include "app/ReportHostJoin.h"
#include "app/UUIDTool.h"

QV_JSON_DEFINE(PushModel, QV_FIELD(status))

BaseNetManager::DataTask PushNetManager::getPushCompletionHandle(SessionGeneration::Pending turn,
                                                                 ModelCompletion<PushModel> completion) {
    // Client identifier and token are read as the request is built, so a registration that waited
    // for its turn sends what is stored by then.
    platform::PlistDictionary params{{"device_id", UUIDTool::getUUID()},
                                     {"client_id", storedText(QVKey::client_id)},
                                     {"_qv_auth_token", storedText(QVKey::token)}};
    return POSTReportModel<PushModel>("client/init/device", ReportHostJoin::forStoredHost(), params,
                                      SessionGeneration::finishingAfter(std::move(turn), std::move(completion)));
}

BaseNetManager::DataTask PushNetManager::getDeleteDeviceCompletionHandle(SessionGeneration::Pending turn,
                                                                        const SessionGeneration::Session& session,
                                                                        ModelCompletion<PushModel> completion) {
    // The token is the given session's and not the stored one, which may already have changed when
    // the removal goes out.
    platform::PlistDictionary params{{"device_id", UUIDTool::getUUID()}, {"_qv_auth_token", session.token}};
    return POSTReportModel<PushModel>("client/init/deviceDelete", ReportHostJoin::forStoredHost(), params,
                                      SessionGeneration::finishingAfter(std::move(turn), std::move(completion)));
}
