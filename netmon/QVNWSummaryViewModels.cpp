#include "netmon/QVNWSummaryViewModels.h"

#include "app/ViewModelFetch.h"
#include "netmon/QVNWFigureText.h"
#include "netmon/QVNWTaskNetManager.h"

QV_REGISTER_CLASS(QVNWSummaryPageViewModel, BaseViewModel)
QV_REGISTER_CLASS(QVNWSummaryStreamViewModel, BaseViewModel)
QV_REGISTER_CLASS(QVNWSummaryPingViewModel, BaseViewModel)

namespace {

// Like ViewModelFetch::run, except that a body that is no object still replaces
// the kept reply (with none): the headers then show "N/A" throughout.
template <class M, class VM, class Start>
void fetchSummary(VM& vm, Start&& start, BaseViewModel::CompletionHandler completion) {
    auto tag = vm.requestGeneration.next();
    std::weak_ptr<VM> weak = std::static_pointer_cast<VM>(vm.self());
    vm.setDataTask(start([weak, tag, completion = std::move(completion)](const auto& reply,
                                                                         const std::optional<NSError>& error) {
        std::optional<NSError> outcome = error;
        auto strong = weak.lock();
        if (!outcome && strong) {
            if (!strong->requestGeneration.isCurrent(tag)) {
                outcome = ViewModelFetch::superseded();
            } else {
                strong->model = std::dynamic_pointer_cast<M>(reply);
                strong->status = strong->model ? strong->model->status : 0;
            }
        }
        if (completion) completion(outcome);
    }));
}

// The field of an optional part; absent when the part is.
template <class Part>
QVNWFigure fieldOf(const std::shared_ptr<Part>& part, QVNWFigure Part::*field) {
    return part ? (*part).*field : QVNWFigure{};
}

template <class Model>
auto dataOf(const std::shared_ptr<Model>& model) {
    return model ? model->data : nullptr;
}

template <class Model>
auto netOf(const std::shared_ptr<Model>& model) {
    auto data = dataOf(model);
    return data ? data->net : nullptr;
}

std::shared_ptr<QVNWSummaryPageDataContentModel> contentOf(const std::shared_ptr<QVNWSummaryPageModel>& model) {
    auto data = dataOf(model);
    return data ? data->content : nullptr;
}

std::shared_ptr<QVNWSummaryStreamDataFlowModel> flowOf(const std::shared_ptr<QVNWSummaryStreamModel>& model) {
    auto data = dataOf(model);
    return data ? data->flow : nullptr;
}

}  // namespace

void QVNWSummaryPageViewModel::getDataWithStartDate(const std::optional<std::string>& startDate,
                                                    const std::optional<std::string>& taskId,
                                                    int64_t taskSummaryType, CompletionHandler handler) {
    fetchSummary<QVNWSummaryPageModel>(
        *this,
        [&](auto completion) {
            return QVNWTaskNetManager::getIntelligenceSummaryWithStartDate(startDate, taskId, taskSummaryType,
                                                                           completion);
        },
        std::move(handler));
}

void QVNWSummaryPageViewModel::getAffairDataWithStartDate(const std::optional<std::string>& startDate,
                                                          const std::optional<std::string>& taskId,
                                                          const std::optional<std::string>& seqId,
                                                          int64_t affairPageType, CompletionHandler handler) {
    fetchSummary<QVNWSummaryPageModel>(
        *this,
        [&](auto completion) {
            return QVNWTaskNetManager::getAffairSummaryWithStartDate(startDate, taskId, seqId, affairPageType,
                                                                     completion);
        },
        std::move(handler));
}

std::string QVNWSummaryPageViewModel::summaryDNSTime() const {
    return QVNWFigureText::withUnit(fieldOf(netOf(model), &QVNWSummaryPageDataNetModel::tsDns), "s");
}

std::string QVNWSummaryPageViewModel::summaryConnectTime() const {
    return QVNWFigureText::withUnit(fieldOf(netOf(model), &QVNWSummaryPageDataNetModel::tsConnect), "s");
}

