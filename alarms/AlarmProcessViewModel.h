// The history of one app alarm event: the timeline rows of the detail page.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/BaseViewModel.h"

class AlarmHistoryModel;
class AlarmHistoryDetailbeanWrapperhistoryModel;

class AlarmProcessViewModel : public BaseViewModel {
    QV_OBJECT(AlarmProcessViewModel)
public:
    // The alarm's target (application or key URL), its event and the list type (1, 2 or 10).
    static std::shared_ptr<AlarmProcessViewModel> initWithTargetId(int64_t targetId, int64_t eventId, uint64_t type);

    // Fetches the history. A reply stores its status; with status 0 its timeline
    // replaces the rows, with any other the rows stay. Calls back with the
    // transport error or none (see ViewModelFetch.h for replies not applied).
    void getDataFromNetCompleteHandle(CompletionHandler completion);
    // The same fetch; the history has no further pages.
    void refreshDataCompletionHandle(CompletionHandler completion);
    // What a reply that reached this view model does.
    void applyHistoryReply(const AlarmHistoryModel& reply);

    int64_t targetId = 0;
    int64_t eventId = 0;
    uint64_t tyep = 0;
    int64_t status = 0;  // of the last reply; 0 before the first
    int64_t rowNumber();

    // The row's timeline step; null for a row the list does not hold (negative included).
    std::shared_ptr<AlarmHistoryDetailbeanWrapperhistoryModel> alarmHistoryDetailbeanWrapperhistoryModelForRowInAlarmHistory(
        int64_t row);
    // One member of the row's step; "" or 0 for a missing row.
    std::string thresholdForRow(int64_t row);
    int64_t metricIdForRow(int64_t row);
    std::string targetNameForRow(int64_t row);
    int64_t eventLevelForRow(int64_t row);
    int64_t eventTypeForRow(int64_t row);
    std::string unitForRow(int64_t row);
    std::string notifyForRow(int64_t row);
    // The step's time, "MM-dd  HH:mm" in the device's zone; "" for a missing row.
    std::string beginTimeForRow(int64_t row);
};
