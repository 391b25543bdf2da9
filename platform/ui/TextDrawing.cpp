// Drawing text with the engine that measured it for layout (TextEngine.h), so the kit's
// frames hold its glyphs. A line is one layout, drawn by pango, but for a text far longer
// than a label's, which the engine lays out in pieces: their runs are drawn as one line's,
// reordered by their levels as pango reorders a line's, and cut with "…" as one layout is.
#include "platform/ui/TextDrawing.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/TextEngine.h"
#include "platform/ui/TextMetrics.h"
#include "platform/ui/UIFont.h"

namespace platform::ui::draw {
namespace {

using platform::ui::text::DrawingLayout;

// A glyph run wider than its frame by up to this share is narrowed to fit; wider ones are cut with "…".
constexpr double kSqueezeLimit = 1.15;
// Measured and drawn widths may differ by pango's rounding of each glyph (1/1024 point).
constexpr double kFitTolerance = 0.01;

// How a line wider than its box is drawn: narrowed a little or cut with "…", or, in a
// field being edited, whole with its end in view.
enum class Overflow { FitOrCut, ShowEnd };

double points(int units) { return static_cast<double>(units) / PANGO_SCALE; }

// A run of a line laid out in pieces, with the piece's text it shows and its advance.
struct PieceRun {
    PangoGlyphItem* run;
    const char* text;
    std::pair<int, int> own;  // the bytes of `text` that are the line's
    double width;
};

// The line of each of `pieces`, in points: the sum of their advances, the highest ascent
// and the deepest descent among them.
struct PiecesExtent {
    double width = 0, ascent = 0, descent = 0;
};

PiecesExtent extentOf(const std::vector<DrawingLayout>& pieces) {
    PiecesExtent extent;
    for (const DrawingLayout& piece : pieces) {
        PangoRectangle logical;
        pango_layout_get_extents(piece.layout, nullptr, &logical);
        const double baseline = points(pango_layout_get_baseline(piece.layout));
        extent.width += points(logical.width);
        extent.ascent = std::max(extent.ascent, baseline);
        extent.descent = std::max(extent.descent, points(logical.height) - baseline);
    }
    return extent;
}

// Cuts the line of `pieces` (in the text's order) to `width` as one layout's is cut at its
// end: the pieces that fit whole are kept, the next is cut with "…" by pango in the room
// left, and those after it are dropped (and unreffed).
void cutPieces(std::vector<DrawingLayout>& pieces, double width) {
    double used = 0;
    for (size_t k = 0; k < pieces.size(); ++k) {
        PangoRectangle logical;
        pango_layout_get_extents(pieces[k].layout, nullptr, &logical);
        if (used + points(logical.width) <= width) {
            used += points(logical.width);
            continue;
        }
        pango_layout_set_width(pieces[k].layout, std::max(0, static_cast<int>((width - used) * PANGO_SCALE)));
        pango_layout_set_ellipsize(pieces[k].layout, PANGO_ELLIPSIZE_END);
        for (size_t dropped = k + 1; dropped < pieces.size(); ++dropped) g_object_unref(pieces[dropped].layout);
        pieces.resize(k + 1);
        return;
    }
}

// The runs of `pieces` in the order drawn from the left: every piece's in the text's order,
// reordered as one line (from the highest level down to the lowest odd one, each sequence
// of runs at that level or above reversed), so a run written the other way that spans a
// seam reads as one.
std::vector<PieceRun> runsAsOneLine(const std::vector<DrawingLayout>& pieces) {
    std::vector<PieceRun> runs;
    for (const DrawingLayout& piece : pieces) {
        const size_t first = runs.size();
        for (GSList* r = pango_layout_get_line_readonly(piece.layout, 0)->runs; r; r = r->next) {
            auto* run = static_cast<PangoGlyphItem*>(r->data);
            PangoRectangle logical;
            pango_glyph_string_extents(run->glyphs, run->item->analysis.font, nullptr, &logical);
            runs.push_back({run, pango_layout_get_text(piece.layout), piece.own, points(logical.width)});
        }
        std::stable_sort(runs.begin() + static_cast<std::ptrdiff_t>(first), runs.end(),
                         [](const PieceRun& a, const PieceRun& b) { return a.run->item->offset < b.run->item->offset; });
    }
    // Pango places a cut's "…" at the paragraph's level, whatever the level of the text it stands for.
    const int paragraphLevel =
        pieces.empty() || pango_layout_get_line_readonly(pieces.front().layout, 0)->resolved_dir != PANGO_DIRECTION_RTL
            ? 0
            : 1;
    const auto level = [&](const PieceRun& r) {
        return r.run->item->analysis.flags & PANGO_ANALYSIS_FLAG_IS_ELLIPSIS ? paragraphLevel
                                                                          : static_cast<int>(r.run->item->analysis.level);
    };
    int highest = 0, lowestOdd = INT_MAX;
    for (const PieceRun& r : runs) {
        highest = std::max(highest, level(r));
        if (level(r) % 2) lowestOdd = std::min(lowestOdd, level(r));
    }
    for (int l = highest; l >= lowestOdd; --l) {
        for (auto at = runs.begin(); at != runs.end();) {
            if (level(*at) < l) {
                ++at;
                continue;
            }
            auto end = std::find_if(at, runs.end(), [&](const PieceRun& r) { return level(r) < l; });
            std::reverse(at, end);
            at = end;
        }
    }
    return runs;
}

// Where a line of `width` starts in `box` as `align` places it.
double startIn(CGRect box, double width, Align align) {
    if (align == Align::Center) return box.origin.x + (box.size.width - width) / 2;
    if (align == Align::Right) return box.origin.x + box.size.width - width;
    return box.origin.x;
}

// A line the engine lays out in pieces (a text far longer than a label's), drawn as one
// line: cut with "…" where it is far wider than its box (in an edited field, its end in
// view instead), narrowed a little where it is a little wider.
void showPieces(cairo_t* cr, std::vector<DrawingLayout>& pieces, CGRect box, Rgba color, Align align,
                Overflow overflow) {
    PiecesExtent extent = extentOf(pieces);
    const bool overflows = extent.width > box.size.width + kFitTolerance;
    double squeeze = 1;
    if (overflows && overflow == Overflow::ShowEnd) {
        align = Align::Right;
    } else if (extent.width > box.size.width * kSqueezeLimit) {
        cutPieces(pieces, box.size.width);
        extent = extentOf(pieces);
    } else if (overflows) {
        squeeze = box.size.width / extent.width;
        extent.width = box.size.width;
    }
    double x = startIn(box, extent.width, align);
    cairo_save(cr);
    if (overflows && overflow == Overflow::ShowEnd) {
        cairo_rectangle(cr, box.origin.x, box.origin.y, box.size.width, box.size.height);
        cairo_clip(cr);
    }
    setColor(cr, color);
    const double baseline = box.origin.y + (box.size.height - extent.ascent - extent.descent) / 2 + extent.ascent;
    cairo_translate(cr, x, 0);
    cairo_scale(cr, squeeze, 1);
    x = 0;
    for (const PieceRun& r : runsAsOneLine(pieces)) {
        cairo_move_to(cr, x, baseline);
        pango_cairo_show_glyph_item(cr, r.text, r.run);
        x += r.width;
    }
    cairo_restore(cr);
}

void showLine(cairo_t* cr, const std::string& line, CGRect box, const UIFont& font, Rgba color, Align align,
              Overflow overflow) {
    if (line.empty() || box.size.width <= 0 || box.size.height <= 0) return;
    auto engineHeld = platform::ui::text::holdEngine();
    std::vector<DrawingLayout> pieces = platform::ui::text::drawingLayouts(cr, line, font);
    if (pieces.size() > 1) {
        showPieces(cr, pieces, box, color, align, overflow);
        for (const DrawingLayout& piece : pieces) g_object_unref(piece.layout);
        return;
    }
    PangoLayout* layout = pieces.front().layout;
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    double width = points(logical.width);
    double height = points(logical.height);
    double squeeze = 1;
    const bool overflows = width > box.size.width + kFitTolerance;
    if (overflows && overflow == Overflow::ShowEnd) {
        align = Align::Right;
    } else if (width > box.size.width * kSqueezeLimit) {
        pango_layout_set_width(layout, static_cast<int>(box.size.width * PANGO_SCALE));
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
        pango_layout_get_extents(layout, nullptr, &logical);
        width = points(logical.width);
    } else if (overflows) {
        squeeze = box.size.width / width;
        width = box.size.width;
    }
    const double x = startIn(box, width, align);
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
    cairo_translate(cr, -points(logical.x), 0);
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

std::string drawnCharacters(const std::string& line, const UIFont& font, double width, bool whole) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(surface);
    auto engineHeld = platform::ui::text::holdEngine();
    std::vector<DrawingLayout> pieces = platform::ui::text::drawingLayouts(cr, line, font, whole);
    const bool inPieces = pieces.size() > 1;
    if (width > 0 && extentOf(pieces).width > width * kSqueezeLimit) {
        if (inPieces) {
            cutPieces(pieces, width);
        } else {
            pango_layout_set_width(pieces.front().layout, static_cast<int>(width * PANGO_SCALE));
            pango_layout_set_ellipsize(pieces.front().layout, PANGO_ELLIPSIZE_END);
        }
    }
    std::vector<PieceRun> runs;
    if (inPieces) {
        runs = runsAsOneLine(pieces);
    } else {
        // One layout's line, in pango's own order.
        for (GSList* r = pango_layout_get_line_readonly(pieces.front().layout, 0)->runs; r; r = r->next) {
            runs.push_back({static_cast<PangoGlyphItem*>(r->data), pango_layout_get_text(pieces.front().layout),
                            pieces.front().own, 0});
        }
    }
    std::string drawn;
    for (const PieceRun& r : runs) {
        if (r.run->item->analysis.flags & PANGO_ANALYSIS_FLAG_IS_ELLIPSIS) {
            drawn += "\u2026";
            continue;
        }
        // The clusters come in the text's order; a run at an odd level is drawn the other
        // way, its characters mirrored. A piece's marks show nothing.
        const bool rightToLeft = r.run->item->analysis.level % 2;
        std::vector<std::string> clusters;
        PangoGlyphItemIter cluster;
        for (bool more = pango_glyph_item_iter_init_start(&cluster, r.run, r.text); more;
             more = pango_glyph_item_iter_next_cluster(&cluster)) {
            std::string shown;
            const char* const end = r.text + std::min(cluster.end_index, r.own.second);
            for (const char* at = r.text + std::max(cluster.start_index, r.own.first); at < end;
                 at = g_utf8_next_char(at)) {
                gunichar c = g_utf8_get_char(at);
                if (rightToLeft) g_unichar_get_mirror_char(c, &c);
                char bytes[6];
                shown.append(bytes, static_cast<size_t>(g_unichar_to_utf8(c, bytes)));
            }
            clusters.push_back(std::move(shown));
        }
        if (rightToLeft) std::reverse(clusters.begin(), clusters.end());
        for (const std::string& c : clusters) drawn += c;
    }
    for (const DrawingLayout& piece : pieces) g_object_unref(piece.layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return drawn;
}

}  // namespace platform::ui::draw