std::string QVNWSummaryPageViewModel::summaryFirstPacketTime() const {
    return QVNWFigureText::withUnit(fieldOf(netOf(model), &QVNWSummaryPageDataNetModel::tsFirstPacket), "s");
}

std::string QVNWSummaryPageViewModel::summaryTotalByte() const {
    return QVNWFigureText::withUnit(fieldOf(contentOf(model), &QVNWSummaryPageDataContentModel::byteTotal), "KB");
}

std::string QVNWSummaryPageViewModel::summaryPageObjectCount() const {
    return QVNWFigureText::roundedWithUnit(fieldOf(contentOf(model), &QVNWSummaryPageDataContentModel::contEleTotal),
                                           "个");
}

std::string QVNWSummaryPageViewModel::summaryDownloadRate() const {
    return QVNWFigureText::withUnit(fieldOf(contentOf(model), &QVNWSummaryPageDataContentModel::rateDownload),
                                    "KB/s");
}

void QVNWSummaryStreamViewModel::getDataWithStartDate(const std::optional<std::string>& startDate,
                                                      const std::optional<std::string>& taskId,
                                                      int64_t taskSummaryType, CompletionHandler handler) {
    fetchSummary<QVNWSummaryStreamModel>(
        *this,
        [&](auto completion) {
            return QVNWTaskNetManager::getIntelligenceSummaryWithStartDate(startDate, taskId, taskSummaryType,
                                                                           completion);
        },
        std::move(handler));
}

std::string QVNWSummaryStreamViewModel::summaryDNSTime() const {
    return QVNWFigureText::withUnit(
        fieldOf<QVNWSummaryPageDataNetModel>(netOf(model), &QVNWSummaryPageDataNetModel::tsDns), "s");
}

std::string QVNWSummaryStreamViewModel::summaryConnectTime() const {
    return QVNWFigureText::withUnit(
        fieldOf<QVNWSummaryPageDataNetModel>(netOf(model), &QVNWSummaryPageDataNetModel::tsConnect), "s");
}

std::string QVNWSummaryStreamViewModel::summaryFirstPacketTime() const {
    return QVNWFigureText::withUnit(
        fieldOf<QVNWSummaryPageDataNetModel>(netOf(model), &QVNWSummaryPageDataNetModel::tsFirstPacket), "s");
}

std::string QVNWSummaryStreamViewModel::summaryFluency() const {
    return QVNWFigureText::withUnit(fieldOf(flowOf(model), &QVNWSummaryStreamDataFlowModel::fluency), "%");
}

std::string QVNWSummaryStreamViewModel::summaryFirstRun() const {
    return QVNWFigureText::withUnit(fieldOf(flowOf(model), &QVNWSummaryStreamDataFlowModel::firstRun), "s");
}

std::string QVNWSummaryStreamViewModel::summaryPlayInFiveS() const {
    return QVNWFigureText::withUnit(fieldOf(flowOf(model), &QVNWSummaryStreamDataFlowModel::playInFiveS), "%");
}

void QVNWSummaryPingViewModel::getDataWithStartDate(const std::optional<std::string>& startDate,
                                                    const std::optional<std::string>& taskId,
                                                    int64_t taskSummaryType, CompletionHandler handler) {
    fetchSummary<QVNWSummaryPingModel>(
        *this,
        [&](auto completion) {
            return QVNWTaskNetManager::getIntelligenceSummaryWithStartDate(startDate, taskId, taskSummaryType,
                                                                           completion);
        },
        std::move(handler));
}

std::string QVNWSummaryPingViewModel::summaryDelayTime() const {
    return QVNWFigureText::roundedWithUnit(fieldOf(dataOf(model), &QVNWSummaryPingDataModel::total), "ms");
}

std::string QVNWSummaryPingViewModel::summaryPacketLostTime() const {
    return QVNWFigureText::withUnit(fieldOf(dataOf(model), &QVNWSummaryPingDataModel::packetLost), "%");
}
