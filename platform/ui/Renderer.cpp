// Renderer overview: renderView and renderScreen make an ARGB32 cairo surface scaled
// to points, lay the tree out, and walk it depth first (drawView). Each view draws, in
// its own coordinates: its shadow, background (rounded by the layer's corner radius),
// the clip when it masks, its own content (an image view's image, a button's background
// image, a field's text, a label's lines, or the replayed recording of its drawRect:),
// the layers added to it, its subviews by zPosition, and last its border. Opacity below
// one draws the view into a group painted with that alpha. Text goes through the text
// engine that also measures it (TextEngine.h), so the kit's frames hold its glyphs.
#include "platform/ui/Renderer.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <utility>

#include "platform/ui/CALayer.h"
#include "platform/ui/CGContext.h"
#include "platform/ui/ImageAssets.h"
#include "platform/ui/TextEngine.h"
#include "platform/ui/TextMetrics.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIBezierPath.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UIView.h"
#include "platform/ui/UIWindow.h"

namespace platform {
namespace {

// Beyond this many pixels a side an image is refused rather than allocated.
constexpr double kMaxPixelsPerSide = 16384;
// A glyph run wider than its frame by up to this share is narrowed to fit; wider ones are cut with "…".
constexpr double kSqueezeLimit = 1.15;
// Measured and drawn widths may differ by pango's rounding of each glyph (1/1024 point).
constexpr double kFitTolerance = 0.01;
// Steps of the box blur that stands in for a shadow's gaussian one.
constexpr int kShadowSteps = 4;

// A colour's components, copied out of the shared colour object.
struct Rgba {
    double red = 0, green = 0, blue = 0, alpha = 1;
};
constexpr Rgba kBlack{};
constexpr Rgba kPlaceholderFill{0.90, 0.90, 0.92, 1};
constexpr Rgba kPlaceholderEdge{0.78, 0.78, 0.80, 1};
constexpr Rgba kFieldPlaceholderText{0.78, 0.78, 0.80, 1};

Rgba rgba(const UIColor& c) { return {c.red(), c.green(), c.blue(), c.alpha()}; }
Rgba rgbaOr(const std::shared_ptr<UIColor>& c, Rgba fallback) { return c ? rgba(*c) : fallback; }

enum class Align { Left, Center, Right };

void setColor(cairo_t* cr, Rgba color, double alpha = 1) {
    cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha * alpha);
}
void setColor(cairo_t* cr, const UIColor& color, double alpha = 1) { setColor(cr, rgba(color), alpha); }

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

void setDash(cairo_t* cr, const std::vector<double>& dash, double phase = 0) {
    bool usable = !dash.empty() && std::all_of(dash.begin(), dash.end(), [](double d) { return d >= 0; }) &&
                  std::any_of(dash.begin(), dash.end(), [](double d) { return d > 0; });
    if (usable) {
        cairo_set_dash(cr, dash.data(), static_cast<int>(dash.size()), phase);
    } else {
        cairo_set_dash(cr, nullptr, 0, 0);
    }
}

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

// --- text ---------------------------------------------------------------------------

// One line of text fitted into `box` (the kit's box for it): vertically centred, aligned,
// narrowed a little or cut with "…" when the glyphs are wider than the box (a label
// cuts its own lines before they come here, so these are the kit's small overflows).
void drawTextLine(cairo_t* cr, const std::string& line, CGRect box, const UIFont& font, Rgba color,
                  Align align) {
    if (line.empty() || box.size.width <= 0 || box.size.height <= 0) return;
    auto engineHeld = platform::ui::text::holdEngine();
    PangoLayout* layout = platform::ui::text::drawingLayout(cr, line, font);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    double width = static_cast<double>(logical.width) / PANGO_SCALE;
    double height = static_cast<double>(logical.height) / PANGO_SCALE;
    double squeeze = 1;
    if (width > box.size.width * kSqueezeLimit) {
        pango_layout_set_width(layout, static_cast<int>(box.size.width * PANGO_SCALE));
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
        pango_layout_get_extents(layout, nullptr, &logical);
        width = static_cast<double>(logical.width) / PANGO_SCALE;
    } else if (width > box.size.width + kFitTolerance) {
        squeeze = box.size.width / width;
        width = box.size.width;
    }
    double x = box.origin.x;
    if (align == Align::Center) x += (box.size.width - width) / 2;
    if (align == Align::Right) x += box.size.width - width;
    double y = box.origin.y + (box.size.height - height) / 2;
    cairo_save(cr);
    setColor(cr, color);
    cairo_translate(cr, x, y);
    // The layout keeps the shapes it got at the unscaled transformation (updating it
    // here would lay it out wide again); the scale narrows the drawn glyphs.
    cairo_scale(cr, squeeze, 1);
    cairo_translate(cr, -static_cast<double>(logical.x) / PANGO_SCALE, 0);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
    g_object_unref(layout);
}

// Text in a rectangle as the kit wraps it: line after line of the font's line height
// with the spacing between them, the lines that do not fit left out.
void drawTextInRect(cairo_t* cr, const std::string& text, CGRect rect, const UIFont& font, Rgba color,
                    double lineSpacing, Align align) {
    auto layout = platform::ui::layoutText(text, font, rect.size.width + 0.5, 0, lineSpacing);
    double lineHeight = font.lineHeight();
    double y = rect.origin.y;
    for (size_t i = 0; i < layout.lines.size(); ++i) {
        if (i > 0 && y + lineHeight > CGRectGetMaxY(rect) + 0.5) break;
        drawTextLine(cr, layout.lines[i], CGRectMake(rect.origin.x, y, rect.size.width, lineHeight), font, color,
                     align);
        y += lineHeight + lineSpacing;
    }
}

// --- recorded drawing ---------------------------------------------------------------

void strokeWith(cairo_t* cr, const UIColor* color, double width, const std::vector<double>& dash) {
    if (!color) return;
    setColor(cr, *color);
    cairo_set_line_width(cr, width);
    setDash(cr, dash);
    cairo_stroke(cr);
}

// Replays what drawRect: recorded. Save and restore also bracket the clips, as the kit's do.
void replay(cairo_t* cr, const CGContext& recording, Align textAlign) {
    int depth = 0;
    for (const auto& op : recording.operations()) {
        switch (op.kind) {
            case DrawOperation::Kind::FillRect:
                if (!op.color) break;
                setColor(cr, *op.color);
                cairo_rectangle(cr, op.rect.origin.x, op.rect.origin.y, op.rect.size.width, op.rect.size.height);
                cairo_fill(cr);
                break;
            case DrawOperation::Kind::StrokeRect:
                cairo_rectangle(cr, op.rect.origin.x, op.rect.origin.y, op.rect.size.width, op.rect.size.height);
                strokeWith(cr, op.color.get(), op.lineWidth, op.dash);
                cairo_new_path(cr);
                break;
            case DrawOperation::Kind::FillPath:
                if (!op.path || !op.color) break;
                appendPath(cr, *op.path);
                setColor(cr, *op.color);
                cairo_fill(cr);
                break;
            case DrawOperation::Kind::StrokePath:
                if (!op.path) break;
                appendPath(cr, *op.path);
                cairo_set_line_join(cr, static_cast<cairo_line_join_t>(op.path->lineJoinStyle));
                cairo_set_line_cap(cr, static_cast<cairo_line_cap_t>(op.path->lineCapStyle));
                strokeWith(cr, op.color.get(), op.lineWidth, op.dash);
                cairo_new_path(cr);
                break;
            case DrawOperation::Kind::Clip:
                if (!op.path) break;
                appendPath(cr, *op.path);
                cairo_clip(cr);
                break;
            case DrawOperation::Kind::Text:
                if (!op.font) break;
                drawTextInRect(cr, op.text, op.rect, *op.font, rgbaOr(op.color, kBlack),
                               op.lineSpacing, textAlign);
                break;
            case DrawOperation::Kind::LinearGradient:
                if (!op.gradient) break;
                paintLinearGradient(cr, op.gradient->colors, op.gradient->locations, op.start, op.end,
                                    op.options != 0);
                break;
            case DrawOperation::Kind::SaveState:
                cairo_save(cr);
                ++depth;
                break;
            case DrawOperation::Kind::RestoreState:
                if (depth == 0) break;
                cairo_restore(cr);
                --depth;
                break;
        }
    }
    while (depth-- > 0) cairo_restore(cr);
}

// --- layers -------------------------------------------------------------------------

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

void drawLayerTree(cairo_t* cr, const CALayer& layer);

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

// A soft shadow of the rounded bounds: stacked rings fading outwards.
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

// --- views --------------------------------------------------------------------------

Align alignOf(NSTextAlignment a) {
    return a == NSTextAlignmentCenter ? Align::Center : a == NSTextAlignmentRight ? Align::Right : Align::Left;
}

// Where an image view shows its image, by the content mode.
CGRect imageRect(const UIImageView& view, const UIImage& image) {
    CGRect b = view.bounds();
    CGSize s = image.size();
    if (s.width <= 0 || s.height <= 0) return CGRectZero;
    switch (view.contentMode()) {
        case UIViewContentModeScaleAspectFit:
        case UIViewContentModeScaleAspectFill: {
            double fx = b.size.width / s.width, fy = b.size.height / s.height;
            double f = view.contentMode() == UIViewContentModeScaleAspectFit ? std::min(fx, fy) : std::max(fx, fy);
            return CGRectMake(CGRectGetMidX(b) - s.width * f / 2, CGRectGetMidY(b) - s.height * f / 2, s.width * f,
                              s.height * f);
        }
        case UIViewContentModeCenter:
            return CGRectMake(CGRectGetMidX(b) - s.width / 2, CGRectGetMidY(b) - s.height / 2, s.width, s.height);
        case UIViewContentModeLeft:
            return CGRectMake(b.origin.x, CGRectGetMidY(b) - s.height / 2, s.width, s.height);
        default: return b;
    }
}

void drawLabel(cairo_t* cr, const UILabel& label) {
    UILabel::Displayed shown = label.displayed();
    const UIFont& font = *shown.font;
    double lineHeight = font.lineHeight();
    double spacing = label.lineSpacing();
    double count = static_cast<double>(shown.lines.size());
    double textHeight = lineHeight * count + spacing * std::max(0.0, count - 1);
    CGRect b = label.bounds();
    double y = b.origin.y + (b.size.height - textHeight) / 2;
    Rgba color = rgbaOr(label.highlighted && label.highlightedTextColor ? label.highlightedTextColor
                                                                        : label.textColor(), kBlack);
    // The text stays inside the frame the kit's metrics gave it.
    cairo_rectangle(cr, b.origin.x, b.origin.y, b.size.width, b.size.height);
    cairo_clip(cr);
    for (const auto& line : shown.lines) {
        drawTextLine(cr, line, CGRectMake(b.origin.x, y, b.size.width, lineHeight), font, color,
                     alignOf(label.textAlignment()));
        y += lineHeight + spacing;
    }
}

// Dots in place of a secure field's characters.
std::string dots(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < maskedFieldText(text).size(); ++i) out += "\u2022";
    return out;
}

