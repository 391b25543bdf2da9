#include "charts/ChartsViewModels.h"

#include "app/SessionKeys.h"

QV_REGISTER_CLASS(ChartsTreeViewModel, ChartsSeriesViewModel)
QV_REGISTER_CLASS(ChartsChildTreeViewModel, ChartsSeriesViewModel)
QV_REGISTER_CLASS(ChartsStoredTargetViewModel, ChartsSeriesViewModel)
QV_REGISTER_CLASS(ChartsIntelligenceViewModel, ChartsStoredTargetViewModel)
QV_REGISTER_CLASS(ChartsErrorViewModel, ChartsStoredTargetViewModel)
QV_REGISTER_CLASS(HostViewModel, ChartsStoredTargetViewModel)
QV_REGISTER_CLASS(ChartsKeyUrlSummaryViewModel, ChartsStoredTargetViewModel)
QV_REGISTER_CLASS(ChartsKeyUrlErrorViewModel, ChartsStoredTargetViewModel)
QV_REGISTER_CLASS(GetChartsViewModel, ChartsSeriesViewModel)

namespace {

// A view model of type `type` in the member's own type property.
template <class VM>
std::shared_ptr<VM> typed(uint64_t VM::*property, uint64_t type) {
    auto vm = std::make_shared<VM>();
    (*vm).*property = type;
    return vm;
}

ChartArg stored(const char* key) { return BaseNetManager::storedText(key); }

using Completion = ChartsNetManager::ChartsCompletion;

}  // namespace

std::shared_ptr<ChartsTreeViewModel> ChartsTreeViewModel::initWithChartsTreeType(uint64_t type) {
    return typed(&ChartsTreeViewModel::chartsTreeType, type);
}

void ChartsTreeViewModel::refreshDataWithTimePeriod(const ChartArg& timePeriod, const ChartArg& filter,
                                                    const ChartArg& baseonId, const ChartArg& hostId,
                                                    const ChartArg& mobileAppId, CompletionHandler done) {
    getDataFromNetWithTimePeriod(timePeriod, filter, baseonId, hostId, mobileAppId, std::move(done));
}

void ChartsTreeViewModel::getDataFromNetWithTimePeriod(const ChartArg& timePeriod, const ChartArg& filter,
                                                       const ChartArg& baseonId, const ChartArg& hostId,
                                                       const ChartArg& mobileAppId, CompletionHandler done) {
    fetchChart(
        [&](Completion c) {
            return ChartsNetManager::getChartsTreeWithChartsTreeType(chartsTreeType, mobileAppId, timePeriod, filter,
                                                                     baseonId, hostId, std::move(c));
        },
        std::move(done));
}

std::shared_ptr<ChartsChildTreeViewModel> ChartsChildTreeViewModel::initWithChartsChildTreeType(uint64_t type) {
    return typed(&ChartsChildTreeViewModel::childTreeType, type);
}

void ChartsChildTreeViewModel::refreshDataWithTimePeriod(const ChartArg& timePeriod, const ChartArg& filter,
                                                         const ChartArg& baseonId, const ChartArg& hostId,
                                                         const ChartArg& uriId, const ChartArg& mobileAppId,
                                                         CompletionHandler done) {
    getDataFromNetWithTimePeriod(timePeriod, filter, baseonId, hostId, uriId, mobileAppId, std::move(done));
}

void ChartsChildTreeViewModel::getDataFromNetWithTimePeriod(const ChartArg& timePeriod, const ChartArg& filter,
                                                            const ChartArg& baseonId, const ChartArg& hostId,
                                                            const ChartArg& uriId, const ChartArg& mobileAppId,
                                                            CompletionHandler done) {
    fetchChart(
        [&](Completion c) {
            return ChartsNetManager::getChartsChildTreeWithChartsTreeType(childTreeType, mobileAppId, timePeriod,
                                                                          filter, baseonId, hostId, uriId,
                                                                          std::move(c));
        },
        std::move(done));
}

void ChartsStoredTargetViewModel::refreshDataWithTimePeriod(const ChartArg& timePeriod, const ChartArg& filter,
                                                            const ChartArg& targetId, CompletionHandler done) {
    getDataFromNetWithTimePeriod(timePeriod, filter, targetId, std::move(done));
}

