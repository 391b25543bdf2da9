// The app alarm list of one target, split into continuing (section 0) and
// relieved (any other section) alarms, with the per-row texts of the list screens.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/BaseViewModel.h"

class AlarmEventsModel;
class AlarmModel;

class AlarmViwModel : public BaseViewModel {
    QV_OBJECT(AlarmViwModel)
public:
    using Events = std::vector<std::shared_ptr<AlarmEventsModel>>;

    // Target id and list type as the requests take them; 0 and 0 for a plain one.
    static std::shared_ptr<AlarmViwModel> initWithTargetId(int64_t targetId, uint64_t type);

    // Fetches the list (page `pageNo`, up to 1400 events). A reply stores its
    // status; with status 0 it replaces both sections and totalRecoreds, with
    // any other the rows stay. Calls back with the transport error or none
    // (see ViewModelFetch.h for replies that are not applied).
    void getDataFromNetCompleteHandle(CompletionHandler completion);
    // The same fetch; the list screens load only through it.
    void refreshDataCompletionHandle(CompletionHandler completion);
    // What a reply that reached this view model does (the fetch's second step).
    void applyListReply(const AlarmModel& reply);

    int64_t targetId = 0;
    uint64_t type = 0;
    int64_t pageNo = 0;
    int64_t status = 0;         // of the last reply; 0 before the first
    int64_t totalRecoreds = 0;  // of the last status-0 reply
    Events conDataArr;          // event status 1, in reply order
    Events remDataArr;          // every other event status, in reply order
    int64_t conRowNumber() const { return static_cast<int64_t>(conDataArr.size()); }
    int64_t remRowNumber() const { return static_cast<int64_t>(remDataArr.size()); }

    // The event at a row; null for a row the section does not hold (negative included).
    std::shared_ptr<AlarmEventsModel> alarmEventsModelForRowInAlarm(int64_t row, int64_t section) const;
    // One member of the row's event; 0 or "" for a missing row.
    int64_t statusForRow(int64_t row, int64_t section) const;
    std::string thresholdForRow(int64_t row, int64_t section) const;
    int64_t metricIdForRow(int64_t row, int64_t section) const;
    std::string targetNameForRow(int64_t row, int64_t section) const;
    int64_t eventTypeForRow(int64_t row, int64_t section) const;
    int64_t eventLevelForRow(int64_t row, int64_t section) const;
    std::string unitForRow(int64_t row, int64_t section) const;
    int64_t eventIdForRow(int64_t row, int64_t section) const;
    int64_t targetIdForRow(int64_t row, int64_t section) const;
    int64_t targetParentIdForRow(int64_t row, int64_t section) const;
    int64_t targetTypeForRow(int64_t row, int64_t section) const;
    int64_t timePeriodForRow(int64_t row, int64_t section) const;
    int64_t readStatusForRow(int64_t row, int64_t section) const;
    std::string endTimeForRow(int64_t row, int64_t section) const;
    // The start to the minute, "yyyy-MM-dd  HH:mm" (two blanks) in the device's
    // zone; milliseconds are dropped, not rounded.
    std::string beginTimeForRow(int64_t row, int64_t section) const;
    // A value with three or more decimals as at most two, trailing zeros dropped
    // ("12.346" -> "12.35", "12.500" -> "12.5", "12.000" -> "12"); others unchanged.
    std::string valueForRow(int64_t row, int64_t section) const;
};
