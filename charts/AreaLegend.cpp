// The area legend: item t stands for data set t (name index N - 1 - t); a tap hides
// or shows that series, restacks the series stacked on it and redraws.
#include "charts/QuvarelToolCharts.h"
#include "charts/AreaSeriesToggle.h"
#include "charts/ChartBuildSupport.h"
#include "charts/LegendStrip.h"
#include "platform/kits/charts/LineChartView.h"
#include "platform/ui/UIButton.h"

namespace {

// Shared by the items of one strip; lives as long as their handlers.
struct AreaLegendState {
    std::weak_ptr<LineChartView> chartView;
    std::shared_ptr<ChartData> chartData;
    std::vector<std::string> colors;  // stack order
    AreaSeriesToggle toggle;

    void tapped(size_t position, UIButton& item) {
        auto chart = chartView.lock();
        if (!chart || !chartData || position >= toggle.count()) return;
        size_t nameIndex = toggle.count() - 1 - position;
        toggle.toggle(nameIndex);
        ChartBuild::markLegendItem(item, toggle.isShown(nameIndex), ChartBuild::colorAt(colors, position));
        chartData->setDataSets(toggle.dataSets());
        chartData->notifyDataChanged();
        chart->notifyDataSetChanged();
    }
};

}  // namespace

void QuvarelTool_Charts::legendAreaWithView(const std::shared_ptr<UIView>& view,
                                     const std::shared_ptr<LineChartView>& chartView,
                                     const std::vector<std::string>& colorArray,
                                     const std::vector<std::string>& nameArray,
                                     const std::shared_ptr<ChartData>& chartData,
                                     const std::vector<std::shared_ptr<ChartDataSet>>& dataSets) {
    auto state = std::make_shared<AreaLegendState>(
        AreaLegendState{chartView, chartData, colorArray, AreaSeriesToggle(dataSets)});
    const size_t n = state->toggle.count();
    std::vector<std::string> names;
    std::vector<std::shared_ptr<UIColor>> swatches;
    for (size_t t = 0; t < n; ++t) {
        size_t nameIndex = n - 1 - t;
        names.push_back(nameIndex < nameArray.size() ? nameArray[nameIndex] : std::string());
        swatches.push_back(ChartBuild::colorAt(colorArray, t));
    }
    ChartBuild::makeLegendStrip(view, chartView, ChartBuild::kStripOverLineChart, names, swatches, 9,
                                [state](size_t t, UIButton& item) { state->tapped(t, item); });
}
