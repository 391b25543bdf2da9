// Cairo helpers the renderer's parts share: colours, rounded rectangles, the kit's paths,
// dashes, linear gradients and drawing through an opacity group. Internal to platform/ui.
#pragma once

#include <cairo.h>

#include <memory>
#include <vector>

#include "platform/ui/Geometry.h"

class UIBezierPath;
class UIColor;

namespace platform::ui::draw {

// A colour's components, copied out of the shared colour object.
struct Rgba {
    double red = 0, green = 0, blue = 0, alpha = 1;
};
constexpr Rgba kBlack{};

Rgba rgba(const UIColor& c);
// The colour's components, or the fallback for no colour.
Rgba rgbaOr(const std::shared_ptr<UIColor>& c, Rgba fallback);

void setColor(cairo_t* cr, Rgba color, double alpha = 1);
void setColor(cairo_t* cr, const UIColor& color, double alpha = 1);

// Adds the rectangle with corners of the radius, shrunk to half the shorter side; a plain
// rectangle for a radius of zero or less.
void roundedRect(cairo_t* cr, CGRect r, double radius);
// Adds the kit's path to the current cairo path.
void appendPath(cairo_t* cr, const UIBezierPath& path);
// The dash pattern, or a solid line for an empty, negative or all-zero one.
void setDash(cairo_t* cr, const std::vector<double>& dash, double phase = 0);
// Paints the colours from start to end (spread by the locations, or evenly when they do
// not match), padding beyond the ends when `extend`. Nothing for no colours.
void paintLinearGradient(cairo_t* cr, const std::vector<std::shared_ptr<UIColor>>& colors,
                         const std::vector<double>& locations, CGPoint start, CGPoint end, bool extend);

// Runs `draw` with the opacity applied: directly when opaque, else through a group.
template <class F>
void withOpacity(cairo_t* cr, double opacity, F&& draw) {
    if (opacity >= 1) {
        draw();
        return;
    }
    cairo_push_group(cr);
    draw();
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, opacity);
}

}  // namespace platform::ui::draw
