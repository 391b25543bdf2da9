/*
 * Helper functions that turn text into numbers, x positions, labels and colours, and that adjust
 * chart axes and views. Numeric texts go through the two readers at the top, which the position,
 * label, range and threshold helpers build on. Nothing is kept between calls; the header gradient
 * lives in a pointer owned by the caller.
 */
#include "charts/ChartBuildSupport.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "app/UIColorExtension.h"
#include "platform/foundation/NSDateFormatter.h"
#include "platform/kits/JsonLenient.h"
#include "platform/kits/charts/ChartViewBase.h"
#include "platform/ui/CALayer.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIView.h"

namespace ChartBuild {

namespace {
// Fifteen minutes in milliseconds: 15 * 60 * 1000.
constexpr int64_t kLoneTimeSpanMs = 900000;
}

int64_t integerValue(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Accumulated as a negative number so that the smallest value fits; saturates.
    int64_t value = 0;
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        int digit = text[i] - '0';
        // "42" goes 0, -4, -42 and is negated at the end. The bound is tested before multiplying,
        // since signed overflow would be undefined behaviour; once at kMin, further digits keep it
        // there.
        value = value < (kMin + digit) / 10 ? kMin : value * 10 - digit;
    }
    if (negative) return value;
    // kMin has no positive counterpart, so negating it would overflow; the largest value stands
    // in.
    return value == kMin ? std::numeric_limits<int64_t>::max() : -value;
}

double doubleValue(std::string_view text) { return platform::lenientDouble(text); }

std::vector<std::string> xPositions(const std::vector<std::string>& xAxis) {
    std::vector<std::string> positions = xAxis;
    if (positions.size() == 1) {
        int64_t v = integerValue(positions[0]);
        // A lone "1497240000000" gains "1497240900000" and "1497239100000"; the sort below then
        // puts it in the middle, at x index 1.
        positions.push_back(std::to_string(v + kLoneTimeSpanMs));
        positions.push_back(std::to_string(v - kLoneTimeSpanMs));
    }
    // Text order equals time order just while the texts have the same number of digits: "10" sorts
    // before "9". Sorting must also precede unique, which drops adjacent repeats.
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    return positions;
}

std::vector<std::string> dateLabels(const std::vector<std::string>& positions, const std::string& dateFormat) {
    NSDateFormatter formatter;
    formatter.setDateFormat(dateFormat);
    std::vector<std::string> labels;
    labels.reserve(positions.size());
    // The integer division cuts the milliseconds: 1497240000999 is formatted as 1497240000000.
    for (const auto& x : positions) labels.push_back(formatter.stringFromMs(integerValue(x) / 1000 * 1000));
    return labels;
}

namespace {

constexpr size_t kMaxDatePattern = 32;
constexpr std::string_view kPatternLetters = "GyuMLdDEceahHkKmsSAzZOXx";
constexpr std::string_view kPatternSeparators = " -:/.,";

}  // namespace

std::string checkedDatePattern(std::string_view pattern) {
    if (pattern.size() > kMaxDatePattern) return kDefaultDatePattern;
    bool quoted = false;
    for (char c : pattern) {
        // A doubled quote flips the flag twice and so leaves it unchanged. Inside quotes any
        // character passes.
        if (c == '\'') quoted = !quoted;
        else if (!quoted && kPatternLetters.find(c) == std::string_view::npos &&
                 kPatternSeparators.find(c) == std::string_view::npos)
            return kDefaultDatePattern;
    }
    // An unclosed quote rejects the whole pattern.
    if (quoted) return kDefaultDatePattern;
    return std::string(pattern);
}

void applyYRange(ChartYAxis& axis, const std::optional<std::string>& yMin, const std::optional<std::string>& yMax) {
    // Both bounds are cleared first because the branches below set different ones; a bound from an
    // earlier range would otherwise survive.
    axis.resetCustomAxisMin();
    axis.resetCustomAxisMax();
    // The test reads whole digits, so "20.9" counts as 20 and starts at 0, as does an absent
    // minimum. The top then stays automatic.
    if (integerValue(yMin.value_or("")) <= 20) {
        axis.setCustomAxisMin(0);
        return;
    }
    double low = doubleValue(yMin.value_or("")), high = doubleValue(yMax.value_or(""));
    double span = high - low;
    if (span != 0) {
        axis.setCustomAxisMin(low);
        // For 40 to 100 the span is 60, so the axis runs from 40 to 160.
        axis.setCustomAxisMax(high + span);
    } else {
        axis.setCustomAxisMax(high);
    }
}

std::optional<size_t> stackingBase(size_t index, const std::function<bool(size_t)>& usable) {
    // Testing before decrementing keeps the unsigned counter from wrapping; index 0 gives nullopt
    // without calling usable.
    for (size_t j = index; j-- > 0;) {
        if (usable(j)) return j;
    }
    return std::nullopt;
}

void addThreshold(ChartViewBase& chartView, const std::optional<std::string>& limit) {
    auto line = ChartLimitLine::initWithLimit(doubleValue(limit.value_or("")), "");
    line->lineWidth = 1.0;
    line->lineDash = {{2.0, 2.0}, 0};
    line->lineColor = UIColor_Extension::colorFromHexCode("#ec3a3a");
    line->labelPosition = ChartLimitLabelPositionRightTop;
    chartView.leftAxis()->addLimitLine(line);
    chartView.setNeedsDisplay();
}

std::string noDataText(int64_t status) { return status == 300 ? "您没有权限查看该报表" : "暂无数据"; }

std::string colorTextAt(const std::vector<std::string>& colors, size_t index) {
    // With three colours, index 4 gives colour 1. The empty check also prevents a modulo by zero.
    return colors.empty() ? std::string() : colors[index % colors.size()];
}

std::shared_ptr<UIColor> colorAt(const std::vector<std::string>& colors, size_t index) {
    return UIColor_Extension::colorFromHexCode(colorTextAt(colors, index));
}

std::shared_ptr<UIColor> legendGrey() { return UIColor_Extension::colorFromHexCode("#7c8fa7"); }

void removeTagged(UIView& parent, int64_t tag) {
    // Iterates over a copy, because removing a subview changes the parent's list.
    for (const auto& sub : std::vector(parent.subviews())) {
        if (sub->tag() == tag) sub->removeFromSuperview();
    }
}

void fitHeaderGradient(std::shared_ptr<CAGradientLayer>& gradient, UIView& view, const char* top, const char* bottom) {
    // Layout runs first so that the frame read below is up to date.
    view.layoutIfNeeded();
    if (!gradient) {
        gradient = CAGradientLayer::layer();
        // Colours are set at creation; later calls with other colour texts keep the first ones.
        gradient->colors = {UIColor_Extension::colorFromHexCode(top), UIColor_Extension::colorFromHexCode(bottom)};
        gradient->cornerRadius = 3;
        gradient->masksToBounds = true;
    }
    gradient->setFrame(CGRectMake(0, 0, view.frame().size.width, view.frame().size.height));
    const auto& layers = view.layer()->sublayers();
    if (std::find(layers.begin(), layers.end(), gradient) == layers.end()) view.layer()->insertSublayer(gradient, 0);
}

bool isLargeScreen() { return UIScreen::mainScreen()->bounds().size.height == 736; }

}  // namespace ChartBuild
