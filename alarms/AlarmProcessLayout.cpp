#include "alarms/AlarmProcessLayout.h"

#include <array>
#include <cstdio>

#include "platform/kits/JsonLenient.h"

namespace AlarmProcessLayout {

namespace {

constexpr const char* kSeconds = "(秒)";
constexpr const char* kPercent = "(%)";
constexpr const char* kPermille = "(‰)";
constexpr const char* kKilobytes = "(KB)";

constexpr const char* kResponseTime = "响应时间";
constexpr const char* kErrorRateHistory = "错误率历史曲线图";
constexpr const char* kErrorRates = "HTTP错误/网络错误率";
constexpr const char* kCrashSummary = "崩溃数据汇总";
constexpr const char* kHttpBreakdown = "HTTP响应分解图";
constexpr const char* kTransferred = "传输数据量";
// Metrics 2 to 7.
constexpr std::array<const char*, 6> kTimeTitles{"交互分析时间", "视图加载时间", "图像处理时间",
                                                 "数据存储时间", "网络访问时间", "Json 处理时间"};

constexpr const char* kOpened = "触发警报";
constexpr const char* kRelieved = "解除警报";

bool isRate(int64_t metricid) { return metricid == 8 || metricid == 9; }
bool isTime(int64_t metricid) { return metricid >= 2 && metricid <= 7; }

}  // namespace

bool isTwoChart(int64_t targetType, int64_t metricid) {
    return (targetType == 1 && (metricid == 1 || isRate(metricid))) || (targetType == 4 && metricid == 1);
}

int64_t chartSectionCount(int64_t targetType, int64_t metricid) { return isTwoChart(targetType, metricid) ? 2 : 1; }

int64_t sectionCount(int64_t targetType, int64_t metricid) { return chartSectionCount(targetType, metricid) + 1; }

std::vector<ChartModel> sectionModels(int64_t targetType, int64_t metricid) {
    if (targetType == 4 && metricid == 1) return {ChartModel::UrlPerformance, ChartModel::UrlError};
    if (targetType == 1 && metricid == 1) return {ChartModel::Performance, ChartModel::Error};
    if (targetType == 1 && isRate(metricid)) return {ChartModel::Error, ChartModel::Performance};
    return {ChartModel::Error};
}

std::vector<ChartModel> requestOrder(int64_t targetType, int64_t metricid) {
    if (targetType == 4 && metricid == 1) return {ChartModel::UrlPerformance, ChartModel::UrlError};
    if (isTwoChart(targetType, metricid)) return {ChartModel::Performance, ChartModel::Error};
    return {ChartModel::Error};
}

std::string sectionTitle(int64_t targetType, int64_t metricid, int64_t section) {
    if (section < 0 || section >= chartSectionCount(targetType, metricid)) return "";
    const bool first = section == 0;
    if (targetType == 1 && metricid == 1) return first ? kResponseTime : kErrorRateHistory;
    if (targetType == 1 && isRate(metricid)) return first ? kErrorRates : kResponseTime;
    if (targetType == 4 && metricid == 1) return first ? kHttpBreakdown : kErrorRates;
    if ((targetType == 1 || targetType == 3) && isTime(metricid)) return kTimeTitles[size_t(metricid - 2)];
    if (targetType == 1 && metricid == 11) return kCrashSummary;
    if ((targetType == 2 || targetType == 4) && isRate(metricid)) return kErrorRates;
    if (targetType == 2 && metricid == 1) return kResponseTime;
    if (targetType == 4 && metricid == 10) return kTransferred;
    return "";
}

std::optional<ChartRow> chartRow(int64_t targetType, int64_t metricid, int64_t section) {
    using M = ChartModel;
    if (section == 1) {
        if (targetType == 1 && metricid == 1) return ChartRow{M::Error, true, kPercent, false, false};
        if (targetType == 1 && isRate(metricid)) return ChartRow{M::Performance, false, kSeconds, false, false};
        if (targetType == 4 && metricid == 1) return ChartRow{M::UrlError, true, kPercent, false, false};
        return std::nullopt;
    }
    if (section != 0) return std::nullopt;
    if (targetType == 1 && metricid == 1) return ChartRow{M::Performance, false, kSeconds, true, true};
    if ((targetType == 1 || targetType == 3) && isTime(metricid)) return ChartRow{M::Error, false, kSeconds, true, true};
    if ((targetType == 1 || targetType == 2 || targetType == 4) && isRate(metricid))
        return ChartRow{M::Error, true, kPercent, true, false};
    if (targetType == 1 && metricid == 11) return ChartRow{M::Error, false, kPermille, true, false};
    if (targetType == 2 && metricid == 1) return ChartRow{M::Error, false, kSeconds, true, true};
    if (targetType == 4 && metricid == 10) return ChartRow{M::Error, true, kKilobytes, true, false};
    if (targetType == 4 && metricid == 1) return ChartRow{M::UrlPerformance, true, kSeconds, true, true};
    return std::nullopt;
}

std::optional<std::string> limitOf(const ChartRow& row, const std::string& threshold) {
    if (!row.hasLimit) return std::nullopt;
    if (!row.limitInSeconds) return threshold;
    char text[64];
    std::snprintf(text, sizeof text, "%lf", platform::lenientDouble(threshold) / 1000.0);
    return std::string(text);
}

std::string stepTitle(const StepTexts& s) {
    if (s.notify == "rv.message.event.incident.open" || s.notify == "rv.message.event.incident.closed")
        return s.incident;
    if (s.notify == "rv.message.event.incident.notify.open") return s.incident + s.target + kOpened;
    if (s.notify == "rv.message.event.incident.notify.close") return s.incident + s.target + kRelieved;
    return s.incident + s.target + s.metric + s.type + s.level + s.threshold + "(" + s.unit + ")";
}

}  // namespace AlarmProcessLayout