void drawTextField(cairo_t* cr, UITextField& field) {
    CGRect b = field.bounds();
    double left = 0;
    bool showLeft = field.leftView && (field.leftViewMode == UITextFieldViewModeAlways ||
                                      (field.leftViewMode == UITextFieldViewModeUnlessEditing && !field.isEditing()) ||
                                      (field.leftViewMode == UITextFieldViewModeWhileEditing && field.isEditing()));
    if (showLeft) left = field.leftView->frame().size.width;
    CGRect textBox = CGRectMake(b.origin.x + left, b.origin.y, std::max(0.0, b.size.width - left), b.size.height);
    auto font = field.font ? field.font : UIFont::systemFontOfSize(17);
    std::string text = field.secureTextEntry ? dots(field.text()) : field.text();
    Rgba color = rgbaOr(field.textColor, kBlack);
    if (text.empty()) {
        text = field.placeholder();
        color = kFieldPlaceholderText;
        if (field.attributedPlaceholder && !field.attributedPlaceholder->runs().empty() &&
            field.attributedPlaceholder->runs().front().color) {
            color = rgba(*field.attributedPlaceholder->runs().front().color);
        }
    }
    cairo_save(cr);
    cairo_rectangle(cr, b.origin.x, b.origin.y, b.size.width, b.size.height);
    cairo_clip(cr);
    drawTextLine(cr, text, textBox, *font, color, alignOf(field.textAlignment));
    cairo_restore(cr);
}

