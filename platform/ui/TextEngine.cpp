// Text engine overview: made once per process on first use (engine()), it holds a
// pango font map over a fontconfig configuration of our own (the packaged font file
// and the synthetic-bold rule, nothing from the system's or the user's fontconfig
// files or the environment), and two contexts on it with the same fixed options: one
// that measures (identity matrix) and one that the renderer updates to its cairo
// target before drawing. Hinting is off and glyph positions are not rounded, so a
// text's advance is linear in the font size: widths are measured once at a
// reference size and scaled, and kept in a bounded cache keyed by weight and text.
// Paragraphs are broken into lines (and cut with "…") by pango too, on a layout of
// their own at the reference size with the width scaled to it, so the lines do not
// depend on the size either: one layout of the whole paragraph, and where a break must
// move off a closing mark, stretches of the rest laid out again (LineBreaker), so that
// moving a break costs a few lines and not the whole rest. Pango breaks at word
// boundaries only and never cuts a word itself: the engine cuts a line pango made wider
// than the width, by the advances pango gave its clusters, so pango is never asked to fit
// a line narrower than what it must place whole (it ends the process then) and never
// walks a long word once a line (the square of the word). So by construction every line
// starts at a cluster's start and fits the width or holds a single cluster (drawn
// clipped), and wrapping is linear in the text whatever it holds. The lines of recent
// paragraphs are kept in a second bounded cache. Every pango call is made under the
// engine's mutex.
#include "platform/ui/TextEngine.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform/foundation/Log.h"
#include "platform/ui/UIFont.h"

namespace platform::ui::text {
namespace {

// Holds the console's Chinese texts; Debian's fonts-wqy-microhei.
const char* const kFontFamily = "WenQuanYi Micro Hei";
const char* const kFontFile = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
// Emoji, in colour as a phone draws them; Debian's fonts-noto-color-emoji. Without it
// they draw as the missing glyph's box.
const char* const kEmojiFontFile = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
// The font has no bold face: a bold request gets the regular one emboldened, as the
// system's fontconfig rules would do it. The emoji font holds pictures of one size:
// they are scaled to the size asked for, as the system's rules scale bitmap fonts.
// Pango looks for an emoji sequence (one asked for with U+FE0F, a keycap) in the family
// "emoji": that is the emoji font, even where the Chinese font has the characters as text.
const char* const kFontConfigRules = R"(<?xml version="1.0"?>
<fontconfig>
  <match target="font">
    <test name="weight" compare="less_eq"><const>medium</const></test>
    <test target="pattern" name="weight" compare="more"><const>medium</const></test>
    <edit name="embolden" mode="assign"><bool>true</bool></edit>
    <edit name="weight" mode="assign"><const>bold</const></edit>
  </match>
  <match target="font">
    <test name="outline" compare="eq"><bool>false</bool></test>
    <edit name="pixelsizefixupfactor" mode="assign">
      <divide><name target="pattern">pixelsize</name><name target="font">pixelsize</name></divide>
    </edit>
  </match>
  <match target="font">
    <test name="outline" compare="eq"><bool>false</bool></test>
    <test name="pixelsizefixupfactor" compare="not_eq"><double>1</double></test>
    <edit name="matrix" mode="assign">
      <times>
        <name>matrix</name>
        <matrix>
          <name>pixelsizefixupfactor</name> <double>0</double>
          <double>0</double> <name>pixelsizefixupfactor</name>
        </matrix>
      </times>
    </edit>
    <edit name="size" mode="assign"><divide><name>size</name><name>pixelsizefixupfactor</name></divide></edit>
  </match>
  <alias binding="same">
    <family>emoji</family>
    <prefer><family>Noto Color Emoji</family></prefer>
  </alias>
</fontconfig>)";
// Widths are measured at this size and scaled: large enough that pango's 1/1024 unit
// is far below what a pixel shows.
constexpr double kReferenceSize = 128;
// Distinct texts remembered before the cache starts again (a screen has a few hundred).
constexpr size_t kWidthCacheLimit = 16384;
// Paragraph layouts remembered before that cache starts again.
constexpr size_t kLinesCacheLimit = 4096;
// Widths beyond this many pango units at the reference size (about 8000 points of
// 16-point text) lay out as if unlimited, far from int's end.
constexpr double kWidestUnits = INT_MAX / 2.0;
// A width in points may land a hair below the pango unit that a text's own width
// fills; this much of a unit is forgiven so that a text fits a box its own width.
constexpr double kUnitSlack = 1e-6;
constexpr const char* kEllipsis = "\u2026";
// Between a stretch and the character it is laid out followed by: as at the text's end,
// the stretch's last word and cluster end there, and nothing is added to their width.
constexpr const char* kZeroWidthSpace = "\u200B";
// Times a line is cut again before its "…" fits (each cut takes a character more).
constexpr int kEllipsisRefits = 8;
// Characters a stretch of a paragraph laid out again holds at least: a few lines of a
// narrow label.
constexpr size_t kSmallestStretch = 16;
// Brackets open at once beyond which the breaker stops looking for fresh starts
// (pango follows fewer).
constexpr size_t kDeepestBrackets = 64;
// What an opening bracket without a known partner awaits: no character.
constexpr gunichar kNoPartner = 0x110000;
// Font sizes kept described (labels that shrink to fit make sizes of their own).
constexpr size_t kFontDescriptionLimit = 256;

// Only the packaged font; nullptr (and the system's configuration) when it is missing.
FcConfig* packagedFontConfig() {
    FcConfig* config = FcConfigCreate();
    if (!config) return nullptr;
    const bool rules = FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kFontConfigRules),
                                                      FcTrue) == FcTrue;
    if (!rules || FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(kFontFile)) != FcTrue) {
        platform::logWarning(std::string("text: cannot load ") + kFontFile + "; measuring with the system's fonts");
        FcConfigDestroy(config);
        return nullptr;
    }
    if (FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(kEmojiFontFile)) != FcTrue) {
        platform::logWarning(std::string("text: cannot load ") + kEmojiFontFile + "; emoji draw as boxes");
    }
    return config;
}

void setFixedOptions(PangoContext* context) {
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_subpixel_order(options, CAIRO_SUBPIXEL_ORDER_DEFAULT);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(context, FALSE);
    pango_context_set_base_dir(context, PANGO_DIRECTION_LTR);
}

// Valid UTF-8 without control characters (C0, DEL and C1) or line and paragraph
// separators (lines end there before the engine sees them), a tab made a space (white
// space the lines may break at, not a tab stop): what both measuring and drawing lay out.
std::string drawable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool mayDrop = false;  // a lead byte of C1's or of the separators'
    for (char c : text) {
        if (c == '\t') {
            out += ' ';
        } else if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) {
            out += c;
            mayDrop = mayDrop || c == '\xC2' || c == '\xE2';
        }
    }
    if (!g_utf8_validate(out.data(), static_cast<gssize>(out.size()), nullptr)) {
        gchar* valid = g_utf8_make_valid(out.data(), static_cast<gssize>(out.size()));
        out = valid;
        g_free(valid);
    }
    if (!mayDrop) return out;
    std::string kept;
    kept.reserve(out.size());
    for (const char* at = out.c_str(); *at;) {
        const char* next = g_utf8_next_char(at);
        const gunichar c = g_utf8_get_char(at);
        if (!(c >= 0x80 && c <= 0x9F) && c != 0x2028 && c != 0x2029) kept.append(at, static_cast<size_t>(next - at));
        at = next;
    }
    return kept;
}

