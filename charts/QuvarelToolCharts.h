// The chart builders and legends of the console: class operations run on the
// main thread while a chart cell is configured, keeping no state of their own.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class BarChartData;
class ChartData;
class ChartDataSet;
class HorizontalBarChartView;
class LineChartDataSet;
class LineChartView;
class UIView;

namespace QuvarelTool_Charts {

// The series palette of every chart: 69 colour strings, repeats kept;
// series i takes entry i mod 69.
std::vector<std::string> colorArrays();

// Line and area chart builders.
// Each fills a chart cell's container view (`view`) and its line chart view from a
// chart view model's arrays (x and y values as text, names with the last series
// first) and replaces what an earlier build on the same views left: data, legend
// strip, unit label, threshold lines and axis range. Colours come from the palette;
// `colorArray`, `count` and `time` are taken for the callers and not read.
void setDataWithView(const std::shared_ptr<UIView>& view, const std::shared_ptr<class LineChartView>& chartView,
                     const std::vector<std::string>& xAxis, const std::vector<std::vector<std::string>>& yPointArray,
                     const std::vector<std::vector<std::string>>& xPointArray, int64_t lineCount,
                     const std::vector<std::string>& colorArray, const std::vector<std::string>& nameArray,
                     int64_t count, int64_t time, const std::string& unit, const std::string& dateFormat,
                     const std::optional<std::string>& yMinPoint, const std::optional<std::string>& yMaxPoint,
                     int64_t status);
// As setDataWithView, with a dashed red threshold line at `limit` (absent: 0).
void setDataAlarmWithView(const std::shared_ptr<UIView>& view, const std::shared_ptr<class LineChartView>& chartView,
                          const std::vector<std::string>& xAxis,
                          const std::vector<std::vector<std::string>>& yPointArray,
                          const std::vector<std::vector<std::string>>& xPointArray, int64_t lineCount,
                          const std::vector<std::string>& colorArray, const std::vector<std::string>& nameArray,
                          int64_t count, int64_t time, const std::string& unit, const std::string& dateFormat,
                          const std::optional<std::string>& yMinPoint, const std::optional<std::string>& yMaxPoint,
                          int64_t status, const std::optional<std::string>& limit);
// The opaque filled look of stacked series `index`; circles only for a lone point.
void setDataStyleWithLineDataSet(const std::shared_ptr<class LineChartDataSet>& dataSet, int64_t index,
                                 size_t yValueCount);
// The stacked-area arrays by name index (as nameArray): the x texts of each series
// and its stacked value text at each x (its own value plus those before it);
// defined in charts/StackedLines.h.
struct StackedLines;
// Stacked areas, the total first, each band one series, with a toggling legend.
void setAreaDataDrawFilledWithView(const std::shared_ptr<UIView>& view,
                                   const std::shared_ptr<class LineChartView>& chartView,
                                   const std::vector<std::string>& xAxis, const std::vector<std::string>& colorArray,
                                   const std::vector<std::string>& nameArray, const std::string& unit,
                                   const std::string& dateFormat, const StackedLines& lineArray, int64_t status);
void setAreaDataAlarmDrawFilledWithView(const std::shared_ptr<UIView>& view,
                                        const std::shared_ptr<class LineChartView>& chartView,
                                        const std::vector<std::string>& xAxis,
                                        const std::vector<std::string>& colorArray,
                                        const std::vector<std::string>& nameArray, const std::string& unit,
                                        const std::string& dateFormat, const StackedLines& lineArray, int64_t status,
                                        const std::optional<std::string>& limit);
// The line legend: one item per name over the data set at the same position;
// a tap hides or shows that series and sets the y range again for the shown ones.
void legendWithView(const std::shared_ptr<UIView>& view, const std::shared_ptr<class LineChartView>& chartView,
                    const std::vector<std::string>& colorArray, const std::vector<std::string>& nameArray,
                    const std::shared_ptr<class ChartData>& chartData,
                    const std::vector<std::shared_ptr<class ChartDataSet>>& dataSets,
                    const std::optional<std::string>& yMinPoint, const std::optional<std::string>& yMaxPoint);
// The area legend: item t over data set t (name index N - 1 - t), coloured by
// colorArray[t], every series shown at first. A tap hides or shows the series and
// restacks the series stacked on it.
void legendAreaWithView(const std::shared_ptr<UIView>& view, const std::shared_ptr<class LineChartView>& chartView,
                        const std::vector<std::string>& colorArray, const std::vector<std::string>& nameArray,
                        const std::shared_ptr<class ChartData>& chartData,
                        const std::vector<std::shared_ptr<class ChartDataSet>>& dataSets);
// The unit text just above the chart's top left corner, and the bar charts' one at
// the bottom right; either replaces the other and an earlier one.
void unitLabelWithChartView(const std::shared_ptr<UIView>& chartView, const std::string& unit);
void barUnitLabelWithChartView(const std::shared_ptr<UIView>& chartView, const std::string& unit);

// Bar chart builders.
// They fill a horizontal bar chart from a network chart view model's text
// arrays (names last series first), lay the legend strip over it in `view`
// and the unit label on it. A value that is missing or not a number reads 0.
using BarChartViewRef = std::shared_ptr<class HorizontalBarChartView>;
using BarChartDataRef = std::shared_ptr<class BarChartData>;
using BarDataSets = std::vector<std::shared_ptr<class ChartDataSet>>;
using TextTable = std::vector<std::vector<std::string>>;
// One bar per category text; several series are drawn as the grouped builder
// draws them, on the rows of their category texts in the order they first appear.
void setBarDataWithView(const std::shared_ptr<UIView>& view, const BarChartViewRef& chartView,
                        const TextTable& yPointArray, const TextTable& xPointArray, int64_t lineCount,
                        const std::vector<std::string>& nameArray, const std::string& unit, int64_t status);
// One series: one row, named with the series, whose bar holds the series' values
// as segments. Several series are drawn as the plain builder draws them.
void setStackedBarDataWithView(const std::shared_ptr<UIView>& view, const BarChartViewRef& chartView,
                               const TextTable& yPointArray, const TextTable& xPointArray, int64_t lineCount,
                               const std::vector<std::string>& nameArray, const std::string& unit, int64_t status);
// Series side by side on the rows of yAxis; each value stands on the row of
// its own category text, and a series without a category has 0 there.
void setMultipleBarDataWithView(const std::shared_ptr<UIView>& view, const BarChartViewRef& chartView,
                                const std::vector<std::string>& yAxis, const TextTable& yPointArray,
                                const TextTable& xPointArray, int64_t lineCount,
                                const std::vector<std::string>& nameArray, const std::string& unit, int64_t status);
// Legend strips: one tappable item per name that hides and shows a series
// (plain, grouped) or a segment of the first bar (stacked). A new strip
// replaces the one an earlier call put into `view`.
void barLegendWithView(const std::shared_ptr<UIView>& view, const BarChartViewRef& chartView,
                       const std::vector<std::string>& colorArray, const std::vector<std::string>& nameArray,
                       const BarChartDataRef& chartData, BarDataSets dataSets);
void multipleBarLegendWithView(const std::shared_ptr<UIView>& view, const BarChartViewRef& chartView,
                               const std::vector<std::string>& colorArray, const std::vector<std::string>& nameArray,
                               const BarChartDataRef& chartData, BarDataSets dataSets);
void stackedBarLegendWithView(const std::shared_ptr<UIView>& view, const BarChartViewRef& chartView,
                              const std::vector<std::string>& colorArray, const std::vector<std::string>& nameArray,
                              const BarChartDataRef& chartData, BarDataSets dataSets,
                              const std::vector<double>& yNumberArray);

}  // namespace QuvarelTool_Charts
