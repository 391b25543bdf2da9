// The sign-in request on the authentication host and its reply models.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/BaseModel.h"
#include "app/BaseNetManager.h"
#include "app/UserNetManager.h"

// The signed-in user: the profile record plus the session.
class LoginDataModel : public UserDataUserinfobeanModel {
public:
    QV_JSON_DECLARE(LoginDataModel)
    std::string token;
    std::string host;  // the report host's base URL
    std::optional<std::string> userId;
};

class LoginModel : public BaseModel {
public:
    QV_JSON_DECLARE(LoginModel)
    int64_t status = 0;
    std::shared_ptr<LoginDataModel> data;
};

class LoginNetManager : public BaseNetManager {
public:
    // Stores the device identifier under "device", then posts the user name,
    // the password's MD5 (never the password) and the device.
    static DataTask getLoginWithCode(const std::string& code, const std::string& passWord,
                                     ModelCompletion<LoginModel> completionHandle);
};
