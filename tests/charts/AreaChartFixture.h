// Stacked-area input made from each series' own values, stacked the way the chart
// view models stack them (single-precision sums printed with six decimals).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "charts/QuvarelToolCharts.h"
#include "charts/StackedLines.h"
#include "tests/charts/LineChartFixture.h"

namespace charttest {

struct AreaSeries {
    std::string name;
    std::vector<float> own;  // one value per x; empty: a series without points
};

inline QuvarelTool_Charts::StackedLines stack(const std::vector<AreaSeries>& series, const std::vector<std::string>& xAxis) {
    QuvarelTool_Charts::StackedLines lines;
    for (size_t j = 0; j < series.size(); ++j) {
        lines.lineX.emplace_back();
        lines.lineY.emplace_back();
        if (series[j].own.empty()) continue;
        std::optional<size_t> base;
        for (size_t b = j; b-- > 0;)
            if (!series[b].own.empty()) {
                base = b;
                break;
            }
        for (size_t k = 0; k < xAxis.size(); ++k) {
            float below = base ? std::stof(lines.lineY[*base][xAxis[k]]) : 0.0f;
            lines.lineX[j].push_back(xAxis[k]);
            lines.lineY[j][xAxis[k]] = std::to_string(series[j].own[k] + below);
        }
    }
    return lines;
}

inline std::vector<std::string> namesOf(const std::vector<AreaSeries>& series) {
    std::vector<std::string> names;
    for (const auto& s : series) names.push_back(s.name);
    return names;
}

inline void buildAreas(ChartCell& cell, const std::vector<AreaSeries>& series, const std::vector<std::string>& xAxis,
                       int64_t status = 200) {
    QuvarelTool_Charts::setAreaDataDrawFilledWithView(cell.card, cell.chart, xAxis, {"#ffffff"}, namesOf(series), "(rpm)",
                                               "HH:mm", stack(series, xAxis), status);
}

}  // namespace charttest
