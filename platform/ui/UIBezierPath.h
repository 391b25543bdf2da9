// Paths as lists of elements (move, line, arc, rect, rounded rect, close) with the
// stroke settings that shape layers and drawing read.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/NSObject.h"
#include "platform/ui/Geometry.h"

enum CGLineJoin { kCGLineJoinMiter = 0, kCGLineJoinRound = 1, kCGLineJoinBevel = 2 };
enum CGLineCap { kCGLineCapButt = 0, kCGLineCapRound = 1, kCGLineCapSquare = 2 };

struct PathElement {
    enum class Kind { Move, Line, Arc, Rect, RoundedRect, Oval, Close };
    PathElement(Kind k, CGPoint p = {}, CGRect r = {}, double rad = 0, double start = 0, double end = 0, bool cw = true)
        : kind(k), point(p), rect(r), radius(rad), startAngle(start), endAngle(end), clockwise(cw) {}
    Kind kind;
    CGPoint point;     // Move/Line target; Arc centre
    CGRect rect;       // Rect, RoundedRect, Oval
    double radius = 0; // Arc radius; RoundedRect corner radius
    double startAngle = 0;
    double endAngle = 0;
    bool clockwise = true;
    bool operator==(const PathElement&) const = default;
};

class UIBezierPath : public NSObject {
    QV_OBJECT(UIBezierPath)
public:
    static std::shared_ptr<UIBezierPath> bezierPath();
    static std::shared_ptr<UIBezierPath> bezierPathWithRect(CGRect rect);
    static std::shared_ptr<UIBezierPath> bezierPathWithOvalInRect(CGRect rect);
    static std::shared_ptr<UIBezierPath> bezierPathWithRoundedRect(CGRect rect, double cornerRadius);
    static std::shared_ptr<UIBezierPath> bezierPathWithArcCenter(CGPoint center, double radius, double startAngle,
                                                                 double endAngle, bool clockwise);

    void moveToPoint(CGPoint p);
    void addLineToPoint(CGPoint p);
    void addArcWithCenter(CGPoint center, double radius, double startAngle, double endAngle, bool clockwise);
    void closePath();
    void appendPath(const UIBezierPath& other);
    void removeAllPoints() { elements_.clear(); }

    const std::vector<PathElement>& elements() const { return elements_; }
    bool isEmpty() const { return elements_.empty(); }
    // Bounds of the points and shapes (arcs by their whole circle's box when they sweep a full turn,
    // else by their end points and centre-aligned extremes crossed).
    CGRect bounds() const;
    // "M 0 0 L 10 0 A 20 20 r5 0..6.28 cw Z" for dumps and tests.
    std::string pathText() const;

    double lineWidth = 1;
    CGLineJoin lineJoinStyle = kCGLineJoinMiter;
    CGLineCap lineCapStyle = kCGLineCapButt;
    std::vector<double> dashPattern;
    double dashPhase = 0;
    void setLineDash(std::vector<double> pattern, double phase) {
        dashPattern = std::move(pattern);
        dashPhase = phase;
    }

    // Fill or stroke into the current drawing context with its colours.
    void fill();
    void stroke();
    // Intersects the current context's clip with the path.
    void addClip();

private:
    std::vector<PathElement> elements_;
};
