#include "platform/kits/charts/HorizontalBarChartView.h"

#include <algorithm>
#include <cmath>

#include "platform/kits/charts/ChartDrawing.h"
#include "platform/ui/UIFont.h"

QV_REGISTER_CLASS(HorizontalBarChartView, ChartViewBase)

using namespace platform::charts;

namespace {
constexpr double kEdgeSlack = 0.5;  // a line on the plot's edge still counts as inside
constexpr double kValueGap = 2;     // between a bar's end and its value text
constexpr double kLabelGap = 2;     // least room between two category labels

bool between(double v, double lo, double hi) { return v >= lo - kEdgeSlack && v <= hi + kEdgeSlack; }
}  // namespace

HorizontalBarChartView::HorizontalBarChartView() { xAxis()->labelPosition = XAxisLabelPositionBottom; }

double HorizontalBarChartView::groupSpace() const {
    auto bars = std::dynamic_pointer_cast<BarChartData>(data());
    return bars && bars->dataSetCount() > 1 ? std::max(0.0, bars->groupSpace) : 0;
}

double HorizontalBarChartView::valueX(double value, AxisDependency dependency) const {
    CGRect r = viewPort_.contentRect();
    const ChartYAxis& a = *axis(dependency);
    return r.origin.x + (value - a.axisMinimum()) / a.axisRange() * r.size.width;
}

CGPoint HorizontalBarChartView::pixelForValue(double xIndex, double value, AxisDependency dependency) const {
    CGRect r = viewPort_.contentRect();
    double y = r.origin.y + (xIndex + 0.5) / double(rows_) * r.size.height;
    return viewPort_.apply({valueX(value, dependency), y});
}

std::pair<double, double> HorizontalBarChartView::barBand(size_t row, size_t dataSetIndex, double barSpace) const {
    CGRect r = viewPort_.contentRect();
    size_t sets = data() ? std::max<size_t>(1, data()->dataSetCount()) : 1;
    double space = groupSpace();
    // A row holds one slot per data set plus the group space, split evenly above and below.
    double perRow = double(sets) + space;
    double unit = r.size.height / (double(rows_) * perRow);
    double slot = double(row) * perRow + space / 2 + double(dataSetIndex);
    double inset = std::clamp(barSpace, 0.0, 1.0) / 2;
    double top = viewPort_.apply({0, r.origin.y + (slot + inset) * unit}).y;
    double bottom = viewPort_.apply({0, r.origin.y + (slot + 1 - inset) * unit}).y;
    return {top, bottom};
}

void HorizontalBarChartView::computeCategorySpan() {
    auto d = data();
    size_t rows = d ? d->xLabelCount() : 0;
    if (d && d->entryCount() > 0 && d->xIndexMax() >= 0) rows = std::max(rows, size_t(d->xIndexMax()) + 1);
    rows_ = std::max<size_t>(rows, 1);
}

UIEdgeInsets HorizontalBarChartView::axisInsets() {
    UIEdgeInsets insets;
    const ChartXAxis& x = *xAxis();
    if (x.enabled && x.drawLabelsEnabled) {
        double room = widestText(x.values, x.labelFont) + x.xOffset;
        if (x.labelPosition != XAxisLabelPositionTop) insets.left = room;
        if (x.labelPosition != XAxisLabelPositionBottom) insets.right = room;
    }
    for (const auto& a : enabledValueAxes()) {
        if (!a->drawLabelsEnabled) continue;
        auto texts = a->labelTexts();
        double height = 0;
        for (const auto& t : texts) height = std::max(height, textSize(t, a->labelFont).height);
        (a->axisDependency() == AxisDependencyLeft ? insets.bottom : insets.top) = height + a->yOffset;
        // The last tick label is centred on the plot's right edge.
        insets.right = std::max(insets.right, widestText(texts, a->labelFont) / 2);
    }
    return insets;
}

std::optional<ChartViewBase::Segment> HorizontalBarChartView::valueLine(const ChartYAxis& a, double value) const {
    CGRect r = viewPort_.contentRect();
    double x = viewPort_.apply({valueX(value, a.axisDependency()), 0}).x;
    if (!std::isfinite(x) || !between(x, CGRectGetMinX(r), CGRectGetMaxX(r))) return std::nullopt;
    return Segment{{x, CGRectGetMinY(r)}, {x, CGRectGetMaxY(r)}};
}

ChartViewBase::TextAnchor HorizontalBarChartView::valueLabelAnchor(const ChartYAxis& a, const Segment& line) const {
    if (a.axisDependency() == AxisDependencyLeft) return {{line.to.x, line.to.y + a.yOffset}, 0.5, 0};
    return {{line.from.x, line.from.y - a.yOffset}, 0.5, 1};
}

ChartViewBase::TextAnchor HorizontalBarChartView::limitLabelAnchor(const ChartLimitLine& limit,
                                                                  const Segment& line) const {
    constexpr double kInset = 4;
    bool right = limit.labelPosition == ChartLimitLabelPositionRightTop ||
                 limit.labelPosition == ChartLimitLabelPositionRightBottom;
    bool top = limit.labelPosition == ChartLimitLabelPositionRightTop ||
               limit.labelPosition == ChartLimitLabelPositionLeftTop;
    double x = right ? line.from.x + limit.lineWidth + kValueGap : line.from.x - limit.lineWidth - kValueGap;
    double y = top ? line.from.y + kInset : line.to.y - kInset;
    return {{x, y}, right ? 0.0 : 1.0, top ? 0.0 : 1.0};
}

