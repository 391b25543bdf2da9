// The network alarm service: one endpoint, "alarmLog.do" on the network-monitoring
// base, whose "formAction" picks the operation (none for the list).
#pragma once

#include <cstdint>
#include <string>

#include "app/AlarmNetManager.h"
#include "app/BaseNetManager.h"
#include "app/QVNWAlarmModels.h"

// Every operation sends "authkey" (the stored network key, "" without one) and
// returns the running task; the completion runs once on the main thread with
// the mapped reply and no error, or no reply and the transport error (no reply
// and no error for a reply that is no JSON object). Windows ("timeFrom",
// "timeTo") cover the last 14 days to the minute. Statuses are the caller's business.
class QVNWAlarmNetManager : public BaseNetManager {
public:
    // Both sections of the window, up to 1400 rows; "curPage" is always 1.
    // An empty task id covers every task.
    static DataTask getNWAlarmListWithCurPage(int64_t curPage, const std::string& taskId,
                                              ModelCompletion<QVNWAlarmListModel> completion);
    static DataTask getNWAlarmCountWithTaskId(const std::string& taskId,
                                              ModelCompletion<QVNWAlarmCountModel> completion);
    // One alarm's reason and one page (of 20) of its timeline.
    static DataTask getNWAlarmDetailWithCurPage(int64_t curPage, int64_t alarmId, int64_t itemseq,
                                                ModelCompletion<QVNWAlarmDetailModel> completion);
    // The failing monitoring points of one timeline entry.
    static DataTask getNWAlarmMonitorWithID(int64_t timelineId, ModelCompletion<QVNWAlarmMonitorModel> completion);
    static DataTask getNWAlarmReadWithAlarmid(int64_t alarmId, int64_t itemseq,
                                              ModelCompletion<AlarmUpdateModel> completion);
    // Every alarm of the window, all tasks.
    static DataTask getNWAlarmReadAllCompletionHandle(ModelCompletion<AlarmUpdateModel> completion);
};
