// Drawing an image into a cairo context: scaled, nine-slice stretched by its cap insets,
// or the placeholder box for an image without pixels.
#include "platform/ui/ImageDrawing.h"

#include <algorithm>
#include <array>

#include "platform/ui/DrawingPrimitives.h"
#include "platform/ui/ImageSurface.h"

namespace platform {
namespace {

constexpr ui::draw::Rgba kPlaceholderFill{0.90, 0.90, 0.92, 1};
constexpr ui::draw::Rgba kPlaceholderEdge{0.78, 0.78, 0.80, 1};

// One cell of a nine-part stretch: the source pixels `src` drawn into `dst` points.
void drawSlice(cairo_t* cr, cairo_surface_t* source, CGRect src, CGRect dst) {
    if (src.size.width <= 0 || src.size.height <= 0 || dst.size.width <= 0 || dst.size.height <= 0) return;
    cairo_save(cr);
    cairo_rectangle(cr, dst.origin.x, dst.origin.y, dst.size.width, dst.size.height);
    cairo_clip(cr);
    cairo_translate(cr, dst.origin.x, dst.origin.y);
    cairo_scale(cr, dst.size.width / src.size.width, dst.size.height / src.size.height);
    // A slice of its own, so smoothing at its edges never reads the neighbouring slice.
    cairo_surface_t* slice =
        cairo_surface_create_for_rectangle(source, src.origin.x, src.origin.y, src.size.width, src.size.height);
    cairo_set_source_surface(cr, slice, 0, 0);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_surface_destroy(slice);
    cairo_restore(cr);
}

// Edges of the three columns (or rows): caps kept, the middle stretched; caps that do not
// fit shrink in proportion.
std::array<double, 4> stretchEdges(double origin, double length, double capA, double capB) {
    double caps = capA + capB;
    if (caps > length && caps > 0) {
        capA *= length / caps;
        capB *= length / caps;
    }
    return {origin, origin + capA, origin + length - capB, origin + length};
}

}  // namespace

void drawImage(cairo_t* cr, const UIImage& image, CGRect rect) {
    rect = CGRectStandardize(rect);
    if (!cr || rect.size.width <= 0 || rect.size.height <= 0) return;
    const auto& bitmap = image.bitmap();
    if (!bitmap || bitmap->width <= 0 || bitmap->height <= 0) {
        cairo_save(cr);
        cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
        ui::draw::setColor(cr, kPlaceholderFill);
        cairo_fill(cr);
        double edge = std::min({0.5, rect.size.width / 4, rect.size.height / 4});
        cairo_rectangle(cr, rect.origin.x + edge / 2, rect.origin.y + edge / 2, rect.size.width - edge,
                        rect.size.height - edge);
        ui::draw::setColor(cr, kPlaceholderEdge);
        cairo_set_line_width(cr, edge);
        cairo_set_dash(cr, nullptr, 0, 0);
        cairo_stroke(cr);
        cairo_restore(cr);
        return;
    }
    // cairo only reads a source surface, so the image's pixels are lent, not copied.
    cairo_surface_t* source = ui::lendSurface(*bitmap);
    if (cairo_surface_status(source) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(source);
        return;
    }
    const double w = bitmap->width, h = bitmap->height;
    if (!image.isResizable()) {
        drawSlice(cr, source, CGRectMake(0, 0, w, h), rect);
    } else {
        const double px = bitmap->scale > 0 ? bitmap->scale : 1;
        UIEdgeInsets caps = image.capInsets();
        auto sx = stretchEdges(0, w, caps.left * px, caps.right * px);
        auto sy = stretchEdges(0, h, caps.top * px, caps.bottom * px);
        auto dx = stretchEdges(rect.origin.x, rect.size.width, caps.left, caps.right);
        auto dy = stretchEdges(rect.origin.y, rect.size.height, caps.top, caps.bottom);
        for (int row = 0; row < 3; ++row) {
            for (int col = 0; col < 3; ++col) {
                drawSlice(cr, source, CGRectMake(sx[col], sy[row], sx[col + 1] - sx[col], sy[row + 1] - sy[row]),
                          CGRectMake(dx[col], dy[row], dx[col + 1] - dx[col], dy[row + 1] - dy[row]));
            }
        }
    }
    cairo_surface_destroy(source);
}

}  // namespace platform
