// Series preparation: a chart reply's series turned into the arrays the chart
// builders take (names, colours, per-series points, the sorted unions of all
// times and values, the section average) and the stacked-area arrays.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "charts/QuvarelToolCharts.h"
#include "charts/ChartsModel.h"

namespace SeriesPreparation {

using SeriesList = std::vector<std::shared_ptr<ChartsDataChartSeriesModel>>;

// The series names, the reply's last series first (name index j = reply index n-1-j).
std::vector<std::string> names(const SeriesList& series);
// The series colours in the reply's order.
std::vector<std::string> colors(const SeriesList& series);
// The times of one series' points as decimal integers, and their value texts, in point order.
std::vector<std::string> xPoints(const ChartsDataChartSeriesModel& series);
std::vector<std::string> yPoints(const ChartsDataChartSeriesModel& series);
// Every time of every series once, ascending.
std::vector<std::string> xAxis(const SeriesList& series);
// Every value text once (first occurrence kept), ascending by value (equal values keep their order).
std::vector<std::string> yAxis(const SeriesList& series);
// The section-header average: the shortest text of the aggregate; "" for 0 or
// less; "N/A" without series; three decimals when it has three or more, two when
// that third one is 0 (0.1234 -> "0.123", 2.1004 -> "2.10", 1.25 -> "1.25").
std::string averageText(double aggregateValue, bool hasSeries);

// The stacking base of the series at `nameIndex`: the nearest lower name index
// whose series has points (pointCounts by name index); nullopt when there is
// none. Indexes past the list count only the series that exist.
std::optional<size_t> stackingBase(size_t nameIndex, const std::vector<size_t>& pointCounts);

// One series of a stacked-area chart.
struct StackedSeries {
    // Every time of the chart (empty for a series without points), in text order.
    std::vector<std::string> times;
    // values[p]: the series' value at times[p] plus its base's stacked value there,
    // summed in single precision and printed with six decimals; a series without
    // a base keeps its own value texts. A time the series lacks takes the base's
    // text (without a base, see FillWithoutBase).
    std::vector<std::string> values;
    // The stacked value at a time; nullopt when the series has no such time.
    std::optional<std::string_view> valueAt(std::string_view time) const;
};
// What a series above the bottom one that has no base takes at a time it lacks:
// "0", or its own last value text (the alarm charts keep such a band level
// instead of dropping it to the axis). The bottom series always takes "0".
enum class FillWithoutBase { Zero, LastValue };
// By name index: entry 0 holds the reply's last series' own values, the last
// entry the totals. Series of the same name stay apart.
std::vector<StackedSeries> stack(const SeriesList& series, FillWithoutBase fill = FillWithoutBase::Zero);
// The same arrays in the form the area builders take.
QuvarelTool_Charts::StackedLines stackedLines(const std::vector<StackedSeries>& stacked);

}  // namespace SeriesPreparation
