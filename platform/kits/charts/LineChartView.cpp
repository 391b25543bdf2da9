#include "platform/kits/charts/LineChartView.h"

#include <algorithm>
#include <cmath>

#include "platform/kits/charts/ChartDrawing.h"
#include "platform/ui/UIBezierPath.h"
#include "platform/ui/UIFont.h"

QV_REGISTER_CLASS(LineChartView, ChartViewBase)

using namespace platform::charts;

namespace {
constexpr int kCubicSteps = 8;     // line pieces per smoothed segment
constexpr double kEdgeSlack = 0.5;  // a line on the plot's edge still counts as inside
constexpr double kValueGap = 2;     // between a point and its value text

CGPoint bezierPoint(CGPoint a, CGPoint c1, CGPoint c2, CGPoint b, double t) {
    double u = 1 - t;
    auto mix = [&](double p0, double p1, double p2, double p3) {
        return u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3;
    };
    return {mix(a.x, c1.x, c2.x, b.x), mix(a.y, c1.y, c2.y, b.y)};
}

// Segment i of the points as a smooth curve, sampled into short lines.
std::vector<CGPoint> cubicSegment(const std::vector<CGPoint>& p, size_t i, double intensity) {
    CGPoint prev = p[i > 0 ? i - 1 : i], next = p[i + 2 < p.size() ? i + 2 : i + 1];
    CGPoint c1{p[i].x + (p[i + 1].x - prev.x) * intensity, p[i].y + (p[i + 1].y - prev.y) * intensity};
    CGPoint c2{p[i + 1].x - (next.x - p[i].x) * intensity, p[i + 1].y - (next.y - p[i].y) * intensity};
    std::vector<CGPoint> out{p[i]};
    for (int s = 1; s <= kCubicSteps; ++s) out.push_back(bezierPoint(p[i], c1, c2, p[i + 1], double(s) / kCubicSteps));
    return out;
}

std::shared_ptr<UIBezierPath> polyline(const std::vector<std::vector<CGPoint>>& segments) {
    auto path = UIBezierPath::bezierPath();
    for (const auto& seg : segments) {
        for (size_t i = 0; i < seg.size(); ++i) {
            if (path->isEmpty()) path->moveToPoint(seg[i]);
            else if (i > 0) path->addLineToPoint(seg[i]);
        }
    }
    return path;
}

bool between(double v, double lo, double hi) { return v >= lo - kEdgeSlack && v <= hi + kEdgeSlack; }
}  // namespace

CGRect LineChartView::valueArea() const {
    CGRect r = viewPort_.contentRect();
    double inset = std::clamp(markerInset_, 0.0, std::min(r.size.width, r.size.height) / 2);
    return CGRectInset(r, inset, inset);
}

CGPoint LineChartView::pixelForValue(double xIndex, double value, AxisDependency dependency) const {
    CGRect r = valueArea();
    const ChartYAxis& a = *axis(dependency);
    double x = r.origin.x + (xIndex - xMin_) / (xMax_ - xMin_) * r.size.width;
    double y = CGRectGetMaxY(r) - (value - a.axisMinimum()) / a.axisRange() * r.size.height;
    return viewPort_.apply({x, y});
}

void LineChartView::computeCategorySpan() {
    auto d = data();
    size_t labels = d ? d->xLabelCount() : 0;
    xMin_ = 0;
    xMax_ = labels > 0 ? double(labels - 1) : 0;
    if (d && d->entryCount() > 0) {
        xMin_ = std::min(xMin_, double(d->xIndexMin()));
        xMax_ = std::max(xMax_, double(d->xIndexMax()));
    }
    // A single x position sits in the middle.
    if (xMax_ <= xMin_) {
        xMin_ -= 0.5;
        xMax_ += 0.5;
    }
    markerInset_ = 0;
    for (const auto& set : d ? d->dataSets() : ChartData::DataSets{}) {
        auto* line = dynamic_cast<const LineChartDataSet*>(set.get());
        if (line && line->visible && line->entryCount() > 0 && line->drawCirclesEnabled)
            markerInset_ = std::max(markerInset_, line->circleRadius);
    }
}

