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
// depend on the size either; a long paragraph is laid out a few lines at a time, so
// that moving a break costs the lines after it and not the whole rest. The lines of
// recent paragraphs are kept in a second bounded cache. Every pango call is made
// under the engine's mutex.
#include "platform/ui/TextEngine.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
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
// The font has no bold face: a bold request gets the regular one emboldened, as the
// system's fontconfig rules would do it.
const char* const kFontConfigRules = R"(<?xml version="1.0"?>
<fontconfig>
  <match target="font">
    <test name="weight" compare="less_eq"><const>medium</const></test>
    <test target="pattern" name="weight" compare="more"><const>medium</const></test>
    <edit name="embolden" mode="assign"><bool>true</bool></edit>
    <edit name="weight" mode="assign"><const>bold</const></edit>
  </match>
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
// Times a line is cut again before its "…" fits (each cut takes a character more).
constexpr int kEllipsisRefits = 8;
// Characters a wrapping window holds past the lines taken from it: what comes after a
// line's end that could change where it ends (the shaping context, a break rule's
// look-ahead) lies within a few characters.
constexpr size_t kWindowMargin = 8;
// Characters of the first window, and the fewest of any.
constexpr size_t kSmallestWindow = 16;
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

// Valid UTF-8 without control characters: what both measuring and drawing lay out.
std::string drawable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) out += c;
    }
    if (g_utf8_validate(out.data(), static_cast<gssize>(out.size()), nullptr)) return out;
    gchar* valid = g_utf8_make_valid(out.data(), static_cast<gssize>(out.size()));
    std::string fixed(valid);
    g_free(valid);
    return fixed;
}

struct Engine {
    // Guards every member and every pango call on them; nothing else is locked under it.
    std::recursive_mutex mutex;
    PangoFontMap* fontMap = nullptr;
    PangoContext* measuring = nullptr;
    PangoContext* drawing = nullptr;
    PangoContext* wrapping = nullptr;  // its base direction is the wrapped paragraph's
    PangoLayout* measureLayout = nullptr;
    PangoLayout* wrapLayout = nullptr;
    std::map<std::pair<double, bool>, PangoFontDescription*> fonts;
    std::unordered_map<std::string, double> widths;  // weight byte + text -> width at kReferenceSize
    std::unordered_map<std::string, ParagraphLines> paragraphs;  // linesKey() -> lines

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
        wrapLayout = pango_layout_new(wrapping);
        pango_layout_set_single_paragraph_mode(wrapLayout, TRUE);
        pango_layout_set_wrap(wrapLayout, PANGO_WRAP_WORD_CHAR);
        // A word cut by character gets no hyphen: the phone's labels show none.
        PangoAttrList* attributes = pango_attr_list_new();
        pango_attr_list_insert(attributes, pango_attr_insert_hyphens_new(FALSE));
        pango_layout_set_attributes(wrapLayout, attributes);
        pango_attr_list_unref(attributes);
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

    // Lays `text` out on the wrapping layout at the reference size within `widthUnits`
    // (-1: no limit), ellipsized on one line when `mode` says so, in `direction`
    // (neutral: the text's own).
    void wrap(std::string_view text, bool bold, int widthUnits, PangoEllipsizeMode mode,
              PangoDirection direction = PANGO_DIRECTION_NEUTRAL) {
        pango_layout_set_auto_dir(wrapLayout, direction == PANGO_DIRECTION_NEUTRAL);
        pango_context_set_base_dir(wrapping, direction == PANGO_DIRECTION_NEUTRAL ? PANGO_DIRECTION_LTR : direction);
        pango_layout_set_font_description(wrapLayout, font(kReferenceSize, bold));
        pango_layout_set_text(wrapLayout, text.data(), static_cast<int>(text.size()));
        pango_layout_set_width(wrapLayout, widthUnits);
        pango_layout_set_ellipsize(wrapLayout, mode);
    }

    // The lines pango makes of `text` within `widthUnits`; past maxLines, the last line
    // kept takes the rest of the text cut with "…" when `ellipsize` says so.
    ParagraphLines breakLines(const std::string& text, bool bold, int widthUnits, int maxLines, Ellipsize ellipsize) {
        const std::vector<std::pair<size_t, size_t>> spans = lineSpans(text, bold, widthUnits);
        ParagraphLines out;
        size_t lastStart = 0;
        for (size_t i = 0; i < spans.size(); ++i) {
            if (maxLines > 0 && i == static_cast<size_t>(maxLines)) {
                out.cut = true;
                break;
            }
            lastStart = spans[i].first;
            std::string shown = text.substr(spans[i].first, spans[i].second - spans[i].first);
            if (widthUnits >= 0) shown.erase(shown.find_last_not_of(' ') + 1);
            out.lines.push_back(std::move(shown));
        }
        if (out.lines.empty()) out.lines.emplace_back();
        if (out.cut && ellipsize != Ellipsize::None && widthUnits >= 0) {
            out.lines.back() = ellipsizedLine(text.substr(lastStart), bold, widthUnits, pangoMode(ellipsize));
        }
        return out;
    }

