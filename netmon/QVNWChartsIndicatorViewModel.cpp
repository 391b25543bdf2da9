#include "netmon/QVNWChartsIndicatorViewModel.h"

#include "app/ViewModelFetch.h"
#include "charts/ChartBuildSupport.h"
#include "platform/foundation/Log.h"

QV_REGISTER_CLASS(QVNWChartsIndicatorViewModel, BaseViewModel)

template <class M, class Start>
void QVNWChartsIndicatorViewModel::fetch(Start&& start, CompletionHandler handler) {
    ViewModelFetch::run<M>(
        *this, std::forward<Start>(start),
        [](QVNWChartsIndicatorViewModel& vm, const M& reply) -> std::optional<NSError> {
            vm.applyReply(std::static_pointer_cast<BaseModel>(const_cast<M&>(reply).self()));
            return std::nullopt;
        },
        std::move(handler));
}

void QVNWChartsIndicatorViewModel::getDataFromNetWithChartsType(uint64_t type, const Arg& taskId, const Arg& basedOn,
                                                                const Arg& timeFrom, CompletionHandler handler) {
    fetch<QVNWChartsModel>(
        [&](auto completion) {
            return QVNWChartsNetManager::getNWChartsWithChartsType(type, taskId, basedOn, timeFrom, completion);
        },
        std::move(handler));
}

void QVNWChartsIndicatorViewModel::getDataFromNetWithPingChartsType(uint64_t type, const Arg& taskId,
                                                                    const Arg& timeFrom, CompletionHandler handler) {
    fetch<QVNWChartsModel>(
        [&](auto completion) {
            return QVNWChartsNetManager::getNWPingChartsWithPingChartsType(type, taskId, timeFrom, completion);
        },
        std::move(handler));
}

void QVNWChartsIndicatorViewModel::getInteDataFromNetWithChartsType(uint64_t type, const Arg& taskId,
                                                                    const Arg& timeFrom, CompletionHandler handler) {
    inteChartsType = type;
    fetch<BaseModel>(
        [&](auto completion) {
            return QVNWChartsNetManager::getNWInteWithChartsType(type, taskId, timeFrom, completion);
        },
        std::move(handler));
}

void QVNWChartsIndicatorViewModel::getAffairInteDataFromNetWithAffairChartsType(uint64_t type, const Arg& taskId,
                                                                                const Arg& pageSeq,
                                                                                const Arg& timeFrom,
                                                                                CompletionHandler handler) {
    affairInteChartsType = type;
    fetch<BaseModel>(
        [&](auto completion) {
            return QVNWChartsNetManager::getNWInteWithAffairChartsType(type, taskId, pageSeq, timeFrom, completion);
        },
        std::move(handler));
}

void QVNWChartsIndicatorViewModel::getAffairDataFromNetWithAffairChartsType(uint64_t type, const Arg& taskId,
                                                                            const Arg& pageSeq, const Arg& basedOn,
                                                                            const Arg& timeFrom,
                                                                            CompletionHandler handler) {
    fetch<QVNWChartsModel>(
        [&](auto completion) {
            return QVNWChartsNetManager::getNWChartsWithAffairChartsType(type, taskId, pageSeq, basedOn, timeFrom,
                                                                         completion);
        },
        std::move(handler));
}

void QVNWChartsIndicatorViewModel::applyReply(const std::shared_ptr<BaseModel>& reply) {
    auto read = QVNWChartReply::of(reply.get());
    status = read.status;
    if (!read.kept()) return;
    model = reply;
    series_ = QVNWChartSeries(read.chart, QVNWChartSeries::AbsentY::Skip);
    auto rows = std::make_shared<Rows>(series_.series().begin(), series_.series().end());
    setDataArr(std::move(rows));
    logSortedValues();
    auto axis = series_.firstXAxis();
    dateTimeFormat_ = axis && axis->tickInterval ? ChartBuild::checkedDatePattern(*axis->tickInterval)
                                                 : ChartBuild::kDefaultDatePattern;
}

void QVNWChartsIndicatorViewModel::logSortedValues() const {
    if (!platform::isDebugLogEnabled()) return;
    std::string line = "yAxisArray:";
    for (const auto& value : series_.yAxis()) line += " " + value;
    platform::logDebug(line);
}

bool QVNWChartsIndicatorViewModel::showsBaseNames() const {
    switch (inteChartsType) {
        case 0:
        case 1:
        case 2:
        case 4:
        case 5:
            return true;
        default:
            return affairInteChartsType <= 2;
    }
}

const std::vector<std::string>& QVNWChartsIndicatorViewModel::nameArray() const {
    return showsBaseNames() ? series_.baseNames() : series_.names();
}

std::optional<std::string> QVNWChartsIndicatorViewModel::yMinPoint() const {
    const auto& values = yAxisArray();
    if (values.empty()) return std::nullopt;
    return values.front();
}

std::optional<std::string> QVNWChartsIndicatorViewModel::yMaxPoint() const {
    const auto& values = yAxisArray();
    if (values.empty()) return std::nullopt;
    return values.back();
}

std::shared_ptr<QVNWChartsDataChartSeriesModel> QVNWChartsIndicatorViewModel::modelForRowInSeriesModel(
    int64_t line) const {
    return series_.seriesAt(line);
}

std::shared_ptr<QVNWChartsDataChartSeriesDataModel> QVNWChartsIndicatorViewModel::modelForRowInSeriesDataModel(
    int64_t point, int64_t line) const {
    return series_.pointAt(point, line);
}

std::shared_ptr<QVNWChartsDataChartXaxisModel> QVNWChartsIndicatorViewModel::modelForRowInXaxisModel() const {
    return series_.firstXAxis();
}

std::shared_ptr<QVNWChartsDataChartYaxisModel> QVNWChartsIndicatorViewModel::modelForRowInYaxisModel() const {
    return series_.firstYAxis();
}
