// The legend strips of the bar charts: the shared strip over the chart; a tap
// hides or shows the series, or the segment of the stacked bar, at the item's
// position and redraws the chart.
#include "charts/QuvarelToolCharts.h"
#include "charts/BarChartParts.h"
#include "charts/LegendStrip.h"
#include "platform/kits/charts/HorizontalBarChartView.h"
#include "platform/ui/UIButton.h"

namespace {

using Texts = std::vector<std::string>;

// What the items of one strip share; it lives as long as the strip.
struct LegendState {
    enum class Kind { Series, Segments };
    Kind kind = Kind::Series;
    std::shared_ptr<HorizontalBarChartView> chartView;
    std::shared_ptr<BarChartData> chartData;
    QuvarelTool_Charts::BarDataSets dataSets;
    // Series: the data sets as first drawn. Segments: the working numbers and the
    // numbers as the chart was built.
    QuvarelTool_Charts::BarDataSets savedSets;
    std::vector<double> numbers, builtNumbers;
    Texts palette, names;
};

// Series k back as first drawn, or an empty set in its place (it keeps its slot).
void toggleSeries(LegendState& s, size_t k, bool show) {
    if (k >= s.dataSets.size()) return;
    if (show) {
        if (k < s.savedSets.size()) s.dataSets[k] = s.savedSets[k];
    } else {
        s.dataSets[k] = BarChartDataSet::initWithEntries({}, s.names[k]);
    }
}

// Segment k back to its built number or 0, then the first bar rebuilt from the numbers.
void toggleSegment(LegendState& s, size_t k, bool show) {
    if (k < s.numbers.size()) s.numbers[k] = show && k < s.builtNumbers.size() ? s.builtNumbers[k] : 0.0;
    if (s.dataSets.empty()) return;
    auto set = BarChartDataSet::initWithEntries({BarChartDataEntry::initWithValues(s.numbers, 0)}, s.names[k]);
    set->colors.clear();
    for (size_t c = 0; c < s.palette.size(); ++c) set->colors.push_back(ChartBuild::colorAt(s.palette, c));
    set->barSpace = 0.8;
    s.dataSets[0] = set;
}

void onTap(LegendState& s, size_t k, UIButton& item) {
    if (k < s.names.size()) {
        const bool show = !item.isSelected();
        ChartBuild::markLegendItem(item, show, ChartBuild::colorAt(s.palette, k));
        if (s.kind == LegendState::Kind::Series) toggleSeries(s, k, show);
        else toggleSegment(s, k, show);
    }
    if (!s.chartData) return;
    s.chartData->setDataSets(s.dataSets);
    if (s.kind == LegendState::Kind::Segments) s.chartData->setDrawValues(false);
    s.chartData->notifyDataChanged();
    if (s.chartView) s.chartView->notifyDataSetChanged();
}

void buildStrip(const std::shared_ptr<UIView>& view, const std::shared_ptr<LegendState>& state) {
    std::vector<std::shared_ptr<UIColor>> swatches;
    for (size_t i = 0; i < state->names.size(); ++i) swatches.push_back(ChartBuild::colorAt(state->palette, i));
    ChartBuild::makeLegendStrip(view, state->chartView, ChartBuild::kStripOverBarChart, state->names, swatches, 30,
                                [state](size_t k, UIButton& item) { onTap(*state, k, item); });
}

std::shared_ptr<LegendState> seriesState(const QuvarelTool_Charts::BarChartViewRef& chartView, const Texts& colorArray,
                                         const Texts& nameArray, const QuvarelTool_Charts::BarChartDataRef& chartData,
                                         QuvarelTool_Charts::BarDataSets dataSets) {
    auto state = std::make_shared<LegendState>();
    state->chartView = chartView;
    state->chartData = chartData;
    state->savedSets = dataSets;
    state->dataSets = std::move(dataSets);
    state->palette = colorArray;
    state->names = nameArray;
    return state;
}

}  // namespace

void QuvarelTool_Charts::barLegendWithView(const std::shared_ptr<UIView>& view, const BarChartViewRef& chartView,
                                    const std::vector<std::string>& colorArray,
                                    const std::vector<std::string>& nameArray, const BarChartDataRef& chartData,
                                    BarDataSets dataSets) {
    buildStrip(view, seriesState(chartView, colorArray, nameArray, chartData, std::move(dataSets)));
}

void QuvarelTool_Charts::multipleBarLegendWithView(const std::shared_ptr<UIView>& view, const BarChartViewRef& chartView,
                                            const std::vector<std::string>& colorArray,
                                            const std::vector<std::string>& nameArray,
                                            const BarChartDataRef& chartData, BarDataSets dataSets) {
    buildStrip(view, seriesState(chartView, colorArray, nameArray, chartData, std::move(dataSets)));
}

void QuvarelTool_Charts::stackedBarLegendWithView(const std::shared_ptr<UIView>& view, const BarChartViewRef& chartView,
                                           const std::vector<std::string>& colorArray,
                                           const std::vector<std::string>& nameArray,
                                           const BarChartDataRef& chartData, BarDataSets dataSets,
                                           const std::vector<double>& yNumberArray) {
    auto state = seriesState(chartView, colorArray, nameArray, chartData, std::move(dataSets));
    state->kind = LegendState::Kind::Segments;
    state->savedSets.clear();
    state->numbers = yNumberArray;
    state->builtNumbers = yNumberArray;
    buildStrip(view, state);
}
