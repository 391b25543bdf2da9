// The token request: renews the session token with the kept user name, device
// identifier and keychain password, and its reply models.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/BaseModel.h"
#include "app/BaseNetManager.h"

class TokenDataModel : public BaseModel {
public:
    QV_JSON_DECLARE(TokenDataModel)
    std::string token;
    std::string host;  // not stored by the refresh
    int64_t changePwd = 0;  // 1: the password changed since the sign-in
    std::optional<std::string> year;  // the copyright year of the about screen
    std::optional<std::string> mtime;  // the profile's modification stamp
};

class TokenModel : public BaseModel {
public:
    QV_JSON_DECLARE(TokenModel)
    int64_t status = 0;
    std::shared_ptr<TokenDataModel> data;
};

class TokenNetManager : public BaseNetManager {
public:
    // Sends nothing (nullptr, the block never called) while the stored code,
    // device or the keychain password of the stored user name is missing.
    static DataTask getTokenCompletionHandle(ModelCompletion<TokenModel> completion);
};
