// What the bar builders leave in the views they are given (legend strip, unit
// label), marked by tags so that a rebuild finds and replaces them, and the text
// rules they share.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class UIView;

namespace BarChartParts {

// Tags of the legend strip (in the container) and the unit label (on the chart).
inline constexpr int64_t kLegendStripTag = 0x51564c47;  // "QVLG"
inline constexpr int64_t kUnitLabelTag = 0x51564e54;    // "QVNT"

// The leading decimal number of the text ("12.5%" reads 12.5); 0 when the text
// does not start with one or it is out of range.
double readNumber(std::string_view text);

// The unit label above the top left corner of a chart, and the one at its bottom
// right for bar charts. Each replaces the label an earlier call left on the chart.
void unitLabel(const std::shared_ptr<UIView>& chartView, const std::string& unit);
void barUnitLabel(const std::shared_ptr<UIView>& chartView, const std::string& unit);

// Removes the direct subviews of the view that carry the tag.
void removeTaggedSubviews(UIView& view, int64_t tag);

}  // namespace BarChartParts