struct ParagraphLinesEntry {
    ParagraphLines lines;
    PangoDirection direction;
    std::vector<std::string> turned;  // lines whose own direction is not the paragraph's
};

struct Engine {
    // Guards every member and every pango call on them; nothing else is locked under it.
    std::recursive_mutex mutex;
    PangoFontMap* fontMap = nullptr;
    PangoContext* measuring = nullptr;
    PangoContext* drawing = nullptr;
    PangoContext* wrapping = nullptr;  // its base direction is the wrapped paragraph's
    PangoLayout* measureLayout = nullptr;
    PangoLayout* wrapLayout = nullptr;    // a whole paragraph, or a line cut with "…"
    PangoLayout* windowLayout = nullptr;  // a part of a paragraph, while wrapLayout holds the whole
    bool wholeRests = false;              // see setWholeRestLayouts()
    std::map<std::pair<double, bool>, PangoFontDescription*> fonts;
    std::unordered_map<std::string, double> widths;  // weight byte + text -> width at kReferenceSize
    std::unordered_map<std::string, ParagraphLinesEntry> paragraphs;  // linesKey() -> lines
    // Lines that alone would take the other direction than their paragraph's -> the
    // paragraph's, which they are drawn in.
    std::unordered_map<std::string, PangoDirection> turnedLines;

