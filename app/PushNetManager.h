// Registration and removal of this device for app-alarm pushes on the report
// host, and the one-status reply that every device request answers with.
#pragma once

#include <cstdint>

#include "app/BaseModel.h"
#include "app/BaseNetManager.h"
#include "app/SessionGeneration.h"

class PushModel : public BaseModel {
public:
    QV_JSON_DECLARE(PushModel)
    int64_t status = 0;  // 200: done
};

// Each is sent as the report host's line of device requests sends it (SessionGeneration), and
// finishes `turn` once `completion` has run.
class PushNetManager : public BaseNetManager {
public:
    // "device_id", "client_id" and "_qv_auth_token" ("" when not stored).
    static DataTask getPushCompletionHandle(SessionGeneration::Pending turn, ModelCompletion<PushModel> completion);
    // "device_id" and "_qv_auth_token": the token of the session the device is removed for.
    static DataTask getDeleteDeviceCompletionHandle(SessionGeneration::Pending turn,
                                                    const SessionGeneration::Session& session,
                                                    ModelCompletion<PushModel> completion);
};
