// The number of unread app alarms of a target (target 0 with type 10: the
// whole account), from the alarm report host.
#pragma once

#include <cstdint>
#include <memory>

#include "app/BaseViewModel.h"

class AlarmUnReadCountViewModel : public BaseViewModel {
public:
    static std::shared_ptr<AlarmUnReadCountViewModel> initWithTargetId(int64_t targetId, uint64_t type);

    int64_t targetId = 0;
    uint64_t type = 0;
    int64_t totalRecoreds = 0;  // the reply's count, whatever its status
    void getDataFromNetCompleteHandle(CompletionHandler done);
};
