// View models of the app-side device registration and removal.
#pragma once

#include <cstdint>
#include <memory>

#include "app/BaseViewModel.h"
#include "app/PushNetManager.h"

class PushViewModel : public BaseViewModel {
public:
    std::shared_ptr<PushModel> model;  // set only when the request reported no error
    int64_t status() const { return model ? model->status : 0; }
    // At its turn on the report host (SessionGeneration::registrationInTurn).
    void getDataFromNetCompleteHandle(SessionGeneration::Pending turn, CompletionHandler done);
};

class DeleteDeviceViewModel : public BaseViewModel {
public:
    int64_t status = 0;  // of the last reply received without error
    // Removes the device for the session given (its token), as the report host's line sends it
    // (SessionGeneration::removalNow).
    void getDataFromNetCompleteHandle(SessionGeneration::Pending turn, const SessionGeneration::Session& session,
                                      CompletionHandler done);
};
