// Registration and removal of this device for network-alarm pushes on the
// network-monitoring host.
#pragma once

#include "app/BaseNetManager.h"
#include "app/PushNetManager.h"

class QVNWDeviceNetManager : public BaseNetManager {
public:
    // "deviceId", "clientId", "authkey" (the session token) and "formAction" "device".
    static DataTask getPushCompletionHandle(ModelCompletion<PushModel> completion);
    // "deviceId", "authkey" (the network key of the session the device is removed for)
    // and "formAction" "deviceDelete".
    static DataTask getDeleteDeviceCompletionHandle(const SessionGeneration::Session& session,
                                                    ModelCompletion<PushModel> completion);
};
