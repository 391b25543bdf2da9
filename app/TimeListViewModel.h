// The app product record fetched at sign-in: identifier, joined time ranges,
// edition name and the reply's status (the caller judges it).
#pragma once

#include <cstdint>
#include <string>

#include "app/BaseViewModel.h"

class TimeListViewModel : public BaseViewModel {
public:
    int64_t ID = 0;
    std::string timeList;
    std::string name;
    int64_t status = 0;
    // Whether the last reply carried the record; the fields above keep the
    // previous record's values when it did not.
    bool hasRecord = false;
    // A transport error leaves every field as it was.
    void getDataFromNetCompleteHandle(CompletionHandler done);
};
