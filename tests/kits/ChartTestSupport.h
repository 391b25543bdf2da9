// Reading back what a chart view drew: operations by kind and colour, texts, path points.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/kits/charts/ChartViewBase.h"
#include "platform/ui/UIBezierPath.h"
#include "platform/ui/UIColor.h"

namespace charttest {

inline std::shared_ptr<UIColor> hex(unsigned rgb) {
    return UIColor::colorWithRed(((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0, 1);
}

// Draws the chart now and returns its recording.
inline const CGContext& draw(ChartViewBase& chart) {
    chart.setNeedsDisplay();
    chart.displayIfNeeded();
    return chart.lastDrawing();
}

inline std::vector<DrawOperation> ops(const CGContext& c, DrawOperation::Kind kind,
                                      const std::shared_ptr<UIColor>& color = nullptr) {
    std::vector<DrawOperation> out;
    for (const auto& op : c.operationsOfKind(kind)) {
        if (!color || platform::ui::sameColor(op.color, color)) out.push_back(op);
    }
    return out;
}

inline std::vector<std::string> texts(const CGContext& c) {
    std::vector<std::string> out;
    for (const auto& op : c.operationsOfKind(DrawOperation::Kind::Text)) out.push_back(op.text);
    return out;
}

// The move and line points of a path.
inline std::vector<CGPoint> points(const DrawOperation& op) {
    std::vector<CGPoint> out;
    for (const auto& e : op.path->elements()) {
        if (e.kind == PathElement::Kind::Move || e.kind == PathElement::Kind::Line) out.push_back(e.point);
    }
    return out;
}

}  // namespace charttest
