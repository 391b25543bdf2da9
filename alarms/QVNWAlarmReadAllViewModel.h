// Marks every network alarm of the last 14 days read, for every task.
#pragma once

#include <cstdint>

#include "app/BaseViewModel.h"

class QVNWAlarmReadAllViewModel : public BaseViewModel {
    QV_OBJECT(QVNWAlarmReadAllViewModel)
public:
    // Stores the reply's status (200: marked), then calls back with the
    // transport error or none (see ViewModelFetch.h for replies that are not applied).
    void getDataFromNetCompleteHandle(CompletionHandler completion);
    int64_t status = 0;
};
