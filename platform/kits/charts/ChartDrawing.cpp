#include "platform/kits/charts/ChartDrawing.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/TextMetrics.h"
#include "platform/ui/UIBezierPath.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/UIFont.h"

namespace platform::charts {

void strokePath(CGContextRef c, const std::shared_ptr<UIBezierPath>& path, double width,
                const std::shared_ptr<UIColor>& color, const ChartLineDash& dash) {
    if (!c || !path || path->isEmpty()) return;
    CGContextSetStrokeColorWithColor(c, color);
    CGContextSetLineWidth(c, width);
    CGContextSetLineDash(c, dash.phase, dash.lengths);
    CGContextAddPath(c, path);
    CGContextStrokePath(c);
}

void strokeLine(CGContextRef c, CGPoint from, CGPoint to, double width, const std::shared_ptr<UIColor>& color,
                const ChartLineDash& dash) {
    auto path = UIBezierPath::bezierPath();
    path->moveToPoint(from);
    path->addLineToPoint(to);
    strokePath(c, path, width, color, dash);
}

void fillPath(CGContextRef c, const std::shared_ptr<UIBezierPath>& path, const std::shared_ptr<UIColor>& color) {
    if (!c || !path || path->isEmpty()) return;
    CGContextSetFillColorWithColor(c, color);
    CGContextAddPath(c, path);
    CGContextFillPath(c);
}

void fillRect(CGContextRef c, CGRect rect, const std::shared_ptr<UIColor>& color) {
    if (!c) return;
    CGContextSetFillColorWithColor(c, color);
    CGContextFillRect(c, rect);
}

CGSize textSize(std::string_view text, const std::shared_ptr<UIFont>& font) {
    return platform::ui::layoutText(text, font ? *font : *UIFont::systemFontOfSize(10), 0).size;
}

CGRect textRect(std::string_view text, CGPoint point, double alignX, double alignY, const std::shared_ptr<UIFont>& font) {
    CGSize size = textSize(text, font);
    return CGRectMake(point.x - size.width * alignX, point.y - size.height * alignY, size.width, size.height);
}

void drawTextInRect(std::string_view text, CGRect rect, const std::shared_ptr<UIFont>& font,
                    const std::shared_ptr<UIColor>& color) {
    if (text.empty()) return;
    NSStringDrawing::drawInRect(text, rect, NSTextAttributes{font, color});
}

CGRect drawText(std::string_view text, CGPoint point, double alignX, double alignY, const std::shared_ptr<UIFont>& font,
                const std::shared_ptr<UIColor>& color) {
    CGRect rect = textRect(text, point, alignX, alignY, font);
    drawTextInRect(text, rect, font, color);
    return rect;
}

size_t labelsToSkip(double room, double pitch, size_t count) {
    if (!(pitch > 0) || !(room > pitch)) return 0;
    double steps = std::ceil(room / pitch);
    return steps >= double(count) ? count : size_t(steps) - 1;
}

std::vector<size_t> labelsApart(const std::vector<CGRect>& boxes, double gap) {
    std::vector<size_t> kept;
    if (boxes.empty()) return kept;
    auto apart = [&](size_t a, size_t b) { return CGRectGetMinX(boxes[b]) - CGRectGetMaxX(boxes[a]) >= gap; };
    kept.push_back(0);
    const size_t last = boxes.size() - 1;
    for (size_t i = 1; i < last; ++i) {
        if (apart(kept.back(), i)) kept.push_back(i);
    }
    if (last == 0) return kept;
    // The last label makes room for itself among those kept before it.
    while (kept.size() > 1 && !apart(kept.back(), last)) kept.pop_back();
    if (apart(kept.back(), last)) kept.push_back(last);
    return kept;
}

double widestText(const std::vector<std::string>& texts, const std::shared_ptr<UIFont>& font) {
    double widest = 0;
    for (const auto& t : texts) widest = std::max(widest, textSize(t, font).width);
    return widest;
}

}  // namespace platform::charts
