// The applications list behind the home screen: fetches the list over a time
// range and answers, per row (an application's position in the list), the texts
// and values its card shows.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/BaseViewModel.h"
#include "appmon/AppListModel.h"

class AppListViewModel : public BaseViewModel {
    QV_OBJECT(AppListViewModel)
public:
    static std::shared_ptr<AppListViewModel> initWithTimePeriod(std::optional<std::string> timePeriod);

    // Fetches the list over the period (milliseconds as text; nullopt sends "").
    // Earlier requests run on, but only the newest request's reply is applied:
    // it sets `status`, and status 200 replaces the applications. The handler
    // gets the transport error, a cancellation for a reply that a newer fetch
    // replaced, or nothing.
    void refreshDataTimePeriod(const std::optional<std::string>& timePeriod, CompletionHandler handler);
    void getDataFromNetTimePeriod(const std::optional<std::string>& timePeriod, CompletionHandler handler);

    int64_t rowNumber() const { return static_cast<int64_t>(apps_.size()); }
    // nullptr outside the rows.
    std::shared_ptr<AppListDataModel> appListDataModelForRowInAppList(int64_t row) const;
    // The figures when the row's dataStatus is 2 and appStatus 1 or more, else nullptr.
    const AppListDataDataModel* appListDataDataModelForRowInAppListData(int64_t row) const;

    // Outside the rows: "", id 0, dataStatus 0, "N/A", rating 0.
    std::string appNameForRow(int64_t row) const;
    int64_t mobileAppIdForRow(int64_t row) const;
    int64_t dataStatusForRow(int64_t row) const;
    // "N/A" without figures or score.
    std::string scoreForRow(int64_t row) const;
    // The score's rating; 0 without figures.
    int64_t statusForRow(int64_t row) const;
    // The metric texts; "N/A" without figures or unit.
    std::string responseTimeForRow(int64_t row) const;
    std::string crashPercentForRow(int64_t row) const;
    std::string httpErrorPercentForRow(int64_t row) const;
    std::string networkErrorPercentForRow(int64_t row) const;
    // The metric behind each text; nullptr without figures.
    const AppListMetricModel* responseTimeModelForRowInAppListDataData(int64_t row) const;
    const AppListMetricModel* crashpercentModelForRowInAppListDataData(int64_t row) const;
    const AppListMetricModel* httpErrorPercentModelForRowInAppListDataData(int64_t row) const;
    const AppListMetricModel* networkErrorPercentModelForRowInAppListDataData(int64_t row) const;

    int64_t status = 0;  // of the newest reply applied; 0 before any
    std::optional<std::string> timePeriod;

private:
    template <class Metric>
    const AppListMetricModel* metricOf(int64_t row, std::shared_ptr<Metric> AppListDataDataModel::*metric) const;

    std::vector<std::shared_ptr<AppListDataModel>> apps_;
};
