// The least of the alarm products' count and read-mark view models that alarm
// routing needs; the alarm list issues replace these with their own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/BaseViewModel.h"

// Unread app alarms of a target (target 0 with type 10: the whole account).
class AlarmUnReadCountViewModel : public BaseViewModel {
    QV_OBJECT(AlarmUnReadCountViewModel)
public:
    static std::shared_ptr<AlarmUnReadCountViewModel> initWithTargetId(int64_t targetId, uint64_t type);
    // Sets totalRecoreds when no transport error, then calls back with the error.
    void getDataFromNetCompleteHandle(CompletionHandler completion);
    int64_t totalRecoreds = 0;

private:
    int64_t targetId_ = 0;
    uint64_t type_ = 0;
};

// Marks app alarms read; status 0 means done.
class AlarmUpdateViewModel : public BaseViewModel {
    QV_OBJECT(AlarmUpdateViewModel)
public:
    static std::shared_ptr<AlarmUpdateViewModel> initWithType(uint64_t type);
    void getDataFromNetTargetId(int64_t targetId, const std::string& eventIds, int64_t targetType, int64_t userFlag,
                                CompletionHandler completion);
    int64_t status = 0;

private:
    uint64_t type_ = 0;
};

// Unread network alarms of a task ("" for all tasks of the account).
class QVNWAlarmCountViewModel : public BaseViewModel {
    QV_OBJECT(QVNWAlarmCountViewModel)
public:
    static std::shared_ptr<QVNWAlarmCountViewModel> initWithTaskId(const std::string& taskId);
    void getDataFromNetCompleteHandle(CompletionHandler completion);
    int64_t status = 0;
    int64_t unReadCount = 0;

private:
    std::string taskId_;
};

// Marks one network alarm read; status 200 means done.
class QVNWAlarmReadViewModel : public BaseViewModel {
    QV_OBJECT(QVNWAlarmReadViewModel)
public:
    void getDataFromNetAlarmId(int64_t alarmId, int64_t itemseq, CompletionHandler completion);
    int64_t status = 0;
};
