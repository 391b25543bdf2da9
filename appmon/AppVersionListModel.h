// The version-list reply of one application: the versions seen over a time range,
// behind the version drop-downs of both containers.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/BaseModel.h"

class AppVersionListDataModel {
public:
    QV_JSON_DECLARE(AppVersionListDataModel)
    int64_t ID = 0;  // from "id"
    int64_t mobileAppId = 0;
    std::optional<std::string> agentName;  // absent kept apart from ""
    std::string name;
    int64_t ctime = 0;
};

class AppVersionListModel : public BaseModel {
public:
    QV_JSON_DECLARE(AppVersionListModel)
    // The reply's "status" when it carries one; nullopt when it does not.
    std::optional<int64_t> status;
    std::vector<std::shared_ptr<AppVersionListDataModel>> data;
};
