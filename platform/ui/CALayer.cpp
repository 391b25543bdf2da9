#include "platform/ui/CALayer.h"

#include <algorithm>

#include "platform/foundation/NumberText.h"
#include "platform/ui/UIBezierPath.h"
#include "platform/ui/UIColor.h"

QV_REGISTER_CLASS(CALayer, NSObject)
QV_REGISTER_CLASS(CAGradientLayer, CALayer)
QV_REGISTER_CLASS(CAShapeLayer, CALayer)

using platform::numberDescription;
using platform::ui::colorText;

void CALayer::setBounds(CGRect bounds) {
    CGPoint p = position();
    frame_ = CGRectMake(p.x - bounds.size.width / 2, p.y - bounds.size.height / 2, bounds.size.width, bounds.size.height);
}

void CALayer::setPosition(CGPoint p) {
    frame_.origin = {p.x - frame_.size.width / 2, p.y - frame_.size.height / 2};
}

void CALayer::addSublayer(const std::shared_ptr<CALayer>& layer) { insertSublayer(layer, sublayers_.size()); }

void CALayer::insertSublayer(const std::shared_ptr<CALayer>& layer, size_t index) {
    if (!layer || layer.get() == this) return;
    layer->removeFromSuperlayer();
    index = std::min(index, sublayers_.size());
    sublayers_.insert(sublayers_.begin() + static_cast<std::ptrdiff_t>(index), layer);
    layer->superlayer_ = std::static_pointer_cast<CALayer>(self());
}

void CALayer::removeFromSuperlayer() {
    auto parent = superlayer_.lock();
    superlayer_.reset();
    if (!parent) return;
    auto& list = parent->sublayers_;
    list.erase(std::remove_if(list.begin(), list.end(), [this](const auto& l) { return l.get() == this; }), list.end());
}

std::string CALayer::summary() const {
    std::string out;
    auto add = [&](const std::string& s) { out += (out.empty() ? "" : " ") + s; };
    if (cornerRadius != 0) add("radius=" + numberDescription(cornerRadius));
    if (borderWidth != 0) add("border=" + numberDescription(borderWidth) + ":" + colorText(borderColor));
    if (masksToBounds) add("masks");
    if (zPosition != 0) add("z=" + numberDescription(zPosition));
    if (backgroundColor) add("layerBg=" + colorText(backgroundColor));
    return out;
}

std::string CAGradientLayer::summary() const {
    std::string out = "gradient";
    for (const auto& c : colors) out += " " + colorText(c);
    out += " " + NSStringFromCGPoint(startPoint) + "->" + NSStringFromCGPoint(endPoint);
    std::string base = CALayer::summary();
    return base.empty() ? out : out + " " + base;
}

CAShapeLayer::CAShapeLayer() : fillColor(UIColor::blackColor()) {}

std::string CAShapeLayer::summary() const {
    std::string out = "shape fill=" + colorText(fillColor) + " stroke=" + colorText(strokeColor) +
                      " width=" + numberDescription(lineWidth);
    if (!lineDashPattern.empty()) {
        out += " dash=";
        for (size_t i = 0; i < lineDashPattern.size(); ++i) out += (i ? "," : "") + numberDescription(lineDashPattern[i]);
    }
    if (strokeEnd != 1) out += " end=" + numberDescription(strokeEnd);
    if (path) out += " path=" + path->pathText();
    return out;
}
