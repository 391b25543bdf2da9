// The failing monitoring points of one timeline entry of a network alarm, all
// in one reply, with the display strings of the point cards.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/BaseViewModel.h"

class QVNWAlarmMonitorDataModel;

class QVNWAlarmMonitorViewModel : public BaseViewModel {
    QV_OBJECT(QVNWAlarmMonitorViewModel)
public:
    static std::shared_ptr<QVNWAlarmMonitorViewModel> initWithId(int64_t timelineId);

    // Fetches the points. A reply stores its status; with 200 its points replace
    // the rows, with any other the rows stay. Only the newest request's reply is
    // applied. Calls back with the transport error or none (see ViewModelFetch.h).
    void getDataFromNetCompleteHandle(CompletionHandler completion);
    void refreshDataCompletionHandle(CompletionHandler completion);

    int64_t Id = 0;
    int64_t status = 0;  // of the last reply; 0 before the first
    int64_t rowNumber();

    // The point at a row; null for a row the list does not hold (negative included).
    std::shared_ptr<QVNWAlarmMonitorDataModel> dataModelForRow(int64_t row);
    // "yyyy-MM-dd  HH:mm:ss" in the device's zone, milliseconds dropped; "--" for 0.
    std::string timeForRow(int64_t row);
    // The member as sent; "--" when the reply lacks it (or for a missing row).
    std::string probIpForRow(int64_t row);
    std::string cityNameForRow(int64_t row);
    std::string ispNameForRow(int64_t row);
    std::string destIpForRow(int64_t row);
    std::string destCityNameForRow(int64_t row);
    std::string destIspNameForRow(int64_t row);
    std::string errorDetailForRow(int64_t row);
    std::string downloadSpeedAvgForRow(int64_t row);

private:
    std::string textForRow(int64_t row, std::optional<std::string> QVNWAlarmMonitorDataModel::*member);
};
