#include "platform/kits/charts/ChartViewBase.h"

#include <algorithm>
#include <cmath>

#include "platform/kits/charts/ChartDrawing.h"
#include "platform/ui/UIBezierPath.h"
#include "platform/ui/UIFont.h"

QV_REGISTER_CLASS(ChartViewBase, UIView, QV_METHOD("shownText", shownText))

using namespace platform::charts;

namespace {
constexpr double kDoubleTapZoom = 1.4;
constexpr double kLegendSwatch = 8;
constexpr double kLegendGap = 4;       // swatch to label
constexpr double kLegendSpacing = 10;  // label to next swatch
}  // namespace

ChartViewBase::ChartViewBase()
    : noDataFont(UIFont::systemFontOfSize(12)),
      noDataTextColor(UIColor::colorWithRed(247 / 255.0, 189 / 255.0, 51 / 255.0, 1)),
      descriptionFont(UIFont::systemFontOfSize(9)),
      descriptionTextColor(UIColor::blackColor()),
      gridBackgroundColor(UIColor::colorWithWhite(240 / 255.0, 1)),
      legendFont(UIFont::systemFontOfSize(10)),
      legendTextColor(UIColor::blackColor()),
      xAxis_(std::make_shared<ChartXAxis>()),
      leftAxis_(std::make_shared<ChartYAxis>(AxisDependencyLeft)),
      rightAxis_(std::make_shared<ChartYAxis>(AxisDependencyRight)) {
    setContentMode(UIViewContentModeRedraw);
}

void ChartViewBase::setData(const std::shared_ptr<ChartData>& data) {
    data_ = data;
    notifyDataSetChanged();
}

void ChartViewBase::notifyDataSetChanged() {
    if (data_) data_->notifyDataChanged();
    prepareChart();
    setNeedsDisplay();
}

bool ChartViewBase::hasDrawableData() const {
    return data_ && (data_->xLabelCount() > 0 || data_->entryCount() > 0);
}

void ChartViewBase::prepareChart() {
    xAxis_->values = data_ ? data_->xLabels() : std::vector<std::string>{};
    bool left = data_ && data_->hasValues(AxisDependencyLeft);
    bool right = data_ && data_->hasValues(AxisDependencyRight);
    // An axis without data sets of its own follows the other one.
    for (AxisDependency a : {AxisDependencyLeft, AxisDependencyRight}) {
        bool own = a == AxisDependencyLeft ? left : right;
        AxisDependency from = own ? a : (a == AxisDependencyLeft ? AxisDependencyRight : AxisDependencyLeft);
        bool has = data_ && data_->hasValues(from);
        axis(a)->computeAxis(has, has ? data_->yMin(from) : 0, has ? data_->yMax(from) : 0);
    }
    computeCategorySpan();

    UIEdgeInsets insets = axisInsets();
    CGRect b = bounds();
    double left_ = minOffset + insets.left, top = minOffset + insets.top;
    double width = std::max(0.0, b.size.width - left_ - insets.right - minOffset);
    double height = std::max(0.0, b.size.height - top - insets.bottom - minOffset - legendHeight());
    viewPort_.setContentRect(CGRectMake(left_, top, width, height));
}

void ChartViewBase::setFrame(CGRect frame) {
    UIView::setFrame(frame);
    prepareChart();
}

// --- zoom and pan -----------------------------------------------------------------------

void ChartViewBase::fitScreen() {
    viewPort_.fitScreen();
    setNeedsDisplay();
}

void ChartViewBase::zoom(double scaleX, double scaleY, double x, double y) {
    viewPort_.zoom(scaleX, scaleY, {x, y});
    setNeedsDisplay();
}

bool ChartViewBase::dragBy(double dx, double dy) {
    if (!dragEnabled || !viewPort_.translate(dx, dy)) return false;
    setNeedsDisplay();
    return true;
}

bool ChartViewBase::doubleTapAt(CGPoint point) {
    if (!doubleTapToZoomEnabled || (!scaleXEnabled && !scaleYEnabled)) return false;
    zoom(scaleXEnabled ? kDoubleTapZoom : 1, scaleYEnabled ? kDoubleTapZoom : 1, point.x, point.y);
    return true;
}

bool ChartViewBase::pinchBy(double factorX, double factorY, CGPoint center) {
    if (!scaleXEnabled && !scaleYEnabled) return false;
    if (pinchZoomEnabled) factorX = factorY = std::sqrt(factorX * factorY);
    zoom(scaleXEnabled ? factorX : 1, scaleYEnabled ? factorY : 1, center.x, center.y);
    return true;
}

// --- drawing ----------------------------------------------------------------------------

void ChartViewBase::drawRect(CGRect) {
    CGContextRef c = UIGraphicsGetCurrentContext();
    if (!hasDrawableData()) {
        drawNoData();
        return;
    }
    prepareChart();
    if (drawGridBackgroundEnabled) fillRect(c, viewPort_.contentRect(), gridBackgroundColor);
    drawChart(c);
    drawLegend(c);
    drawDescription();
}

