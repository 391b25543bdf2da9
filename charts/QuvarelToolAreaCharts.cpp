// The stacked-area builders: one opaque filled line per series, the total first,
// so that each band between two lines shows one series; the area legend toggles them.
#include <unordered_map>

#include "charts/QuvarelToolCharts.h"
#include "charts/ChartBuildSupport.h"
#include "charts/StackedLines.h"
#include "platform/kits/charts/LineChartView.h"

namespace {

void buildAreas(const std::shared_ptr<UIView>& view, const std::shared_ptr<LineChartView>& chartView,
                const std::vector<std::string>& xAxis, const std::vector<std::string>& nameArray,
                const std::string& unit, const std::string& dateFormat, const QuvarelTool_Charts::StackedLines& lineArray,
                int64_t status) {
    if (!chartView) return;
    chartView->fitScreen();
    // A reused chart view goes back to the cell's axis: from 0, automatic top, no thresholds.
    auto& left = *chartView->leftAxis();
    left.removeAllLimitLines();
    left.resetCustomAxisMax();
    left.setCustomAxisMin(0);

    const auto palette = QuvarelTool_Charts::colorArrays();
    const auto positions = ChartBuild::xPositions(xAxis);
    std::unordered_map<std::string, size_t> positionOf;
    for (size_t k = 0; k < positions.size(); ++k) positionOf.emplace(positions[k], k);

    const size_t n = lineArray.lineY.size();
    std::vector<std::shared_ptr<LineChartDataSet>> sets;
    std::vector<std::string> legendColors;
    for (size_t j = n; j-- > 0;) {
        static const std::vector<std::string> kNone;
        const auto& xs = j < lineArray.lineX.size() ? lineArray.lineX[j] : kNone;
        const auto& values = lineArray.lineY[j];
        std::vector<std::shared_ptr<ChartDataEntry>> entries;
        for (const auto& x : xs) {
            auto at = positionOf.find(x);
            if (at == positionOf.end()) continue;
            auto value = values.find(x);
            double y = value == values.end() ? 0 : ChartBuild::doubleValue(value->second);
            entries.push_back(ChartDataEntry::initWithValue(y, int64_t(at->second)));
        }
        auto set = LineChartDataSet::initWithEntries(std::move(entries), j < nameArray.size() ? nameArray[j] : "");
        QuvarelTool_Charts::setDataStyleWithLineDataSet(set, int64_t(j), xs.size());
        legendColors.push_back(ChartBuild::colorTextAt(palette, j));
        sets.push_back(set);
    }
    auto data = LineChartData::initWithXLabels(ChartBuild::dateLabels(positions, dateFormat), sets);
    data->setDrawValues(false);
    chartView->setData(data);

    QuvarelTool_Charts::legendAreaWithView(view, chartView, legendColors, nameArray, data, data->dataSets());
    QuvarelTool_Charts::unitLabelWithChartView(chartView, unit);
    if (positions.empty() && n == 0) {
        chartView->setData(nullptr);
        QuvarelTool_Charts::unitLabelWithChartView(chartView, "");
    }
    chartView->noDataText = ChartBuild::noDataText(status);
    chartView->notifyDataSetChanged();
}

}  // namespace

void QuvarelTool_Charts::setAreaDataDrawFilledWithView(const std::shared_ptr<UIView>& view,
                                                const std::shared_ptr<LineChartView>& chartView,
                                                const std::vector<std::string>& xAxis, const std::vector<std::string>&,
                                                const std::vector<std::string>& nameArray, const std::string& unit,
                                                const std::string& dateFormat, const StackedLines& lineArray,
                                                int64_t status) {
    buildAreas(view, chartView, xAxis, nameArray, unit, dateFormat, lineArray, status);
}

void QuvarelTool_Charts::setAreaDataAlarmDrawFilledWithView(const std::shared_ptr<UIView>& view,
                                                     const std::shared_ptr<LineChartView>& chartView,
                                                     const std::vector<std::string>& xAxis,
                                                     const std::vector<std::string>&,
                                                     const std::vector<std::string>& nameArray,
                                                     const std::string& unit, const std::string& dateFormat,
                                                     const StackedLines& lineArray, int64_t status,
                                                     const std::optional<std::string>& limit) {
    buildAreas(view, chartView, xAxis, nameArray, unit, dateFormat, lineArray, status);
    if (chartView) ChartBuild::addThreshold(*chartView, limit);
}