    Engine() {
        fontMap = pango_cairo_font_map_new();
        if (FcConfig* config = packagedFontConfig()) {
            pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(fontMap), config);
            FcConfigDestroy(config);  // the font map keeps its own reference
        }
        measuring = pango_font_map_create_context(fontMap);
        drawing = pango_font_map_create_context(fontMap);
        wrapping = pango_font_map_create_context(fontMap);
        setFixedOptions(measuring);
        setFixedOptions(drawing);
        setFixedOptions(wrapping);
        measureLayout = pango_layout_new(measuring);
        pango_layout_set_single_paragraph_mode(measureLayout, TRUE);
        wrapLayout = wrappingLayout();
        windowLayout = wrappingLayout();
    }

    PangoLayout* wrappingLayout() {
        PangoLayout* layout = pango_layout_new(wrapping);
        pango_layout_set_single_paragraph_mode(layout, TRUE);
        // Words only: pango's own cut of a word wider than a line walks the rest of the
        // word at every line, and ends the process where a break inside a cluster leaves
        // no character to cut at. LineBreaker cuts such lines.
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
        return layout;
    }

    // Layouts copy the description they are given, so the map may be emptied at any time.
    const PangoFontDescription* font(double size, bool bold) {
        if (fonts.size() >= kFontDescriptionLimit && !fonts.contains({size, bold})) {
            for (auto& [key, description] : fonts) pango_font_description_free(description);
            fonts.clear();
        }
        auto& slot = fonts[{size, bold}];
        if (!slot) {
            slot = pango_font_description_new();
            pango_font_description_set_family(slot, kFontFamily);
            pango_font_description_set_weight(slot, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
            pango_font_description_set_absolute_size(slot, std::max(1.0, size) * PANGO_SCALE);
        }
        return slot;
    }

    double referenceWidth(const std::string& text, bool bold) {
        pango_layout_set_font_description(measureLayout, font(kReferenceSize, bold));
        pango_layout_set_text(measureLayout, text.data(), static_cast<int>(text.size()));
        PangoRectangle logical;
        pango_layout_get_extents(measureLayout, nullptr, &logical);
        return static_cast<double>(logical.width) / PANGO_SCALE;
    }

    // Lays `text` out on `layout` (one of the wrapping context's) at the reference size
    // within `widthUnits` (-1: no limit), ellipsized on one line when `mode` says so, in
    // `direction`.
    void wrap(PangoLayout* layout, std::string_view text, bool bold, int widthUnits, PangoEllipsizeMode mode,
              PangoDirection direction) {
        PangoAttrList* attributes = pango_attr_list_new();
        // A line broken inside a word gets no hyphen: the phone's labels show none.
        pango_attr_list_insert(attributes, pango_attr_insert_hyphens_new(FALSE));
        pango_layout_set_attributes(layout, attributes);
        pango_attr_list_unref(attributes);
        pango_layout_set_auto_dir(layout, FALSE);
        // Unchanged, the context keeps its layouts' lines.
        if (pango_context_get_base_dir(wrapping) != direction) pango_context_set_base_dir(wrapping, direction);
        pango_layout_set_font_description(layout, font(kReferenceSize, bold));
        pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
        pango_layout_set_width(layout, widthUnits);
        pango_layout_set_ellipsize(layout, mode);
    }

    // The lines pango makes of `text` within `widthUnits`; past maxLines, the last line
    // kept takes the rest of the text cut with "…" when `ellipsize` says so.
    ParagraphLines breakLines(const std::string& text, bool bold, int widthUnits, int maxLines, Ellipsize ellipsize) {
        const PangoDirection direction = paragraphDirection(text);
        const std::vector<std::pair<size_t, size_t>> spans = lineSpans(text, bold, widthUnits, direction);
        ParagraphLines out;
        size_t lastStart = 0;
        for (const auto& [from, to] : spans) {
            std::string shown = text.substr(from, to - from);
            if (widthUnits >= 0) shown.erase(shown.find_last_not_of(' ') + 1);
            // Spaces a paragraph starts with get a line of their own where the word after
            // them does not fit beside them: it would show nothing.
            if (shown.empty()) continue;
            if (maxLines > 0 && out.lines.size() == static_cast<size_t>(maxLines)) {
                out.cut = true;
                break;
            }
            lastStart = from;
            out.lines.push_back(std::move(shown));
        }
        if (out.lines.empty()) out.lines.emplace_back();
        if (out.cut && ellipsize != Ellipsize::None && widthUnits >= 0) {
            out.lines.back() =
                ellipsizedLine(text.substr(lastStart), bold, widthUnits, pangoMode(ellipsize), direction);
        }
        return out;
    }

    // Where pango breaks `text` into lines of `widthUnits` in `direction` (byte ranges);
    // see LineBreaker.
    std::vector<std::pair<size_t, size_t>> lineSpans(const std::string& text, bool bold, int widthUnits,
                                                     PangoDirection direction);

    // The direction a layout of the whole of `text` takes, from its first strong
    // character: every part of a paragraph is laid out, measured and drawn in it.
    static PangoDirection paragraphDirection(const std::string& text) {
        // Deprecated in favour of a layout's own finding, which a part of the text cannot make.
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        const PangoDirection found = pango_find_base_dir(text.data(), static_cast<int>(text.size()));
        G_GNUC_END_IGNORE_DEPRECATIONS
        return found == PANGO_DIRECTION_RTL ? PANGO_DIRECTION_RTL : PANGO_DIRECTION_LTR;
    }

    // Byte offsets where `text`'s characters start, as pango's cursor positions say (a
    // letter with its marks, an emoji with its modifiers and joined parts is one),
    // ending with text.size().
    std::vector<size_t> characterStarts(const std::string& text) const {
        const auto count = static_cast<int>(g_utf8_strlen(text.data(), static_cast<gssize>(text.size())));
        std::vector<PangoLogAttr> attributes(static_cast<size_t>(count) + 1);
        pango_get_log_attrs(text.data(), static_cast<int>(text.size()), -1, pango_context_get_language(wrapping),
                            attributes.data(), count + 1);
        std::vector<size_t> starts;
        const char* at = text.data();
        for (int i = 0; i < count; ++i, at = g_utf8_next_char(at)) {
            if (i == 0 || attributes[static_cast<size_t>(i)].is_cursor_position) {
                starts.push_back(static_cast<size_t>(at - text.data()));
            }
        }
        starts.push_back(text.size());
        return starts;
    }

    // `text` on one line of `widthUnits`, cut by pango where `mode` says, with "…" in
    // the gap. Pango may shape its ellipsis wider or narrower than the "…" drawn (from
    // another face, or as three dots): it is given room for the one drawn, and the line
    // is cut again while the line as drawn is still too wide. The characters beside the
    // "…" are `text`'s: a "…" after a joiner may join its character in the line shown,
    // never in what is cut.
    std::string ellipsizedLine(const std::string& text, bool bold, int widthUnits, PangoEllipsizeMode mode,
                               PangoDirection direction) {
        const int drawnEllipsis = units(referenceWidth(kEllipsis, bold));
        const std::vector<size_t> starts = characterStarts(text);
        wrap(wrapLayout, text, bold, widthUnits, mode, direction);
        int room = widthUnits;
        if (const int shaped = ellipsisWidth(pango_layout_get_line_readonly(wrapLayout, 0)); shaped >= 0) {
            room += shaped - drawnEllipsis;
        }
        CutLine cut;
        std::string shown, before;
        int step = 0;
        for (int attempt = 0; attempt < kEllipsisRefits; ++attempt) {
            wrap(wrapLayout, text, bold, std::max(0, room), mode, direction);
            cut = ellipsisCut(pango_layout_get_line_readonly(wrapLayout, 0), starts);
            shown = cut.shown(text);
            const int excess = units(referenceWidth(shown, bold)) - widthUnits;
            if (excess <= 0 || room <= 0) break;
            // Pango cuts whole characters: a cut that did not move takes twice the room away.
            step = shown == before ? std::max(excess, 2 * step) : excess;
            room -= step;
            before = shown;
        }
        // Refits that ran out leave the line as drawn too wide: it loses a character at a
        // time beside its "…".
        while (units(referenceWidth(shown, bold)) > widthUnits && dropBesideEllipsis(cut, starts, mode)) {
            shown = cut.shown(text);
        }
        return shown;
    }

    // A line cut with "…": the byte ranges of the text it shows, in the text's order,
    // with the "…" before pieces[ellipsis] (npos when pango put none).
    struct CutLine {
        std::vector<std::pair<size_t, size_t>> pieces;
        size_t ellipsis = std::string::npos;

        std::string shown(const std::string& text) const {
            std::string out;
            for (size_t i = 0; i <= pieces.size(); ++i) {
                if (i == ellipsis) out += kEllipsis;
                if (i < pieces.size()) out.append(text, pieces[i].first, pieces[i].second - pieces[i].first);
            }
            return out;
        }
    };

    // Takes the character of the text (marks and all, as `starts` says) before the "…"
    // out of `cut` (after it, for a line cut at its start or with nothing before it);
    // false when there is none.
    static bool dropBesideEllipsis(CutLine& cut, const std::vector<size_t>& starts, PangoEllipsizeMode mode) {
        if (cut.ellipsis == std::string::npos) return false;
        if (mode != PANGO_ELLIPSIZE_START && cut.ellipsis > 0) {
            --cut.pieces[cut.ellipsis - 1].second;
        } else if (cut.ellipsis < cut.pieces.size()) {
            ++cut.pieces[cut.ellipsis].first;
        } else {
            return false;
        }
        wholeBesideEllipsis(cut, starts);
        return true;
    }

    // Takes out of `cut` what it shows beside its "…" of a character of `starts` but not
    // the whole of it, and the pieces that leaves empty.
    static void wholeBesideEllipsis(CutLine& cut, const std::vector<size_t>& starts) {
        if (cut.ellipsis == std::string::npos) return;
        auto& pieces = cut.pieces;
        while (cut.ellipsis < pieces.size()) {
            auto& tail = pieces[cut.ellipsis];
            tail.first = std::min(tail.second, characterStartAfter(starts, tail.first));
            if (tail.first < tail.second) break;
            pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(cut.ellipsis));
        }
        while (cut.ellipsis > 0) {
            auto& head = pieces[cut.ellipsis - 1];
            head.second = std::max(head.first, characterStartBefore(starts, head.second));
            if (head.first < head.second) break;
            pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(--cut.ellipsis));
        }
    }

    // Where the character of `starts` that holds byte `at` starts, and where the first
    // one that starts at `at` or after it does: `at` itself when a character starts
    // there (text.size() too).
    static size_t characterStartBefore(const std::vector<size_t>& starts, size_t at) {
        return *std::prev(std::upper_bound(starts.begin(), starts.end(), at));
    }
    static size_t characterStartAfter(const std::vector<size_t>& starts, size_t at) {
        return *std::lower_bound(starts.begin(), starts.end(), std::min(at, starts.back()));
    }

    // Marks that never start a line: closing brackets and quotes, "，", "。", "：", "%" ...
    static bool closesText(gunichar c) {
        switch (g_unichar_break_type(c)) {
            case G_UNICODE_BREAK_CLOSE_PUNCTUATION:
            case G_UNICODE_BREAK_CLOSE_PARANTHESIS:
            case G_UNICODE_BREAK_EXCLAMATION:
            case G_UNICODE_BREAK_INFIX_SEPARATOR:
            case G_UNICODE_BREAK_NON_STARTER:
            case G_UNICODE_BREAK_POSTFIX: return true;
            default: return false;
        }
    }

    // Marks that never end a line: opening brackets and quotes.
    static bool opensText(gunichar c) { return g_unichar_break_type(c) == G_UNICODE_BREAK_OPEN_PUNCTUATION; }

    static int units(double referencePoints) { return static_cast<int>(std::ceil(referencePoints * PANGO_SCALE)); }

    // The line as laid out, in the text's order with its "…" where pango put its
    // ellipsis run. The runs come in visual order: a right-to-left line cut at its head
    // starts with its "…" as a left-to-right one does, and is measured so. The text
    // beside the "…" holds whole characters of `starts`.
    static CutLine ellipsisCut(PangoLayoutLine* line, const std::vector<size_t>& starts) {
        std::vector<const PangoItem*> items;
        for (GSList* r = line->runs; r; r = r->next) items.push_back(static_cast<PangoGlyphItem*>(r->data)->item);
        std::stable_sort(items.begin(), items.end(),
                         [](const PangoItem* a, const PangoItem* b) { return a->offset < b->offset; });
        CutLine cut;
        for (const PangoItem* item : items) {
            const auto from = static_cast<size_t>(item->offset), to = from + static_cast<size_t>(item->length);
            if (item->analysis.flags & PANGO_ANALYSIS_FLAG_IS_ELLIPSIS) {
                cut.ellipsis = cut.pieces.size();
            } else if (!cut.pieces.empty() && cut.pieces.back().second == from && cut.ellipsis != cut.pieces.size()) {
                cut.pieces.back().second = to;
            } else {
                cut.pieces.emplace_back(from, to);
            }
        }
        wholeBesideEllipsis(cut, starts);
        return cut;
    }

    // The width of the line's ellipsis run in pango units, -1 when it has none.
    static int ellipsisWidth(PangoLayoutLine* line) {
        for (GSList* r = line->runs; r; r = r->next) {
            auto* run = static_cast<PangoGlyphItem*>(r->data);
            if (run->item->analysis.flags & PANGO_ANALYSIS_FLAG_IS_ELLIPSIS)
                return pango_glyph_string_get_width(run->glyphs);
        }
        return -1;
    }

    static PangoEllipsizeMode pangoMode(Ellipsize e) {
        switch (e) {
            case Ellipsize::Start: return PANGO_ELLIPSIZE_START;
            case Ellipsize::Middle: return PANGO_ELLIPSIZE_MIDDLE;
            case Ellipsize::End: return PANGO_ELLIPSIZE_END;
            case Ellipsize::None: break;
        }
        return PANGO_ELLIPSIZE_NONE;
    }
};