UIEdgeInsets LineChartView::axisInsets() {
    UIEdgeInsets insets;
    for (const auto& a : enabledValueAxes()) {
        if (!a->drawLabelsEnabled) continue;
        double room = widestText(a->labelTexts(), a->labelFont) + a->xOffset;
        (a->axisDependency() == AxisDependencyLeft ? insets.left : insets.right) = room;
    }
    const ChartXAxis& x = *xAxis();
    if (x.enabled && x.drawLabelsEnabled) {
        double height = 0;
        for (const auto& label : x.values) height = std::max(height, textSize(label, x.labelFont).height);
        height += x.yOffset;
        if (x.labelPosition != XAxisLabelPositionTop) insets.bottom = height;
        if (x.labelPosition != XAxisLabelPositionBottom) insets.top = height;
    }
    return insets;
}

std::optional<ChartViewBase::Segment> LineChartView::valueLine(const ChartYAxis& a, double value) const {
    CGRect r = viewPort_.contentRect();
    double y = pixelForValue(0, value, a.axisDependency()).y;
    if (!std::isfinite(y) || !between(y, CGRectGetMinY(r), CGRectGetMaxY(r))) return std::nullopt;
    return Segment{{CGRectGetMinX(r), y}, {CGRectGetMaxX(r), y}};
}

ChartViewBase::TextAnchor LineChartView::valueLabelAnchor(const ChartYAxis& a, const Segment& line) const {
    if (a.axisDependency() == AxisDependencyLeft) return {{line.from.x - a.xOffset, line.from.y}, 1, 0.5};
    return {{line.to.x + a.xOffset, line.to.y}, 0, 0.5};
}

ChartViewBase::TextAnchor LineChartView::limitLabelAnchor(const ChartLimitLine& limit, const Segment& line) const {
    constexpr double kInset = 4;
    bool right = limit.labelPosition == ChartLimitLabelPositionRightTop ||
                 limit.labelPosition == ChartLimitLabelPositionRightBottom;
    bool top = limit.labelPosition == ChartLimitLabelPositionRightTop ||
               limit.labelPosition == ChartLimitLabelPositionLeftTop;
    double x = right ? line.to.x - kInset : line.from.x + kInset;
    double y = top ? line.from.y - limit.lineWidth - kValueGap : line.from.y + limit.lineWidth + kValueGap;
    return {{x, y}, right ? 1.0 : 0.0, top ? 1.0 : 0.0};
}

// Grid lines at the ends of the range stand the circles' room inside the plot's edge:
// where an axis line runs along that edge, it alone is drawn.
bool LineChartView::doublesAxisLine(const Segment& line) const {
    CGRect r = viewPort_.contentRect();
    const ChartXAxis& x = *xAxis();
    auto near = [&](double a, double edge, double scale) {
        return std::abs(a - edge) <= markerInset_ * scale + kEdgeSlack;
    };
    if (line.from.y == line.to.y) {
        if (!x.enabled || !x.drawAxisLineEnabled) return false;
        return (x.labelPosition != XAxisLabelPositionTop && near(line.from.y, CGRectGetMaxY(r), viewPort_.scaleY())) ||
               (x.labelPosition != XAxisLabelPositionBottom && near(line.from.y, CGRectGetMinY(r), viewPort_.scaleY()));
    }
    for (const auto& a : enabledValueAxes()) {
        if (!a->drawAxisLineEnabled) continue;
        double edge = a->axisDependency() == AxisDependencyLeft ? CGRectGetMinX(r) : CGRectGetMaxX(r);
        if (near(line.from.x, edge, viewPort_.scaleX())) return true;
    }
    return false;
}

// --- data ---------------------------------------------------------------------------------

