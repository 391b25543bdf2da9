/*
 * Chooses a report chart from a family and type, or from an alarm's numbers, and posts a request
 * for it that is decoded into a ChartsModel. The public family operations differ in their table
 * and extra parameters and meet in familyRequest; the alarm operation builds its own parameters.
 * Both routes set the language header first and end in send, which also handles the case where no
 * chart matches. The sample chart at the end is parsed locally and takes no part in this.
 */
#include "charts/ChartsNetManager.h"

#include <array>
#include <span>

#include "app/QuvarelTool.h"
#include "app/ReportHostJoin.h"
#include "app/SessionKeys.h"
#include "platform/foundation/Dispatch.h"
#include "platform/kits/JsonLenient.h"
#include "platform/net/NSURLError.h"

QV_REGISTER_CLASS(ChartsNetManager, BaseNetManager)

namespace {

// The two folder names become a segment of the request path, see chartPath.
constexpr const char* kApps = "mobileApplications";
constexpr const char* kKeyUrl = "mobileKeyUrl";

using Family = ChartsNetManager::Family;
using Chart = ChartsNetManager::Chart;
using Arg = ChartsNetManager::Arg;

// The span does not own its names; it refers to the constant arrays below, which last for the
// whole program, so a table can be returned by value.
struct FamilyTable {
    const char* folder;
    std::span<const char* const> names;  // by type
};

// In this and the following arrays the position is the type number callers pass. Reordering or
// inserting entries changes which chart an existing type asks for.
constexpr std::array<const char*, 2> kHostPerformance{"mobile-application-top-host-performance",
                                                      "mobile-application-top-host-throughput"};
constexpr std::array<const char*, 3> kTree{"mobile-application-top-host-uri-performance",
                                           "mobile-application-throughput", "mobile-application-error"};
// Type 1 names the same chart here as in kTree; the two requests differ in their extra parameters,
// such as uriId.
constexpr std::array<const char*, 3> kChildTree{"mobile-application-host-uri-performance",
                                                "mobile-application-throughput", "mobile-application-host-uri-byte"};
constexpr std::array<const char*, 4> kIntelligence{"mobile-application-crash-percent",
                                                   "mobile-application-performance", "mobile-application-error-http",
                                                   "mobile-application-error-net"};
constexpr std::array<const char*, 3> kError{"mobile-application-top-host-http-error",
                                            "mobile-application-http-error", "mobile-application-network-error"};
constexpr std::array<const char*, 4> kKeyUrlSummary{"mobile-key-url-url-performance", "mobile-key-url-throughput",
                                                    "mobile-key-url-error", "mobile-key-url-url-byte"};
constexpr std::array<const char*, 2> kKeyUrlError{"mobile-key-url-http-error", "mobile-key-url-network-error"};

// Pairs each family with its folder and names. A new family needs a case here, and one whose
// target is a key URL also needs adding to the keyUrl test in familyRequest.
FamilyTable tableOf(Family family) {
    switch (family) {
        case Family::HostPerformance: return {kApps, kHostPerformance};
        case Family::Tree: return {kApps, kTree};
        case Family::ChildTree: return {kApps, kChildTree};
        case Family::Intelligence: return {kApps, kIntelligence};
        case Family::Error: return {kApps, kError};
        case Family::KeyUrlSummary: return {kKeyUrl, kKeyUrlSummary};
        case Family::KeyUrlError: return {kKeyUrl, kKeyUrlError};
    }
    // Reached for a value outside the enumerators; the empty name list makes chartFor reject any
    // type.
    return {kApps, {}};
}

// The alarm page's interaction metrics 2 to 7, for target types 1 and 3.
constexpr std::array<const char*, 6> kInteraction{
    "mobile-application-interaction-time",         "mobile-application-view-loading-time",
    "mobile-application-interaction-image-time",   "mobile-application-interaction-storage-time",
    "mobile-application-interaction-network-time", "mobile-application-interaction-json-time"};

// An absent argument is sent as an empty text, so its key stays in the request.
std::string orEmpty(const Arg& arg) { return arg.value_or(""); }

// Step 1 of every chart operation; kept on the shared serializer from now on.
void setChartLanguage() { BaseNetManager::setValue("zh-cn", "X-Accept-Language"); }

// Sends the chart request, or completes soon with an error when there is no chart.
ChartsNetManager::DataTask send(const std::optional<Chart>& chart, const platform::PlistDictionary& params,
                                ChartsNetManager::ChartsCompletion done) {
    // The completion is queued rather than called here, so a caller on the main thread gets its
    // return value before the error arrives. The null task returned means there is nothing to
    // cancel, and callers must allow for it.
    if (!chart) {
        dispatch_async(dispatch_get_main_queue(), [done = std::move(done)] {
            // An empty completion is allowed on this path and is skipped.
            if (done) done(nullptr, platform::urlError(NSURLErrorBadURL));
        });
        return nullptr;
    }
    // The chart supplies just the path; target, time and filters travel in the parameters.
    return BaseNetManager::POSTReportModel<ChartsModel>(ChartsNetManager::chartPath(*chart),
                                                        ReportHostJoin::forStoredHost(), params, std::move(done));
}

// The common five parameters of the family operations, then the family's extras.
ChartsNetManager::DataTask familyRequest(Family family, uint64_t type, const Arg& target, const Arg& timePeriod,
                                         const Arg& filter, const platform::PlistDictionary& extras,
                                         ChartsNetManager::ChartsCompletion done) {
    // Runs before the chart is looked up, so the header is set even when the type turns out to
    // have no chart.
    setChartLanguage();
    // An unknown type is not handled here; the empty result passes on to send, which reports it
    // through the completion.
    auto chart = ChartsNetManager::chartFor(family, type);
    // The target argument is an app id or a key URL id depending on the family, and this flag
    // picks the parameter name it goes under.
    const bool keyUrl = family == Family::KeyUrlSummary || family == Family::KeyUrlError;
    // The token and the end time are read anew for each request, so the period ends at the moment
    // of asking.
    platform::PlistDictionary params{{"_qv_auth_token", BaseNetManager::storedText(QVKey::token)},
                                     {keyUrl ? "mobileKeyUrlId" : "mobileAppId", orEmpty(target)},
                                     {"mobileAppVersionFilterId", orEmpty(filter)},
                                     {"endTime", QuvarelTool::nowTime()},
                                     {"timePeriod", ChartsNetManager::minutesText(timePeriod)}};
    // None of the extras passed in this file shares a key with the five above; one that did would
    // replace the common value.
    for (const auto& [key, value] : extras) params[key] = value;
    return send(chart, params, std::move(done));
}

// Shared by the operations whose sole extra is this flag; those needing more extras list it
// themselves.
const platform::PlistDictionary kHideLow{{"hideLowerThroughtput", "1"}};

}  // namespace

