#include "app/ProgressView.h"

#include <algorithm>
#include <cmath>

QV_REGISTER_CLASS(ProgressView, UIView)

std::shared_ptr<ProgressView> ProgressView::initWithFrame(CGRect frame) {
    auto view = UIView::make<ProgressView>(frame);
    for (auto* layer : {&view->backGroundLayer, &view->frontFillLayer}) {
        *layer = CAShapeLayer::layer();
        (*layer)->fillColor = nullptr;
        (*layer)->setFrame(view->bounds());
        view->layer()->addSublayer(*layer);
    }
    view->setNeedsDisplay();
    return view;
}

void ProgressView::layoutSubviewsImpl() {
    UIView::layoutSubviewsImpl();
    setFrame(bounds());
}

CGPoint ProgressView::ringCentre() const {
    CGRect box = bounds();
    return CGPointMake(box.origin.x + box.size.width / 2, box.origin.y + box.size.height / 2);
}

void ProgressView::setProgressColor(const std::shared_ptr<UIColor>& color) {
    color_ = color;
    frontFillLayer->strokeColor = color;
    setNeedsDisplay();
}

void ProgressView::setProgressTrackColor(const std::shared_ptr<UIColor>& color) {
    trackColor_ = color;
    backGroundLayer->strokeColor = color;
    backGroundBezierPath = UIBezierPath::bezierPathWithArcCenter(ringCentre(), radius(), 0, 2 * M_PI, true);
    backGroundLayer->path = backGroundBezierPath;
    setNeedsDisplay();
}

void ProgressView::setProgressValue(double value) {
    // Out-of-range (or NaN) scores would draw more than one turn or a reversed arc.
    value_ = std::isnan(value) ? 0 : std::clamp(value, 0.0, 1.0);
    frontFillBezierPath =
        UIBezierPath::bezierPathWithArcCenter(ringCentre(), radius(), -M_PI / 2, -M_PI / 2 - 2 * M_PI * value_, false);
    frontFillLayer->path = frontFillBezierPath;
    setNeedsDisplay();
}

void ProgressView::setProgressStrokeWidth(double width) {
    strokeWidth_ = width;
    backGroundLayer->lineWidth = width;
    frontFillLayer->lineWidth = width;
    setNeedsDisplay();
}
