// The progress ring: a full-circle track with a filled arc above it that grows
// counter-clockwise from twelve o'clock; values are kept within 0..1.
#pragma once

#include "platform/ui/CALayer.h"
#include "platform/ui/UIBezierPath.h"
#include "platform/ui/UIView.h"

class ProgressView : public UIView {
    QV_OBJECT(ProgressView)
public:
    static std::shared_ptr<ProgressView> initWithFrame(CGRect frame);

    std::shared_ptr<CAShapeLayer> backGroundLayer, frontFillLayer;
    std::shared_ptr<UIBezierPath> backGroundBezierPath, frontFillBezierPath;

    std::shared_ptr<UIColor> progressColor() const { return color_; }
    std::shared_ptr<UIColor> progressTrackColor() const { return trackColor_; }
    double progressValue() const { return value_; }
    double progressStrokeWidth() const { return strokeWidth_; }
    void setProgressColor(const std::shared_ptr<UIColor>& color);
    // Builds the track with the radius of the current stroke width.
    void setProgressTrackColor(const std::shared_ptr<UIColor>& color);
    // Builds the arc with the radius of the current stroke width.
    void setProgressValue(double value);
    void setProgressStrokeWidth(double width);

protected:
    void layoutSubviewsImpl() override;

private:
    CGPoint ringCentre() const;
    double radius() const { return (bounds().size.width - strokeWidth_) / 2; }
    std::shared_ptr<UIColor> color_, trackColor_;
    double value_ = 0;
    double strokeWidth_ = 0;
};