std::optional<Chart> ChartsNetManager::chartFor(Family family, uint64_t type) {
    auto table = tableOf(family);
    // Types count from 0, so HostPerformance with two names accepts 0 and 1, and 2 gives no chart.
    // The type is unsigned, so a negative number converted to it is huge and fails here too.
    if (type >= table.names.size()) return std::nullopt;
    return Chart{table.folder, table.names[type]};
}

// The rules are tried from top to bottom and the first match decides. Kind matters for target type
// 1 with metrics 1, 8 and 9, and for target type 4 with metric 1; elsewhere it is ignored.
std::optional<Chart> ChartsNetManager::alarmChartFor(uint64_t kind, int64_t metricid, int64_t targetType) {
    const bool perfOrError = metricid == 1 || metricid == 8 || metricid == 9;
    // For these metrics kind alone picks the chart: metric 8 with kind 0 gives the performance
    // chart, metric 1 with kind 1 the error chart. Another kind ends the search at once.
    if (targetType == 1 && perfOrError) {
        if (kind == 0) return Chart{kApps, "mobile-application-performance"};
        if (kind == 1) return Chart{kApps, "mobile-application-error"};
        return std::nullopt;
    }
    // The range test also guards the array access: metric 2 is entry 0, metric 4 is entry 2 and
    // metric 7 is the last, entry 5.
    if ((targetType == 1 || targetType == 3) && metricid >= 2 && metricid <= 7)
        return Chart{kApps, kInteraction[size_t(metricid - 2)]};
    if (targetType == 1 && metricid == 11) return Chart{kApps, "mobile-application-crash-percent"};
    // Target type 2 gets the same two charts as target type 1, but here the metric chooses between
    // them.
    if (targetType == 2 && metricid == 1) return Chart{kApps, "mobile-application-performance"};
    if (targetType == 2 && (metricid == 8 || metricid == 9)) return Chart{kApps, "mobile-application-error"};
    if (targetType == 4) {
        // Metric 1 needs kind 2 or 3 for this target type; with kind 0 or 1 it falls through to no
        // chart, while metrics 8, 9 and 10 accept any kind.
        if (metricid == 1 && kind == 2) return Chart{kKeyUrl, "mobile-key-url-url-performance"};
        if (metricid == 1 && kind == 3) return Chart{kKeyUrl, "mobile-key-url-error"};
        if (metricid == 8 || metricid == 9) return Chart{kKeyUrl, "mobile-key-url-error"};
        if (metricid == 10) return Chart{kKeyUrl, "mobile-key-url-url-byte"};
    }
    return std::nullopt;
}

