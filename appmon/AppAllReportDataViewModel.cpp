#include "appmon/AppAllReportDataViewModel.h"

#include <initializer_list>

#include "app/BaseNetManager.h"
#include "app/SessionKeys.h"
#include "app/ViewModelFetch.h"
#include "appmon/AppListNetManager.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/NumberText.h"
#include "platform/kits/JsonLenient.h"

QV_REGISTER_CLASS(AppAllReportDataViewModel, BaseViewModel)

namespace all_report_texts {

constexpr const char* kMissing = "N/A";
constexpr const char* kIndustryPrefix = "行业均值: ";
constexpr const char* kPiece = "个";
constexpr const char* kPerMille = "‰";
constexpr const char* kSeconds = "s";
constexpr const char* kPerMinute = "rpm";
constexpr const char* kPercent = "%";

// Only a text with three or more characters after its last "." is formatted
// again; "12", "0.5" and "1.25" stay as the service wrote them.
bool needsFormatting(const std::string& source) {
    const auto dot = source.rfind('.');
    return dot != std::string::npos && source.size() - dot - 1 >= 3;
}

std::string figure(const ReportFigure& source, std::initializer_list<int> precisions) {
    if (!needsFormatting(*source)) return *source;
    return platform::formatFixedTrimming(platform::lenientDouble(*source), precisions);
}

std::string withUnit(const ReportFigure& source, std::initializer_list<int> precisions, const char* unit) {
    if (!source) return kMissing;
    return figure(source, precisions) + unit;
}

std::string industry(const ReportFigure& source, std::initializer_list<int> precisions, const char* unit) {
    return std::string(kIndustryPrefix) + withUnit(source, precisions, unit);
}

std::string count(const ReportFigure& source, const char* unit = "") {
    return source ? *source + unit : std::string(kMissing);
}

}  // namespace all_report_texts

void AppAllReportDataViewModel::getDataFromNetWithTimePeriod(const std::optional<std::string>& timePeriod,
                                                             const std::optional<std::string>& mobileAppVersionFilterId,
                                                             const std::optional<std::string>&,
                                                             CompletionHandler completion) {
    // The identifier stored now wins over the one passed in, absent included.
    std::optional<std::string> stored;
    if (!NSUserDefaults::standardUserDefaults()->objectForKey(QVKey::mobileAppId).isNull())
        stored = BaseNetManager::storedText(QVKey::mobileAppId);
    const auto tag = requestGeneration.next();
    std::weak_ptr<AppAllReportDataViewModel> weak = std::static_pointer_cast<AppAllReportDataViewModel>(self());
    setDataTask(AppListNetManager::getAllReportDataWithMobileAppId(
        stored, timePeriod, mobileAppVersionFilterId,
        [weak, tag, completion = std::move(completion)](const std::shared_ptr<AppAllReportModel>& reply,
                                                        const std::optional<NSError>& error) {
            std::optional<NSError> outcome = error;
            auto vm = weak.lock();
            if (!outcome && vm) {
                if (!vm->requestGeneration.isCurrent(tag)) {
                    outcome = ViewModelFetch::superseded();
                } else {
                    // A reply that is no object keeps nothing: every figure reads "N/A".
                    vm->model = reply;
                    vm->status = reply ? reply->status : 0;
                }
            }
            if (completion) completion(outcome);
        }));
}

const AppAllReportDataCrashModel* AppAllReportDataViewModel::crash() const {
    return model && model->data ? model->data->crash.get() : nullptr;
}
const AppAllReportDataResponseModel* AppAllReportDataViewModel::response() const {
    return model && model->data ? model->data->response.get() : nullptr;
}
const AppAllReportDataHttpModel* AppAllReportDataViewModel::http() const {
    return model && model->data ? model->data->http.get() : nullptr;
}
const AppAllReportDataNetModel* AppAllReportDataViewModel::net() const {
    return model && model->data ? model->data->net.get() : nullptr;
}

namespace all_report_texts {
// The figure of a group, absent when the group is.
template <class Group>
ReportFigure of(const Group* group, ReportFigure Group::*field) {
    return group ? group->*field : std::nullopt;
}
}  // namespace all_report_texts

