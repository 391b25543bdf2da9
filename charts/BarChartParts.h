// The tags that mark what the bar builders leave in their views (legend strip,
// unit label), so that a rebuild finds and replaces them, and the number rule
// the bar builders share.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "charts/ChartBuildSupport.h"

class UIView;

namespace BarChartParts {

// Tags of the legend strip (in the container) and the unit label (on the chart),
// shared with the line charts so that either kind of build replaces the other's.
inline constexpr int64_t kLegendStripTag = ChartBuild::kLegendStripTag;
inline constexpr int64_t kUnitLabelTag = ChartBuild::kUnitLabelTag;

// The leading decimal number of the text ("12.5%" reads 12.5); 0 when the text
// does not start with one or it is out of range.
double readNumber(std::string_view text);

}  // namespace BarChartParts