// Folder mobileApplications and name mobile-application-error give
// "highcharts-chart-data/LATEST/account/mobileApplications/charts/mobile-application-error.json".
// Both parts are inserted as they stand, without escaping.
std::string ChartsNetManager::chartPath(const Chart& chart) {
    return "highcharts-chart-data/LATEST/account/" + chart.folder + "/charts/" + chart.name + ".json";
}

// Takes milliseconds as text and gives whole minutes as text, 30 when the argument is absent.
std::string ChartsNetManager::minutesText(const Arg& timePeriod) {
    if (!timePeriod) return "30";
    // "1800000" gives "30". The division drops the remainder, so "90000" gives "1" and anything
    // from 0 up to 59999 gives "0".
    return std::to_string(platform::lenientInteger(*timePeriod) / 60000);
}

ChartsNetManager::DataTask ChartsNetManager::getHostPerformanceWithChartsType(uint64_t type, const Arg& mobileAppId,
                                                                              const Arg& timePeriod,
                                                                              const Arg& mobileAppVersionFilterId,
                                                                              ChartsCompletion completionHandle) {
    // Both types of this family carry the flag, unlike the error family, where it depends on the
    // type.
    return familyRequest(Family::HostPerformance, type, mobileAppId, timePeriod, mobileAppVersionFilterId, kHideLow,
                         std::move(completionHandle));
}

ChartsNetManager::DataTask ChartsNetManager::getChartsTreeWithChartsTreeType(
    uint64_t type, const Arg& mobileAppId, const Arg& timePeriod, const Arg& mobileAppVersionFilterId,
    const Arg& /*baseonId: the host level always asks by basis 1*/, const Arg& hostId,
    ChartsCompletion completionHandle) {
    // hostId narrows the charts to one host; when absent it is still sent, as an empty text.
    platform::PlistDictionary extras{{"hideLowerThroughtput", "1"}, {"baseonId", "1"}, {"hostId", orEmpty(hostId)}};
    return familyRequest(Family::Tree, type, mobileAppId, timePeriod, mobileAppVersionFilterId, extras,
                         std::move(completionHandle));
}

