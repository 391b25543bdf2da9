// The reply of the app alarm history request: the event with its history steps.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/BaseModel.h"

// One record of the history reply; the event, its history and its timeline rows
// all have this form. Every member from the key of its name, `ID` from "id".
class AlarmHistoryRecordModel : public NSObject {
public:
    QV_JSON_DECLARE(AlarmHistoryRecordModel)
    int64_t ctime = 0;
    std::string icon;
    int64_t relatedEventType = 0;
    int64_t beginTime = 0;  // the step's time, epoch milliseconds
    int64_t ID = 0;
    int64_t cost = 0;
    std::string url;
    std::string notify;  // the step's kind, e.g. "rv.message.event.incident.open"
    std::string unit;    // of threshold and value
    std::string historyState;
    int64_t eventLevel = 0;
    int64_t sampleGroup = 0;
    std::string uriId;
    int64_t targetId = 0;
    int64_t targetParentId = 0;
    double value = 0;
    int64_t eventType = 0;
    int64_t endTime = 0;
    int64_t timePeriod = 0;
    int64_t minuteCost = 0;
    std::string carrierName;
    int64_t beginTimeMills = 0;
    std::string name;
    std::string threshold;
    int64_t count = 0;
    int64_t status = 0;
    int64_t eventTraceId = 0;
    std::string cityName;
    int64_t targetType = 0;
    int64_t cityId = 0;
    int64_t endTimeMills = 0;
    std::string endTimePeriod;
    std::string hostId;
    int64_t readStatus = 0;
    int64_t alarmSettingsId = 0;
    std::string targetName;
    int64_t relatedEventId = 0;
    std::string eventDetailUrl;
    int64_t carrierId = 0;
    std::string timeCost;
    int64_t agreementId = 0;
    std::string message;
    int64_t metricId = 0;
};

#define QV_ALARM_HISTORY_RECORD(Class)          \
    class Class : public AlarmHistoryRecordModel { \
    public:                                     \
        QV_JSON_DECLARE(Class)                  \
    };
// The alarm event itself.
QV_ALARM_HISTORY_RECORD(AlarmHistoryDetailbeanEventModel)
// One step of the event's history.
QV_ALARM_HISTORY_RECORD(AlarmHistoryDetailbeanHistoryModel)
// One row of the timeline the detail page shows.
QV_ALARM_HISTORY_RECORD(AlarmHistoryDetailbeanWrapperhistoryModel)
#undef QV_ALARM_HISTORY_RECORD

// The thresholds object; nothing of it is kept.
class AlarmHistoryDetailbeanThresholdsModel : public NSObject {
public:
    QV_JSON_DECLARE(AlarmHistoryDetailbeanThresholdsModel)
};

class AlarmHistoryDetailbeanModel : public NSObject {
public:
    QV_JSON_DECLARE(AlarmHistoryDetailbeanModel)
    std::vector<std::shared_ptr<AlarmHistoryDetailbeanWrapperhistoryModel>> wrapperHistory;  // the rows shown
    int64_t eventType = 0;
    std::shared_ptr<AlarmHistoryDetailbeanThresholdsModel> thresholds;
    std::shared_ptr<AlarmHistoryDetailbeanEventModel> event;
    std::string traces;
    int64_t fromTime = 0;
    int64_t moduleId = 0;
    std::vector<std::shared_ptr<AlarmHistoryDetailbeanHistoryModel>> history;
    std::string moduleName;
    std::string endTime;
    int64_t eventId = 0;
    int64_t toTime = 0;
    int64_t realModuleId = 0;
    int64_t timePeriod = 0;
    int64_t parentModuleId = 0;
};

class AlarmHistoryModel : public BaseModel {
public:
    QV_JSON_DECLARE(AlarmHistoryModel)
    std::string productRoot;
    int64_t status = 0;  // 0 success, -1 expired token
    std::string msg;
    std::shared_ptr<AlarmHistoryDetailbeanModel> detailBean;
};
