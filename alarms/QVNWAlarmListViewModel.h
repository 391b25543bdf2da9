// The network alarm list of every task or of one task: alarms going on
// (section 0) and cleared (any other section), with the per-row values of the
// list screens.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/BaseViewModel.h"

class QVNWAlarmListDataAlarmModel;
class QVNWAlarmListDataSustainAlarmModel;
class QVNWAlarmListDataClearAlarmModel;

class QVNWAlarmListViewModel : public BaseViewModel {
    QV_OBJECT(QVNWAlarmListViewModel)
public:
    // The task filter: "" for every task, a task id's decimal text for one.
    static std::shared_ptr<QVNWAlarmListViewModel> initWithTaskId(const std::string& taskId);

    // Fetches both sections of the last 14 days. A reply stores its status; with
    // 200 it replaces both sections, with any other (-2: an expired network key,
    // which the screen renews) the rows stay. Calls back with the transport error
    // or none (see ViewModelFetch.h for replies that are not applied).
    void getDataFromNetCompleteHandle(CompletionHandler completion);
    void refreshDataCompletionHandle(CompletionHandler completion);

    std::vector<std::shared_ptr<QVNWAlarmListDataSustainAlarmModel>> susDataArr;
    std::vector<std::shared_ptr<QVNWAlarmListDataClearAlarmModel>> cleDataArr;
    int64_t susRowNumber() const { return static_cast<int64_t>(susDataArr.size()); }
    int64_t cleRowNumber() const { return static_cast<int64_t>(cleDataArr.size()); }
    int64_t status = 0;
    int64_t curPage = 0;  // the request sends page 1 whatever this holds
    std::string taskId;

    // The alarm at a row; null for a row the section does not hold (negative included).
    std::shared_ptr<QVNWAlarmListDataAlarmModel> alarmDataModelForRowInAlarm(int64_t row, int64_t section) const;
    // One member of the row's alarm; 0 or "" for a missing row.
    int64_t alarmIdForRow(int64_t row, int64_t section) const;
    int64_t itemseqForRow(int64_t row, int64_t section) const;
    std::string nameForRow(int64_t row, int64_t section) const;
    std::string taskNameForRow(int64_t row, int64_t section) const;
    int64_t hasReadForRow(int64_t row, int64_t section) const;
    // "yyyy-MM-dd HH:mm:ss" in the device's zone, milliseconds dropped.
    std::string startTimeForRow(int64_t row, int64_t section) const;
};