ChartsNetManager::DataTask ChartsNetManager::getChartsChildTreeWithChartsTreeType(
    uint64_t type, const Arg& mobileAppId, const Arg& timePeriod, const Arg& mobileAppVersionFilterId,
    const Arg& baseonId, const Arg& hostId, const Arg& uriId, ChartsCompletion completionHandle) {
    // Here the caller's baseonId is used, with "1" as the fallback, and the low-throughput flag is
    // left out.
    platform::PlistDictionary extras{
        {"uriId", orEmpty(uriId)}, {"baseonId", baseonId.value_or("1")}, {"hostId", orEmpty(hostId)}};
    return familyRequest(Family::ChildTree, type, mobileAppId, timePeriod, mobileAppVersionFilterId, extras,
                         std::move(completionHandle));
}

ChartsNetManager::DataTask ChartsNetManager::getChartsIntelligenceWithChartsIntelligenceType(
    uint64_t type, const Arg& mobileAppId, const Arg& timePeriod, const Arg& mobileAppVersionFilterId,
    ChartsCompletion completionHandle) {
    // No extras: the request carries just the five common parameters.
    return familyRequest(Family::Intelligence, type, mobileAppId, timePeriod, mobileAppVersionFilterId, {},
                         std::move(completionHandle));
}

ChartsNetManager::DataTask ChartsNetManager::getChartsErrorWithChartsErrorType(uint64_t type, const Arg& mobileAppId,
                                                                               const Arg& timePeriod,
                                                                               const Arg& mobileAppVersionFilterId,
                                                                               ChartsCompletion completionHandle) {
    // Type 0, the top-host chart, is the one that gets the flag; types 1 and 2 go without it.
    return familyRequest(Family::Error, type, mobileAppId, timePeriod, mobileAppVersionFilterId,
                         type == 0 ? kHideLow : platform::PlistDictionary{}, std::move(completionHandle));
}

ChartsNetManager::DataTask ChartsNetManager::getChartsKeyUrlSummaryWithChartsKeyUrlSummaryType(
    uint64_t type, const Arg& mobileKeyUrlId, const Arg& timePeriod, const Arg& mobileAppVersionFilterId,
    ChartsCompletion completionHandle) {
    // The id goes out as mobileKeyUrlId, because familyRequest recognises this family.
    return familyRequest(Family::KeyUrlSummary, type, mobileKeyUrlId, timePeriod, mobileAppVersionFilterId, {},
                         std::move(completionHandle));
}

ChartsNetManager::DataTask ChartsNetManager::getChartsKeyUrlErrorWithChartsKeyUrlErrorType(
    uint64_t type, const Arg& mobileKeyUrlId, const Arg& timePeriod, const Arg& mobileAppVersionFilterId,
    ChartsCompletion completionHandle) {
    // Types 0 and 1 exist here, against four in the key URL summary, so a type cannot be carried
    // over between the two.
    return familyRequest(Family::KeyUrlError, type, mobileKeyUrlId, timePeriod, mobileAppVersionFilterId, {},
                         std::move(completionHandle));
}

ChartsNetManager::DataTask ChartsNetManager::getAppAlarmChartsWithType(uint64_t type, const Arg& mobileKeyUrlId,
                                                                       const Arg& mobileAppId, int64_t metricid,
                                                                       int64_t targetType, int64_t timePeriod,
                                                                       const std::string& endTime,
                                                                       ChartsCompletion completionHandle) {
    // This operation bypasses familyRequest, so it has to set the header itself before sending.
    setChartLanguage();
    // Both ids are sent whatever the target type, the absent one as an empty text. The end time
    // comes from the caller instead of the clock, and timePeriod goes out as the number given,
    // without the conversion to minutes that the family operations apply.
    platform::PlistDictionary params{{"_qv_auth_token", storedText(QVKey::token)},
                                     {"mobileKeyUrlId", orEmpty(mobileKeyUrlId)},
                                     {"mobileAppId", orEmpty(mobileAppId)},
                                     {"endTime", endTime},
                                     {"timePeriod", timePeriod},
                                     {"timeType", "1"},
                                     {"hostId", ""},
                                     {"hideLowerThroughtput", "1"}};
    // type serves as the kind in the alarm rules, not as an index into a family table. A
    // combination without a chart ends in the queued error.
    return send(alarmChartFor(type, metricid, targetType), params, std::move(completionHandle));
}

