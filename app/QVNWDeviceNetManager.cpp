/*
 * Sends the registration and the removal of this device for network-alarm pushes to one address.
 * Both carry the same device identifier, and "formAction" tells them apart.
 */
#include "app/QVNWDeviceNetManager.h"

#include "app/NetmonRequest.h"
#include "app/SessionKeys.h"
#include "app/UUIDTool.h"

namespace {
std::string deviceURL() { return NetmonRequest::url("device.do"); }
}  // namespace

BaseNetManager::DataTask QVNWDeviceNetManager::getPushCompletionHandle(SessionGeneration::Pending turn,
                                                                       ModelCompletion<PushModel> completion) {
    platform::PlistDictionary params{{"deviceId", UUIDTool::getUUID()},
                                     {"clientId", storedText(QVKey::client_id)},
                                     {"authkey", storedText(QVKey::token)},
                                     {"formAction", "device"}};
    // The turn moves into the wrapped completion, so it ends after the reply has been handled and
    // not when this method returns.
    return POSTModel<PushModel>(deviceURL(), params,
                                SessionGeneration::finishingAfter(std::move(turn), std::move(completion)));
}

BaseNetManager::DataTask QVNWDeviceNetManager::getDeleteDeviceCompletionHandle(
    SessionGeneration::Pending turn, const SessionGeneration::Session& session, ModelCompletion<PushModel> completion) {
    // The key comes from the session passed in, not from the store, which may already be cleared
    // or belong to another sign-in when the removal is sent.
    platform::PlistDictionary params{{"deviceId", UUIDTool::getUUID()},
                                     {"authkey", session.authKey},
                                     {"formAction", "deviceDelete"}};
    return POSTModel<PushModel>(deviceURL(), params,
                                SessionGeneration::finishingAfter(std::move(turn), std::move(completion)));
}
