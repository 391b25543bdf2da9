// Drawing text with the engine that measured it for layout (TextEngine.h), so the kit's
// frames hold its glyphs.
#include "platform/ui/TextDrawing.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <vector>

#include "platform/ui/TextEngine.h"
#include "platform/ui/TextMetrics.h"
#include "platform/ui/UIFont.h"

namespace platform::ui::draw {
namespace {

// A glyph run wider than its frame by up to this share is narrowed to fit; wider ones are cut with "…".
constexpr double kSqueezeLimit = 1.15;
// Measured and drawn widths may differ by pango's rounding of each glyph (1/1024 point).
constexpr double kFitTolerance = 0.01;

// How a line wider than its box is drawn: narrowed a little or cut with "…", or, in a
// field being edited, whole with its end in view.
enum class Overflow { FitOrCut, ShowEnd };

// A line the engine lays out in pieces (a text far longer than a label's): the pieces side
// by side, as they were measured, clipped to the box where they overflow it.
void showPieces(cairo_t* cr, const std::vector<PangoLayout*>& pieces, CGRect box, Rgba color, Align align,
                Overflow overflow) {
    std::vector<PangoRectangle> logical(pieces.size());
    double width = 0, height = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        pango_layout_get_extents(pieces[i], nullptr, &logical[i]);
        width += static_cast<double>(logical[i].width) / PANGO_SCALE;
        height = std::max(height, static_cast<double>(logical[i].height) / PANGO_SCALE);
    }
    if (width > box.size.width + kFitTolerance) align = overflow == Overflow::ShowEnd ? Align::Right : Align::Left;
    double x = box.origin.x;
    if (align == Align::Center) x += (box.size.width - width) / 2;
    if (align == Align::Right) x += box.size.width - width;
    cairo_save(cr);
    cairo_rectangle(cr, box.origin.x, box.origin.y, box.size.width, box.size.height);
    cairo_clip(cr);
    setColor(cr, color);
    for (size_t i = 0; i < pieces.size(); ++i) {
        cairo_move_to(cr, x - static_cast<double>(logical[i].x) / PANGO_SCALE,
                      box.origin.y + (box.size.height - height) / 2);
        pango_cairo_show_layout(cr, pieces[i]);
        x += static_cast<double>(logical[i].width) / PANGO_SCALE;
    }
    cairo_restore(cr);
}

void showLine(cairo_t* cr, const std::string& line, CGRect box, const UIFont& font, Rgba color, Align align,
              Overflow overflow) {
    if (line.empty() || box.size.width <= 0 || box.size.height <= 0) return;
    auto engineHeld = platform::ui::text::holdEngine();
    const std::vector<PangoLayout*> pieces = platform::ui::text::drawingLayouts(cr, line, font);
    if (pieces.size() > 1) {
        showPieces(cr, pieces, box, color, align, overflow);
        for (PangoLayout* piece : pieces) g_object_unref(piece);
        return;
    }
    PangoLayout* layout = pieces.front();
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    double width = static_cast<double>(logical.width) / PANGO_SCALE;
    double height = static_cast<double>(logical.height) / PANGO_SCALE;
    double squeeze = 1;
    const bool overflows = width > box.size.width + kFitTolerance;
    if (overflows && overflow == Overflow::ShowEnd) {
        align = Align::Right;
    } else if (width > box.size.width * kSqueezeLimit) {
        pango_layout_set_width(layout, static_cast<int>(box.size.width * PANGO_SCALE));
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
        pango_layout_get_extents(layout, nullptr, &logical);
        width = static_cast<double>(logical.width) / PANGO_SCALE;
    } else if (overflows) {
        squeeze = box.size.width / width;
        width = box.size.width;
    }
    double x = box.origin.x;
    if (align == Align::Center) x += (box.size.width - width) / 2;
    if (align == Align::Right) x += box.size.width - width;
    double y = box.origin.y + (box.size.height - height) / 2;
    cairo_save(cr);
    if (overflows && overflow == Overflow::ShowEnd) {
        cairo_rectangle(cr, box.origin.x, box.origin.y, box.size.width, box.size.height);
        cairo_clip(cr);
    }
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

}  // namespace

void drawTextLine(cairo_t* cr, const std::string& line, CGRect box, const UIFont& font, Rgba color,
                  Align align) {
    showLine(cr, line, box, font, color, align, Overflow::FitOrCut);
}

void drawEditedTextLine(cairo_t* cr, const std::string& line, CGRect box, const UIFont& font, Rgba color,
                        Align align) {
    showLine(cr, line, box, font, color, align, Overflow::ShowEnd);
}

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

}  // namespace platform::ui::draw
