#include "netmon/QVNWTaskNetManager.h"

#include <string_view>

#include "app/NetmonRequest.h"

using platform::PlistDictionary;

namespace {

// Posts to `endpoint` and hands the reply on as its common base.
template <class Base>
using TaskKindSend = BaseNetManager::DataTask (*)(std::string_view endpoint, const PlistDictionary& params,
                                          BaseNetManager::ModelCompletion<Base> completion);

template <class Base, class M>
BaseNetManager::DataTask sendTaskReplyAs(std::string_view endpoint, const PlistDictionary& params,
                                BaseNetManager::ModelCompletion<Base> completion) {
    return BaseNetManager::POSTModel<M>(
        NetmonRequest::url(endpoint), params,
        [completion = std::move(completion)](const std::shared_ptr<M>& model, const std::optional<NSError>& error) {
            if (completion) completion(model, error);
        });
}

template <class Base>
struct TaskKindRow {
    int64_t kind;
    std::string_view endpoint;
    TaskKindSend<Base> send;
};

const TaskKindRow<BaseModel> kListKinds[] = {
    {0, "taskPageList.do", &sendTaskReplyAs<BaseModel, QVNWPageModel>},
    {1, "taskFileList.do", &sendTaskReplyAs<BaseModel, QVNWFileModel>},
    {2, "taskPingList.do", &sendTaskReplyAs<BaseModel, QVNWPingModel>},
    {3, "taskStreamList.do", &sendTaskReplyAs<BaseModel, QVNWSMModel>},
    {4, "taskTranList.do", &sendTaskReplyAs<BaseModel, QVNWAffairModel>},
    {5, "taskPageList.do", &sendTaskReplyAs<BaseModel, QVNWRMPageModel>},
    {6, "taskFileList.do", &sendTaskReplyAs<BaseModel, QVNWRMFileModel>},
    {7, "taskPingList.do", &sendTaskReplyAs<BaseModel, QVNWRMPingModel>},
    {8, "taskTranList.do", &sendTaskReplyAs<BaseModel, QVNWRMAffairModel>},
};

const TaskKindRow<BaseViewModel> kSummaryKinds[] = {
    {0, "summaryPage.do", &sendTaskReplyAs<BaseViewModel, QVNWSummaryPageModel>},
    {1, "summaryFile.do", &sendTaskReplyAs<BaseViewModel, QVNWSummaryPageModel>},
    {2, "summaryPing.do", &sendTaskReplyAs<BaseViewModel, QVNWSummaryPingModel>},
    {3, "summaryStream.do", &sendTaskReplyAs<BaseViewModel, QVNWSummaryStreamModel>},
    {5, "summaryPage.do", &sendTaskReplyAs<BaseViewModel, QVNWSummaryPageModel>},
    {6, "summaryFile.do", &sendTaskReplyAs<BaseViewModel, QVNWSummaryPageModel>},
    {7, "summaryPing.do", &sendTaskReplyAs<BaseViewModel, QVNWSummaryPingModel>},
};

template <class Base, std::size_t N>
const TaskKindRow<Base>* taskKindRow(const TaskKindRow<Base> (&rows)[N], int64_t kind) {
    for (const auto& row : rows) {
        if (row.kind == kind) return &row;
    }
    return nullptr;
}

// Adds "isMobile" where the kind has one.
void addKindFlag(PlistDictionary& params, int64_t kind) {
    if (auto isMobile = NetmonRequest::isMobileForKind(kind)) params["isMobile"] = *isMobile;
}

}  // namespace

BaseNetManager::DataTask QVNWTaskNetManager::getTaskListWithStartDate(const std::optional<std::string>& startDate,
                                                                      int64_t taskListType,
                                                                      ModelCompletion<BaseModel> completion) {
    const auto* row = taskKindRow(kListKinds, taskListType);
    if (!row) return nullptr;
    auto params = NetmonRequest::taskParameters(startDate);
    addKindFlag(params, taskListType);
    return row->send(row->endpoint, params, std::move(completion));
}

BaseNetManager::DataTask QVNWTaskNetManager::getAffairDetailListWithStartDate(
    const std::optional<std::string>& startDate, int64_t taskId, int64_t affairPageType,
    ModelCompletion<QVNWAffairDetailModel> completion) {
    auto params = NetmonRequest::taskParameters(startDate);
    params["taskId"] = std::to_string(taskId);
    params["isMobile"] = NetmonRequest::isMobileForPageType(affairPageType);
    return POSTModel<QVNWAffairDetailModel>(NetmonRequest::url("taskPageSeqList.do"), params, std::move(completion));
}

BaseNetManager::DataTask QVNWTaskNetManager::getIntelligenceSummaryWithStartDate(
    const std::optional<std::string>& startDate, const std::optional<std::string>& taskId, int64_t taskSummaryType,
    ModelCompletion<BaseViewModel> completion) {
    const auto* row = taskKindRow(kSummaryKinds, taskSummaryType);
    if (!row) return nullptr;
    auto params = NetmonRequest::taskParameters(startDate);
    params["id"] = taskId.value_or("");
    addKindFlag(params, taskSummaryType);
    return row->send(row->endpoint, params, std::move(completion));
}

BaseNetManager::DataTask QVNWTaskNetManager::getAffairSummaryWithStartDate(
    const std::optional<std::string>& startDate, const std::optional<std::string>& taskId,
    const std::optional<std::string>& seqId, int64_t affairPageType,
    ModelCompletion<QVNWSummaryPageModel> completion) {
    auto params = NetmonRequest::taskParameters(startDate);
    params["taskId"] = taskId.value_or("");
    params["id"] = seqId.value_or("");
    params["isMobile"] = NetmonRequest::isMobileForPageType(affairPageType);
    return POSTModel<QVNWSummaryPageModel>(NetmonRequest::url("summaryPageSeq.do"), params, std::move(completion));
}

BaseNetManager::DataTask QVNWTaskNetManager::getTaskSearchListWithStartDate(
    const std::optional<std::string>& startDate, const std::string& qname,
    ModelCompletion<QVNWSearchModel> completion) {
    auto params = NetmonRequest::taskParameters(startDate);
    params["qname"] = qname;
    return POSTModel<QVNWSearchModel>(percentPathWithPath(NetmonRequest::url("taskAllByQnameList.do"), params),
                                      std::nullopt, std::move(completion));
}