// The lines of one pango layout of a whole paragraph, broken at word boundaries, with
// three mends, after each of which the rest of the paragraph is laid out again from the
// line's new end, as a paragraph of its own:
// - a line wider than the width (a word or a cluster wider than a line: pango places it
//   whole) is cut into the longest runs of whole clusters that fit, at least one cluster
//   each; the last run goes on with the text after it;
// - a line that starts inside a cluster (pango breaks at an opportunity the cluster's
//   parts give) starts at the cluster instead, or, where the line before holds nothing
//   else, the line before takes the whole cluster;
// - a line that would start with a closing mark ("，", "）"), or end with an opening one,
//   where a word was cut, hands its last visible characters (clusters: marks, modifiers
//   and joined parts with them) down to the next line, as few as leave neither, or none
//   where only its first would stay: the mark starts the line then. A break moves once.
// The clusters are the whole paragraph's, as its layout reads them. A line that fits,
// the most of them, costs a sum of its glyphs' advances and nothing more.
//
// Laying the whole rest out again at every such move costs the square of the text in a
// narrow label, so the rest is laid out a stretch at a time from the moved character.
// A stretch's lines but its last (which may run on past the stretch: of a long word cut
// there, the rest would start anew at its last run in the stretch, where the whole
// rest's cut goes on) are the rest's, and
// are taken until a break moves again (the rest starts anew there), or until one starts
// at a fresh start where a line of the first layout starts too: from there the rest goes
// on as the first layout does, whose lines serve again. A stretch that reaches neither
// before its last line is laid out again twice as long. So whatever the text holds, a
// stretch costs at most about four times the text taken from it plus eight lines, and
// the paragraph goes through pango a bounded number of times; fresh starts only save
// work. A stretch ends at a fresh start where one lies near; ended elsewhere, its lines
// but the last are taken as the rest's because what lies past a line's end moves that
// end only through the next few characters (shaping, a break rule's look-ahead), which
// the line after it holds, and through the script that figures and marks at the
// stretch's start take from the first letter after them, however far: a stretch without
// it is laid out followed by it, past a zero-width space that keeps it out of the
// stretch's last word and cluster as the text's end does, and its lines past the stretch
// serve nothing; in a paragraph written both ways, through the levels of the text before its end, which
// a stretch ends only where they are settled.
//
// A fresh start is a boundary between two Han ideographs with no bracket opened before it
// still open, in a paragraph with no directional embedding or isolate. Across it nothing
// before it changes what comes after it, nor the other way: it is a break opportunity
// and a character start whatever surrounds it, no break rule looks across it (they look
// back over spaces, numbers, regional indicators and joiners, forward over a number's
// signs, and a dictionary reads a run of Thai or Lao letters: none of them holds an
// ideograph), the script's runs are cut there and no bracket's script comes from the
// other side, shaping is cut with them, and the levels either side are resolved alone
// (the strong neighbours there are the ideographs, and no bracket pairs across).
class LineBreaker {
public:
    using Span = std::pair<size_t, size_t>;

    LineBreaker(Engine& engine, const std::string& text, bool bold, int widthUnits, PangoDirection direction)
        : e_(engine), text_(text), bold_(bold), widthUnits_(widthUnits), direction_(direction) {}

    std::vector<Span> lines() {
        e_.wrap(e_.wrapLayout, text_, bold_, widthUnits_, PANGO_ELLIPSIZE_NONE, direction_);
        readFirstLayout();
        size_t line = 0;  // of the first layout, to take next
        for (size_t from = takeFirstLayout(line); from != std::string::npos; from = takeFirstLayout(line)) {
            do {
                from = takeRest(from, line);
            } while (from != std::string::npos);
        }
        return spans_;
    }

private:
    // The first layout's lines and what the breaker reads of it later: where each line
    // starts in characters, and the characters' starts.
    void readFirstLayout() {
        size_t characters = 0;
        for (GSList* l = pango_layout_get_lines_readonly(e_.wrapLayout); l; l = l->next) {
            const auto* line = static_cast<PangoLayoutLine*>(l->data);
            const auto start = static_cast<size_t>(line->start_index);
            const auto length = static_cast<size_t>(line->length);
            first_.emplace_back(start, start + length);
            firstLines_.push_back(static_cast<PangoLayoutLine*>(l->data));
            firstCharacters_.push_back(characters);
            characters += static_cast<size_t>(g_utf8_strlen(text_.data() + start, static_cast<gssize>(length)));
        }
        int count = 0;
        attributes_ = pango_layout_get_log_attrs_readonly(e_.wrapLayout, &count);
        characterCount_ = characters;
        const int ownLevel = direction_ == PANGO_DIRECTION_RTL ? 1 : 0;
        for (GSList* l = pango_layout_get_lines_readonly(e_.wrapLayout); l && !mixedLevels_; l = l->next) {
            for (GSList* r = static_cast<PangoLayoutLine*>(l->data)->runs; r && !mixedLevels_; r = r->next) {
                mixedLevels_ = static_cast<PangoGlyphItem*>(r->data)->item->analysis.level != ownLevel;
            }
        }
    }

    // Whether `text` holds a character that opens or closes a directional embedding,
    // override or isolate: what it opens may span any boundary.
    static bool embedsDirections(const std::string& text) {
        // Their UTF-8 encodings: E2 80 AA-AE and E2 81 A6-A9.
        for (size_t at = text.find('\xE2'); at != std::string::npos && at + 2 < text.size();
             at = text.find('\xE2', at + 1)) {
            const auto second = static_cast<unsigned char>(text[at + 1]);
            const auto third = static_cast<unsigned char>(text[at + 2]);
            if ((second == 0x80 && third >= 0xAA && third <= 0xAE) || (second == 0x81 && third >= 0xA6 && third <= 0xA9)) {
                return true;
            }
        }
        return false;
    }