void ChartViewBase::drawNoData() const {
    if (noDataText.empty()) return;
    CGRect b = bounds();
    drawText(noDataText, {CGRectGetMidX(b), CGRectGetMidY(b)}, 0.5, 0.5, noDataFont, noDataTextColor);
}

std::string ChartViewBase::shownText() const { return hasDrawableData() ? "" : noDataText; }

void ChartViewBase::drawDescription() const {
    if (descriptionText.empty()) return;
    CGRect b = bounds();
    drawText(descriptionText, {b.size.width - minOffset, b.size.height - minOffset}, 1, 1, descriptionFont,
             descriptionTextColor);
}

double ChartViewBase::legendHeight() const {
    if (!legendEnabled || !data_ || data_->dataSetCount() == 0) return 0;
    return std::max(kLegendSwatch, legendFont->lineHeight()) + kLegendGap;
}

void ChartViewBase::drawLegend(CGContextRef c) const {
    double height = legendHeight();
    if (height == 0) return;
    double x = minOffset;
    double mid = bounds().size.height - minOffset - height / 2;
    for (const auto& set : data_->dataSets()) {
        if (set->label().empty()) continue;
        fillRect(c, CGRectMake(x, mid - kLegendSwatch / 2, kLegendSwatch, kLegendSwatch), set->colorAt(0));
        x += kLegendSwatch + kLegendGap;
        x = CGRectGetMaxX(drawText(set->label(), {x, mid}, 0, 0.5, legendFont, legendTextColor)) + kLegendSpacing;
    }
}

void ChartViewBase::strokeAxisLine(CGContextRef c, const ChartAxisBase& axis, CGPoint from, CGPoint to) {
    if (axis.drawAxisLineEnabled) strokeLine(c, from, to, axis.axisLineWidth, axis.axisLineColor, axis.axisLineDash);
}

void ChartViewBase::strokeGridLine(CGContextRef c, const ChartAxisBase& axis, CGPoint from, CGPoint to) {
    strokeLine(c, from, to, axis.gridLineWidth, axis.gridColor, axis.gridLineDash);
}

void ChartViewBase::withPlotClip(CGContextRef c, const std::function<void()>& draw) const {
    CGContextSaveGState(c);
    CGContextAddRect(c, viewPort_.contentRect());
    CGContextClip(c);
    draw();
    CGContextRestoreGState(c);
}

std::vector<std::shared_ptr<ChartYAxis>> ChartViewBase::enabledValueAxes() const {
    std::vector<std::shared_ptr<ChartYAxis>> out;
    for (const auto& a : {leftAxis_, rightAxis_}) {
        if (a->enabled) out.push_back(a);
    }
    return out;
}

void ChartViewBase::drawValueGrid(CGContextRef c) const {
    // Two axes with the same ticks draw each grid line once.
    std::vector<CGPoint> drawn;
    for (const auto& axis : enabledValueAxes()) {
        if (!axis->drawGridLinesEnabled) continue;
        for (double v : axis->entries()) {
            auto line = valueLine(*axis, v);
            if (!line || doublesAxisLine(*line) || std::find(drawn.begin(), drawn.end(), line->from) != drawn.end())
                continue;
            drawn.push_back(line->from);
            strokeGridLine(c, *axis, line->from, line->to);
        }
    }
}

void ChartViewBase::drawLimitLines(CGContextRef c) const {
    for (const auto& axis : enabledValueAxes()) {
        for (const auto& limit : axis->limitLines()) {
            auto line = valueLine(*axis, limit->limit);
            if (!line) continue;
            strokeLine(c, line->from, line->to, limit->lineWidth, limit->lineColor, limit->lineDash);
            if (limit->label.empty()) continue;
            TextAnchor at = limitLabelAnchor(*limit, *line);
            drawText(limit->label, at.point, at.alignX, at.alignY, limit->valueFont, limit->valueTextColor);
        }
    }
}

void ChartViewBase::drawValueLabels() const {
    for (const auto& axis : enabledValueAxes()) {
        if (!axis->drawLabelsEnabled) continue;
        for (double v : axis->entries()) {
            auto line = valueLine(*axis, v);
            if (!line) continue;
            TextAnchor at = valueLabelAnchor(*axis, *line);
            drawText(axis->formattedValue(v), at.point, at.alignX, at.alignY, axis->labelFont, axis->labelTextColor);
        }
    }
}

std::string ChartViewBase::dumpDetails() {
    if (!hasDrawableData()) return "noData=\"" + noDataText + "\"";
    std::string details =
        "sets=" + std::to_string(data_->dataSetCount()) + " xLabels=" + std::to_string(data_->xLabelCount());
    // Threshold lines are what an alarm chart is read for.
    for (const auto& axis : {leftAxis_, rightAxis_})
        for (const auto& line : axis->limitLines()) details += " limit=" + axis->formattedValue(line->limit);
    return details;
}
