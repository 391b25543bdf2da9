#include "platform/kits/charts/ChartAxis.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/NSNumberFormatter.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/UIFont.h"

QV_REGISTER_CLASS(ChartAxisBase, NSObject)
QV_REGISTER_CLASS(ChartXAxis, ChartAxisBase)
QV_REGISTER_CLASS(ChartYAxis, ChartAxisBase)
QV_REGISTER_CLASS(ChartLimitLine, NSObject)

namespace {
// More ticks than this means a step too fine for the range's magnitude.
constexpr size_t kMaxTicks = 1000;
}  // namespace

ChartAxisBase::ChartAxisBase()
    : labelFont(UIFont::systemFontOfSize(10)),
      labelTextColor(UIColor::blackColor()),
      axisLineColor(UIColor::grayColor()),
      gridColor(UIColor::colorWithWhite(0.9, 1)) {}

ChartLimitLine::ChartLimitLine()
    : lineColor(UIColor::colorWithRed(237 / 255.0, 91 / 255.0, 91 / 255.0, 1)),
      valueFont(UIFont::systemFontOfSize(13)),
      valueTextColor(UIColor::blackColor()) {}

std::shared_ptr<ChartLimitLine> ChartLimitLine::initWithLimit(double limit, std::string label) {
    auto line = std::make_shared<ChartLimitLine>();
    line->limit = limit;
    line->label = std::move(label);
    return line;
}

ChartYAxis::ChartYAxis() = default;
ChartYAxis::ChartYAxis(AxisDependency dependency) : dependency_(dependency) {}

void ChartYAxis::setCustomAxisMin(double value) {
    if (std::isfinite(value)) customMin_ = value;
    else customMin_.reset();
}

void ChartYAxis::setCustomAxisMax(double value) {
    if (std::isfinite(value)) customMax_ = value;
    else customMax_.reset();
}

void ChartYAxis::addLimitLine(const std::shared_ptr<ChartLimitLine>& line) {
    if (line) limitLines_.push_back(line);
}

void ChartYAxis::removeLimitLine(const std::shared_ptr<ChartLimitLine>& line) { std::erase(limitLines_, line); }

void ChartYAxis::computeAxis(bool hasData, double dataMin, double dataMax) {
    double lo = hasData ? dataMin : 0, hi = hasData ? dataMax : 0;
    if (startAtZeroEnabled) {
        lo = std::min(lo, 0.0);
        hi = std::max(hi, 0.0);
    }
    double autoMin, autoMax;
    if (hi > lo) {
        // Room beyond the data, except at a zero the range was stretched to.
        autoMin = startAtZeroEnabled && lo == 0 ? 0 : lo - (hi - lo) * spaceBottom;
        autoMax = startAtZeroEnabled && hi == 0 ? 0 : hi + (hi - lo) * spaceTop;
    } else {
        // One value: as far again on either side (a unit above zero).
        double pad = lo == 0 ? 1 : std::abs(lo);
        autoMin = startAtZeroEnabled ? lo : lo - pad;
        autoMax = hi + pad;
    }
    min_ = customMin_.value_or(autoMin);
    max_ = customMax_.value_or(autoMax);
    if (!(max_ > min_)) {
        if (customMax_ && !customMin_) min_ = max_ - (max_ == 0 ? 1 : std::abs(max_));
        else max_ = min_ + (min_ == 0 ? 1 : std::abs(min_));
    }
    computeTicks();
}

void ChartYAxis::computeTicks() {
    entries_.clear();
    decimals_ = 0;
    double range = max_ - min_;
    if (!(range > 0) || !std::isfinite(range) || labelCount <= 0) return;
    // The smallest step of 1, 2 or 5 times a power of ten that needs at most labelCount steps.
    double raw = range / labelCount;
    double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    double significant = raw / magnitude;
    double step = significant > 5 ? 10 * magnitude : significant > 2 ? 5 * magnitude : significant > 1 ? 2 * magnitude : magnitude;
    if (granularity > 0) step = std::max(step, granularity);
    if (!(step > 0) || !std::isfinite(step)) return;

    constexpr double kSlack = 1e-9;  // a tick on an end despite rounding
    double first = std::ceil(min_ / step - kSlack) * step;
    double last = std::floor(max_ / step + kSlack) * step;
    double count = std::round((last - first) / step) + 1;
    if (!(count >= 1) || count > kMaxTicks) return;
    for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
        double v = first + static_cast<double>(i) * step;
        entries_.push_back(std::abs(v) < step * kSlack ? 0.0 : v);
    }
    decimals_ = step < 1 ? static_cast<int>(std::ceil(-std::log10(step) - kSlack)) : 0;
}

std::string ChartYAxis::formattedValue(double value) const {
    if (valueFormatter) return valueFormatter->stringFromNumber(value);
    NSNumberFormatter formatter;
    formatter.setPositiveFormat(decimals_ > 0 ? "#0." + std::string(static_cast<size_t>(decimals_), '0') : "#0");
    return formatter.stringFromNumber(value);
}

std::vector<std::string> ChartYAxis::labelTexts() const {
    std::vector<std::string> out;
    for (double v : entries_) out.push_back(formattedValue(v));
    return out;
}
