// One chart of an app alarm's metric around the alarm, for the alarm detail
// page: the chart kit's series arrays, with bands that lack a base below them
// held at their last value where they have no point.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "charts/ChartsSeriesViewModel.h"

class QVAppAlarmChartsViewModel : public ChartsSeriesViewModel {
    QV_OBJECT(QVAppAlarmChartsViewModel)
public:
    QVAppAlarmChartsViewModel();
    // Kind 0 app performance, 1 app error, 2 key-URL performance, 3 key-URL error.
    static std::shared_ptr<QVAppAlarmChartsViewModel> initWithChartsAlarmType(uint64_t alarmType);
    uint64_t alarmType = 0;

    // Fetches the chart that the kind, metric and target type choose. A reply of
    // any status is kept (only the newest request's); a transport error keeps the
    // last one. A combination without a chart sends nothing and completes with
    // noChart(). The completion gets the error or none.
    void refreshDataWithMobileKeyUrlId(const std::optional<std::string>& mobileKeyUrlId,
                                       const std::optional<std::string>& mobileAppId, int64_t metricid,
                                       int64_t targetType, int64_t timePeriod, const std::string& endTime,
                                       CompletionHandler completionHandle);
    void getDataFromNetWithMobileKeyUrlId(const std::optional<std::string>& mobileKeyUrlId,
                                          const std::optional<std::string>& mobileAppId, int64_t metricid,
                                          int64_t targetType, int64_t timePeriod, const std::string& endTime,
                                          CompletionHandler completionHandle);

    // The error of a combination of kind, metric and target type that has no chart.
    static inline constexpr const char* kNoChartDomain = "QVAppAlarmChartsErrorDomain";
    static NSError noChart();
};
