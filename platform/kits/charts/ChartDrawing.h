// Drawing steps the chart views share: lines in an axis style, fills, and text
// anchored at a point (several lines allowed).
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "platform/kits/charts/ChartAxis.h"
#include "platform/ui/CGContext.h"

class UIBezierPath;

namespace platform::charts {

void strokeLine(CGContextRef c, CGPoint from, CGPoint to, double width, const std::shared_ptr<UIColor>& color,
                const ChartLineDash& dash);
void strokePath(CGContextRef c, const std::shared_ptr<UIBezierPath>& path, double width,
                const std::shared_ptr<UIColor>& color, const ChartLineDash& dash = {});
void fillPath(CGContextRef c, const std::shared_ptr<UIBezierPath>& path, const std::shared_ptr<UIColor>& color);
void fillRect(CGContextRef c, CGRect rect, const std::shared_ptr<UIColor>& color);

// Size of the text laid out line by line.
CGSize textSize(std::string_view text, const std::shared_ptr<UIFont>& font);
// Draws the text so that the point sits at (alignX, alignY) of its box: 0 left/top, 0.5 centre, 1 right/bottom.
CGRect drawText(std::string_view text, CGPoint point, double alignX, double alignY, const std::shared_ptr<UIFont>& font,
                const std::shared_ptr<UIColor>& color);
// The same box without drawing.
CGRect textRect(std::string_view text, CGPoint point, double alignX, double alignY, const std::shared_ptr<UIFont>& font);
void drawTextInRect(std::string_view text, CGRect rect, const std::shared_ptr<UIFont>& font,
                    const std::shared_ptr<UIColor>& color);

// How many labels to leave out between two drawn ones so that each has `room` when
// labels stand `pitch` apart (at most all of them).
size_t labelsToSkip(double room, double pitch, size_t count);

// Of label boxes in order along the axis, the positions of those to draw so that
// any two drawn stand at least `gap` apart: the first and the last are kept, and a
// label between that would come closer to a kept neighbour is left out. When only
// the first and the last are left and they crowd, the first is kept alone.
std::vector<size_t> labelsApart(const std::vector<CGRect>& boxes, double gap);

// The widest label text of a list.
double widestText(const std::vector<std::string>& texts, const std::shared_ptr<UIFont>& font);

}  // namespace platform::charts
