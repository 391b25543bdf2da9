// The key-URL list reply: the envelope, one key URL and its four figures, as the
// JSON-to-object mapper fills them. Figures arriving as numbers become their
// decimal text; an absent figure stays empty.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/BaseModel.h"

class KeyUrlListDataMobileAppKeyUrlStatModel {
public:
    QV_JSON_DECLARE(KeyUrlListDataMobileAppKeyUrlStatModel)
    std::optional<std::string> networkErrorRate;  // percent
    std::optional<std::string> responseTime;      // seconds
    std::optional<std::string> httpErrorRate;     // percent
    std::optional<std::string> throughput;        // requests per minute
};

class KeyUrlListDataModel {
public:
    QV_JSON_DECLARE(KeyUrlListDataModel)
    int64_t owner_id = 0;
    int64_t uid = 0;
    std::string url;
    std::string appName;
    int64_t ID = 0;  // from "id"
    std::string match_mode;
    int64_t newAlarmStatus = 0;
    int64_t mobile_app_id = 0;
    std::shared_ptr<KeyUrlListDataMobileAppKeyUrlStatModel> mobileAppKeyUrlStat;
    std::string name;
};

class KeyUrlListModel : public BaseModel {
public:
    QV_JSON_DECLARE(KeyUrlListModel)
    int64_t status = 0;  // 200 success, -1 expired token
    std::vector<std::shared_ptr<KeyUrlListDataModel>> data;
};
