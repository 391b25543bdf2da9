#include "netmon/QVNWErrorChartsViewModel.h"

#include "app/ViewModelFetch.h"

QV_REGISTER_CLASS(QVNWErrorChartsViewModel, BaseViewModel)

namespace {

auto applyErrorReply() {
    return [](QVNWErrorChartsViewModel& vm, const BaseModel& reply) -> std::optional<NSError> {
        vm.applyReply(std::static_pointer_cast<BaseModel>(const_cast<BaseModel&>(reply).self()));
        return std::nullopt;
    };
}

}  // namespace

void QVNWErrorChartsViewModel::getInteDataFromNetWithChartsType(uint64_t type, const Arg& taskId,
                                                                const Arg& timeFrom, CompletionHandler handler) {
    ViewModelFetch::run<BaseModel>(
        *this,
        [&](auto completion) {
            return QVNWChartsNetManager::getNWInteWithChartsType(type, taskId, timeFrom, completion);
        },
        applyErrorReply(), std::move(handler));
}

void QVNWErrorChartsViewModel::getAffairInteDataFromNetWithAffairChartsType(uint64_t type, const Arg& taskId,
                                                                            const Arg& pageSeq, const Arg& timeFrom,
                                                                            CompletionHandler handler) {
    ViewModelFetch::run<BaseModel>(
        *this,
        [&](auto completion) {
            return QVNWChartsNetManager::getNWInteWithAffairChartsType(type, taskId, pageSeq, timeFrom, completion);
        },
        applyErrorReply(), std::move(handler));
}

void QVNWErrorChartsViewModel::applyReply(const std::shared_ptr<BaseModel>& reply) {
    auto read = QVNWChartReply::of(reply.get());
    status = read.status;
    if (!read.kept()) return;
    model = reply;
    errorArr_.clear();
    for (auto& entry : read.errorTypes) {
        if (entry) errorArr_.push_back(std::move(entry));
    }
    series_ = QVNWChartSeries(read.chart, QVNWChartSeries::AbsentY::KeepEmpty);
    setDataArr(std::make_shared<Rows>(series_.series().begin(), series_.series().end()));
}

std::shared_ptr<QVNWErrorsChartsDataSummaryModel> QVNWErrorChartsViewModel::errorAt(int64_t number) const {
    if (number < 0 || number >= errorTypeNumber()) return nullptr;
    return errorArr_[size_t(number)];
}

std::optional<std::string> QVNWErrorChartsViewModel::summaryErrorNameWithNumber(int64_t number) const {
    auto entry = errorAt(number);
    if (!entry) return std::string();
    return entry->errName;
}

std::string QVNWErrorChartsViewModel::summaryErrorOccupyWithNumber(int64_t number) const {
    auto entry = errorAt(number);
    if (!entry) return "";
    if (!entry->occupy) return "N/A";
    return *entry->occupy + "%";
}
