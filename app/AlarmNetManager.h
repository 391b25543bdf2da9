// The app alarm service on the alarm report host: the list and unread count of a
// target, the read mark and an event's history, with their reply models. A target is a target id
// with a list type: 1 an application, 2 a key URL, 10 (target 0) the account.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/BaseModel.h"
#include "app/BaseNetManager.h"

// One alarm event; every member from the key of its name, `ID` from "id".
class AlarmEventsModel : public NSObject {
public:
    QV_JSON_DECLARE(AlarmEventsModel)
    int64_t ctime = 0;
    std::string icon;
    int64_t relatedEventType = 0;
    int64_t beginTime = 0;  // start, epoch milliseconds
    int64_t ID = 0;         // sent back as "eventIds"
    int64_t cost = 0;
    std::string url;
    std::string notify;
    std::string unit;  // of value and threshold
    std::string historyState;
    int64_t eventLevel = 0;
    int64_t sampleGroup = 0;
    int64_t uriId = 0;
    int64_t targetId = 0;
    int64_t targetParentId = 0;
    std::string value;
    int64_t eventType = 0;
    int64_t endTime = 0;
    int64_t timePeriod = 0;
    int64_t minuteCost = 0;
    std::string carrierName;
    int64_t beginTimeMills = 0;
    std::string name;
    std::string threshold;
    int64_t count = 0;
    int64_t status = 0;  // 1 continuing, anything else relieved
    int64_t eventTraceId = 0;
    std::string cityName;
    int64_t targetType = 0;  // 4: a key URL
    int64_t cityId = 0;
    int64_t endTimeMills = 0;
    std::string endTimePeriod;  // end of the alarm as text
    int64_t hostId = 0;
    int64_t readStatus = 0;  // 0 unread, 1 read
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

// The reply of the list and of the unread count (whose count is totalRecoreds).
class AlarmModel : public BaseModel {
public:
    QV_JSON_DECLARE(AlarmModel)
    int64_t status = 0;  // 0 success, -1 expired token
    std::string msg;
    int64_t totalRecoreds = 0;
    int64_t pageSize = 0;
    int64_t pageNo = 0;
    std::vector<std::shared_ptr<AlarmEventsModel>> events;
};

class AlarmHistoryModel;  // app/AlarmHistoryModels.h

// The reply of a read mark, here and on the network-monitoring host.
class AlarmUpdateModel : public BaseModel {
public:
    QV_JSON_DECLARE(AlarmUpdateModel)
    std::string msg;
    int64_t status = 0;  // 0 success here; 200 on the network-monitoring host
};

// Every operation sends "_qv_auth_token" (the stored token, "" without one),
// "endTime" (now, "yyyy-MM-dd HH:mm:ss") and "timePeriod" "20160" (14 days in
// minutes), writes the target id into the path in decimal, and returns the
// running task. The completion gets the mapped reply and no error, no reply and
// the transport error, or no reply and no error for a reply that is no JSON
// object. Statuses are the caller's business.
class AlarmNetManager : public BaseNetManager {
public:
    // One page of the target's events, at most 1400.
    static DataTask getAlarmListWithPageNo(int64_t pageNo, int64_t targetId, uint64_t type,
                                           ModelCompletion<AlarmModel> completion);
    // The target's unread continuing events; the count is the reply's totalRecoreds.
    static DataTask getAlarmUnreadContTargetId(int64_t targetId, uint64_t type, ModelCompletion<AlarmModel> completion);
    // Marks events read: one event (its target, its id in decimal, its target type,
    // user flag 0) or the whole account (target 0, "", target type 0, user flag 1).
    static DataTask getAlarmUpdateWithTargetId(int64_t targetId, const std::string& eventIds, uint64_t type,
                                               int64_t targetType, int64_t userFlag,
                                               ModelCompletion<AlarmUpdateModel> completion);
    // The history of one event of the target: its timeline rows and the event.
    static DataTask getAlarmHistoryWithTargetId(int64_t targetId, int64_t eventId, uint64_t type,
                                                ModelCompletion<AlarmHistoryModel> completion);
};