void drawView(cairo_t* cr, UIView& view);

// What the view itself shows between its background and its subviews.
void drawOwnContent(cairo_t* cr, UIView& view) {
    if (auto imageView = dynamic_cast<UIImageView*>(&view)) {
        auto image = imageView->highlighted && imageView->highlightedImage ? imageView->highlightedImage
                                                                           : imageView->image();
        if (image) drawImage(cr, *platform::ui::imageAsShown(image, *imageView), imageRect(*imageView, *image));
        return;
    }
    if (auto label = dynamic_cast<UILabel*>(&view)) {
        drawLabel(cr, *label);
        return;
    }
    if (auto button = dynamic_cast<UIButton*>(&view)) {
        if (auto background = button->currentBackgroundImage()) drawImage(cr, *background, button->bounds());
    }
    if (auto field = dynamic_cast<UITextField*>(&view)) {
        drawTextField(cr, *field);
        if (field->leftView && !field->leftView->superview()) {
            auto left = field->leftView;
            CGRect f = left->frame();
            cairo_save(cr);
            cairo_translate(cr, -f.origin.x, CGRectGetMidY(field->bounds()) - f.size.height / 2 - f.origin.y);
            drawView(cr, *left);
            cairo_restore(cr);
        }
    }
    view.displayIfNeeded();
    if (!view.lastDrawing().operations().empty()) replay(cr, view.lastDrawing(), Align::Left);
}

