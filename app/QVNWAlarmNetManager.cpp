/*
 * Turns each alarm operation into one POST to the same address, told apart by "formAction" and its
 * parameters. The list and the count share one parameter set, so both describe the same tasks and
 * period. The network key is read anew for every request, so a renewed key is used from the next
 * call on.
 */
#include "app/QVNWAlarmNetManager.h"

#include "app/NetmonRequest.h"

using platform::PlistDictionary;

namespace {

// As the list asks for page 1 only, this is also the most rows it can show for the window.
constexpr int64_t kNetmonAlarmPageSize = 1400;
constexpr int64_t kTimelinePageSize = 20;

std::string alarmLogURL() { return NetmonRequest::url("alarmLog.do"); }

// The list's parameters; the count adds its action to them.
PlistDictionary listParameters(const std::string& taskId) {
    // The window is taken at each call, so a list and a count requested minutes apart can cover
    // slightly different periods.
    auto window = NetmonRequest::window(NetmonRequest::kFourteenDays);
    return {{"authkey", NetmonRequest::authKey()},
            {"curPage", int64_t{1}},
            {"taskId", taskId},
            {"pageSize", kNetmonAlarmPageSize},
            {"timeFrom", window.from},
            {"timeTo", window.to}};
}

}  // namespace

// One page holds the whole window, so the page asked for is not sent.
BaseNetManager::DataTask QVNWAlarmNetManager::getNWAlarmListWithCurPage(
    int64_t /*curPage*/, const std::string& taskId, ModelCompletion<QVNWAlarmListModel> completion) {
    return POSTModel<QVNWAlarmListModel>(alarmLogURL(), listParameters(taskId), std::move(completion));
}

BaseNetManager::DataTask QVNWAlarmNetManager::getNWAlarmCountWithTaskId(
    const std::string& taskId, ModelCompletion<QVNWAlarmCountModel> completion) {
    // The count works on its own copy of the list's parameters; the added action is all that
    // separates the two requests, and the page values go along with it.
    auto params = listParameters(taskId);
    params["formAction"] = "count";
    return POSTModel<QVNWAlarmCountModel>(alarmLogURL(), params, std::move(completion));
}

BaseNetManager::DataTask QVNWAlarmNetManager::getNWAlarmDetailWithCurPage(
    int64_t curPage, int64_t alarmId, int64_t itemseq, ModelCompletion<QVNWAlarmDetailModel> completion) {
    // The request spells the key "alarmid" while replies use "alarm_id". Unlike the list, the
    // timeline is paged, so the caller's page number is sent.
    PlistDictionary params{{"authkey", NetmonRequest::authKey()},
                           {"formAction", "viewCyc"},
                           {"alarmid", alarmId},
                           {"itemseq", itemseq},
                           {"curPage", curPage},
                           {"pageSize", kTimelinePageSize}};
    return POSTModel<QVNWAlarmDetailModel>(alarmLogURL(), params, std::move(completion));
}

BaseNetManager::DataTask QVNWAlarmNetManager::getNWAlarmMonitorWithID(
    int64_t timelineId, ModelCompletion<QVNWAlarmMonitorModel> completion) {
    // The id here is that of a timeline entry from the detail reply, not an alarm id.
    PlistDictionary params{{"authkey", NetmonRequest::authKey()}, {"formAction", "view"}, {"id", timelineId}};
    return POSTModel<QVNWAlarmMonitorModel>(alarmLogURL(), params, std::move(completion));
}

BaseNetManager::DataTask QVNWAlarmNetManager::getNWAlarmReadWithAlarmid(int64_t alarmId, int64_t itemseq,
                                                                        ModelCompletion<AlarmUpdateModel> completion) {
    PlistDictionary params{
        {"authkey", NetmonRequest::authKey()}, {"formAction", "read"}, {"alarmid", alarmId}, {"itemseq", itemseq}};
    return POSTModel<AlarmUpdateModel>(alarmLogURL(), params, std::move(completion));
}

BaseNetManager::DataTask QVNWAlarmNetManager::getNWAlarmReadAllCompletionHandle(
    ModelCompletion<AlarmUpdateModel> completion) {
    // No task id is sent, so this marks alarms of every task even when the list on screen was
    // limited to one. Alarms older than the 14 days are outside the request.
    auto window = NetmonRequest::window(NetmonRequest::kFourteenDays);
    PlistDictionary params{{"authkey", NetmonRequest::authKey()},
                           {"formAction", "readAll"},
                           {"timeFrom", window.from},
                           {"timeTo", window.to}};
    return POSTModel<AlarmUpdateModel>(alarmLogURL(), params, std::move(completion));
}