std::vector<std::vector<std::vector<CGPoint>>> LineChartView::lineRuns(const LineChartDataSet& set) const {
    std::vector<std::shared_ptr<ChartDataEntry>> sorted = set.entries();
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a->xIndex < b->xIndex; });

    // Consecutive x indexes (or the same one twice) join; a missing index or a value that is not a number breaks.
    std::vector<std::vector<CGPoint>> runs;
    int64_t last = 0;
    for (const auto& e : sorted) {
        if (!std::isfinite(e->value)) {
            runs.emplace_back();
            continue;
        }
        if (runs.empty() || e->xIndex - last > 1) runs.emplace_back();
        runs.back().push_back(pixelForValue(double(e->xIndex), e->value, set.axisDependency));
        last = e->xIndex;
    }
    std::vector<std::vector<std::vector<CGPoint>>> out;
    for (const auto& points : runs) {
        if (points.empty()) continue;
        std::vector<std::vector<CGPoint>> segments;
        for (size_t i = 0; i + 1 < points.size(); ++i) {
            segments.push_back(set.drawCubicEnabled ? cubicSegment(points, i, set.cubicIntensity)
                                                    : std::vector<CGPoint>{points[i], points[i + 1]});
        }
        if (segments.empty()) segments.push_back({points.front()});
        out.push_back(std::move(segments));
    }
    return out;
}

double LineChartView::fillBaseY(const LineChartDataSet& set) const {
    const ChartYAxis& a = *axis(set.axisDependency);
    // A fill down to an end of the range reaches the plot's edge, past the circles' room.
    CGRect r = viewPort_.contentRect();
    if (a.axisMinimum() >= 0) return viewPort_.apply({0, CGRectGetMaxY(r)}).y;
    if (a.axisMaximum() <= 0) return viewPort_.apply({0, CGRectGetMinY(r)}).y;
    return pixelForValue(0, 0, set.axisDependency).y;
}

void LineChartView::drawDataSet(CGContextRef c, const LineChartDataSet& set) const {
    double baseY = fillBaseY(set);
    auto fill = set.fillColor->colorWithAlphaComponent(set.fillColor->alpha() * std::clamp(set.fillAlpha, 0.0, 1.0));
    size_t entryIndex = 0;  // colour of a segment: its first entry's position in the run order
    for (const auto& run : lineRuns(set)) {
        if (run.front().size() < 2) {
            ++entryIndex;
            continue;
        }
        if (set.drawFilledEnabled) {
            auto area = polyline(run);
            area->addLineToPoint({run.back().back().x, baseY});
            area->addLineToPoint({run.front().front().x, baseY});
            area->closePath();
            fillPath(c, area, fill);
        }
        if (set.lineWidth > 0) {
            if (set.colors.size() <= 1) {
                strokePath(c, polyline(run), set.lineWidth, set.colorAt(0));
            } else {
                for (size_t i = 0; i < run.size(); ++i) {
                    strokePath(c, polyline({run[i]}), set.lineWidth, set.colorAt(entryIndex + i));
                }
            }
        }
        entryIndex += run.size() + 1;
    }
}

void LineChartView::drawCirclesAndValues(CGContextRef c, const LineChartDataSet& set) const {
    bool circles = set.drawCirclesEnabled && set.circleRadius > 0;
    bool hole = set.drawCircleHoleEnabled && set.circleHoleRadius > 0 && set.circleHoleRadius < set.circleRadius;
    CGRect r = viewPort_.contentRect();
    for (size_t k = 0; k < set.entryCount(); ++k) {
        const auto& e = *set.entries()[k];
        CGPoint p = pixelForValue(double(e.xIndex), e.value, set.axisDependency);
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !between(p.x, CGRectGetMinX(r), CGRectGetMaxX(r))) continue;
        if (circles) {
            double cr = set.circleRadius, hr = set.circleHoleRadius;
            fillPath(c, UIBezierPath::bezierPathWithOvalInRect(CGRectMake(p.x - cr, p.y - cr, 2 * cr, 2 * cr)),
                     set.circleColorAt(k));
            if (hole) {
                fillPath(c, UIBezierPath::bezierPathWithOvalInRect(CGRectMake(p.x - hr, p.y - hr, 2 * hr, 2 * hr)),
                         set.circleHoleColor);
            }
        }
        if (set.drawValuesEnabled) {
            drawText(set.valueText(e.value), {p.x, p.y - (circles ? set.circleRadius : 0) - kValueGap}, 0.5, 1,
                     set.valueFont, set.valueTextColor);
        }
    }
}

// --- x axis -------------------------------------------------------------------------------