bool clipsContent(const UIView& view) {
    // Scroll views clip on the platform whatever the flag says.
    return view.clipsToBounds() || dynamic_cast<const UIScrollView*>(&view) != nullptr;
}

std::vector<std::shared_ptr<UIView>> subviewsByDepth(const UIView& view) {
    auto subs = view.subviews();
    std::stable_sort(subs.begin(), subs.end(),
                     [](const auto& a, const auto& b) { return a->layer()->zPosition < b->layer()->zPosition; });
    return subs;
}

// The view's frame lies wholly outside what is left to draw, and nothing of it may stick out.
bool outsideClip(cairo_t* cr, const UIView& view) {
    if (!clipsContent(view)) return false;
    double x0, y0, x1, y1;
    cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
    CGRect f = CGRectStandardize(view.frame());
    return CGRectGetMaxX(f) <= x0 || CGRectGetMinX(f) >= x1 || CGRectGetMaxY(f) <= y0 || CGRectGetMinY(f) >= y1;
}

void drawView(cairo_t* cr, UIView& view) {
    const CALayer& layer = *view.layer();
    double opacity = view.alpha() * layer.opacity;
    if (view.isHidden() || layer.hidden || opacity <= 0.001) return;
    if (outsideClip(cr, view)) return;
    cairo_save(cr);
    CGRect frame = view.frame();
    CGRect b = view.bounds();
    cairo_translate(cr, frame.origin.x - b.origin.x, frame.origin.y - b.origin.y);
    auto background = view.backgroundColor() ? view.backgroundColor() : layer.backgroundColor;
    if (background && background->alpha() > 0) drawShadow(cr, layer, b);
    withOpacity(cr, opacity, [&] {
        cairo_save(cr);
        if (background) {
            roundedRect(cr, b, layer.cornerRadius);
            setColor(cr, *background);
            cairo_fill(cr);
        }
        if (clipsContent(view)) {
            roundedRect(cr, b, layer.masksToBounds ? layer.cornerRadius : 0);
            cairo_clip(cr);
        }
        cairo_save(cr);
        drawOwnContent(cr, view);
        cairo_restore(cr);
        if (!layer.sublayers().empty()) {
            // Added layers sit in the bounds' coordinates from the bounds' corner.
            cairo_save(cr);
            cairo_translate(cr, b.origin.x, b.origin.y);
            for (const auto& sub : byDepth(layer.sublayers())) drawLayerTree(cr, *sub);
            cairo_restore(cr);
        }
        for (const auto& sub : subviewsByDepth(view)) drawView(cr, *sub);
        cairo_restore(cr);
        drawBorder(cr, layer, b);
    });
    cairo_restore(cr);
}

