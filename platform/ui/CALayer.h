// Layers: the look of a view beyond its frame (corners, borders, clipping, depth)
// and the decoration layers screens add (gradients, shapes). A view's own layer
// holds only the layers added to it, not the layers of its subviews.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/NSObject.h"
#include "platform/ui/Geometry.h"

class UIColor;
class UIBezierPath;
class UIView;

class CALayer : public NSObject {
    QV_OBJECT(CALayer)
public:
    static std::shared_ptr<CALayer> layer() { return std::make_shared<CALayer>(); }

    CGRect frame() const { return frame_; }
    void setFrame(CGRect frame) { frame_ = frame; }
    CGRect bounds() const { return CGRectMake(0, 0, frame_.size.width, frame_.size.height); }
    void setBounds(CGRect bounds);
    CGPoint position() const { return {CGRectGetMidX(frame_), CGRectGetMidY(frame_)}; }
    void setPosition(CGPoint p);

    const std::vector<std::shared_ptr<CALayer>>& sublayers() const { return sublayers_; }
    std::shared_ptr<CALayer> superlayer() const { return superlayer_.lock(); }
    void addSublayer(const std::shared_ptr<CALayer>& layer);
    void insertSublayer(const std::shared_ptr<CALayer>& layer, size_t index);
    void removeFromSuperlayer();
    // The view whose own layer this is (nullptr for free layers).
    std::shared_ptr<UIView> delegateView() const { return view_.lock(); }
    void setDelegateView(const std::weak_ptr<UIView>& view) { view_ = view; }

    double cornerRadius = 0;
    double borderWidth = 0;
    std::shared_ptr<UIColor> borderColor;
    std::shared_ptr<UIColor> backgroundColor;
    bool masksToBounds = false;
    double zPosition = 0;
    double opacity = 1;
    bool hidden = false;
    std::shared_ptr<UIColor> shadowColor;
    double shadowOpacity = 0;
    double shadowRadius = 3;
    CGSize shadowOffset{0, -3};
    bool needsDisplay = false;
    void setNeedsDisplay() { needsDisplay = true; }

    // One-line summary of the layer's own properties ("" when they are all default).
    virtual std::string summary() const;

private:
    CGRect frame_;
    std::vector<std::shared_ptr<CALayer>> sublayers_;
    std::weak_ptr<CALayer> superlayer_;
    std::weak_ptr<UIView> view_;
};

class CAGradientLayer : public CALayer {
    QV_OBJECT(CAGradientLayer)
public:
    static std::shared_ptr<CAGradientLayer> layer() { return std::make_shared<CAGradientLayer>(); }
    std::vector<std::shared_ptr<UIColor>> colors;
    std::vector<double> locations;  // empty: even spread
    CGPoint startPoint{0.5, 0};
    CGPoint endPoint{0.5, 1};
    std::string summary() const override;
};

inline const char* const kCALineJoinMiter = "miter";
inline const char* const kCALineJoinRound = "round";
inline const char* const kCALineJoinBevel = "bevel";
inline const char* const kCALineCapButt = "butt";
inline const char* const kCALineCapRound = "round";

class CAShapeLayer : public CALayer {
    QV_OBJECT(CAShapeLayer)
public:
    static std::shared_ptr<CAShapeLayer> layer() { return std::make_shared<CAShapeLayer>(); }
    CAShapeLayer();
    std::shared_ptr<UIBezierPath> path;
    std::shared_ptr<UIColor> fillColor;  // opaque black unless cleared
    std::shared_ptr<UIColor> strokeColor;
    double lineWidth = 1;
    std::string lineJoin = kCALineJoinMiter;
    std::string lineCap = kCALineCapButt;
    std::vector<double> lineDashPattern;
    double strokeStart = 0;
    double strokeEnd = 1;
    std::string summary() const override;
};