    // Where pango breaks `text` into lines of `widthUnits` (byte ranges). Within a word
    // wider than a line pango cuts by character anywhere, a closing mark ("，", "）")
    // off the character before it or an opening one off the character after: such a
    // line hands its last character (with its marks, modifiers and joined parts) down to
    // the next, and the rest is laid out again. Greedy lines depend on the text after a
    // line's end only within a few characters, so the text is laid out in windows a few
    // lines long: the lines that end well before a window's end are the whole text's.
    std::vector<std::pair<size_t, size_t>> lineSpans(const std::string& text, bool bold, int widthUnits) {
        const std::vector<size_t> starts = characterStarts(text);
        // Every window takes the direction a layout of the whole text would, from its first
        // strong character (deprecated as a call in favour of a layout's own finding, which
        // a window of the text cannot make).
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        PangoDirection direction = pango_find_base_dir(text.data(), static_cast<int>(text.size()));
        G_GNUC_END_IGNORE_DEPRECATIONS
        if (direction == PANGO_DIRECTION_NEUTRAL) direction = PANGO_DIRECTION_LTR;
        std::vector<std::pair<size_t, size_t>> spans;
        size_t from = 0;                  // byte where the window starts
        size_t window = kSmallestWindow;  // characters
        size_t longestLine = 0;           // characters
        while (true) {
            const size_t first = characterIndex(starts, from);
            const size_t endIndex = widthUnits < 0 ? starts.size() - 1 : std::min(starts.size() - 1, first + window);
            const size_t end = starts[endIndex];
            const bool whole = end == text.size();
            wrap(std::string_view(text).substr(from, end - from), bold, widthUnits, PANGO_ELLIPSIZE_NONE, direction);
            const int count = pango_layout_get_line_count(wrapLayout);
            size_t next = std::string::npos;  // where the next window starts
            bool handDown = false;
            for (int k = 0; k < count; ++k) {
                const PangoLayoutLine* line = pango_layout_get_line_readonly(wrapLayout, k);
                const size_t start = from + static_cast<size_t>(line->start_index);
                const size_t lineEnd = start + static_cast<size_t>(line->length);
                if (!spans.empty() && splitsAMark(text, starts, spans.back().first, start)) {
                    handDown = true;
                    next = start;
                    break;
                }
                if (!whole && (k == count - 1 || characterIndex(starts, lineEnd) + kWindowMargin > endIndex)) {
                    next = start;
                    break;
                }
                spans.emplace_back(start, lineEnd);
                longestLine = std::max(longestLine, characterIndex(starts, lineEnd) - characterIndex(starts, start));
            }
            if (next == std::string::npos) return spans;
            if (handDown) {
                // The line before loses its last character, which starts the rest (a line
                // only ever shrinks, down to one character, so this ends).
                from = starts[characterIndex(starts, next) - 1];
                spans.back().second = from;
            } else if (next == from) {
                window *= 2;  // not one line ended far enough from the window's end
                continue;
            } else {
                from = next;
            }
            window = std::max(window, std::max(kSmallestWindow, 4 * longestLine) + kWindowMargin);
        }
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

    // The index in `starts` of the character that holds byte `at`.
    static size_t characterIndex(const std::vector<size_t>& starts, size_t at) {
        return static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), at) - starts.begin()) - 1;
    }

    // Whether a line break at `at` in `text`, after a line from `lineStart`, puts a
    // closing mark first on a line or leaves an opening one last, and handing the line's
    // last character down would leave it something.
    static bool splitsAMark(const std::string& text, const std::vector<size_t>& starts, size_t lineStart, size_t at) {
        if (at == 0) return false;
        const size_t lastOfLine = starts[characterIndex(starts, at) - 1];
        if (lastOfLine <= lineStart) return false;
        return closesText(g_utf8_get_char(text.data() + at)) || opensText(g_utf8_get_char(text.data() + lastOfLine));
    }

    // `text` on one line of `widthUnits`, cut by pango where `mode` says, with "…" in
    // the gap. Pango may shape its ellipsis wider or narrower than the "…" drawn (from
    // another face, or as three dots): it is given room for the one drawn, and the line
    // is cut again while the line as drawn is still too wide.
    std::string ellipsizedLine(const std::string& text, bool bold, int widthUnits, PangoEllipsizeMode mode) {
        const int drawnEllipsis = units(referenceWidth(kEllipsis, bold));
        wrap(text, bold, widthUnits, mode);
        int room = widthUnits;
        if (const int shaped = ellipsisWidth(pango_layout_get_line_readonly(wrapLayout, 0)); shaped >= 0) {
            room += shaped - drawnEllipsis;
        }
        std::string shown, before;
        size_t ellipsisAt = std::string::npos;
        int step = 0;
        for (int attempt = 0; attempt < kEllipsisRefits; ++attempt) {
            wrap(text, bold, std::max(0, room), mode);
            shown = shownLine(text, pango_layout_get_line_readonly(wrapLayout, 0), &ellipsisAt);
            const int excess = units(referenceWidth(shown, bold)) - widthUnits;
            if (excess <= 0 || room <= 0) break;
            // Pango cuts whole characters: a cut that did not move takes twice the room away.
            step = shown == before ? std::max(excess, 2 * step) : excess;
            room -= step;
            before = shown;
        }
        // Refits that ran out leave the line as drawn too wide: it loses a character at a
        // time beside its "…".
        while (units(referenceWidth(shown, bold)) > widthUnits && dropBesideEllipsis(shown, ellipsisAt, mode)) {
        }
        return shown;
    }

    // Takes the character (marks and all) before the "…" at `ellipsisAt` out of `shown`
    // (after it, for a line cut at its start or with nothing before it); false when
    // there is none.
    bool dropBesideEllipsis(std::string& shown, size_t& ellipsisAt, PangoEllipsizeMode mode) const {
        if (ellipsisAt == std::string::npos) return false;
        const size_t after = ellipsisAt + std::string_view(kEllipsis).size();
        const std::vector<size_t> starts = characterStarts(shown);
        if (mode != PANGO_ELLIPSIZE_START && ellipsisAt > 0) {
            const size_t from = starts[characterIndex(starts, ellipsisAt) - 1];
            shown.erase(from, ellipsisAt - from);
            ellipsisAt = from;
            return true;
        }
        if (after >= shown.size()) return false;
        shown.erase(after, starts[characterIndex(starts, after) + 1] - after);
        return true;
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

    // The line's characters as laid out, with "…" where pango put its ellipsis run
    // (at the byte `ellipsisAt` says, npos when it put none). The runs come in visual
    // order; the line is read in the text's: a right-to-left line cut at its head
    // starts with its "…" as a left-to-right one does, and is measured so.
    static std::string shownLine(const std::string& text, PangoLayoutLine* line, size_t* ellipsisAt) {
        std::string shown;
        *ellipsisAt = std::string::npos;
        std::vector<const PangoItem*> items;
        for (GSList* r = line->runs; r; r = r->next) items.push_back(static_cast<PangoGlyphItem*>(r->data)->item);
        std::stable_sort(items.begin(), items.end(),
                         [](const PangoItem* a, const PangoItem* b) { return a->offset < b->offset; });
        for (const PangoItem* item : items) {
            if (item->analysis.flags & PANGO_ANALYSIS_FLAG_IS_ELLIPSIS) {
                *ellipsisAt = shown.size();
                shown += kEllipsis;
            } else {
                shown.append(text, static_cast<size_t>(item->offset), static_cast<size_t>(item->length));
            }
        }
        return shown;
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

PangoLayout* drawingLayout(cairo_t* cr, std::string_view text, const UIFont& font) {
    Engine& e = engine();
    pango_cairo_update_context(cr, e.drawing);
    PangoLayout* layout = pango_layout_new(e.drawing);
    pango_layout_set_font_description(layout, e.font(font.pointSize(), font.isBold()));
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    std::string shown = drawable(text);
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
    if (auto found = e.paragraphs.find(key); found != e.paragraphs.end()) return found->second;
    ParagraphLines lines = e.breakLines(text, font.isBold(), widthUnits, maxLines, ellipsize);
    if (e.paragraphs.size() >= kLinesCacheLimit) e.paragraphs.clear();
    e.paragraphs.emplace(std::move(key), lines);
    return lines;
}

}  // namespace platform::ui::text
