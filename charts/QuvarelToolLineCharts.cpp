// The line builders: one plain line per series over date-labelled x positions,
// the legend, the unit label, the no-data text and the y range.
#include <algorithm>
#include <unordered_map>

#include "charts/QuvarelToolCharts.h"
#include "app/UIColorExtension.h"
#include "charts/ChartBuildSupport.h"
#include "platform/kits/charts/LineChartView.h"

namespace {

using Lines = std::vector<std::vector<std::string>>;

// What plain and filled series share: the left axis, width, colours, no highlight or value texts.
void styleSeries(LineChartDataSet& set, const std::shared_ptr<UIColor>& colour) {
    set.axisDependency = AxisDependencyLeft;
    set.lineWidth = 1.5;
    set.setColor(colour);
    set.setCircleColor(colour);
    set.circleHoleColor = UIColor_Extension::colorFromHexCode("#344355");
    set.highlightEnabled = false;
    set.drawValuesEnabled = false;
}

// Points are matched to the axis by their x text, not by position, so a series may skip times or
// list them out of order. A point is dropped when its x text is not on the axis or when it has no
// y text at its index; null ys gives an empty set.
std::shared_ptr<LineChartDataSet> lineSet(const std::vector<std::string>& xs, const std::vector<std::string>* ys,
                                          const std::unordered_map<std::string, size_t>& positionOf,
                                          const std::string& name, const std::string& color) {
    // Entries by x index, then by point order within an index (a repeated x gives two).
    std::vector<std::pair<size_t, size_t>> matches;  // (x index, point)
    for (size_t k = 0; k < xs.size(); ++k) {
        auto at = positionOf.find(xs[k]);
        if (at != positionOf.end() && ys && k < ys->size()) matches.emplace_back(at->second, k);
    }
    // With axis {"100", "200"} and xs {"200", "100", "200"}, the matches (1,0), (0,1), (1,2)
    // become (0,1), (1,0), (1,2). The sort has to be stable to keep the two points at index 1 in
    // their given order.
    std::stable_sort(matches.begin(), matches.end(), [](auto& a, auto& b) { return a.first < b.first; });
    std::vector<std::shared_ptr<ChartDataEntry>> entries;
    for (auto [x, k] : matches) {
        entries.push_back(ChartDataEntry::initWithValue(ChartBuild::doubleValue((*ys)[k]), int64_t(x)));
    }

    auto set = LineChartDataSet::initWithEntries(std::move(entries), name);
    styleSeries(*set, UIColor_Extension::colorFromHexCode(color));
    set->drawCirclesEnabled = true;
    set->circleRadius = 2.8;
    set->drawCircleHoleEnabled = true;
    // The 2.8 radius less this 1.3 hole leaves a ring 1.5 wide, equal to the line width from
    // styleSeries.
    set->circleHoleRadius = 1.3;
    set->drawCubicEnabled = false;
    set->drawFilledEnabled = false;
    return set;
}

void buildLines(const std::shared_ptr<UIView>& view, const std::shared_ptr<LineChartView>& chartView,
                const std::vector<std::string>& xAxis, const Lines& yPointArray, const Lines& xPointArray,
                int64_t lineCount, const std::vector<std::string>& nameArray, const std::string& unit,
                const std::string& dateFormat, const std::optional<std::string>& yMinPoint,
                const std::optional<std::string>& yMaxPoint, int64_t status) {
    if (!chartView) return;
    // Undoes zoom and drag left on a reused chart view before the new data goes in.
    chartView->fitScreen();
    const auto palette = QuvarelTool_Charts::colorArrays();
    const auto positions = ChartBuild::xPositions(xAxis);
    std::unordered_map<std::string, size_t> positionOf;
    for (size_t j = 0; j < positions.size(); ++j) positionOf.emplace(positions[j], j);

    const std::vector<std::string> names(nameArray.rbegin(), nameArray.rend());
    // The clamp comes before the cast, since -1 as a size_t would be a huge count. A lineCount of
    // 5 with three x arrays gives three lines.
    const size_t lines = std::min(size_t(std::max<int64_t>(lineCount, 0)), xPointArray.size());
    std::vector<std::shared_ptr<LineChartDataSet>> sets;
    for (size_t i = 0; i < lines; ++i) {
        // A line without y texts still gets a set, so index i picks the same line, name and colour
        // throughout.
        const auto* ys = i < yPointArray.size() ? &yPointArray[i] : nullptr;
        sets.push_back(lineSet(xPointArray[i], ys, positionOf, i < names.size() ? names[i] : std::string(),
                               ChartBuild::colorTextAt(palette, i)));
    }
    auto data = LineChartData::initWithXLabels(ChartBuild::dateLabels(positions, dateFormat), sets);
    data->setDrawValues(false);
    chartView->setData(data);

    QuvarelTool_Charts::legendWithView(view, chartView, palette, names, data, data->dataSets(), yMinPoint, yMaxPoint);
    QuvarelTool_Charts::unitLabelWithChartView(chartView, unit);
    // The steps above have already run, so this undoes them: the data is taken out and the unit
    // label is replaced by one with empty text. If just one of the two arrays is empty, the data
    // stays.
    if (positions.empty() && yPointArray.empty()) {
        chartView->setData(nullptr);
        QuvarelTool_Charts::unitLabelWithChartView(chartView, "");
    }
    // A reused chart view keeps no threshold of an earlier build.
    auto& left = *chartView->leftAxis();
    left.removeAllLimitLines();
    chartView->noDataText = ChartBuild::noDataText(status);
    ChartBuild::applyYRange(left, yMinPoint, yMaxPoint);
    // Comes last because the limit lines and the y range changed after setData, and the chart
    // recalculates here.
    chartView->notifyDataSetChanged();
}

}  // namespace

