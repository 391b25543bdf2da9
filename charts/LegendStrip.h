// The legend strip every chart legend shares: a scrolling row of buttons over
// the chart, each a colour swatch and the series name.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

class UIButton;
class UIColor;
class UIView;

namespace ChartBuild {

// Where a strip's bottom edge lies against the chart's top edge: line and area
// legends sit just above the chart, bar legends reach just into it.
inline constexpr double kStripOverLineChart = -5;
inline constexpr double kStripOverBarChart = 5;

// Replaces the strip of an earlier build in `view` with a new one whose bottom edge lies
// `bottomBelowChartTop` points below the chart view's top edge (negative: above it),
// holding one selected item per name in its colour; an item is `itemHeight` high.
// `tapped` hears the position and the button of an item tapped (touch up inside); it
// must not hold the buttons strongly, which hold it.
void makeLegendStrip(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIView>& chartView,
                     double bottomBelowChartTop, const std::vector<std::string>& names,
                     const std::vector<std::shared_ptr<UIColor>>& colors, double itemHeight,
                     const std::function<void(size_t, UIButton&)>& tapped);

// Shows an item shown (its colour, selected) or hidden (grey, unselected).
void markLegendItem(UIButton& item, bool shown, const std::shared_ptr<UIColor>& color);

}  // namespace ChartBuild