std::string AppAllReportDataViewModel::crashMeanValue() const {
    return all_report_texts::withUnit(all_report_texts::of(crash(), &AppAllReportDataCrashModel::meanValue), {2, 1, 0},
                                      all_report_texts::kPerMille);
}
std::string AppAllReportDataViewModel::crashIndustryMean() const {
    return all_report_texts::industry(all_report_texts::of(crash(), &AppAllReportDataCrashModel::industryMean),
                                      {2, 1, 0}, all_report_texts::kPerMille);
}
std::string AppAllReportDataViewModel::crashFindBugCount() const {
    return all_report_texts::count(all_report_texts::of(crash(), &AppAllReportDataCrashModel::findBugCount),
                                   all_report_texts::kPiece);
}
std::string AppAllReportDataViewModel::crashCrashCount() const {
    return all_report_texts::count(all_report_texts::of(crash(), &AppAllReportDataCrashModel::crashCount),
                                   all_report_texts::kPiece);
}
std::string AppAllReportDataViewModel::crashUserCount() const {
    return all_report_texts::count(all_report_texts::of(crash(), &AppAllReportDataCrashModel::userCount),
                                   all_report_texts::kPiece);
}
std::string AppAllReportDataViewModel::crashFixedCount() const {
    return all_report_texts::count(all_report_texts::of(crash(), &AppAllReportDataCrashModel::fixedCount),
                                   all_report_texts::kPiece);
}
std::string AppAllReportDataViewModel::responseMeanValue() const {
    return all_report_texts::withUnit(all_report_texts::of(response(), &AppAllReportDataResponseModel::meanValue),
                                      {3, 2, 1, 0}, all_report_texts::kSeconds);
}
std::string AppAllReportDataViewModel::responseIndustryMean() const {
    return all_report_texts::industry(all_report_texts::of(response(), &AppAllReportDataResponseModel::industryMean),
                                      {3, 2, 1, 0}, all_report_texts::kSeconds);
}
std::string AppAllReportDataViewModel::responseThroughput() const {
    return all_report_texts::withUnit(all_report_texts::of(response(), &AppAllReportDataResponseModel::throughput),
                                      {4, 3, 2, 1, 0}, all_report_texts::kPerMinute);
}
std::string AppAllReportDataViewModel::responseAllCount() const {
    return all_report_texts::count(all_report_texts::of(response(), &AppAllReportDataResponseModel::allCount));
}
std::string AppAllReportDataViewModel::httpMeanValue() const {
    return all_report_texts::withUnit(all_report_texts::of(http(), &AppAllReportDataHttpModel::meanValue), {2, 1, 0},
                                      all_report_texts::kPercent);
}
std::string AppAllReportDataViewModel::httpIndustryMean() const {
    return all_report_texts::industry(all_report_texts::of(http(), &AppAllReportDataHttpModel::industryMean), {2, 1, 0},
                                      all_report_texts::kPercent);
}
std::string AppAllReportDataViewModel::httpHttpCount() const {
    return all_report_texts::count(all_report_texts::of(http(), &AppAllReportDataHttpModel::httpCount));
}
std::string AppAllReportDataViewModel::httpAllCount() const {
    return all_report_texts::count(all_report_texts::of(http(), &AppAllReportDataHttpModel::allCount));
}
std::string AppAllReportDataViewModel::netMeanValue() const {
    return all_report_texts::withUnit(all_report_texts::of(net(), &AppAllReportDataNetModel::meanValue), {2},
                                      all_report_texts::kPercent);
}
std::string AppAllReportDataViewModel::netIndustryMean() const {
    return all_report_texts::industry(all_report_texts::of(net(), &AppAllReportDataNetModel::industryMean), {2, 1, 0},
                                      all_report_texts::kPercent);
}
std::string AppAllReportDataViewModel::netNetError() const {
    return all_report_texts::count(all_report_texts::of(net(), &AppAllReportDataNetModel::netError));
}
std::string AppAllReportDataViewModel::netAllCount() const {
    return all_report_texts::count(all_report_texts::of(net(), &AppAllReportDataNetModel::allCount));
}