void HorizontalBarChartView::drawDataSet(CGContextRef c, const BarChartDataSet& set, size_t index) const {
    CGRect r = viewPort_.contentRect();
    auto dep = set.axisDependency;
    auto px = [&](double v) { return viewPort_.apply({valueX(v, dep), 0}).x; };
    const ChartYAxis& a = *axis(dep);
    double zero = std::clamp(0.0, a.axisMinimum(), a.axisMaximum());
    for (size_t k = 0; k < set.entryCount(); ++k) {
        const auto& e = *set.entries()[k];
        if (e.xIndex < 0 || size_t(e.xIndex) >= rows_) continue;
        auto [top, bottom] = barBand(size_t(e.xIndex), index, set.barSpace);
        if (bottom < CGRectGetMinY(r) || top > CGRectGetMaxY(r)) continue;
        if (drawBarShadowEnabled) {
            fillRect(c, CGRectMake(CGRectGetMinX(r), top, r.size.width, bottom - top), set.barShadowColor);
        }
        auto* bar = dynamic_cast<const BarChartDataEntry*>(&e);
        bool stacked = bar && bar->isStacked();
        std::vector<double> segments = stacked ? bar->values() : std::vector<double>{e.value};
        // Positive segments run right from zero, negative ones left, each after the one before.
        double pos = zero, neg = zero;
        for (size_t s = 0; s < segments.size(); ++s) {
            double v = segments[s];
            if (!std::isfinite(v)) continue;
            double& from = v >= 0 ? pos : neg;
            double x0 = px(from), x1 = px(from + v);
            from += v;
            fillRect(c, CGRectMake(std::min(x0, x1), top, std::abs(x1 - x0), bottom - top),
                     stacked ? set.colorAt(s) : set.colorAt(k));
        }
        if (set.drawValuesEnabled && std::isfinite(e.value)) {
            bool negative = e.value < 0;
            double end = px(negative ? neg : pos);
            drawText(set.valueText(e.value), {end + (negative ? -kValueGap : kValueGap), (top + bottom) / 2},
                     negative ? 1 : 0, 0.5, set.valueFont, set.valueTextColor);
        }
    }
}

void HorizontalBarChartView::drawCategoryAxis(CGContextRef c, bool labels) const {
    ChartXAxis& x = *xAxis();
    if (!x.enabled) return;
    CGRect r = viewPort_.contentRect();
    for (size_t i = 0; i < x.values.size(); i += x.labelsToSkip + 1) {
        double y = pixelForValue(double(i), 0, AxisDependencyLeft).y;
        if (!between(y, CGRectGetMinY(r), CGRectGetMaxY(r))) continue;
        if (!labels) {
            if (x.drawGridLinesEnabled) strokeGridLine(c, x, {CGRectGetMinX(r), y}, {CGRectGetMaxX(r), y});
            continue;
        }
        if (!x.drawLabelsEnabled) continue;
        if (x.labelPosition != XAxisLabelPositionTop)
            drawText(x.values[i], {CGRectGetMinX(r) - x.xOffset, y}, 1, 0.5, x.labelFont, x.labelTextColor);
        if (x.labelPosition != XAxisLabelPositionBottom)
            drawText(x.values[i], {CGRectGetMaxX(r) + x.xOffset, y}, 0, 0.5, x.labelFont, x.labelTextColor);
    }
}

void HorizontalBarChartView::drawChart(CGContextRef c) {
    ChartXAxis& x = *xAxis();
    CGRect r = viewPort_.contentRect();
    // Rows lower than their tallest label are labelled only every few rows.
    double pitch = r.size.height * viewPort_.scaleY() / double(rows_);
    double tallest = 0;
    for (const auto& label : x.values) tallest = std::max(tallest, textSize(label, x.labelFont).height);
    double room = tallest + kLabelGap;
    x.labelsToSkip = labelsToSkip(room, pitch, x.values.size());

    drawCategoryAxis(c, false);
    drawValueGrid(c);
    withPlotClip(c, [&] {
        const auto& sets = data()->dataSets();
        for (size_t i = 0; i < sets.size(); ++i) {
            auto* bars = dynamic_cast<const BarChartDataSet*>(sets[i].get());
            if (bars && bars->visible) drawDataSet(c, *bars, i);
        }
    });
    drawLimitLines(c);

    if (x.enabled) {
        if (x.labelPosition != XAxisLabelPositionTop)
            strokeAxisLine(c, x, {CGRectGetMinX(r), CGRectGetMinY(r)}, {CGRectGetMinX(r), CGRectGetMaxY(r)});
        if (x.labelPosition != XAxisLabelPositionBottom)
            strokeAxisLine(c, x, {CGRectGetMaxX(r), CGRectGetMinY(r)}, {CGRectGetMaxX(r), CGRectGetMaxY(r)});
    }
    for (const auto& a : enabledValueAxes()) {
        double ay = a->axisDependency() == AxisDependencyLeft ? CGRectGetMaxY(r) : CGRectGetMinY(r);
        strokeAxisLine(c, *a, {CGRectGetMinX(r), ay}, {CGRectGetMaxX(r), ay});
    }
    drawCategoryAxis(c, true);
    drawValueLabels();
}
