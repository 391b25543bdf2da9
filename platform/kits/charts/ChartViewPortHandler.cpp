#include "platform/kits/charts/ChartViewPortHandler.h"

#include <algorithm>
#include <cmath>

namespace {
double limitScale(double scale, double lo, double hi) {
    if (!(scale > lo)) return lo;  // NaN too
    return std::min(scale, hi);
}

// The offset that keeps [a, b] scaled by s around the same [a, b].
double limitOffset(double t, double a, double b, double s) {
    return std::clamp(t, b * (1 - s), a * (1 - s));
}
}  // namespace

void ChartViewPortHandler::setContentRect(CGRect rect) {
    content_ = rect;
    limitTranslation();
}

CGRect ChartViewPortHandler::visibleContent() const {
    CGPoint a = invert(content_.origin);
    CGPoint b = invert({CGRectGetMaxX(content_), CGRectGetMaxY(content_)});
    return CGRectMake(a.x, a.y, b.x - a.x, b.y - a.y);
}

void ChartViewPortHandler::zoom(double factorX, double factorY, CGPoint about) {
    double nx = limitScale(sx_ * factorX, minScaleX, maxScaleX);
    double ny = limitScale(sy_ * factorY, minScaleY, maxScaleY);
    double fx = nx / sx_, fy = ny / sy_;
    tx_ = fx * tx_ + about.x * (1 - fx);
    ty_ = fy * ty_ + about.y * (1 - fy);
    sx_ = nx;
    sy_ = ny;
    limitTranslation();
}

bool ChartViewPortHandler::translate(double dx, double dy) {
    double ox = tx_, oy = ty_;
    if (std::isfinite(dx)) tx_ += dx;
    if (std::isfinite(dy)) ty_ += dy;
    limitTranslation();
    return tx_ != ox || ty_ != oy;
}

void ChartViewPortHandler::fitScreen() {
    sx_ = minScaleX;
    sy_ = minScaleY;
    tx_ = ty_ = 0;
    limitTranslation();
}

void ChartViewPortHandler::limitTranslation() {
    tx_ = limitOffset(tx_, CGRectGetMinX(content_), CGRectGetMaxX(content_), sx_);
    ty_ = limitOffset(ty_, CGRectGetMinY(content_), CGRectGetMaxY(content_), sy_);
}