// Line colours come from colorArrays() by series index, so the string vector passed between
// lineCount and nameArray has no effect on them.
void QuvarelTool_Charts::setDataWithView(const std::shared_ptr<UIView>& view, const std::shared_ptr<LineChartView>& chartView,
                                  const std::vector<std::string>& xAxis, const Lines& yPointArray,
                                  const Lines& xPointArray, int64_t lineCount, const std::vector<std::string>&,
                                  const std::vector<std::string>& nameArray, int64_t, int64_t, const std::string& unit,
                                  const std::string& dateFormat, const std::optional<std::string>& yMinPoint,
                                  const std::optional<std::string>& yMaxPoint, int64_t status) {
    buildLines(view, chartView, xAxis, yPointArray, xPointArray, lineCount, nameArray, unit, dateFormat, yMinPoint,
               yMaxPoint, status);
}

void QuvarelTool_Charts::setDataAlarmWithView(const std::shared_ptr<UIView>& view,
                                       const std::shared_ptr<LineChartView>& chartView,
                                       const std::vector<std::string>& xAxis, const Lines& yPointArray,
                                       const Lines& xPointArray, int64_t lineCount, const std::vector<std::string>&,
                                       const std::vector<std::string>& nameArray, int64_t, int64_t,
                                       const std::string& unit, const std::string& dateFormat,
                                       const std::optional<std::string>& yMinPoint,
                                       const std::optional<std::string>& yMaxPoint, int64_t status,
                                       const std::optional<std::string>& limit) {
    buildLines(view, chartView, xAxis, yPointArray, xPointArray, lineCount, nameArray, unit, dateFormat, yMinPoint,
               yMaxPoint, status);
    // Has to follow buildLines, which removes all limit lines from the left axis; a threshold
    // added earlier would be lost. buildLines returns quietly on a null chart view, so the pointer
    // is checked again before it is dereferenced.
    if (chartView) ChartBuild::addThreshold(*chartView, limit);
}

void QuvarelTool_Charts::setDataStyleWithLineDataSet(const std::shared_ptr<LineChartDataSet>& dataSet, int64_t index,
                                              size_t yValueCount) {
    if (!dataSet) return;
    // A negative index is treated as 0 rather than turning into a huge size_t.
    auto colour = ChartBuild::colorAt(colorArrays(), size_t(std::max<int64_t>(index, 0)));
    styleSeries(*dataSet, colour);
    dataSet->circleRadius = 2.0;
    dataSet->drawFilledEnabled = true;
    dataSet->fillColor = colour;
    // A single value makes neither a line nor an area, so its circle is what shows it; with any
    // other count the circles are off.
    dataSet->drawCirclesEnabled = yValueCount == 1;
    dataSet->fillAlpha = 1.0;
}