    // Takes the first layout's lines from `line` on; where one would split a mark, the
    // character that moves (where the rest starts), npos after the last line.
    size_t takeFirstLayout(size_t line) {
        for (; line < first_.size(); ++line) {
            const size_t moved = handDown(first_[line].first, firstCharacters_[line]);
            if (moved != std::string::npos) return moved;
            const size_t cut =
                takeLine(first_[line].first, first_[line].second, firstCharacters_[line], firstLines_[line], 0);
            if (cut != std::string::npos) return cut;
        }
        return std::string::npos;
    }

    // Takes the lines of the rest laid out from byte `from`, a stretch at a time; returns
    // where the rest starts anew when a break moves, or else npos with `line` set to the
    // first layout's line that serves again (past the last one at the text's end).
    size_t takeRest(size_t from, size_t& line) {
        if (from == text_.size()) {
            line = first_.size();
            return std::string::npos;
        }
        if (!freshFound_) findFreshStarts();
        const size_t before = spans_.back().second - spans_.back().first;
        size_t stretch = std::max(kSmallestStretch, 8 * static_cast<size_t>(g_utf8_strlen(
                                                            text_.data() + spans_.back().first,
                                                            static_cast<gssize>(before))));
        while (true) {
            const size_t to = e_.wholeRests ? text_.size() : stretchEnd(from, stretch);
            const bool last = to == text_.size();
            e_.wrap(e_.windowLayout, scriptedStretch(from, to), bold_, widthUnits_, PANGO_ELLIPSIZE_NONE, direction_);
            const size_t taken = spans_.size();
            for (GSList* l = pango_layout_get_lines_readonly(e_.windowLayout); l; l = l->next) {
                const auto* laid = static_cast<PangoLayoutLine*>(l->data);
                const size_t start = from + static_cast<size_t>(laid->start_index);
                const size_t end = start + static_cast<size_t>(laid->length);
                // The line that reaches the stretch's end may run on past it (and holds the
                // letter laid out after it): the stretch takes nothing of it.
                if (!last && end >= to) break;
                const size_t index = characterIndex(start);
                const size_t moved = handDown(start, index);
                if (moved != std::string::npos) return moved;
                if (start != from && restartsAfresh(start)) {
                    const size_t k = firstLayoutLineAt(start);
                    if (k != std::string::npos) {
                        line = k;
                        return std::string::npos;
                    }
                }
                const size_t cut = takeLine(start, end, index, laid, from);
                if (cut != std::string::npos) return cut;
            }
            if (last) {
                line = first_.size();
                return std::string::npos;
            }
            spans_.resize(taken);  // not one line ended before the stretch's last
            stretch *= 2;
        }
    }

    // Where a stretch of at least `stretch` characters from byte `from` ends: at the first
    // fresh start within `stretch` characters more, or else at the next cluster's start,
    // or the text's end.
    size_t stretchEnd(size_t from, size_t stretch) {
        const char* base = text_.data();
        const char* end = base + text_.size();
        const char* shortest = base + from;
        for (size_t i = 0; i < stretch && shortest < end; ++i) shortest = g_utf8_next_char(shortest);
        const char* longest = shortest;
        for (size_t i = 0; i < stretch && longest < end; ++i) longest = g_utf8_next_char(longest);
        const auto fresh = std::lower_bound(fresh_.begin(), fresh_.end(), static_cast<size_t>(shortest - base));
        if (fresh != fresh_.end() && *fresh <= static_cast<size_t>(longest - base)) return *fresh;
        return levelsSettledFrom(from, static_cast<size_t>(shortest - base));
    }

    // The first cluster's start from byte `shortest` on where the levels of the text from
    // byte `from` are settled, whatever follows: anywhere in a paragraph whose characters
    // all take its own level; in another, after a strong character with no embedding,
    // isolate or bracket opened since `from` still open. What follows resolves the
    // neutrals after the last strong character, an isolate's direction and a bracket
    // pair's. The text's end when there is no such start.
    size_t levelsSettledFrom(size_t from, size_t shortest) const {
        std::vector<bool> embedded;     // since `from`: the isolates (true) and embeddings open, innermost last
        std::vector<gunichar> awaited;  // since `from`: the closing partners of the brackets open
        bool strongBefore = false;
        const char* end = text_.data() + text_.size();
        size_t index = characterIndex(from);
        for (const char* at = text_.data() + from; at < end; at = g_utf8_next_char(at), ++index) {
            const auto offset = static_cast<size_t>(at - text_.data());
            if (offset >= shortest && attributes_[index].is_cursor_position &&
                (!mixedLevels_ || (strongBefore && embedded.empty() && awaited.empty()))) {
                return offset;
            }
            const gunichar c = g_utf8_get_char(at);
            strongBefore = false;
            if (c >= 0x202A && c <= 0x202E && c != 0x202C) {
                embedded.push_back(false);
            } else if (c >= 0x2066 && c <= 0x2068) {
                embedded.push_back(true);
            } else if (c == 0x202C) {
                if (!embedded.empty() && !embedded.back()) embedded.pop_back();
            } else if (c == 0x2069) {
                if (std::find(embedded.begin(), embedded.end(), true) != embedded.end()) {
                    while (!embedded.back()) embedded.pop_back();
                    embedded.pop_back();
                }
            } else if (const gunichar partner = closingPartner(c)) {
                awaited.push_back(partner);
            } else if (!awaited.empty() && awaited.back() == c) {
                awaited.pop_back();
            } else {
                strongBefore = strong(c);
            }
        }
        return text_.size();
    }

    // The text of bytes [from, to) to lay out as the stretch of the rest from `from`: the
    // bytes themselves, followed, where they hold no character of a script of its own and
    // the rest does, by a zero-width space and the first such character. Pango gives the
    // characters of no script before it (figures, brackets, marks, spaces) its script, and
    // with it their font, shaping and break rules, however far it lies.
    std::string_view scriptedStretch(size_t from, size_t to) {
        const std::string_view stretch = std::string_view(text_).substr(from, to - from);
        const size_t scripted = firstOwnScriptFrom(from);
        if (scripted < to || scripted == text_.size()) return stretch;
        const auto length = static_cast<size_t>(g_utf8_next_char(text_.data() + scripted) - (text_.data() + scripted));
        followed_.assign(stretch).append(kZeroWidthSpace).append(text_, scripted, length);
        return followed_;
    }

    // Where the first character from byte `from` on that has a script of its own starts;
    // the text's end when none has. The rest starts further on at each call, so the text
    // is read once.
    size_t firstOwnScriptFrom(size_t from) {
        if (from < scriptSoughtFrom_ || from > scripted_) {
            scriptSoughtFrom_ = from;
            const char* end = text_.data() + text_.size();
            const char* at = text_.data() + from;
            while (at < end && !ownScript(g_utf8_get_char(at))) at = g_utf8_next_char(at);
            scripted_ = static_cast<size_t>(at - text_.data());
        }
        return scripted_;
    }

