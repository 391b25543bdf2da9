#include "appmon/AppListViewModel.h"

#include "app/FigureText.h"
#include "app/ViewModelFetch.h"
#include "appmon/AppListNetManager.h"
#include "appmon/AppListTexts.h"
#include "appmon/MetricText.h"

QV_REGISTER_CLASS(AppListViewModel, BaseViewModel)

std::shared_ptr<AppListViewModel> AppListViewModel::initWithTimePeriod(std::optional<std::string> timePeriod) {
    auto vm = std::make_shared<AppListViewModel>();
    vm->timePeriod = std::move(timePeriod);
    return vm;
}

void AppListViewModel::refreshDataTimePeriod(const std::optional<std::string>& period, CompletionHandler handler) {
    getDataFromNetTimePeriod(period, std::move(handler));
}

void AppListViewModel::getDataFromNetTimePeriod(const std::optional<std::string>& period, CompletionHandler handler) {
    ViewModelFetch::run<AppListModel>(
        *this, [&](auto completion) { return AppListNetManager::getAppListWithTimePeriod(period, completion); },
        [](AppListViewModel& vm, const AppListModel& reply) -> std::optional<NSError> {
            vm.status = reply.status;
            if (reply.status == 200) {
                vm.apps_.clear();
                for (const auto& app : reply.data) {
                    if (app) vm.apps_.push_back(app);
                }
            }
            return std::nullopt;
        },
        std::move(handler));
}

std::shared_ptr<AppListDataModel> AppListViewModel::appListDataModelForRowInAppList(int64_t row) const {
    if (row < 0 || row >= rowNumber()) return nullptr;
    return apps_[static_cast<size_t>(row)];
}

const AppListDataDataModel* AppListViewModel::appListDataDataModelForRowInAppListData(int64_t row) const {
    auto app = appListDataModelForRowInAppList(row);
    return app ? app->figures() : nullptr;
}

std::string AppListViewModel::appNameForRow(int64_t row) const {
    auto app = appListDataModelForRowInAppList(row);
    return app ? app->mobileAppName : "";
}

int64_t AppListViewModel::mobileAppIdForRow(int64_t row) const {
    auto app = appListDataModelForRowInAppList(row);
    return app ? app->mobileAppId : 0;
}

int64_t AppListViewModel::dataStatusForRow(int64_t row) const {
    auto app = appListDataModelForRowInAppList(row);
    return app ? app->dataStatus : 0;
}

std::string AppListViewModel::scoreForRow(int64_t row) const {
    auto figures = appListDataDataModelForRowInAppListData(row);
    auto score = figures ? FigureText::figureOf(figures->score) : std::nullopt;
    return score ? *score : FigureText::notAvailable;
}

int64_t AppListViewModel::statusForRow(int64_t row) const {
    auto figures = appListDataDataModelForRowInAppListData(row);
    return figures ? figures->status : 0;
}

template <class Metric>
const AppListMetricModel* AppListViewModel::metricOf(int64_t row,
                                                     std::shared_ptr<Metric> AppListDataDataModel::*metric) const {
    auto figures = appListDataDataModelForRowInAppListData(row);
    return figures ? (figures->*metric).get() : nullptr;
}

const AppListMetricModel* AppListViewModel::responseTimeModelForRowInAppListDataData(int64_t row) const {
    return metricOf(row, &AppListDataDataModel::responseTime);
}
const AppListMetricModel* AppListViewModel::crashpercentModelForRowInAppListDataData(int64_t row) const {
    return metricOf(row, &AppListDataDataModel::crashPercent);
}
const AppListMetricModel* AppListViewModel::httpErrorPercentModelForRowInAppListDataData(int64_t row) const {
    return metricOf(row, &AppListDataDataModel::httpErrorPercent);
}
const AppListMetricModel* AppListViewModel::networkErrorPercentModelForRowInAppListDataData(int64_t row) const {
    return metricOf(row, &AppListDataDataModel::networkErrorPercent);
}

std::string AppListViewModel::responseTimeForRow(int64_t row) const {
    return MetricText::metricText(responseTimeModelForRowInAppListDataData(row));
}
std::string AppListViewModel::crashPercentForRow(int64_t row) const {
    return MetricText::metricText(crashpercentModelForRowInAppListDataData(row));
}
std::string AppListViewModel::httpErrorPercentForRow(int64_t row) const {
    return MetricText::metricText(httpErrorPercentModelForRowInAppListDataData(row));
}
std::string AppListViewModel::networkErrorPercentForRow(int64_t row) const {
    return MetricText::metricText(networkErrorPercentModelForRowInAppListDataData(row));
}
