// The sign-out request on the authentication host, its reply models and the
// view model the settings screen reads its status from.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/BaseModel.h"
#include "app/BaseNetManager.h"
#include "app/BaseViewModel.h"

class LogOutDataModel : public BaseModel {
public:
    QV_JSON_DECLARE(LogOutDataModel)
    std::string msg;  // the service's message; nothing shows it
};

class LogOutModel : public BaseModel {
public:
    QV_JSON_DECLARE(LogOutModel)
    int64_t status = 0;
    std::shared_ptr<LogOutDataModel> data;
};

class LogOutNetManager : public BaseNetManager {
public:
    // "code", "device" and "_qv_auth_token" from the store, "" when missing.
    static DataTask getLogOutCompletionHandle(ModelCompletion<LogOutModel> completion);
};

class LogOutViewModel : public BaseViewModel {
public:
    // The status of the last reply received without error; 0 before one.
    int64_t status() const { return model ? model->status : 0; }
    std::shared_ptr<LogOutModel> model;
    void getDataFromNetCompleteHandle(CompletionHandler done);
};
