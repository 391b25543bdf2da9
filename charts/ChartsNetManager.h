// ChartsNetManager: the chart requests of the report host. Each family operation
// picks a chart name from its type, sends the signed-in account's query and
// hands back the reply mapped into ChartsModel.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/BaseNetManager.h"
#include "charts/ChartsModel.h"

class ChartsNetManager : public BaseNetManager {
    QV_OBJECT(ChartsNetManager)
public:
    using ChartsCompletion = ModelCompletion<ChartsModel>;
    // An identifier, filter, basis or period that travels as its text; nullopt when absent.
    using Arg = std::optional<std::string>;

    // Every operation sets "X-Accept-Language: zh-cn" on the shared serializer first
    // (so every later request of the process carries it) and returns the running
    // task. A type with no chart, or no usable report host, sends nothing: the
    // completion then runs on the main thread with no model and an error.
    static DataTask getHostPerformanceWithChartsType(uint64_t type, const Arg& mobileAppId, const Arg& timePeriod,
                                                     const Arg& mobileAppVersionFilterId,
                                                     ChartsCompletion completionHandle);
    // "baseonId" is always "1"; the basis argument is not sent.
    static DataTask getChartsTreeWithChartsTreeType(uint64_t type, const Arg& mobileAppId, const Arg& timePeriod,
                                                    const Arg& mobileAppVersionFilterId, const Arg& baseonId,
                                                    const Arg& hostId, ChartsCompletion completionHandle);
    // Sends the basis given ("1" when absent); an absent URI is sent as "".
    static DataTask getChartsChildTreeWithChartsTreeType(uint64_t type, const Arg& mobileAppId, const Arg& timePeriod,
                                                         const Arg& mobileAppVersionFilterId, const Arg& baseonId,
                                                         const Arg& hostId, const Arg& uriId,
                                                         ChartsCompletion completionHandle);
    static DataTask getChartsIntelligenceWithChartsIntelligenceType(uint64_t type, const Arg& mobileAppId,
                                                                    const Arg& timePeriod,
                                                                    const Arg& mobileAppVersionFilterId,
                                                                    ChartsCompletion completionHandle);
    static DataTask getChartsErrorWithChartsErrorType(uint64_t type, const Arg& mobileAppId, const Arg& timePeriod,
                                                      const Arg& mobileAppVersionFilterId,
                                                      ChartsCompletion completionHandle);
    static DataTask getChartsKeyUrlSummaryWithChartsKeyUrlSummaryType(uint64_t type, const Arg& mobileKeyUrlId,
                                                                      const Arg& timePeriod,
                                                                      const Arg& mobileAppVersionFilterId,
                                                                      ChartsCompletion completionHandle);
    static DataTask getChartsKeyUrlErrorWithChartsKeyUrlErrorType(uint64_t type, const Arg& mobileKeyUrlId,
                                                                  const Arg& timePeriod,
                                                                  const Arg& mobileAppVersionFilterId,
                                                                  ChartsCompletion completionHandle);
    // The alarm detail page's chart: kind 0 performance, 1 error, 2 key-URL
    // performance, 3 key-URL error; the period is sent as the number given.
    static DataTask getAppAlarmChartsWithType(uint64_t type, const Arg& mobileKeyUrlId, const Arg& mobileAppId,
                                              int64_t metricid, int64_t targetType, int64_t timePeriod,
                                              const std::string& endTime, ChartsCompletion completionHandle);
    // The built-in sample reply (five host series, one of them with gaps); no request.
    static std::shared_ptr<ChartsModel> getCharts();

    // --- the chart tables ---
    enum class Family { HostPerformance, Tree, ChildTree, Intelligence, Error, KeyUrlSummary, KeyUrlError };
    struct Chart {
        std::string folder;  // "mobileApplications" or "mobileKeyUrl"
        std::string name;
        bool operator==(const Chart&) const = default;
    };
    static std::optional<Chart> chartFor(Family family, uint64_t type);
    static std::optional<Chart> alarmChartFor(uint64_t kind, int64_t metricid, int64_t targetType);
    // The path below the report host: "highcharts-chart-data/LATEST/account/<folder>/charts/<name>.json".
    static std::string chartPath(const Chart& chart);
    // A period in milliseconds as whole minutes (truncated; text that is no number
    // reads 0); "30" when absent.
    static std::string minutesText(const Arg& timePeriod);
};
