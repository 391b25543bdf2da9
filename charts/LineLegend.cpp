// The line legend: a tap hides a series (its data set emptied in place) or shows it
// again (its first data set back), then the y range is set for what is shown.
#include <algorithm>

#include "charts/QuvarelToolCharts.h"
#include "charts/ChartBuildSupport.h"
#include "charts/LegendStrip.h"
#include "platform/kits/charts/LineChartView.h"
#include "platform/ui/UIButton.h"

namespace {

// Shared by the items of one strip; lives as long as their handlers.
struct LineLegendState {
    std::weak_ptr<LineChartView> chartView;
    std::shared_ptr<ChartData> chartData;
    std::vector<std::string> colors;
    std::vector<std::shared_ptr<ChartDataSet>> startSets, dataSets;
    std::vector<bool> shown;  // by position
    std::optional<std::string> yMin, yMax;

    void toggle(size_t i, UIButton& item) {
        auto chart = chartView.lock();
        if (!chart || !chartData || i >= dataSets.size()) return;
        shown[i] = !shown[i];
        ChartBuild::markLegendItem(item, shown[i], ChartBuild::colorAt(colors, i));
        dataSets[i] = shown[i] ? startSets[i] : LineChartDataSet::initWithEntries({}, startSets[i]->label());

        auto& left = *chart->leftAxis();
        if (std::count(shown.begin(), shown.end(), true) == 0) {
            left.resetCustomAxisMin();
            left.resetCustomAxisMax();
            left.setCustomAxisMin(0);
        } else {
            ChartBuild::applyYRange(left, yMin, yMax);
        }
        chartData->setDataSets(dataSets);
        chartData->notifyDataChanged();
        chart->notifyDataSetChanged();
    }
};

}  // namespace

void QuvarelTool_Charts::legendWithView(const std::shared_ptr<UIView>& view, const std::shared_ptr<LineChartView>& chartView,
                                 const std::vector<std::string>& colorArray, const std::vector<std::string>& nameArray,
                                 const std::shared_ptr<ChartData>& chartData,
                                 const std::vector<std::shared_ptr<ChartDataSet>>& dataSets,
                                 const std::optional<std::string>& yMinPoint,
                                 const std::optional<std::string>& yMaxPoint) {
    auto state = std::make_shared<LineLegendState>(LineLegendState{
        chartView, chartData, colorArray, dataSets, dataSets, std::vector<bool>(dataSets.size(), true), yMinPoint,
        yMaxPoint});

    std::vector<std::shared_ptr<UIColor>> swatches;
    for (size_t i = 0; i < nameArray.size(); ++i) swatches.push_back(ChartBuild::colorAt(colorArray, i));
    ChartBuild::makeLegendStrip(view, chartView, ChartBuild::kStripOverLineChart, nameArray, swatches, 30,
                                [state](size_t i, UIButton& item) { state->toggle(i, item); });
}
