// Plain line data from a chart reply's series: one line data set per series in
// the palette's colours, entries at the x index of their time among all times,
// x labels as dates in the reply's pattern. No legend, no stacking, no range rule.
#pragma once

#include <memory>
#include <string>

#include "charts/SeriesPreparation.h"
#include "platform/kits/charts/ChartData.h"

namespace SeriesLineData {

// nullptr when the series hold no points (the chart then shows its no-data text).
std::shared_ptr<LineChartData> plainLineData(const SeriesPreparation::SeriesList& series,
                                             const std::string& dateTimeFormat);

}  // namespace SeriesLineData
