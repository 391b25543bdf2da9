#include "alarms/QVAppAlarmChartsViewModel.h"

#include "platform/foundation/Dispatch.h"

QV_REGISTER_CLASS(QVAppAlarmChartsViewModel, ChartsSeriesViewModel)

QVAppAlarmChartsViewModel::QVAppAlarmChartsViewModel() {
    stackFill = SeriesPreparation::FillWithoutBase::LastValue;
}

std::shared_ptr<QVAppAlarmChartsViewModel> QVAppAlarmChartsViewModel::initWithChartsAlarmType(uint64_t alarmType) {
    auto vm = std::make_shared<QVAppAlarmChartsViewModel>();
    vm->alarmType = alarmType;
    return vm;
}

NSError QVAppAlarmChartsViewModel::noChart() {
    return NSError(kNoChartDomain, 1, {{NSLocalizedDescriptionKey, std::string("no chart for this alarm")}});
}

void QVAppAlarmChartsViewModel::refreshDataWithMobileKeyUrlId(const std::optional<std::string>& mobileKeyUrlId,
                                                              const std::optional<std::string>& mobileAppId,
                                                              int64_t metricid, int64_t targetType,
                                                              int64_t timePeriod, const std::string& endTime,
                                                              CompletionHandler completionHandle) {
    getDataFromNetWithMobileKeyUrlId(mobileKeyUrlId, mobileAppId, metricid, targetType, timePeriod, endTime,
                                     std::move(completionHandle));
}

void QVAppAlarmChartsViewModel::getDataFromNetWithMobileKeyUrlId(const std::optional<std::string>& mobileKeyUrlId,
                                                                 const std::optional<std::string>& mobileAppId,
                                                                 int64_t metricid, int64_t targetType,
                                                                 int64_t timePeriod, const std::string& endTime,
                                                                 CompletionHandler completionHandle) {
    if (!ChartsNetManager::alarmChartFor(alarmType, metricid, targetType)) {
        // Told apart from a failed request: the page has nothing to ask for here.
        dispatch_async(dispatch_get_main_queue(), [done = std::move(completionHandle)] {
            if (done) done(noChart());
        });
        return;
    }
    fetchChart(
        [&](ChartsNetManager::ChartsCompletion completion) {
            return ChartsNetManager::getAppAlarmChartsWithType(alarmType, mobileKeyUrlId, mobileAppId, metricid,
                                                               targetType, timePeriod, endTime, std::move(completion));
        },
        std::move(completionHandle));
}
