// The plot area of a chart and its zoom: content drawn for the unzoomed plot is
// scaled and moved by (scaleX, scaleY, transX, transY), and always covers the plot.
#pragma once

#include <limits>

#include "platform/ui/Geometry.h"

class ChartViewPortHandler {
public:
    // The plot rectangle in view coordinates; the zoom is kept and its offset re-limited.
    void setContentRect(CGRect rect);
    CGRect contentRect() const { return content_; }

    double scaleX() const { return sx_; }
    double scaleY() const { return sy_; }
    double transX() const { return tx_; }
    double transY() const { return ty_; }
    bool isFullyZoomedOut() const { return sx_ <= minScaleX && sy_ <= minScaleY; }

    // Unzoomed plot coordinates to view coordinates and back.
    CGPoint apply(CGPoint p) const { return {p.x * sx_ + tx_, p.y * sy_ + ty_}; }
    CGPoint invert(CGPoint p) const { return {(p.x - tx_) / sx_, (p.y - ty_) / sy_}; }
    // The part of the unzoomed plot now on screen.
    CGRect visibleContent() const;

    // Multiplies the scales by the factors about a view point; each scale stays within
    // its limits (a factor of 0, below or not a number gives the minimum scale).
    void zoom(double factorX, double factorY, CGPoint about);
    // Moves the zoomed plot; false when it could not move.
    bool translate(double dx, double dy);
    // No zoom, no offset.
    void fitScreen();

    double minScaleX = 1, minScaleY = 1;
    double maxScaleX = std::numeric_limits<double>::max();
    double maxScaleY = std::numeric_limits<double>::max();

private:
    void limitTranslation();

    CGRect content_;
    double sx_ = 1, sy_ = 1, tx_ = 0, ty_ = 0;
};
