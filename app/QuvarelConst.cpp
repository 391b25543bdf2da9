#include "app/QuvarelConst.h"

#include <array>
#include <utility>

#include "app/QVTexts.h"
#include "app/SessionKeys.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSDateFormatter.h"
#include "platform/foundation/NSUserDefaults.h"

namespace {

constexpr std::array<QuvarelConst::TimeRange, 11> kTimeRanges{{
    {QVText::last30Minutes, 1800000},   {QVText::last1Hour, 3600000},     {QVText::last6Hours, 21600000},
    {QVText::last12Hours, 43200000},    {QVText::last1Day, 86400000},     {QVText::last3Days, 259200000},
    {QVText::last7Days, 604800000},     {QVText::last14Days, 1209600000}, {QVText::last1Month, 2592000000},
    {QVText::last2Months, 5184000000},  {QVText::last3Months, 7776000000},
}};

// Metric identifiers come in four ranges, each numbered from its first.
struct MetricRange {
    int64_t first;
    std::span<const char* const> keys;
};
constexpr const char* kAppMetrics[] = {
    "APP_RESPONSE_TIME", "APP_INTERACTION_TIME", "APP_VIEW_LOAD_PAGE", "APP_VIEW_RENDER_PAGE",
    "APP_DATA_STORAGE", "APP_NETWORK_ACCESS", "APP_JSON_PROCESSING_TIME", "APP_NETWORK_ERROR",
    "APP_HTTP_ERROR", "APP_TRANSMIT_DATA", "APP_CRASH_PERCENTAGE", "APP_NEWLY_INCREASED_CRASH",
};
constexpr const char* kServerMetrics[] = {
    "APP_APDEX", "APP_APP_RESPONSE_TIME", "APP_ERROR_PERCENTAGE", "APP_CPU_MAKE",
    "APP_DISK_IO", "APP_MEMORY_USAGE", "APP_DISK_SPACK",
};
constexpr const char* kNetworkMetrics[] = {
    "APP_DOWNLOAD_TIME", "APP_FRIST_SCREEN_TIME", "APP_DNS_TIME", "APP_BULID_TIME", "APP_FRIST_PACKET_TIME",
    "APP_Page_OBJECT", "APP_DOWNLOAD_TOTAL_BYTES", "APP_BASIC_DOWNLOAD_BYTES", "APP_PING_DELAY", "APP_PACKET_LOSS",
};
// The string table's key for 68 begins with a space.
constexpr const char* kBrowserMetrics[] = {
    "BROWSER_WEB_DOM", "BROWSER_WEB_APDEX", "BROWSER_WEB_JS_ERROR", "BROWSER_WEB_SERVER_RESPONSE_TIME",
    "BROWSER_WEB_NETWORK_DELAY", "BROWSER_WEB_RENDER_PAGE", "BROWSER_WEB_PAGE_FIRST_RENDER_TIME",
    " BROWSER_WEB_PAGE_FIRST_INTERACTION_TIME", "BROWSER_WEB_PAGE_AGE_CUSTOM_LOAD", "BROWSER_WEB_APP_CONSUMING_TIME",
    "BROWSER_WEB_REQUEST_QUEUE", "BROWSER_WEB_PAGE_DNS_TIME", "BROWSER_WEB_PAGE_TCP_CONNECTION_TIME",
    "BROWSER_WEB_PAGE_BACKEND_TIME", "BROWSER_WEB_PAGE_FRONTEND_TIME", "BROWSER_WEB_PAGE_LOAD_PAGE",
    "BROWSER_WEB_AJAX_CALLBACK_TIME", "BROWSER_WEB_AJAX_RESPONSE_TIME",
};
const MetricRange kMetricRanges[] = {
    {1, kAppMetrics}, {21, kServerMetrics}, {41, kNetworkMetrics}, {61, kBrowserMetrics}};

constexpr const char* kAlarmStatusKeys[] = {"relieve", "sustain", "manual", "noData"};
constexpr const char* kEventLevelKeys[] = {"threshold", "warn", "serious"};
constexpr std::pair<int64_t, const char*> kEventTypeKeys[] = {{1, "Exceed"}, {9, "Trigger"}, {10, "Uncaging"}};

constexpr const char* kIncidentOpen = "rv.message.event.incident.open";
constexpr const char* kIncidentClosed = "rv.message.event.incident.closed";
constexpr const char* kIncidentNotifyOpen = "rv.message.event.incident.notify.open";
constexpr const char* kIncidentNotifyClose = "rv.message.event.incident.notify.close";
constexpr const char* kIncidentAlarmClear = "rv.message.event.incident.alarm.clear";
constexpr const char* kIncidentAlarmOpen = "rv.message.event.incident.alarm.open";
constexpr std::pair<std::string_view, const char*> kIncidentKeys[] = {
    {kIncidentOpen, "incidentOpen"},         {kIncidentClosed, "incidentClosed"},
    {kIncidentNotifyOpen, "incidentNotifyOpen"}, {kIncidentNotifyClose, "incidentNotifyClose"},
    {kIncidentAlarmClear, "incidentAlarmClear"}, {kIncidentAlarmOpen, "incidentAlarmOpen"},
};

constexpr const char* kEditions[] = {QVText::editionFree, QVText::editionEnterprise, QVText::editionStandard,
                                     QVText::editionTrial, QVText::editionSmall};

constexpr std::pair<std::string_view, const char*> kPerformanceBases[] = {
    {QVText::baseResponseTime, "1"}, {QVText::baseThroughput, "3"},
    {QVText::baseResponseTimeSpent, "4"}, {QVText::baseAverageTransferred, "5"},
};

constexpr std::pair<std::string_view, const char*> kNetworkIndicators[] = {
    {QVText::indicatorTotalDownloadTime, "T"}, {QVText::indicatorFirstScreenTime, "U"},
    {QVText::indicatorDnsTime, "D"},           {QVText::indicatorConnectTime, "C"},
    {QVText::indicatorFirstPacketTime, "F"},   {QVText::indicatorTotalDownloadBytes, "BY"},
    {QVText::indicatorWaitTime, "WT"},         {QVText::indicatorTcpConnectTime, "CST"},
    {QVText::indicatorBufferTime, "BF"},       {QVText::indicatorRebufferTime, "RB"},
    {QVText::indicatorRebufferCount, "BC"},    {QVText::indicatorSmoothness, "FC"},
};

template <class Key, size_t N>
const char* lookup(const std::pair<Key, const char*> (&table)[N], const Key& key) {
    for (const auto& [k, v] : table)
        if (k == key) return v;
    return nullptr;
}

template <size_t N>
const char* atIndex(const char* const (&table)[N], int64_t index) {
    return index >= 0 && index < static_cast<int64_t>(N) ? table[index] : nullptr;
}

// The string table's text for a key found in one of the tables.
std::optional<std::string> localized(const char* key) {
    if (!key) return std::nullopt;
    return NSLocalizedString(key);
}

std::optional<int64_t> lengthMs(std::string_view label) {
    for (const auto& range : kTimeRanges)
        if (label == range.label) return range.lengthMs;
    return std::nullopt;
}

}  // namespace

