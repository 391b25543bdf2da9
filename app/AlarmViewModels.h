// The alarm products' counters and read marks, which badges, sign-in, alarm
// routing and the alarm screens share. Each applies only its newest request's
// reply and calls back once per request with the error or none (see
// ViewModelFetch.h); counts reach the store through UnreadCounts.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/BaseViewModel.h"

// Unread app alarms of a target: (0, 10) the account, (application id, 1),
// (key URL id, 2).
class AlarmUnReadCountViewModel : public BaseViewModel {
    QV_OBJECT(AlarmUnReadCountViewModel)
public:
    static std::shared_ptr<AlarmUnReadCountViewModel> initWithTargetId(int64_t targetId, uint64_t type);
    // Only a reply with status 0 replaces totalRecoreds and completes without
    // error; any other status completes with a failedStatus error, keeping the count.
    void getDataFromNetCompleteHandle(CompletionHandler completion);

    int64_t targetId = 0;
    uint64_t type = 0;
    int64_t totalRecoreds = 0;  // 0 until a successful reply
};

// Marks app alarms read: one row (its target, its event id, its target type,
// user flag 0, the list's type) or the whole account (0, "", 0, 1, type 10).
class AlarmUpdateViewModel : public BaseViewModel {
    QV_OBJECT(AlarmUpdateViewModel)
public:
    static std::shared_ptr<AlarmUpdateViewModel> initWithType(uint64_t type);
    // Stores the reply's status (0: marked), then calls back with the transport error or none.
    void getDataFromNetTargetId(int64_t targetId, const std::string& eventIds, int64_t targetType, int64_t userFlag,
                                CompletionHandler completion);

    uint64_t type = 0;
    int64_t status = 0;  // of the last reply; 0 before the first
};

// Unread network alarms of a task ("" for every task of the account).
class QVNWAlarmCountViewModel : public BaseViewModel {
    QV_OBJECT(QVNWAlarmCountViewModel)
public:
    static std::shared_ptr<QVNWAlarmCountViewModel> initWithTaskId(const std::string& taskId);
    // Stores the reply's status; only status 200 replaces unReadCount and
    // completes without error, any other completes with a failedStatus error.
    void getDataFromNetCompleteHandle(CompletionHandler completion);

    std::string taskId;
    int64_t status = 0;
    int64_t unReadCount = 0;  // 0 until a successful reply
};

// Marks one network alarm read; status 200 means done.
class QVNWAlarmReadViewModel : public BaseViewModel {
    QV_OBJECT(QVNWAlarmReadViewModel)
public:
    // Stores the reply's status, then calls back with the transport error or none.
    void getDataFromNetAlarmId(int64_t alarmId, int64_t itemseq, CompletionHandler completion);
    int64_t status = 0;
};
