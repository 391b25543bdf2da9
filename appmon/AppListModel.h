// The application-list reply: the envelope, one application, its figures and
// the four metric objects, as the JSON-to-object mapper fills them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/BaseModel.h"

// The fields shared by the four metric classes. `value` and `unit` stay empty
// when the reply lacks them: a metric without a unit shows "N/A".
class AppListMetricModel {
public:
    QV_JSON_DECLARE(AppListMetricModel)
    int64_t status = 0;
    std::optional<double> value;
    std::optional<std::string> unit;
    std::string tooltips;
};

class AppListDataDataCrashpercentModel : public AppListMetricModel {
public:
    QV_JSON_DECLARE(AppListDataDataCrashpercentModel)
};
class AppListDataDataHttperrorpercentModel : public AppListMetricModel {
public:
    QV_JSON_DECLARE(AppListDataDataHttperrorpercentModel)
};
class AppListDataDataNetworkerrorpercentModel : public AppListMetricModel {
public:
    QV_JSON_DECLARE(AppListDataDataNetworkerrorpercentModel)
};
class AppListDataDataResponsetimeModel : public AppListMetricModel {
public:
    QV_JSON_DECLARE(AppListDataDataResponsetimeModel)
};

// One application's figures over the requested period.
class AppListDataDataModel {
public:
    QV_JSON_DECLARE(AppListDataDataModel)
    int64_t activeDevices = 0;
    std::optional<std::string> score;  // 0 to 100 as text
    int64_t status = 0;                // the score's rating: 0, 1 or 2
    std::shared_ptr<AppListDataDataCrashpercentModel> crashPercent;
    std::shared_ptr<AppListDataDataHttperrorpercentModel> httpErrorPercent;
    int64_t activeVersions = 0;
    std::shared_ptr<AppListDataDataNetworkerrorpercentModel> networkErrorPercent;
    std::string activeTime;
    std::shared_ptr<AppListDataDataResponsetimeModel> responseTime;
};

// One application of the list.
class AppListDataModel {
public:
    QV_JSON_DECLARE(AppListDataModel)
    int64_t typeId = 0;
    std::shared_ptr<AppListDataDataModel> data;
    int64_t mobileAppId = 0;
    std::string mobileAppName;
    std::string dataMini;
    std::string alarmStatus;  // from "newAlarmStatus"
    std::string type;
    int64_t dataStatus = 0;  // 0: no data yet; 2: figures available; other: a card without figures
    int64_t appStatus = 0;

    // The figures, only when dataStatus is 2 and appStatus 1 or more; otherwise nullptr.
    const AppListDataDataModel* figures() const;
};

class AppListModel : public BaseModel {
public:
    QV_JSON_DECLARE(AppListModel)
    int64_t status = 0;  // 200 success, -1 expired token
    std::vector<std::shared_ptr<AppListDataModel>> data;
};
