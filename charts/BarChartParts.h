// The tags that mark what the bar builders leave in their views (legend strip,
// unit label), so that a rebuild finds and replaces them.
#pragma once

#include <cstdint>

#include "charts/ChartBuildSupport.h"

namespace BarChartParts {

// Tags of the legend strip (in the container) and the unit label (on the chart),
// shared with the line charts so that either kind of build replaces the other's.
inline constexpr int64_t kLegendStripTag = ChartBuild::kLegendStripTag;
inline constexpr int64_t kUnitLabelTag = ChartBuild::kUnitLabelTag;

}  // namespace BarChartParts
