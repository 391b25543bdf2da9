// What the line and area builders and their legends share: reading value texts,
// the x positions and their date labels, the y-range rule, the stacking base, the
// threshold line, the tags that find a build's legend strip and unit label again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CAGradientLayer;
class ChartViewBase;
class ChartYAxis;
class UIColor;
class UIView;

namespace ChartBuild {

// Tags that mark what a build adds, so that the next build on the same views replaces it.
inline constexpr int64_t kLegendStripTag = 0x51564c47;  // the legend strip in the container view
inline constexpr int64_t kUnitLabelTag = 0x51565554;    // the unit label on the chart view
inline constexpr int64_t kLegendSwatchTag = 0x51565357;  // an item's colour block
inline constexpr int64_t kLegendLabelTag = 0x5156534c;   // an item's series name

// Leading blanks, an optional sign and digits; anything else ends the number (no digits: 0).
int64_t integerValue(std::string_view text);
// The one reader of value texts for every builder: the leading decimal number
// ("12.5%" reads 12.5, "1e3" 1000); 0 when the text does not start with one
// ("nan", "inf" and "0x1A" read 0) or it is out of range.
double doubleValue(std::string_view text);

// The chart's x positions from x texts: a lone value gets a span of 15 minutes on either
// side; repeats are dropped and the rest sorted by character. Position k is x index k.
std::vector<std::string> xPositions(const std::vector<std::string>& xAxis);
// Each position's time (whole seconds of its milliseconds) in the pattern, in the device's zone.
std::vector<std::string> dateLabels(const std::vector<std::string>& positions, const std::string& dateFormat);
// The label pattern when none fits.
inline constexpr const char* kDefaultDatePattern = "MM-dd HH:mm";
// A label pattern the service sent, taken only when it is at most 32 characters of
// date-pattern letters, blanks, "-:/.," and quoted literals (the formatter would
// print anything else as it stands, at any length); otherwise kDefaultDatePattern.
// "" is taken as it is.
std::string checkedDatePattern(std::string_view pattern);

// The left axis range for values from yMin to yMax: from 0 when yMin reads 20 or less,
// else from yMin to yMax plus the span (top yMax and an automatic bottom for no span).
void applyYRange(ChartYAxis& axis, const std::optional<std::string>& yMin, const std::optional<std::string>& yMax);

// The series the one at `index` stacks on: the nearest before it (index - 1, index - 2, ...)
// that `usable` accepts, typically one that has points; nullopt when none does.
std::optional<size_t> stackingBase(size_t index, const std::function<bool(size_t)>& usable);

// Adds the dashed red threshold line at the limit (absent or not a number: 0) to the
// chart's left axis and redraws.
void addThreshold(ChartViewBase& chartView, const std::optional<std::string>& limit);
// "您没有权限查看该报表" for the no-permission status 300, else "暂无数据".
std::string noDataText(int64_t status);

// Palette colour text `index` of a list, wrapping around (none for an empty list).
std::string colorTextAt(const std::vector<std::string>& colors, size_t index);
std::shared_ptr<UIColor> colorAt(const std::vector<std::string>& colors, size_t index);
// The grey of a hidden series' swatch and of the legend labels.
std::shared_ptr<UIColor> legendGrey();

// Removes every direct subview of `parent` that carries the tag.
void removeTagged(UIView& parent, int64_t tag);
// The section headers' top-to-bottom gradient of two colour texts with rounded corners,
// fitted to the view: made and put lowest on the first call (or when it was taken off
// the view), only resized on later ones.
void fitHeaderGradient(std::shared_ptr<CAGradientLayer>& gradient, UIView& view, const char* top, const char* bottom);

// True on the 736-point-high screen, whose legends and unit labels are larger.
bool isLargeScreen();

}  // namespace ChartBuild