std::span<const QuvarelConst::TimeRange> QuvarelConst::timeRanges() { return kTimeRanges; }

std::optional<std::string> QuvarelConst::timePeriodForIntime(std::string_view label) {
    auto length = lengthMs(label);
    if (!length) return std::nullopt;
    return std::to_string(*length);
}

std::string QuvarelConst::netWorkTimePeriodForIntime(std::string_view label) {
    int64_t startSeconds = (platform::Clock::current().nowMs() - lengthMs(label).value_or(0)) / 1000;
    return platform::formatDate(startSeconds * 1000, "yyyy-MM-dd HH:mm");
}

std::optional<std::string> QuvarelConst::thresholdForMetricId(int64_t metricId) {
    for (const auto& range : kMetricRanges) {
        if (metricId < range.first) continue;
        // Unsigned, since an identifier far from the range overflows a signed difference.
        const uint64_t index = static_cast<uint64_t>(metricId) - static_cast<uint64_t>(range.first);
        if (index < range.keys.size()) return localized(range.keys[index]);
    }
    return std::nullopt;
}

std::optional<std::string> QuvarelConst::eventTypeStr(int64_t eventType) {
    if (eventType == 0) return std::string();
    return localized(lookup(kEventTypeKeys, eventType));
}

std::optional<std::string> QuvarelConst::eventLevelStr(int64_t eventLevel) {
    return localized(atIndex(kEventLevelKeys, eventLevel));
}

std::optional<std::string> QuvarelConst::incidentStr(std::string_view incident) {
    return localized(lookup(kIncidentKeys, incident));
}

std::optional<std::string> QuvarelConst::alarmStatus(int64_t status) {
    return localized(atIndex(kAlarmStatusKeys, status));
}

std::optional<std::string> QuvarelConst::alarmIconForstatus(int64_t status) {
    if (status == 1) return "jingbao_cxz";
    if (status == 0 || status == 2 || status == 3) return "jingbao_jc";
    return std::nullopt;
}

int QuvarelConst::timeType() {
    auto name = NSUserDefaults::standardUserDefaults()->stringForKey(QVKey::productName);
    for (int i = 0; name && i < static_cast<int>(std::size(kEditions)); ++i)
        if (*name == kEditions[i]) return i;
    return static_cast<int>(std::size(kEditions));
}

std::optional<std::string> QuvarelConst::baseonIdForInBaseonName(std::string_view title) {
    const char* id = lookup(kPerformanceBases, title);
    if (!id) return std::nullopt;
    return id;
}

std::string QuvarelConst::netWorkBasedOnForInBaseOnName(std::string_view title) {
    const char* code = lookup(kNetworkIndicators, title);
    return code ? code : "";
}

std::optional<QuvarelConst::RowColours> QuvarelConst::cellColoursForNotify(std::string_view incident,
                                                                          int64_t eventLevel) {
    if (incident == kIncidentOpen || incident == kIncidentAlarmOpen) {
        if (eventLevel == 2) return RowColours{"#283143", "#eb694e"};
        if (eventLevel == 1) return RowColours{"#273643", "#dfcb56"};
        return std::nullopt;
    }
    if (incident == kIncidentClosed || incident == kIncidentAlarmClear) return RowColours{"#223547", "#76c0ab"};
    if (incident == kIncidentNotifyOpen || incident == kIncidentNotifyClose) return RowColours{"#29394c", std::nullopt};
    return std::nullopt;
}