// --- surfaces -----------------------------------------------------------------------

// A surface drawing straight into the pixels the image will keep: no copy at the end.
struct Canvas {
    UIImageBitmap bitmap;
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    ~Canvas() {
        if (cr) cairo_destroy(cr);
        if (surface) cairo_surface_destroy(surface);
    }
};

// A transparent canvas of the size in points, scaled to pixels; false when it cannot be made.
bool makeCanvas(Canvas& canvas, CGSize size, double scale) {
    if (!(scale > 0) || !std::isfinite(scale)) return false;
    double w = std::ceil(std::abs(size.width) * scale - 1e-9), h = std::ceil(std::abs(size.height) * scale - 1e-9);
    if (!(w >= 1 && h >= 1 && w <= kMaxPixelsPerSide && h <= kMaxPixelsPerSide)) return false;
    canvas.bitmap.width = static_cast<int>(w);
    canvas.bitmap.height = static_cast<int>(h);
    canvas.bitmap.scale = scale;
    canvas.bitmap.pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    // An ARGB32 row of whole words needs no padding, which is the bitmap's own layout.
    canvas.surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(canvas.bitmap.pixels.data()),
                                                         CAIRO_FORMAT_ARGB32, canvas.bitmap.width,
                                                         canvas.bitmap.height, canvas.bitmap.width * 4);
    if (cairo_surface_status(canvas.surface) != CAIRO_STATUS_SUCCESS) return false;
    canvas.cr = cairo_create(canvas.surface);
    cairo_scale(canvas.cr, scale, scale);
    return true;
}

std::shared_ptr<UIImage> imageOf(Canvas& canvas) {
    cairo_destroy(canvas.cr);
    canvas.cr = nullptr;
    cairo_surface_finish(canvas.surface);
    cairo_surface_destroy(canvas.surface);
    canvas.surface = nullptr;
    return UIImage::imageWithBitmap(std::move(canvas.bitmap));
}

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
        setColor(cr, kPlaceholderFill);
        cairo_fill(cr);
        double edge = std::min({0.5, rect.size.width / 4, rect.size.height / 4});
        cairo_rectangle(cr, rect.origin.x + edge / 2, rect.origin.y + edge / 2, rect.size.width - edge,
                        rect.size.height - edge);
        setColor(cr, kPlaceholderEdge);
        cairo_set_line_width(cr, edge);
        cairo_set_dash(cr, nullptr, 0, 0);
        cairo_stroke(cr);
        cairo_restore(cr);
        return;
    }
    // cairo only reads a source surface, so the image's pixels are lent, not copied.
    auto* data = reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(bitmap->pixels.data()));
    cairo_surface_t* source = cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, bitmap->width,
                                                                  bitmap->height, bitmap->width * 4);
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

std::shared_ptr<UIImage> renderView(UIView& view, double scale) {
    CGRect b = view.bounds();
    Canvas canvas;
    if (!makeCanvas(canvas, b.size, scale)) return nullptr;
    view.layoutIfNeeded();
    CGRect f = view.frame();
    // The view at its bounds' corner: undo its own position in its superview.
    cairo_translate(canvas.cr, -f.origin.x, -f.origin.y);
    drawView(canvas.cr, view);
    return imageOf(canvas);
}

std::shared_ptr<UIImage> renderScreen(double scale) {
    CGRect screen = UIScreen::mainScreen()->bounds();
    Canvas canvas;
    if (!makeCanvas(canvas, screen.size, scale)) return nullptr;
    // The glass beneath every window is black, as on the device.
    cairo_set_source_rgb(canvas.cr, 0, 0, 0);
    cairo_paint(canvas.cr);
    auto windows = UIApplication::sharedApplication()->windows();
    std::stable_sort(windows.begin(), windows.end(),
                     [](const auto& a, const auto& b) { return a->windowLevel < b->windowLevel; });
    for (const auto& window : windows) {
        if (!window->isVisible()) continue;
        window->layoutIfNeeded();
        drawView(canvas.cr, *window);
    }
    return imageOf(canvas);
}

}  // namespace platform
