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
    // A transport error leaves every field as it was.
    void getDataFromNetCompleteHandle(CompletionHandler done);
};
