#include "app/AlarmNetManager.h"

#include "app/AlarmHistoryModels.h"
#include "app/AppSettings.h"
#include "app/QuvarelTool.h"
#include "app/SessionKeys.h"

using platform::PlistDictionary;

QV_JSON_DEFINE(AlarmEventsModel, QV_FIELD(ctime), QV_FIELD(icon), QV_FIELD(relatedEventType), QV_FIELD(beginTime),
               QV_FIELD_KEY(ID, "id"), QV_FIELD(cost), QV_FIELD(url), QV_FIELD(notify), QV_FIELD(unit),
               QV_FIELD(historyState), QV_FIELD(eventLevel), QV_FIELD(sampleGroup), QV_FIELD(uriId),
               QV_FIELD(targetId), QV_FIELD(targetParentId), QV_FIELD(value), QV_FIELD(eventType), QV_FIELD(endTime),
               QV_FIELD(timePeriod), QV_FIELD(minuteCost), QV_FIELD(carrierName), QV_FIELD(beginTimeMills),
               QV_FIELD(name), QV_FIELD(threshold), QV_FIELD(count), QV_FIELD(status), QV_FIELD(eventTraceId),
               QV_FIELD(cityName), QV_FIELD(targetType), QV_FIELD(cityId), QV_FIELD(endTimeMills),
               QV_FIELD(endTimePeriod), QV_FIELD(hostId), QV_FIELD(readStatus), QV_FIELD(alarmSettingsId),
               QV_FIELD(targetName), QV_FIELD(relatedEventId), QV_FIELD(eventDetailUrl), QV_FIELD(carrierId),
               QV_FIELD(timeCost), QV_FIELD(agreementId), QV_FIELD(message), QV_FIELD(metricId))
QV_JSON_DEFINE(AlarmModel, QV_FIELD(status), QV_FIELD(msg), QV_FIELD(totalRecoreds), QV_FIELD(pageSize),
               QV_FIELD(pageNo), QV_FIELD(events))
QV_JSON_DEFINE(AlarmUpdateModel, QV_FIELD(msg), QV_FIELD(status))

namespace {

constexpr const char* kFourteenDaysInMinutes = "20160";
constexpr int64_t kListPageSize = 1400;

// "/alarm/alarm/<target id>/json/clientevent/<action>" on the alarm report host.
std::string eventURL(int64_t targetId, const std::string& action) {
    return AppSettings::current().alarmReportHost + "/alarm/alarm/" + std::to_string(targetId) +
           "/json/clientevent/" + action;
}

// The filter of the list and the count: every event type 1 of every level and metric.
PlistDictionary listParameters(uint64_t type, int64_t operate, int64_t eventStatus, int64_t readStatus,
                               int64_t pageNo) {
    return {{"_qv_auth_token", BaseNetManager::storedText(QVKey::token)},
            {"type", static_cast<int64_t>(type)},
            {"operate", operate},
            {"targetType", int64_t{0}},
            {"eventType", int64_t{1}},
            {"eventLevel", int64_t{0}},
            {"targetName", std::string()},
            {"eventStatus", eventStatus},
            {"readStatus", readStatus},
            {"pageNo", pageNo},
            {"endTime", QuvarelTool::nowTime()},
            {"timePeriod", std::string(kFourteenDaysInMinutes)},
            {"metricId", int64_t{0}},
            {"version", std::string("3")}};
}

}  // namespace

BaseNetManager::DataTask AlarmNetManager::getAlarmListWithPageNo(int64_t pageNo, int64_t targetId, uint64_t type,
                                                                 ModelCompletion<AlarmModel> completion) {
    auto params = listParameters(type, 0, -1, -1, pageNo);
    params["pageSize"] = kListPageSize;
    return POSTModel<AlarmModel>(eventURL(targetId, "listOrder"), params, std::move(completion));
}

BaseNetManager::DataTask AlarmNetManager::getAlarmUnreadContTargetId(int64_t targetId, uint64_t type,
                                                                     ModelCompletion<AlarmModel> completion) {
    // Only continuing (eventStatus 1) unread (readStatus 0) events count.
    return POSTModel<AlarmModel>(eventURL(targetId, "listOrder"), listParameters(type, 1, 1, 0, 1),
                                 std::move(completion));
}

BaseNetManager::DataTask AlarmNetManager::getAlarmUpdateWithTargetId(int64_t targetId, const std::string& eventIds,
                                                                     uint64_t type, int64_t targetType,
                                                                     int64_t userFlag,
                                                                     ModelCompletion<AlarmUpdateModel> completion) {
    PlistDictionary params{{"_qv_auth_token", storedText(QVKey::token)},
                           {"eventIds", eventIds},
                           {"type", static_cast<int64_t>(type)},
                           {"endTime", QuvarelTool::nowTime()},
                           {"timePeriod", std::string(kFourteenDaysInMinutes)},
                           {"targetType", targetType},
                           {"userFlag", userFlag}};
    return POSTModel<AlarmUpdateModel>(eventURL(targetId, "update"), params, std::move(completion));
}

BaseNetManager::DataTask AlarmNetManager::getAlarmHistoryWithTargetId(int64_t targetId, int64_t eventId,
                                                                      uint64_t type,
                                                                      ModelCompletion<AlarmHistoryModel> completion) {
    PlistDictionary params{{"_qv_auth_token", storedText(QVKey::token)},
                           {"type", static_cast<int64_t>(type)},
                           {"endTime", QuvarelTool::nowTime()},
                           {"timePeriod", std::string(kFourteenDaysInMinutes)}};
    return POSTModel<AlarmHistoryModel>(eventURL(targetId, "history/" + std::to_string(eventId)), params,
                                        std::move(completion));
}
