// Renderer overview: renderView and renderScreen make a canvas (ImageSurface.h) scaled
// to points, lay the tree out, and walk it depth first (drawView). Each view draws, in
// its own coordinates: its shadow, background (rounded by the layer's corner radius),
// the clip when it masks, its own content (an image view's image, a button's background
// image, a field's text, a label's lines, or the replayed recording of its drawRect:),
// the layers added to it, its subviews by zPosition, and last its border. Opacity below
// one draws the view into a group painted with that alpha. The parts a view draws come
// from TextDrawing.h, ImageDrawing.h, LayerDrawing.h and DrawingReplay.h.
#include "platform/ui/Renderer.h"

#include <algorithm>

#include "platform/ui/CALayer.h"
#include "platform/ui/DrawingPrimitives.h"
#include "platform/ui/DrawingReplay.h"
#include "platform/ui/ImageAssets.h"
#include "platform/ui/ImageDrawing.h"
#include "platform/ui/ImageSurface.h"
#include "platform/ui/LayerDrawing.h"
#include "platform/ui/TextDrawing.h"
#include "platform/ui/TextMetrics.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UIView.h"
#include "platform/ui/UIWindow.h"

namespace platform::ui::draw {
namespace {

constexpr Rgba kFieldPlaceholderText{0.78, 0.78, 0.80, 1};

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
    // Text taller than the frame overflows it, as on the phone; a label that clips to
    // its bounds has the clip set around all of its content.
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
    const bool typing = field.isEditing() && !text.empty();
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
    // The tail cut is for a field at rest: one being edited keeps its insertion point,
    // at the end of the text, in view.
    if (typing) {
        drawEditedTextLine(cr, text, textBox, *font, color, alignOf(field.textAlignment));
    } else {
        drawTextLine(cr, text, textBox, *font, color, alignOf(field.textAlignment));
    }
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

}  // namespace
}  // namespace platform::ui::draw

namespace platform {

std::shared_ptr<UIImage> renderView(UIView& view, double scale) {
    CGRect b = view.bounds();
    ui::Canvas canvas(b.size, scale);
    if (!canvas.ready()) return nullptr;
    view.layoutIfNeeded();
    CGRect f = view.frame();
    // The view at its bounds' corner: undo its own position in its superview.
    cairo_translate(canvas.context(), -f.origin.x, -f.origin.y);
    ui::draw::drawView(canvas.context(), view);
    return canvas.finish();
}

std::shared_ptr<UIImage> renderScreen(double scale) {
    CGRect screen = UIScreen::mainScreen()->bounds();
    ui::Canvas canvas(screen.size, scale);
    if (!canvas.ready()) return nullptr;
    // The glass beneath every window is black, as on the device.
    cairo_set_source_rgb(canvas.context(), 0, 0, 0);
    cairo_paint(canvas.context());
    auto windows = UIApplication::sharedApplication()->windows();
    std::stable_sort(windows.begin(), windows.end(),
                     [](const auto& a, const auto& b) { return a->windowLevel < b->windowLevel; });
    for (const auto& window : windows) {
        if (!window->isVisible()) continue;
        window->layoutIfNeeded();
        ui::draw::drawView(canvas.context(), *window);
    }
    return canvas.finish();
}

}  // namespace platform
