// Reply models of the alarm short-link lookups and of the application check
// that decides whether a linked app alarm may open for the signed-in account.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/BaseModel.h"

// One alarm behind a short link; every field is text except `status`.
class QVMessageDataModel : public NSObject {
public:
    QV_JSON_DECLARE(QVMessageDataModel)
    std::string alarmId;  // "alarm_id"
    std::string itemseq;
    int64_t status = 0;  // 1 continuing, 0 cleared
    std::string time;
    std::string code;  // the account the alarm belongs to
    std::string targetType;
    std::string taskName;
    std::string groupName;
    std::string expiration;  // "0" while the alarm may still be viewed
    std::string beginTime;
    std::string eventId;
    std::string eventLevel;
    std::string eventType;
    std::string metricId;
    std::string targetId;
    std::string targetName;
    std::string threshold;
    std::string unitText;
    std::string targetParentId;
    std::string timePeriod;
    std::string endTimePeriod;
    std::string value;
};

class QVMessageModel : public BaseModel {
public:
    QV_JSON_DECLARE(QVMessageModel)
    int64_t status = 0;
    std::shared_ptr<QVMessageDataModel> data;
};

class QVValidateAppIdModel : public BaseModel {
public:
    QV_JSON_DECLARE(QVValidateAppIdModel)
    bool data = false;  // YES: the alarm opens without comparing accounts
    int64_t status = 0;
};
