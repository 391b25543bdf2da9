// The network key: exchanged for the session token on the network-monitoring
// host, with the network product's identifier and its allowed time ranges.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/BaseModel.h"
#include "app/BaseNetManager.h"

class QVNWAuthKeyDataModel : public BaseModel {
public:
    QV_JSON_DECLARE(QVNWAuthKeyDataModel)
    std::string authkey;
    std::string time;  // labels joined by ","
    int64_t ID = 0;
};

class QVNWAuthKeyModel : public BaseModel {
public:
    QV_JSON_DECLARE(QVNWAuthKeyModel)
    std::shared_ptr<QVNWAuthKeyDataModel> data;
    int64_t status = 0;  // 200 issued; 100 and 101: no network product
};

class QVNWAuthKeyNetManager : public BaseNetManager {
public:
    // "_qv_auth_token": the stored token, "" when none.
    static DataTask getAuthKeyCompletionHandle(ModelCompletion<QVNWAuthKeyModel> completion);
};
