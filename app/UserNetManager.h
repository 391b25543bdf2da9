// The signed-in user's profile from the customer-portal host.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/BaseModel.h"
#include "app/BaseNetManager.h"

class UserDataUserinfobeanModel : public BaseModel {
public:
    QV_JSON_DECLARE(UserDataUserinfobeanModel)
    std::optional<std::string> mobile;
    int64_t userTradeId = 0;
    std::optional<std::string> userTrade;
    std::optional<std::string> departmentName;
    std::optional<std::string> company;
    std::optional<std::string> email;
    int64_t userPositionId = 0;
    int64_t type = 0;
    std::optional<std::string> userPosition;
    std::optional<std::string> name;
    std::optional<std::string> companyAddress;
};

class UserDataModel : public BaseModel {
public:
    QV_JSON_DECLARE(UserDataModel)
    std::shared_ptr<UserDataUserinfobeanModel> userInfoBean;
};

class UserModel : public BaseModel {
public:
    QV_JSON_DECLARE(UserModel)
    int64_t status = 0;
    std::shared_ptr<UserDataModel> data;
};

// Stores the seven profile fields under their keys; a missing field removes its key.
void storeUserProfile(const UserDataUserinfobeanModel& user);

class UserNetManager : public BaseNetManager {
public:
    // "_qv_auth_token": the stored token, "" when none.
    static DataTask getUserCompletionHandle(ModelCompletion<UserModel> completion);
};
