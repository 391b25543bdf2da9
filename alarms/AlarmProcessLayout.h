// The tables of the app alarm detail page: which sections an alarm has, which
// chart view model feeds each chart section and in which order they are asked,
// the section titles, and how each chart row is drawn (line or area, unit,
// limit); and the title text of a history step.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace AlarmProcessLayout {

// The page's chart view models, by their alarm chart kind (0 to 3).
enum class ChartModel : uint64_t { Performance = 0, Error = 1, UrlPerformance = 2, UrlError = 3 };

// Target type 1 with metric 1, 8 or 9, or target type 4 with metric 1: two chart
// sections, then the history; every other alarm has one chart section.
bool isTwoChart(int64_t targetType, int64_t metricid);
int64_t sectionCount(int64_t targetType, int64_t metricid);
// The sections before the history.
int64_t chartSectionCount(int64_t targetType, int64_t metricid);
// The view model of each chart section, in section order.
std::vector<ChartModel> sectionModels(int64_t targetType, int64_t metricid);
// The chart requests, in the order they are sent.
std::vector<ChartModel> requestOrder(int64_t targetType, int64_t metricid);
// A chart section's title; "" for a pair or section the table has none for.
std::string sectionTitle(int64_t targetType, int64_t metricid, int64_t section);

// How a chart row is drawn.
struct ChartRow {
    ChartModel model;
    bool area;             // stacked areas; else lines
    const char* unit;      // "(秒)", "(%)", "(‰)" or "(KB)"
    bool hasLimit;
    bool limitInSeconds;   // the threshold is milliseconds: shown divided by 1000
    bool operator==(const ChartRow&) const = default;
};
// nullopt: the pair has no chart in that section (a history row there, or,
// in a chart section, an empty chart).
std::optional<ChartRow> chartRow(int64_t targetType, int64_t metricid, int64_t section);
// The limit line's value: the threshold as received, or read as a number of
// milliseconds and shown in seconds with six decimals (text that is no number
// reads 0); nullopt for a row without a limit.
std::optional<std::string> limitOf(const ChartRow& row, const std::string& threshold);

// The parts of a history step's title; a missing text is "".
struct StepTexts {
    std::string notify, incident, target, metric, type, level, threshold, unit;
};
// Opening and closing steps: the incident; the notification steps: incident and
// target, then "触发警报" or "解除警报"; any other: incident, target, metric,
// type, level, threshold, then the unit in brackets.
std::string stepTitle(const StepTexts& step);

}  // namespace AlarmProcessLayout
