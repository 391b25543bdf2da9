#include "netmon/QVNWChartsNetManager.h"

#include "app/NetmonRequest.h"
#include "platform/foundation/Dispatch.h"
#include "platform/net/NSURLError.h"

QV_REGISTER_CLASS(QVNWChartsNetManager, BaseNetManager)

using platform::PlistDictionary;

namespace {

constexpr std::string_view kCharts = "charts.do";
constexpr std::string_view kPerfByProvince = "perfByProvince.do";
constexpr std::string_view kGraph = "graph";
constexpr std::string_view kMain = "main";

// One chart of an operation's table.
struct ChartRow {
    std::string_view endpoint;
    std::string_view chartId;
    std::string_view formAction;
    const char* basedOn = nullptr;  // a fixed basis; nullptr: none, or the caller's
    bool errorTypes = false;        // the reply is QVNWErrorChartsModel
};

constexpr ChartRow kInteCharts[] = {
    {kCharts, "compPerfByTime", kGraph, "T"},     {kCharts, "compPerfByTime", kGraph, "D,C,F"},
    {kCharts, "compPerfByTime", kGraph, "BY"},    {kCharts, "errorTypeByTask", kGraph, nullptr, true},
    {kCharts, "pingByTime", kGraph},              {kCharts, "compPerfByTime", kGraph, "D,CST,F"},
};
constexpr size_t kAffairInteCharts = 4;

constexpr ChartRow kDrillDownCharts[] = {
    {kCharts, "compPerfByProv", kGraph},      {kCharts, "compPerfByTime", kGraph},
    {kCharts, "compPerfIspByTime", kGraph},   {kCharts, "compPerfByIsp", kGraph},
    {kCharts, "compPerfProvIsp", kGraph},     {kCharts, "compPerfLocationIsp", kGraph},
    {kPerfByProvince, "perfByProvince", kMain},
};
constexpr size_t kAffairDrillDownCharts = 6;

constexpr ChartRow kPingCharts[] = {
    {kPerfByProvince, "pingByProvince", kMain}, {kCharts, "pingByTime", kGraph}, {kCharts, "pingByIsp", kGraph},
    {kCharts, "pingByProv", kGraph},            {kCharts, "pingByLocation", kGraph},
};

template <size_t N>
const ChartRow* rowOf(const ChartRow (&rows)[N], uint64_t type, size_t count = N) {
    return type < count ? &rows[type] : nullptr;
}

// The parameters every operation sends; a page sequence only where given.
PlistDictionary commonParameters(const QVNWChartsNetManager::Arg& taskId, const QVNWChartsNetManager::Arg* pageSeq,
                                 const QVNWChartsNetManager::Arg& timeFrom) {
    auto window = NetmonRequest::window(NetmonRequest::kThirtyMinutes);
    PlistDictionary params{{"authkey", NetmonRequest::authKey()},
                           {"taskId", taskId.value_or("")},
                           {"timeFrom", timeFrom.value_or(window.from)},
                           {"timeTo", window.to},
                           {"timeRangeMode", "Absolute"}};
    if (pageSeq) params["pageSeq"] = pageSeq->value_or("");
    return params;
}

template <class M>
void failNoChart(BaseNetManager::ModelCompletion<M> done) {
    dispatch_async(dispatch_get_main_queue(), [done = std::move(done)] {
        if (done) done(nullptr, platform::urlError(NSURLErrorBadURL));
    });
}

// Adds the row's chart to the parameters and sends; `basedOn` is the caller's basis
// for the rows without a fixed one (nullptr: none sent).
template <class Base>
BaseNetManager::DataTask send(const ChartRow* row, PlistDictionary params, const QVNWChartsNetManager::Arg* basedOn,
                              BaseNetManager::ModelCompletion<Base> done) {
    if (!row) {
        failNoChart(std::move(done));
        return nullptr;
    }
    params["chartId"] = std::string(row->chartId);
    params["formAction"] = std::string(row->formAction);
    if (row->basedOn) params["basedOn"] = std::string(row->basedOn);
    else if (basedOn) params["basedOn"] = basedOn->value_or("");
    const auto url = NetmonRequest::url(row->endpoint);
    if constexpr (std::is_same_v<Base, QVNWChartsModel>) {
        return BaseNetManager::POSTModel<QVNWChartsModel>(url, params, std::move(done));
    } else if (row->errorTypes) {
        return BaseNetManager::POSTModel<QVNWErrorChartsModel>(url, params, std::move(done));
    } else {
        return BaseNetManager::POSTModel<QVNWChartsModel>(url, params, std::move(done));
    }
}

}  // namespace

BaseNetManager::DataTask QVNWChartsNetManager::getNWInteWithChartsType(uint64_t type, const Arg& taskId,
                                                                       const Arg& timeFrom,
                                                                       ModelCompletion<BaseModel> completionHandle) {
    return send(rowOf(kInteCharts, type), commonParameters(taskId, nullptr, timeFrom), nullptr,
                std::move(completionHandle));
}

BaseNetManager::DataTask QVNWChartsNetManager::getNWInteWithAffairChartsType(
    uint64_t type, const Arg& taskId, const Arg& pageSeq, const Arg& timeFrom,
    ModelCompletion<BaseModel> completionHandle) {
    return send(rowOf(kInteCharts, type, kAffairInteCharts), commonParameters(taskId, &pageSeq, timeFrom), nullptr,
                std::move(completionHandle));
}

BaseNetManager::DataTask QVNWChartsNetManager::getNWChartsWithChartsType(
    uint64_t type, const Arg& taskId, const Arg& basedOn, const Arg& timeFrom,
    ModelCompletion<QVNWChartsModel> completionHandle) {
    return send(rowOf(kDrillDownCharts, type), commonParameters(taskId, nullptr, timeFrom), &basedOn,
                std::move(completionHandle));
}

BaseNetManager::DataTask QVNWChartsNetManager::getNWChartsWithAffairChartsType(
    uint64_t type, const Arg& taskId, const Arg& pageSeq, const Arg& basedOn, const Arg& timeFrom,
    ModelCompletion<QVNWChartsModel> completionHandle) {
    return send(rowOf(kDrillDownCharts, type, kAffairDrillDownCharts), commonParameters(taskId, &pageSeq, timeFrom),
                &basedOn, std::move(completionHandle));
}

BaseNetManager::DataTask QVNWChartsNetManager::getNWPingChartsWithPingChartsType(
    uint64_t type, const Arg& taskId, const Arg& timeFrom, ModelCompletion<QVNWChartsModel> completionHandle) {
    return send(rowOf(kPingCharts, type), commonParameters(taskId, nullptr, timeFrom), nullptr,
                std::move(completionHandle));
}
