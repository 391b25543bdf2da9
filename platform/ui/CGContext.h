// The drawing context of drawRect: records what is drawn (fills, strokes, clips,
// text, gradients) as a list of operations that tests read back.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"

class UIBezierPath;
class UIColor;
class UIFont;

struct CGGradient {
    std::vector<std::shared_ptr<UIColor>> colors;
    std::vector<double> locations;  // empty: spread evenly from 0 to 1
};
using CGGradientRef = std::shared_ptr<CGGradient>;
CGGradientRef CGGradientCreateWithColors(std::vector<std::shared_ptr<UIColor>> colors, std::vector<double> locations);

enum CGGradientDrawingOptions { kCGGradientDrawsBeforeStartLocation = 1, kCGGradientDrawsAfterEndLocation = 2 };

struct DrawOperation {
    enum class Kind { FillRect, StrokeRect, FillPath, StrokePath, Clip, Text, LinearGradient, SaveState, RestoreState };
    explicit DrawOperation(Kind k) : kind(k) {}
    Kind kind;
    CGRect rect;
    std::shared_ptr<const UIBezierPath> path;  // a copy taken when drawn
    std::shared_ptr<UIColor> color;
    double lineWidth = 0;
    std::vector<double> dash;
    std::string text;
    std::shared_ptr<UIFont> font;
    double lineSpacing = 0;  // a text's extra points between its lines
    CGGradientRef gradient;
    CGPoint start, end;
    int options = 0;
};

class CGContext {
public:
    const std::vector<DrawOperation>& operations() const { return ops_; }
    std::vector<DrawOperation> operationsOfKind(DrawOperation::Kind kind) const;
    void record(DrawOperation op) { ops_.push_back(std::move(op)); }

    std::shared_ptr<UIColor> fillColor;
    std::shared_ptr<UIColor> strokeColor;
    double lineWidth = 1;
    std::vector<double> dash;
    std::shared_ptr<UIBezierPath> currentPath;  // built by CGContextAddPath / MoveTo / AddLineTo

    // Save and restore the colours, line settings and clip depth.
    void save();
    void restore();

private:
    struct State {
        std::shared_ptr<UIColor> fill, stroke;
        double lineWidth;
        std::vector<double> dash;
    };
    std::vector<DrawOperation> ops_;
    std::vector<State> saved_;
};
using CGContextRef = CGContext*;

// The context of the drawRect: now running (nullptr outside drawing).
CGContextRef UIGraphicsGetCurrentContext();
namespace platform::ui {
// Makes `context` current for the scope (nested scopes restore the outer one).
class ScopedDrawingContext {
public:
    explicit ScopedDrawingContext(CGContext* context);
    ~ScopedDrawingContext();
    ScopedDrawingContext(const ScopedDrawingContext&) = delete;
    ScopedDrawingContext& operator=(const ScopedDrawingContext&) = delete;

private:
    CGContext* previous_;
};
}  // namespace platform::ui

void CGContextSetFillColorWithColor(CGContextRef c, const std::shared_ptr<UIColor>& color);
void CGContextSetStrokeColorWithColor(CGContextRef c, const std::shared_ptr<UIColor>& color);
void CGContextSetLineWidth(CGContextRef c, double width);
void CGContextSetLineDash(CGContextRef c, double phase, std::vector<double> lengths);
void CGContextFillRect(CGContextRef c, CGRect rect);
void CGContextStrokeRect(CGContextRef c, CGRect rect);
void CGContextStrokeRectWithWidth(CGContextRef c, CGRect rect, double width);
void CGContextAddPath(CGContextRef c, const std::shared_ptr<UIBezierPath>& path);
void CGContextMoveToPoint(CGContextRef c, double x, double y);
void CGContextAddLineToPoint(CGContextRef c, double x, double y);
void CGContextAddRect(CGContextRef c, CGRect rect);
// These consume the current path.
void CGContextFillPath(CGContextRef c);
void CGContextStrokePath(CGContextRef c);
void CGContextClip(CGContextRef c);
void CGContextSaveGState(CGContextRef c);
void CGContextRestoreGState(CGContextRef c);
void CGContextDrawLinearGradient(CGContextRef c, const CGGradientRef& gradient, CGPoint start, CGPoint end, int options);