    static bool ownScript(gunichar c) {
        const GUnicodeScript script = g_unichar_get_script(c);
        return script != G_UNICODE_SCRIPT_COMMON && script != G_UNICODE_SCRIPT_INHERITED &&
               script != G_UNICODE_SCRIPT_UNKNOWN;
    }

    // Whether `c` has a direction of its own (a letter of a script written either way).
    static bool strong(gunichar c) {
        // Deprecated in favour of a layout's finding of its runs' directions; what one
        // character is alone is what is asked here.
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        return pango_unichar_direction(c) != PANGO_DIRECTION_NEUTRAL;
        G_GNUC_END_IGNORE_DEPRECATIONS
    }

    // Whether the lines of the rest start afresh at byte `at`.
    bool restartsAfresh(size_t at) const { return std::binary_search(fresh_.begin(), fresh_.end(), at); }

    // The boundaries between two Han ideographs where no bracket opened before is still
    // open: pango gives a closing bracket the script of the opening one it closes, which
    // would carry the text before a boundary into the runs after it. Brackets are
    // counted more widely than pango counts them and closed only by their own partner
    // innermost, so that a boundary found here has none open in pango's count either.
    void findFreshStarts() {
        freshFound_ = true;
        if (e_.wholeRests || embedsDirections(text_)) return;
        std::vector<gunichar> awaited;  // the closing partners of the brackets open, innermost last
        gunichar previous = 0;
        const char* end = text_.data() + text_.size();
        for (const char* at = text_.data(); at < end; at = g_utf8_next_char(at)) {
            const gunichar c = g_utf8_get_char(at);
            if (awaited.empty() && ideograph(c) && ideograph(previous)) {
                fresh_.push_back(static_cast<size_t>(at - text_.data()));
            }
            if (const gunichar partner = closingPartner(c)) {
                if (awaited.size() == kDeepestBrackets) return;  // deeper than pango follows
                awaited.push_back(partner);
            } else if (!awaited.empty() && awaited.back() == c) {
                awaited.pop_back();
            }
            previous = c;
        }
    }

    // For an opening bracket or quote, the character that closes it (one that closes
    // nothing when it has no partner); 0 for any other.
    static gunichar closingPartner(gunichar c) {
        switch (g_unichar_type(c)) {
            case G_UNICODE_OPEN_PUNCTUATION: {
                gunichar mirrored = 0;
                return g_unichar_get_mirror_char(c, &mirrored) ? mirrored : kNoPartner;
            }
            case G_UNICODE_INITIAL_PUNCTUATION:
                switch (c) {
                    case 0x00AB: return 0x00BB;
                    case 0x2018: return 0x2019;
                    case 0x201C: return 0x201D;
                    case 0x2039: return 0x203A;
                    default: return kNoPartner;
                }
            default: return c == '<' ? '>' : 0;
        }
    }

    static bool ideograph(gunichar c) {
        return g_unichar_get_script(c) == G_UNICODE_SCRIPT_HAN &&
               g_unichar_break_type(c) == G_UNICODE_BREAK_IDEOGRAPHIC;
    }

    // The first layout's line that starts at byte `at`, npos when none does.
    size_t firstLayoutLineAt(size_t at) const {
        auto found = std::lower_bound(first_.begin(), first_.end(), at,
                                      [](const Span& line, size_t byte) { return line.first < byte; });
        return found != first_.end() && found->first == at ? static_cast<size_t>(found - first_.begin())
                                                           : std::string::npos;
    }

    // Takes the line pango laid out from byte `start` (character `index`) to `end` as
    // `laid`, in a layout of the text from byte `offset`, when it starts at a cluster's start
    // and fits the width (white space at its end may hang past it); else mends it, and where
    // the rest starts anew comes back (npos when the line is taken).
    size_t takeLine(size_t start, size_t end, size_t index, const PangoLayoutLine* laid, size_t offset) {
        if (!spans_.empty() && start < text_.size() && !attributes_[index].is_cursor_position) {
            return joinCluster(start, index);
        }
        if (widthUnits_ < 0 || lineUnits(laid) <= widthUnits_) {
            spans_.emplace_back(start, end);
            return std::string::npos;
        }
        return cutLine(start, end, index, laid, offset);
    }

    // Pango broke inside the cluster that holds byte `at` (character `index`), at a break
    // opportunity the cluster's parts give: the line before ends at the cluster's start
    // instead, or, holding nothing before it, takes the whole cluster. Where the rest
    // starts comes back.
    size_t joinCluster(size_t at, size_t index) {
        const char* base = text_.data();
        const char* clusterStart = base + at;
        for (size_t i = index; !attributes_[i].is_cursor_position; --i) clusterStart = g_utf8_prev_char(clusterStart);
        Span& before = spans_.back();
        if (static_cast<size_t>(clusterStart - base) > before.first) {
            before.second = static_cast<size_t>(clusterStart - base);
        } else {
            const char* clusterEnd = base + at;
            for (size_t i = index;
                 clusterEnd < base + text_.size() && (i == index || !attributes_[i].is_cursor_position); ++i) {
                clusterEnd = g_utf8_next_char(clusterEnd);
            }
            before.second = static_cast<size_t>(clusterEnd - base);
        }
        return before.second;
    }

    // The advance of a laid-out line in pango units, white space at its end included.
    static int lineUnits(const PangoLayoutLine* laid) {
        int units = 0;
        for (GSList* r = laid->runs; r; r = r->next) {
            units += pango_glyph_string_get_width(static_cast<PangoGlyphItem*>(r->data)->glyphs);
        }
        return units;
    }

    struct Cluster {
        size_t at;     // byte
        size_t index;  // character
        int units;     // advance as laid out in the line
        bool white;
    };

    // The clusters of the line from byte `start` (character `index`) to `end`, laid out
    // as `laid` in a layout of the text from byte `offset`, with their advances.
    std::vector<Cluster> lineClusters(size_t start, size_t end, size_t index, const PangoLayoutLine* laid,
                                      size_t offset) const {
        std::vector<int> advances(end - start);  // at the byte where a glyph's cluster starts
        for (GSList* r = laid->runs; r; r = r->next) {
            const auto* run = static_cast<PangoGlyphItem*>(r->data);
            const size_t item = offset + static_cast<size_t>(run->item->offset) - start;
            for (int g = 0; g < run->glyphs->num_glyphs; ++g) {
                // Past `end` lies what a stretch was laid out followed by.
                const size_t byte = item + static_cast<size_t>(run->glyphs->log_clusters[g]);
                if (byte < advances.size()) advances[byte] += run->glyphs->glyphs[g].geometry.width;
            }
        }
        std::vector<Cluster> clusters;
        const char* base = text_.data();
        for (size_t at = start, i = index; at < end; ++i) {
            const auto next = static_cast<size_t>(g_utf8_next_char(base + at) - base);
            if (at == start || attributes_[i].is_cursor_position) clusters.push_back({at, i, 0, true});
            for (size_t b = at; b < next; ++b) clusters.back().units += advances[b - start];
            clusters.back().white = clusters.back().white && attributes_[i].is_white;
            at = next;
        }
        return clusters;
    }