namespace {

// Five host series a minute apart; the fourth lacks two of the twelve minutes.
constexpr const char* kSampleReply = R"({"status":200,"data":{"type":"area","chart":{"aggregateValue":9.931,
"series":[
{"name":"api.sample-shop.cn","color":"#3a7bd5","params":"{\"hostId\":1001}","id":"1001","data":[{"x":1497240000000,"y":7.18},{"x":1497240060000,"y":4.41},{"x":1497240120000,"y":12.41},{"x":1497240180000,"y":3.16},{"x":1497240240000,"y":10.57},{"x":1497240300000,"y":7.85},{"x":1497240360000,"y":2.93},{"x":1497240420000,"y":10.12},{"x":1497240480000,"y":2.60},{"x":1497240540000,"y":8.94},{"x":1497240600000,"y":3.12},{"x":1497240660000,"y":3.45}]},
{"name":"img.sample-shop.cn","color":"#e8a33d","params":"{\"hostId\":1002}","id":"1002","data":[{"x":1497240000000,"y":8.79},{"x":1497240060000,"y":15.23},{"x":1497240120000,"y":3.98},{"x":1497240180000,"y":5.57},{"x":1497240240000,"y":12.04},{"x":1497240300000,"y":17.16},{"x":1497240360000,"y":11.23},{"x":1497240420000,"y":8.35},{"x":1497240480000,"y":17.62},{"x":1497240540000,"y":2.75},{"x":1497240600000,"y":15.74},{"x":1497240660000,"y":6.63}]},
{"name":"m.sample-news.com","color":"#5cb85c","params":"{\"hostId\":1003}","id":"1003","data":[{"x":1497240000000,"y":4.31},{"x":1497240060000,"y":3.88},{"x":1497240120000,"y":6.94},{"x":1497240180000,"y":15.06},{"x":1497240240000,"y":4.89},{"x":1497240300000,"y":11.31},{"x":1497240360000,"y":12.22},{"x":1497240420000,"y":7.96},{"x":1497240480000,"y":10.76},{"x":1497240540000,"y":3.00},{"x":1497240600000,"y":2.95},{"x":1497240660000,"y":5.30}]},
{"name":"cdn.sample-video.net","color":"#c0392b","params":"{\"hostId\":1004}","id":"1004","data":[{"x":1497240000000,"y":12.89},{"x":1497240060000,"y":8.84},{"x":1497240120000,"y":7.03},{"x":1497240180000,"y":11.37},{"x":1497240300000,"y":9.25},{"x":1497240360000,"y":6.80},{"x":1497240420000,"y":14.71},{"x":1497240480000,"y":13.18},{"x":1497240600000,"y":5.91},{"x":1497240660000,"y":11.19}]},
{"name":"pay.sample-bank.cn","color":"#8e6bbf","params":"{\"hostId\":1005}","id":"1005","data":[{"x":1497240000000,"y":10.40},{"x":1497240060000,"y":16.00},{"x":1497240120000,"y":13.67},{"x":1497240180000,"y":6.61},{"x":1497240240000,"y":17.68},{"x":1497240300000,"y":3.89},{"x":1497240360000,"y":8.69},{"x":1497240420000,"y":14.11},{"x":1497240480000,"y":4.43},{"x":1497240540000,"y":9.82},{"x":1497240600000,"y":2.63},{"x":1497240660000,"y":12.69}]}],
"xAxis":[{"tickInterval":"MM-dd HH:mm","type":"datetime"}],"yAxis":[{"tickUnit":"rpm"}]}}})";

}  // namespace

// Parses the built-in text on each call and returns the model directly, with no request or
// completion. Its y numbers arrive as decimal texts, as in a real reply, and the gaps in the
// fourth series exercise points missing at some x positions.
std::shared_ptr<ChartsModel> ChartsNetManager::getCharts() { return platform::modelFromJSON<ChartsModel>(kSampleReply); }
