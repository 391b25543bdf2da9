// The chart view models of the app analysis pages and the demo screen: each
// picks its chart by a small type and fetches it through its family's request.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "charts/ChartsSeriesViewModel.h"

// Arguments travel as text; nullopt when absent.
using ChartArg = ChartsNetManager::Arg;

// Host level of the performance drill-down; sends the application it is given.
class ChartsTreeViewModel : public ChartsSeriesViewModel {
    QV_OBJECT(ChartsTreeViewModel)
public:
    static std::shared_ptr<ChartsTreeViewModel> initWithChartsTreeType(uint64_t type);
    uint64_t chartsTreeType = 0;
    void refreshDataWithTimePeriod(const ChartArg& timePeriod, const ChartArg& mobileAppVersionFilterId,
                                   const ChartArg& baseonId, const ChartArg& hostId, const ChartArg& mobileAppId,
                                   CompletionHandler completionHandle);
    void getDataFromNetWithTimePeriod(const ChartArg& timePeriod, const ChartArg& mobileAppVersionFilterId,
                                      const ChartArg& baseonId, const ChartArg& hostId, const ChartArg& mobileAppId,
                                      CompletionHandler completionHandle);
};

// URI level of the performance drill-down; sends the application it is given.
class ChartsChildTreeViewModel : public ChartsSeriesViewModel {
    QV_OBJECT(ChartsChildTreeViewModel)
public:
    static std::shared_ptr<ChartsChildTreeViewModel> initWithChartsChildTreeType(uint64_t type);
    uint64_t childTreeType = 0;
    void refreshDataWithTimePeriod(const ChartArg& timePeriod, const ChartArg& mobileAppVersionFilterId,
                                   const ChartArg& baseonId, const ChartArg& hostId, const ChartArg& uriId,
                                   const ChartArg& mobileAppId, CompletionHandler completionHandle);
    void getDataFromNetWithTimePeriod(const ChartArg& timePeriod, const ChartArg& mobileAppVersionFilterId,
                                      const ChartArg& baseonId, const ChartArg& hostId, const ChartArg& uriId,
                                      const ChartArg& mobileAppId, CompletionHandler completionHandle);
};

// The members below send the identifier stored under "mobileAppId" (or
// "mobileKeyUrlId" for the key-URL ones), whatever identifier they are given.
class ChartsStoredTargetViewModel : public ChartsSeriesViewModel {
    QV_OBJECT(ChartsStoredTargetViewModel)
public:
    void refreshDataWithTimePeriod(const ChartArg& timePeriod, const ChartArg& mobileAppVersionFilterId,
                                   const ChartArg& targetId, CompletionHandler completionHandle);
    void getDataFromNetWithTimePeriod(const ChartArg& timePeriod, const ChartArg& mobileAppVersionFilterId,
                                      const ChartArg& targetId, CompletionHandler completionHandle);

protected:
    // The member's chart request for the stored target.
    virtual BaseNetManager::DataTask sendChart(const ChartArg& timePeriod, const ChartArg& mobileAppVersionFilterId,
                                               ChartsNetManager::ChartsCompletion completion) = 0;
};

#define QV_STORED_TARGET_CHARTS_VIEW_MODEL(Class, factory, typeProperty)                                        \
    class Class : public ChartsStoredTargetViewModel {                                                         \
        QV_OBJECT(Class)                                                                                       \
    public:                                                                                                    \
        static std::shared_ptr<Class> factory(uint64_t type);                                                  \
        uint64_t typeProperty = 0;                                                                             \
                                                                                                               \
    protected:                                                                                                 \
        BaseNetManager::DataTask sendChart(const ChartArg& timePeriod, const ChartArg& mobileAppVersionFilterId, \
                                           ChartsNetManager::ChartsCompletion completion) override;            \
    };

// App intelligence page.
QV_STORED_TARGET_CHARTS_VIEW_MODEL(ChartsIntelligenceViewModel, initWithChartsIntelligenceType, intelligenceType)
// App errors page.
QV_STORED_TARGET_CHARTS_VIEW_MODEL(ChartsErrorViewModel, initWithChartsErrorType, errorType)
// App network-request overview page.
QV_STORED_TARGET_CHARTS_VIEW_MODEL(HostViewModel, initWithChartsHostType, type)
// Key-URL intelligence page.
QV_STORED_TARGET_CHARTS_VIEW_MODEL(ChartsKeyUrlSummaryViewModel, initWithChartsKeyUrlSummaryType, summaryType)
// Key-URL errors page.
QV_STORED_TARGET_CHARTS_VIEW_MODEL(ChartsKeyUrlErrorViewModel, initWithChartsKeyUrlErrorType, errorType)

#undef QV_STORED_TARGET_CHARTS_VIEW_MODEL

// The demo screen's model of the built-in sample reply: no request is made.
class GetChartsViewModel : public ChartsSeriesViewModel {
    QV_OBJECT(GetChartsViewModel)
public:
    uint64_t type = 0;
    // Keeps the sample's model, status and series (no average) and completes at
    // once with no error.
    void getDataFromNetCompleteHandle(CompletionHandler completionHandle);
    // The reply's last series first, like nameArray.
    std::vector<std::string> colorArray() override;
    // One (name, list) pair per series in the reply's order.
    std::vector<std::pair<std::string, std::vector<std::string>>> lineXArray();
    std::vector<std::pair<std::string, std::vector<std::string>>> lineYArray();
};