    // A line wider than the width (a word or cluster pango could not break) is cut into
    // the longest runs of whole clusters that fit, measured alone as they are drawn (white
    // space at a run's end hangs past the width, as at a line's), at least one cluster
    // each. The last run goes on with the text after it: where it starts, the rest starts
    // anew, unless the next word does not fit beside it (npos when the line fits after
    // all, or the last run is taken as a line).
    size_t cutLine(size_t start, size_t end, size_t index, const PangoLayoutLine* laid, size_t offset) {
        const std::vector<Cluster> clusters = lineClusters(start, end, index, laid, offset);
        size_t shown = clusters.size();  // clusters before the white space at the end
        while (shown > 1 && clusters[shown - 1].white) --shown;
        const auto at = [&](size_t k) { return k < clusters.size() ? clusters[k].at : end; };
        std::vector<const PangoItem*> items;
        for (GSList* r = laid->runs; r; r = r->next) items.push_back(static_cast<PangoGlyphItem*>(r->data)->item);
        std::sort(items.begin(), items.end(),
                  [](const PangoItem* a, const PangoItem* b) { return a->offset < b->offset; });
        const auto fits = [&](size_t first, size_t last) {
            while (last > first + 1 && clusters[last - 1].white) --last;
            return shapedUnits(at(first), at(last), items, offset) <= widthUnits_;
        };
        for (size_t first = 0;;) {
            // As far as the advances in the line reach, then one cluster at a time as drawn:
            // the advances hold the shaping across the cut.
            size_t last = first + 1;  // one past the run's last cluster
            int units = clusters[first].units;
            // Spaces the line starts with go with the cluster after them: a run shows something.
            while (last < shown && clusters[last - 1].white) units += clusters[last++].units;
            const size_t fewest = last;
            for (; last < shown && units + clusters[last].units <= widthUnits_; ++last) units += clusters[last].units;
            while (last > fewest && !fits(first, last)) --last;
            // Spaces after a run hang at its end, as at a line's, even past a cluster wider than the width.
            while (last < shown && (clusters[last].white || fits(first, last + 1))) ++last;
            if (first > 0) {
                const size_t moved = handDown(clusters[first].at, clusters[first].index);
                if (moved != std::string::npos) return moved;
                if (last >= shown) {
                    if (startsWithMark(clusters[first]) || !endsLine(clusters[first], end)) return clusters[first].at;
                    spans_.emplace_back(clusters[first].at, end);
                    return std::string::npos;
                }
            } else if (last >= shown) {
                spans_.emplace_back(start, end);  // it fits as drawn
                return std::string::npos;
            }
            spans_.emplace_back(at(first), at(last));
            first = last;
        }
    }

    // The advance of bytes [from, to) of a line, shaped alone item by item as a line of
    // their own is when drawn; `items` are the line's in the text's order, of a layout of
    // the text from byte `offset`.
    int shapedUnits(size_t from, size_t to, const std::vector<const PangoItem*>& items, size_t offset) {
        if (!glyphs_) glyphs_.reset(pango_glyph_string_new());
        auto item = std::upper_bound(items.begin(), items.end(), from, [&](size_t byte, const PangoItem* i) {
            return byte < offset + static_cast<size_t>(i->offset + i->length);
        });
        int units = 0;
        for (; item != items.end() && offset + static_cast<size_t>((*item)->offset) < to; ++item) {
            const size_t itemStart = offset + static_cast<size_t>((*item)->offset);
            const size_t a = std::max(from, itemStart);
            const size_t b = std::min(to, itemStart + static_cast<size_t>((*item)->length));
            PangoAnalysis analysis = (*item)->analysis;
            analysis.flags &= ~PANGO_ANALYSIS_FLAG_NEED_HYPHEN;
            pango_shape_with_flags(text_.data() + a, static_cast<int>(b - a), text_.data() + a, static_cast<int>(b - a),
                                   &analysis, glyphs_.get(), PANGO_SHAPE_NONE);
            units += pango_glyph_string_get_width(glyphs_.get());
        }
        return units;
    }

    // Whether `run` starts with a closing mark (one the line before could not hand a
    // character down for): what is left of a word cut before its marks, which the next
    // word mostly fits beside, so the rest starts anew there without measuring them.
    bool startsWithMark(const Cluster& run) const {
        return Engine::closesText(g_utf8_get_char(text_.data() + run.at));
    }

    // Whether the last run of a cut line, from `run` to the line's end `end` (a break
    // opportunity or the text's end), is a line of its own: the word after it, measured
    // with it as drawn, would not fit. The layout's lines then go on from `end`, where
    // the rest laid out from the run would start its second line too.
    bool endsLine(const Cluster& run, size_t end) const {
        if (end == text_.size()) return true;
        const char* base = text_.data();
        size_t index = run.index;
        for (const char* at = base + run.at; at < base + end; at = g_utf8_next_char(at)) ++index;
        size_t wordEnd = end, shownEnd = end;  // the next break opportunity; before its white space
        do {
            if (!attributes_[index].is_white) shownEnd = static_cast<size_t>(g_utf8_next_char(base + wordEnd) - base);
            wordEnd = static_cast<size_t>(g_utf8_next_char(base + wordEnd) - base);
            ++index;
        } while (wordEnd < text_.size() && !attributes_[index].is_line_break);
        return Engine::units(e_.referenceWidth(text_.substr(run.at, shownEnd - run.at), bold_)) > widthUnits_;
    }

    // The index of the character at byte `at` (a character start) in the whole text.
    size_t characterIndex(size_t at) const {
        auto line = std::upper_bound(first_.begin(), first_.end(), at,
                                     [](size_t byte, const Span& l) { return byte < l.first; });
        const auto k = static_cast<size_t>(line - first_.begin()) - 1;
        return firstCharacters_[k] +
               static_cast<size_t>(g_utf8_pointer_to_offset(text_.data() + first_[k].first, text_.data() + at));
    }

    // When a line starting at byte `at` (character `index`) would start with a closing mark
    // or leave an opening one last on the line before, the break moves back to the last
    // character start in the line before where neither happens and something visible
    // stays before it: that line ends there (the spaces before the start with it), and
    // where the rest starts comes back. Where there is none (the line before holds only
    // marks besides its first character) the break stays and npos comes back: the mark
    // starts the line. So a moved break is never moved again, and a run of marks wider
    // than a line costs no more than other text. Characters are the whole paragraph's
    // clusters.
    size_t handDown(size_t at, size_t index) {
        if (spans_.empty() || at == 0) return std::string::npos;
        const size_t from = spans_.back().first;
        size_t start = at;
        size_t last = lastVisibleBefore(start, index, from);
        while (last != std::string::npos && (Engine::closesText(g_utf8_get_char(text_.data() + start)) ||
                                             Engine::opensText(g_utf8_get_char(text_.data() + last)))) {
            start = last;
            last = lastVisibleBefore(start, index, from);
        }
        if (start == at || last == std::string::npos) return std::string::npos;
        spans_.back().second = start;
        return start;
    }

