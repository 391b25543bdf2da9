// Cairo helpers the renderer's parts share: colours, rounded rectangles, the kit's paths,
// dashes and linear gradients.
#include "platform/ui/DrawingPrimitives.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/UIBezierPath.h"
#include "platform/ui/UIColor.h"

namespace platform::ui::draw {

Rgba rgba(const UIColor& c) { return {c.red(), c.green(), c.blue(), c.alpha()}; }
Rgba rgbaOr(const std::shared_ptr<UIColor>& c, Rgba fallback) { return c ? rgba(*c) : fallback; }

void setColor(cairo_t* cr, Rgba color, double alpha) {
    cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha * alpha);
}
void setColor(cairo_t* cr, const UIColor& color, double alpha) { setColor(cr, rgba(color), alpha); }

void roundedRect(cairo_t* cr, CGRect r, double radius) {
    r = CGRectStandardize(r);
    radius = std::min({radius, r.size.width / 2, r.size.height / 2});
    if (radius <= 0) {
        cairo_rectangle(cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
        return;
    }
    double x0 = r.origin.x, y0 = r.origin.y, x1 = CGRectGetMaxX(r), y1 = CGRectGetMaxY(r);
    cairo_new_sub_path(cr);
    cairo_arc(cr, x1 - radius, y0 + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, x1 - radius, y1 - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, x0 + radius, y1 - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, x0 + radius, y0 + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

void appendPath(cairo_t* cr, const UIBezierPath& path) {
    for (const auto& e : path.elements()) {
        switch (e.kind) {
            case PathElement::Kind::Move: cairo_move_to(cr, e.point.x, e.point.y); break;
            case PathElement::Kind::Line: cairo_line_to(cr, e.point.x, e.point.y); break;
            case PathElement::Kind::Arc:
                // y grows downwards, so the kit's clockwise is cairo's positive direction.
                if (e.clockwise) {
                    cairo_arc(cr, e.point.x, e.point.y, e.radius, e.startAngle, e.endAngle);
                } else {
                    cairo_arc_negative(cr, e.point.x, e.point.y, e.radius, e.startAngle, e.endAngle);
                }
                break;
            case PathElement::Kind::Rect:
                cairo_rectangle(cr, e.rect.origin.x, e.rect.origin.y, e.rect.size.width, e.rect.size.height);
                break;
            case PathElement::Kind::RoundedRect: roundedRect(cr, e.rect, e.radius); break;
            case PathElement::Kind::Oval: {
                CGRect r = CGRectStandardize(e.rect);
                if (r.size.width <= 0 || r.size.height <= 0) break;
                cairo_save(cr);
                cairo_translate(cr, CGRectGetMidX(r), CGRectGetMidY(r));
                cairo_scale(cr, r.size.width / 2, r.size.height / 2);
                cairo_new_sub_path(cr);
                cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
                cairo_close_path(cr);
                cairo_restore(cr);
                break;
            }
            case PathElement::Kind::Close: cairo_close_path(cr); break;
        }
    }
}

void setDash(cairo_t* cr, const std::vector<double>& dash, double phase) {
    bool usable = !dash.empty() && std::all_of(dash.begin(), dash.end(), [](double d) { return d >= 0; }) &&
                  std::any_of(dash.begin(), dash.end(), [](double d) { return d > 0; });
    if (usable) {
        cairo_set_dash(cr, dash.data(), static_cast<int>(dash.size()), phase);
    } else {
        cairo_set_dash(cr, nullptr, 0, 0);
    }
}

namespace {

// Colours spread over [0, 1] by the locations, or evenly when they do not match.
void addStops(cairo_pattern_t* pattern, const std::vector<std::shared_ptr<UIColor>>& colors,
              const std::vector<double>& locations) {
    const size_t n = colors.size();
    for (size_t i = 0; i < n; ++i) {
        if (!colors[i]) continue;
        double at = locations.size() == n ? locations[i] : (n == 1 ? 0 : static_cast<double>(i) / (n - 1));
        const UIColor& c = *colors[i];
        cairo_pattern_add_color_stop_rgba(pattern, std::clamp(at, 0.0, 1.0), c.red(), c.green(), c.blue(), c.alpha());
    }
}

}  // namespace

void paintLinearGradient(cairo_t* cr, const std::vector<std::shared_ptr<UIColor>>& colors,
                         const std::vector<double>& locations, CGPoint start, CGPoint end, bool extend) {
    if (colors.empty()) return;
    cairo_pattern_t* pattern = cairo_pattern_create_linear(start.x, start.y, end.x, end.y);
    addStops(pattern, colors, locations);
    cairo_pattern_set_extend(pattern, extend ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
    cairo_set_source(cr, pattern);
    cairo_paint(cr);
    cairo_pattern_destroy(pattern);
}

}  // namespace platform::ui::draw
