#include "platform/ui/CGContext.h"

#include "platform/ui/UIBezierPath.h"
#include "platform/ui/UIColor.h"

namespace {
// The context of the drawRect: now running; main thread only.
CGContext* gCurrent = nullptr;

void recordPathOp(CGContextRef c, DrawOperation::Kind kind) {
    if (!c || !c->currentPath) return;
    DrawOperation op(kind);
    op.path = c->currentPath;
    op.rect = c->currentPath->bounds();
    op.color = kind == DrawOperation::Kind::FillPath ? c->fillColor : c->strokeColor;
    op.lineWidth = c->lineWidth;
    op.dash = c->dash;
    c->record(std::move(op));
    c->currentPath = nullptr;
}

UIBezierPath& pathOf(CGContextRef c) {
    if (!c->currentPath) c->currentPath = UIBezierPath::bezierPath();
    return *c->currentPath;
}
}  // namespace

CGContextRef UIGraphicsGetCurrentContext() { return gCurrent; }

namespace platform::ui {
ScopedDrawingContext::ScopedDrawingContext(CGContext* context) : previous_(gCurrent) { gCurrent = context; }
ScopedDrawingContext::~ScopedDrawingContext() { gCurrent = previous_; }
}  // namespace platform::ui

std::vector<DrawOperation> CGContext::operationsOfKind(DrawOperation::Kind kind) const {
    std::vector<DrawOperation> out;
    for (const auto& op : ops_) {
        if (op.kind == kind) out.push_back(op);
    }
    return out;
}

void CGContext::save() {
    saved_.push_back({fillColor, strokeColor, lineWidth, dash});
    record(DrawOperation(DrawOperation::Kind::SaveState));
}

void CGContext::restore() {
    if (saved_.empty()) return;
    fillColor = saved_.back().fill;
    strokeColor = saved_.back().stroke;
    lineWidth = saved_.back().lineWidth;
    dash = saved_.back().dash;
    saved_.pop_back();
    record(DrawOperation(DrawOperation::Kind::RestoreState));
}

CGGradientRef CGGradientCreateWithColors(std::vector<std::shared_ptr<UIColor>> colors, std::vector<double> locations) {
    return std::make_shared<CGGradient>(CGGradient{std::move(colors), std::move(locations)});
}

void CGContextSetFillColorWithColor(CGContextRef c, const std::shared_ptr<UIColor>& color) {
    if (c) c->fillColor = color;
}
void CGContextSetStrokeColorWithColor(CGContextRef c, const std::shared_ptr<UIColor>& color) {
    if (c) c->strokeColor = color;
}
void CGContextSetLineWidth(CGContextRef c, double width) {
    if (c) c->lineWidth = width;
}
void CGContextSetLineDash(CGContextRef c, double, std::vector<double> lengths) {
    if (c) c->dash = std::move(lengths);
}

void CGContextFillRect(CGContextRef c, CGRect rect) {
    if (!c) return;
    DrawOperation op(DrawOperation::Kind::FillRect);
    op.rect = rect;
    op.color = c->fillColor;
    c->record(std::move(op));
}

void CGContextStrokeRectWithWidth(CGContextRef c, CGRect rect, double width) {
    if (!c) return;
    DrawOperation op(DrawOperation::Kind::StrokeRect);
    op.rect = rect;
    op.color = c->strokeColor;
    op.lineWidth = width;
    op.dash = c->dash;
    c->record(std::move(op));
}

void CGContextStrokeRect(CGContextRef c, CGRect rect) {
    if (c) CGContextStrokeRectWithWidth(c, rect, c->lineWidth);
}

void CGContextAddPath(CGContextRef c, const std::shared_ptr<UIBezierPath>& path) {
    if (c && path) pathOf(c).appendPath(*path);
}
void CGContextMoveToPoint(CGContextRef c, double x, double y) {
    if (c) pathOf(c).moveToPoint({x, y});
}
void CGContextAddLineToPoint(CGContextRef c, double x, double y) {
    if (c) pathOf(c).addLineToPoint({x, y});
}
void CGContextAddRect(CGContextRef c, CGRect rect) {
    if (c) pathOf(c).appendPath(*UIBezierPath::bezierPathWithRect(rect));
}
void CGContextFillPath(CGContextRef c) { recordPathOp(c, DrawOperation::Kind::FillPath); }
void CGContextStrokePath(CGContextRef c) { recordPathOp(c, DrawOperation::Kind::StrokePath); }
void CGContextClip(CGContextRef c) { recordPathOp(c, DrawOperation::Kind::Clip); }
void CGContextSaveGState(CGContextRef c) {
    if (c) c->save();
}
void CGContextRestoreGState(CGContextRef c) {
    if (c) c->restore();
}

void CGContextDrawLinearGradient(CGContextRef c, const CGGradientRef& gradient, CGPoint start, CGPoint end, int options) {
    if (!c || !gradient) return;
    DrawOperation op(DrawOperation::Kind::LinearGradient);
    op.gradient = gradient;
    op.start = start;
    op.end = end;
    op.options = options;
    c->record(std::move(op));
}
