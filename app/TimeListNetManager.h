// The app product record of the account (identifier, edition name and the time
// ranges it allows) from the report host.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/BaseModel.h"
#include "app/BaseNetManager.h"

class TimeListDataModel : public BaseModel {
public:
    QV_JSON_DECLARE(TimeListDataModel)
    std::string time;  // labels joined by ","
    int64_t ID = 0;
    std::string name;
};

class TimeListModel : public BaseModel {
public:
    QV_JSON_DECLARE(TimeListModel)
    int64_t status = 0;
    std::shared_ptr<TimeListDataModel> data;
};

class TimeListNetManager : public BaseNetManager {
public:
    // "mobileApplication/timeList" on the stored report host with "_qv_auth_token".
    static DataTask getTimeListCompletionHandle(ModelCompletion<TimeListModel> completion);
};