void ChartsStoredTargetViewModel::getDataFromNetWithTimePeriod(const ChartArg& timePeriod, const ChartArg& filter,
                                                               const ChartArg& /*the stored one is sent*/,
                                                               CompletionHandler done) {
    fetchChart([&](Completion c) { return sendChart(timePeriod, filter, std::move(c)); }, std::move(done));
}

std::shared_ptr<ChartsIntelligenceViewModel> ChartsIntelligenceViewModel::initWithChartsIntelligenceType(
    uint64_t type) {
    return typed(&ChartsIntelligenceViewModel::intelligenceType, type);
}

BaseNetManager::DataTask ChartsIntelligenceViewModel::sendChart(const ChartArg& timePeriod, const ChartArg& filter,
                                                                Completion c) {
    return ChartsNetManager::getChartsIntelligenceWithChartsIntelligenceType(
        intelligenceType, stored(QVKey::mobileAppId), timePeriod, filter, std::move(c));
}

std::shared_ptr<ChartsErrorViewModel> ChartsErrorViewModel::initWithChartsErrorType(uint64_t type) {
    return typed(&ChartsErrorViewModel::errorType, type);
}

BaseNetManager::DataTask ChartsErrorViewModel::sendChart(const ChartArg& timePeriod, const ChartArg& filter,
                                                         Completion c) {
    return ChartsNetManager::getChartsErrorWithChartsErrorType(errorType, stored(QVKey::mobileAppId), timePeriod,
                                                               filter, std::move(c));
}

std::shared_ptr<HostViewModel> HostViewModel::initWithChartsHostType(uint64_t type) {
    return typed(&HostViewModel::type, type);
}

BaseNetManager::DataTask HostViewModel::sendChart(const ChartArg& timePeriod, const ChartArg& filter, Completion c) {
    return ChartsNetManager::getHostPerformanceWithChartsType(type, stored(QVKey::mobileAppId), timePeriod, filter,
                                                              std::move(c));
}

std::shared_ptr<ChartsKeyUrlSummaryViewModel> ChartsKeyUrlSummaryViewModel::initWithChartsKeyUrlSummaryType(
    uint64_t type) {
    return typed(&ChartsKeyUrlSummaryViewModel::summaryType, type);
}

BaseNetManager::DataTask ChartsKeyUrlSummaryViewModel::sendChart(const ChartArg& timePeriod, const ChartArg& filter,
                                                                 Completion c) {
    return ChartsNetManager::getChartsKeyUrlSummaryWithChartsKeyUrlSummaryType(
        summaryType, stored(QVKey::mobileKeyUrlId), timePeriod, filter, std::move(c));
}

std::shared_ptr<ChartsKeyUrlErrorViewModel> ChartsKeyUrlErrorViewModel::initWithChartsKeyUrlErrorType(uint64_t type) {
    return typed(&ChartsKeyUrlErrorViewModel::errorType, type);
}

BaseNetManager::DataTask ChartsKeyUrlErrorViewModel::sendChart(const ChartArg& timePeriod, const ChartArg& filter,
                                                               Completion c) {
    return ChartsNetManager::getChartsKeyUrlErrorWithChartsKeyUrlErrorType(
        errorType, stored(QVKey::mobileKeyUrlId), timePeriod, filter, std::move(c));
}

void GetChartsViewModel::getDataFromNetCompleteHandle(CompletionHandler done) {
    if (auto sample = ChartsNetManager::getCharts()) storeReply(sample);
    if (done) done(std::nullopt);
}

std::vector<std::string> GetChartsViewModel::colorArray() {
    auto colors = ChartsSeriesViewModel::colorArray();
    return {colors.rbegin(), colors.rend()};
}

std::vector<std::pair<std::string, std::vector<std::string>>> GetChartsViewModel::lineXArray() {
    std::vector<std::pair<std::string, std::vector<std::string>>> out;
    for (const auto& s : series()) out.emplace_back(s->name, SeriesPreparation::xPoints(*s));
    return out;
}

std::vector<std::pair<std::string, std::vector<std::string>>> GetChartsViewModel::lineYArray() {
    std::vector<std::pair<std::string, std::vector<std::string>>> out;
    for (const auto& s : series()) out.emplace_back(s->name, SeriesPreparation::yPoints(*s));
    return out;
}