void LineChartView::drawXAxis(CGContextRef c, bool labels) const {
    ChartXAxis& x = *xAxis();
    if (!x.enabled) return;
    if (labels) {
        if (!x.drawLabelsEnabled) return;
        if (x.labelPosition != XAxisLabelPositionTop) drawXLabels(true);
        if (x.labelPosition != XAxisLabelPositionBottom) drawXLabels(false);
        return;
    }
    if (!x.drawGridLinesEnabled) return;
    CGRect r = viewPort_.contentRect();
    for (size_t i = 0; i < x.values.size(); i += x.labelsToSkip + 1) {
        double px = pixelForValue(double(i), 0, AxisDependencyLeft).x;
        Segment line{{px, CGRectGetMinY(r)}, {px, CGRectGetMaxY(r)}};
        if (between(px, CGRectGetMinX(r), CGRectGetMaxX(r)) && !doublesAxisLine(line))
            strokeGridLine(c, x, line.from, line.to);
    }
}

void LineChartView::drawXLabels(bool bottom) const {
    const ChartXAxis& x = *xAxis();
    CGRect r = viewPort_.contentRect();
    const size_t count = x.values.size();
    const double alignY = bottom ? 0 : 1;
    const double y = bottom ? CGRectGetMaxY(r) + x.yOffset : CGRectGetMinY(r) - x.yOffset;
    std::vector<size_t> indexes;
    std::vector<CGRect> boxes;
    for (size_t i = 0; i < count; i += x.labelsToSkip + 1) {
        double px = pixelForValue(double(i), 0, AxisDependencyLeft).x;
        if (!between(px, CGRectGetMinX(r), CGRectGetMaxX(r))) continue;
        CGRect box = textRect(x.values[i], {px, y}, 0.5, alignY, x.labelFont);
        if (x.avoidFirstLastClippingEnabled) {
            if (i == 0 && CGRectGetMinX(box) < CGRectGetMinX(r)) box.origin.x = CGRectGetMinX(r);
            else if (i + 1 == count && CGRectGetMaxX(box) > CGRectGetMaxX(r))
                box.origin.x = CGRectGetMaxX(r) - box.size.width;
        }
        indexes.push_back(i);
        boxes.push_back(box);
    }
    // The step keeps centred labels apart; one moved inside the plot may still reach its neighbour.
    for (size_t k : labelsApart(boxes, x.spaceBetweenLabels))
        drawTextInRect(x.values[indexes[k]], boxes[k], x.labelFont, x.labelTextColor);
}

void LineChartView::drawChart(CGContextRef c) {
    ChartXAxis& x = *xAxis();
    CGRect r = viewPort_.contentRect();
    // Labels closer than their width plus the spacing are skipped.
    double pitch = valueArea().size.width * viewPort_.scaleX() / (xMax_ - xMin_);
    double room = widestText(x.values, x.labelFont) + x.spaceBetweenLabels;
    x.labelsToSkip = labelsToSkip(room, pitch, x.values.size());

    drawXAxis(c, false);
    drawValueGrid(c);
    std::vector<const LineChartDataSet*> sets;
    for (const auto& set : data()->dataSets()) {
        auto* line = dynamic_cast<const LineChartDataSet*>(set.get());
        if (line && line->visible && line->entryCount() > 0) sets.push_back(line);
    }
    withPlotClip(c, [&] {
        for (const auto* set : sets) drawDataSet(c, *set);
        for (const auto* set : sets) drawCirclesAndValues(c, *set);
    });
    drawLimitLines(c);

    if (x.enabled) {
        if (x.labelPosition != XAxisLabelPositionTop)
            strokeAxisLine(c, x, {CGRectGetMinX(r), CGRectGetMaxY(r)}, {CGRectGetMaxX(r), CGRectGetMaxY(r)});
        if (x.labelPosition != XAxisLabelPositionBottom)
            strokeAxisLine(c, x, {CGRectGetMinX(r), CGRectGetMinY(r)}, {CGRectGetMaxX(r), CGRectGetMinY(r)});
    }
    for (const auto& a : enabledValueAxes()) {
        double ax = a->axisDependency() == AxisDependencyLeft ? CGRectGetMinX(r) : CGRectGetMaxX(r);
        strokeAxisLine(c, *a, {ax, CGRectGetMinY(r)}, {ax, CGRectGetMaxY(r)});
    }
    drawXAxis(c, true);
    drawValueLabels();
}
