// Drawing layers: a layer tree's backgrounds, gradient and shape layers, corner masks,
// borders and shadows.
#include "platform/ui/LayerDrawing.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/CALayer.h"
#include "platform/ui/DrawingPrimitives.h"
#include "platform/ui/UIBezierPath.h"
#include "platform/ui/UIColor.h"

namespace platform::ui::draw {
namespace {

// Steps of the box blur that stands in for a shadow's gaussian one.
constexpr int kShadowSteps = 4;

// A stroke drawn only from strokeStart to strokeEnd of the path's length, by a dash.
void limitStroke(cairo_t* cr, double start, double end) {
    cairo_path_t* flat = cairo_copy_path_flat(cr);
    double length = 0;
    CGPoint last{}, first{};
    for (int i = 0; i < flat->num_data; i += flat->data[i].header.length) {
        const cairo_path_data_t* d = &flat->data[i];
        switch (d->header.type) {
            case CAIRO_PATH_MOVE_TO: last = first = {d[1].point.x, d[1].point.y}; break;
            case CAIRO_PATH_LINE_TO:
                length += std::hypot(d[1].point.x - last.x, d[1].point.y - last.y);
                last = {d[1].point.x, d[1].point.y};
                break;
            case CAIRO_PATH_CLOSE_PATH:
                length += std::hypot(first.x - last.x, first.y - last.y);
                last = first;
                break;
            default: break;
        }
    }
    cairo_path_destroy(flat);
    double on = length * (end - start);
    // On for the shown part, then off long enough to pass the end; the offset enters the
    // off part where only the part before strokeStart is left of it.
    double pattern[] = {std::max(on, 1e-6), length + length * start + 1};
    cairo_set_dash(cr, pattern, 2, pattern[0] + length + 1);
}

void drawLayerContent(cairo_t* cr, const CALayer& layer) {
    CGRect b = layer.bounds();
    if (layer.backgroundColor) {
        roundedRect(cr, b, layer.cornerRadius);
        setColor(cr, *layer.backgroundColor);
        cairo_fill(cr);
    }
    if (auto gradient = dynamic_cast<const CAGradientLayer*>(&layer)) {
        cairo_save(cr);
        roundedRect(cr, b, layer.cornerRadius);
        cairo_clip(cr);
        CGPoint s{b.size.width * gradient->startPoint.x, b.size.height * gradient->startPoint.y};
        CGPoint e{b.size.width * gradient->endPoint.x, b.size.height * gradient->endPoint.y};
        paintLinearGradient(cr, gradient->colors, gradient->locations, s, e, true);
        cairo_restore(cr);
    }
    if (auto shape = dynamic_cast<const CAShapeLayer*>(&layer); shape && shape->path) {
        cairo_new_path(cr);
        appendPath(cr, *shape->path);
        if (shape->fillColor) {
            setColor(cr, *shape->fillColor);
            cairo_fill_preserve(cr);
        }
        double start = std::clamp(shape->strokeStart, 0.0, 1.0), end = std::clamp(shape->strokeEnd, 0.0, 1.0);
        if (shape->strokeColor && shape->lineWidth > 0 && end > start) {
            setColor(cr, *shape->strokeColor);
            cairo_set_line_width(cr, shape->lineWidth);
            cairo_set_line_join(cr, shape->lineJoin == kCALineJoinRound   ? CAIRO_LINE_JOIN_ROUND
                                    : shape->lineJoin == kCALineJoinBevel ? CAIRO_LINE_JOIN_BEVEL
                                                                          : CAIRO_LINE_JOIN_MITER);
            cairo_set_line_cap(cr, shape->lineCap == kCALineCapRound ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
            if (start > 0 || end < 1) {
                limitStroke(cr, start, end);
            } else {
                setDash(cr, shape->lineDashPattern);
            }
            cairo_stroke(cr);
            cairo_set_dash(cr, nullptr, 0, 0);
        }
        cairo_new_path(cr);
    }
}

}  // namespace

void drawBorder(cairo_t* cr, const CALayer& layer, CGRect bounds) {
    if (layer.borderWidth <= 0 || !layer.borderColor) return;
    double w = layer.borderWidth;
    // Inside the bounds, as the platform draws it.
    roundedRect(cr, CGRectInset(bounds, w / 2, w / 2), std::max(0.0, layer.cornerRadius - w / 2));
    setColor(cr, *layer.borderColor);
    cairo_set_line_width(cr, w);
    cairo_set_dash(cr, nullptr, 0, 0);
    cairo_stroke(cr);
}

void drawShadow(cairo_t* cr, const CALayer& layer, CGRect bounds) {
    if (layer.shadowOpacity <= 0 || layer.masksToBounds) return;
    Rgba color = rgbaOr(layer.shadowColor, kBlack);
    CGRect shape = CGRectOffset(bounds, layer.shadowOffset.width, layer.shadowOffset.height);
    double radius = std::max(0.0, layer.shadowRadius);
    double alpha = std::clamp(layer.shadowOpacity, 0.0, 1.0) / kShadowSteps;
    for (int i = 0; i < kShadowSteps; ++i) {
        double grow = radius * ((i + 0.5) / kShadowSteps - 0.5);
        roundedRect(cr, CGRectInset(shape, -grow, -grow), layer.cornerRadius + std::max(0.0, grow));
        setColor(cr, color, alpha);
        cairo_fill(cr);
    }
}

std::vector<std::shared_ptr<CALayer>> byDepth(std::vector<std::shared_ptr<CALayer>> layers) {
    std::stable_sort(layers.begin(), layers.end(), [](const auto& a, const auto& b) { return a->zPosition < b->zPosition; });
    return layers;
}

void drawLayerTree(cairo_t* cr, const CALayer& layer) {
    if (layer.hidden || layer.opacity <= 0) return;
    cairo_save(cr);
    cairo_translate(cr, layer.frame().origin.x, layer.frame().origin.y);
    CGRect b = layer.bounds();
    drawShadow(cr, layer, b);
    withOpacity(cr, layer.opacity, [&] {
        cairo_save(cr);
        if (layer.masksToBounds) {
            roundedRect(cr, b, layer.cornerRadius);
            cairo_clip(cr);
        }
        drawLayerContent(cr, layer);
        for (const auto& sub : byDepth(layer.sublayers())) drawLayerTree(cr, *sub);
        cairo_restore(cr);
        drawBorder(cr, layer, b);
    });
    cairo_restore(cr);
}

}  // namespace platform::ui::draw
