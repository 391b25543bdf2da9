// Registration and removal of this device for network-alarm pushes on the
// network-monitoring host. Each is sent as that host's line of device requests
// sends it (SessionGeneration), and finishes `turn` once `completion` has run.
#pragma once

#include "app/BaseNetManager.h"
#include "app/PushNetManager.h"

class QVNWDeviceNetManager : public BaseNetManager {
public:
    // "deviceId", "clientId", "authkey" (the session token) and "formAction" "device".
    static DataTask getPushCompletionHandle(SessionGeneration::Pending turn, ModelCompletion<PushModel> completion);
    // "deviceId", "authkey" (the network key of the session the device is removed for)
    // and "formAction" "deviceDelete".
    static DataTask getDeleteDeviceCompletionHandle(SessionGeneration::Pending turn,
                                                    const SessionGeneration::Session& session,
                                                    ModelCompletion<PushModel> completion);
};