    // Where the last character before byte `at` (character `index`, moved back with it)
    // that is not white space starts, looking no further back than byte `from`; npos
    // when there is none.
    size_t lastVisibleBefore(size_t at, size_t& index, size_t from) const {
        const char* base = text_.data();
        while (at > from) {
            const char* last = base + at;
            do {
                last = g_utf8_prev_char(last);
                --index;
            } while (index > 0 && !attributes_[index].is_cursor_position);
            at = static_cast<size_t>(last - base);
            if (!attributes_[index].is_white) return at;
        }
        return std::string::npos;
    }

    Engine& e_;
    const std::string& text_;
    const bool bold_;
    const int widthUnits_;
    const PangoDirection direction_;
    std::vector<Span> first_;                       // the first layout's lines
    std::vector<size_t> firstCharacters_;           // the character index where each starts
    const PangoLogAttr* attributes_ = nullptr;      // the first layout's, one per character and one after
    size_t characterCount_ = 0;
    std::vector<size_t> fresh_;                     // where the rest starts afresh, in order
    bool freshFound_ = false;
    size_t scriptSoughtFrom_ = std::string::npos;   // where firstOwnScriptFrom() last read from
    size_t scripted_ = 0;                           // the first character from there with a script of its own
    std::string followed_;                          // a stretch and what gives it its script
    std::vector<PangoLayoutLine*> firstLines_;      // the first layout's, as pango laid them out
    struct FreeGlyphs {
        void operator()(PangoGlyphString* glyphs) const { pango_glyph_string_free(glyphs); }
    };
    std::unique_ptr<PangoGlyphString, FreeGlyphs> glyphs_;  // shapes the runs of a cut line
    bool mixedLevels_ = false;                      // some characters take another level than the paragraph's
    std::vector<Span> spans_;                       // the lines taken
};

std::vector<std::pair<size_t, size_t>> Engine::lineSpans(const std::string& text, bool bold, int widthUnits,
                                                         PangoDirection direction) {
    return LineBreaker(*this, text, bold, widthUnits, direction).lines();
}

std::string linesKey(const std::string& text, bool bold, int widthUnits, int maxLines, Ellipsize ellipsize) {
    std::string key = std::to_string(widthUnits) + ' ' + std::to_string(maxLines) + ' ' +
                      std::to_string(static_cast<int>(ellipsize)) + (bold ? 'B' : 'R');
    return key + text;
}

// Lives for the process: text is measured and drawn until the last frame.
Engine& engine() {
    static Engine& shared = *new Engine();
    return shared;
}

}  // namespace

std::unique_lock<std::recursive_mutex> holdEngine() { return std::unique_lock(engine().mutex); }

double lineWidth(std::string_view text, const UIFont& font) {
    if (text.empty()) return 0;
    Engine& e = engine();
    std::string key;
    key.reserve(text.size() + 1);
    key += font.isBold() ? 'B' : 'R';
    key += text;
    auto lock = holdEngine();
    auto found = e.widths.find(key);
    double width;
    if (found != e.widths.end()) {
        width = found->second;
    } else {
        width = e.referenceWidth(drawable(text), font.isBold());
        if (e.widths.size() >= kWidthCacheLimit) e.widths.clear();
        e.widths.emplace(std::move(key), width);
    }
    return width * std::max(1.0, font.pointSize()) / kReferenceSize;
}

void setWholeRestLayouts(bool on) {
    Engine& e = engine();
    auto lock = holdEngine();
    e.wholeRests = on;
    e.paragraphs.clear();
}

PangoLayout* drawingLayout(cairo_t* cr, std::string_view text, const UIFont& font) {
    Engine& e = engine();
    std::string shown = drawable(text);
    // A line is drawn in the direction it was broken in: its paragraph's.
    const auto turned = e.turnedLines.find(shown);
    const PangoDirection direction =
        turned != e.turnedLines.end() ? turned->second : Engine::paragraphDirection(shown);
    pango_cairo_update_context(cr, e.drawing);
    if (pango_context_get_base_dir(e.drawing) != direction) pango_context_set_base_dir(e.drawing, direction);
    PangoLayout* layout = pango_layout_new(e.drawing);
    pango_layout_set_auto_dir(layout, FALSE);
    pango_layout_set_font_description(layout, e.font(font.pointSize(), font.isBold()));
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    pango_layout_set_text(layout, shown.data(), static_cast<int>(shown.size()));
    return layout;
}

ParagraphLines paragraphLines(std::string_view paragraph, const UIFont& font, double maxWidth, int maxLines,
                              Ellipsize ellipsize) {
    const double size = std::max(1.0, font.pointSize());
    int widthUnits = -1;
    if (maxWidth > 0) {
        const double units = maxWidth * kReferenceSize / size * PANGO_SCALE;
        if (units < kWidestUnits) widthUnits = static_cast<int>(std::ceil(units - kUnitSlack));
    }
    const std::string text = drawable(paragraph);
    std::string key = linesKey(text, font.isBold(), widthUnits, maxLines, ellipsize);
    Engine& e = engine();
    auto lock = holdEngine();
    auto found = e.paragraphs.find(key);
    if (found == e.paragraphs.end()) {
        if (e.paragraphs.size() >= kLinesCacheLimit) e.paragraphs.clear();
        ParagraphLinesEntry entry{e.breakLines(text, font.isBold(), widthUnits, maxLines, ellipsize),
                                  Engine::paragraphDirection(text), {}};
        for (const auto& line : entry.lines.lines) {
            if (Engine::paragraphDirection(line) != entry.direction) entry.turned.push_back(line);
        }
        found = e.paragraphs.emplace(std::move(key), std::move(entry)).first;
    }
    // Kept for as long as the lines may be drawn: each layout of the paragraph tells again.
    for (const auto& line : found->second.turned) {
        if (e.turnedLines.size() >= kLinesCacheLimit && !e.turnedLines.contains(line)) e.turnedLines.clear();
        e.turnedLines[line] = found->second.direction;
    }
    return found->second.lines;
}

size_t wholeCharactersWithin(std::string_view text, size_t utf16Units) {
    // Only the valid start is walked: a cut never reads past a broken sequence.
    const char* validEnd = nullptr;
    g_utf8_validate(text.data(), static_cast<gssize>(text.size()), &validEnd);
    text = text.substr(0, static_cast<size_t>(validEnd - text.data()));
    const auto size = static_cast<int>(text.size());
    const auto count = static_cast<int>(g_utf8_strlen(text.data(), size));
    std::vector<PangoLogAttr> attributes(static_cast<size_t>(count) + 1);
    auto lock = holdEngine();
    // Cluster boundaries do not depend on the language; pango asks for one.
    pango_get_log_attrs(text.data(), size, -1, pango_language_from_string("zh-cn"), attributes.data(), count + 1);
    size_t kept = 0, units = 0;
    const char* at = text.data();
    for (int i = 0; i < count; ++i, at = g_utf8_next_char(at)) {
        if (attributes[static_cast<size_t>(i)].is_cursor_position) kept = static_cast<size_t>(at - text.data());
        units += g_utf8_get_char(at) > 0xFFFF ? 2 : 1;
        if (units > utf16Units) return kept;
    }
    return text.size();
}

}  // namespace platform::ui::text
