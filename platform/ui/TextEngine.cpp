// Text engine overview: made once per process on first use (engine()), it holds a
// pango font map over a fontconfig configuration of our own (the packaged font files
// and the synthetic-bold rule, nothing from the system's or the user's fontconfig
// files or the environment; fontconfig's current one, so nothing reads the system's),
// and two contexts on it with the same fixed options: one
// that measures (identity matrix) and one that the renderer updates to its cairo
// target before drawing. Hinting is off and glyph positions are not rounded, so a
// text's advance is linear in the font size: widths are measured once at a
// reference size and scaled, and kept in a bounded cache by weight and text,
// which the line breaker fills with the lines it measures as drawn. Paragraphs are
// broken into lines by the line breaker (TextBreaker.cpp) on layouts of a third context,
// at the reference size with the width scaled to it, so the lines do not depend on the
// size either; a line too long for the lines allowed is cut with "…" by
// TextEllipsisCut.cpp. The lines of recent paragraphs are kept in a second bounded
// cache. Every pango call is made under the engine's mutex, and every text handed to
// pango is counted, so that tests can hold the engine to a cost linear in its text. Text
// reaches pango as drawable() makes it, or as a part or a join of parts of what it made,
// and every layout's text passes Engine::setText(), which keeps directional formatting to
// what fribidi resolves soundly (TextDirectionControls.cpp) whatever was joined. A text
// too long for what fribidi does in one layout to stay bounded, or holding a run of Thai
// longer than pango's dictionary search reads in linear time, is laid out, measured and
// drawn in pieces, and its breaks are read in windows (TextPieces.cpp).
#include "platform/ui/TextEngine.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "platform/foundation/Log.h"
#include "platform/ui/TextBreaker.h"
#include "platform/ui/TextDirectionControls.h"
#include "platform/ui/TextEllipsisCut.h"
#include "platform/ui/TextEngineParts.h"
#include "platform/ui/UIFont.h"

namespace platform::ui::text {
namespace {

// Holds the console's Chinese texts; Debian's fonts-wqy-microhei.
const char* const kFontFamily = "WenQuanYi Micro Hei";
const char* const kFontFile = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
// Emoji, in colour as a phone draws them; Debian's fonts-noto-color-emoji. Without it
// they draw as the missing glyph's box.
const char* const kEmojiFontFile = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
// Hebrew, Arabic, Thai and Devanagari, which a service's names hold and the Chinese font lacks;
// Debian's fonts-noto-core.
// Behind the Chinese font, so they draw only what it has no glyph for; without one, that
// script draws as the missing glyph's box.
const char* const kScriptFontFiles[] = {
    "/usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansThai-Regular.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf",
};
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
// U+301C, which none of the fonts above has, and U+FF5E, which the Chinese font has.
const char* const kWaveDash = "\u301C";
const char* const kFullwidthTilde = "\uFF5E";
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
    for (const char* file : kScriptFontFiles) {
        if (FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(file)) != FcTrue)
            platform::logWarning(std::string("text: cannot load ") + file + "; its script draws as boxes");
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
// space the lines may break at, not a tab stop), directional formatting nested no deeper
// than fribidi resolves soundly (TextDirectionControls.cpp), a wave dash as the fullwidth
// tilde the fonts have: what both measuring and drawing lay out, and every part of it
// comes back from here unchanged.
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
    // No packaged font has the wave dash: the Chinese font's fullwidth tilde, which many
    // systems draw for it, stands in, in as many bytes.
    for (size_t at = out.find(kWaveDash); at != std::string::npos; at = out.find(kWaveDash, at + 3)) {
        out.replace(at, 3, kFullwidthTilde);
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
    return boundedDirectionControls(kept);
}


std::string linesKey(const std::string& text, bool bold, int widthUnits, int maxLines, Ellipsize ellipsize) {
    std::string key = std::to_string(widthUnits) + ' ' + std::to_string(maxLines) + ' ' +
                      std::to_string(static_cast<int>(ellipsize)) + (bold ? 'B' : 'R');
    return key + text;
}

// The width of a label in pango units at the reference size for `font`; -1 for none (or
// one so wide that it lays out as none).
int widthUnitsOf(double maxWidth, const UIFont& font) {
    if (maxWidth <= 0) return -1;
    const double units = maxWidth * kReferenceSize / std::max(1.0, font.pointSize()) * PANGO_SCALE;
    return units < kWidestUnits ? static_cast<int>(std::ceil(units - kUnitSlack)) : -1;
}

PangoEllipsizeMode pangoMode(Ellipsize e) {
    switch (e) {
        case Ellipsize::Start: return PANGO_ELLIPSIZE_START;
        case Ellipsize::Middle: return PANGO_ELLIPSIZE_MIDDLE;
        case Ellipsize::End: return PANGO_ELLIPSIZE_END;
        case Ellipsize::None: break;
    }
    return PANGO_ELLIPSIZE_NONE;
}

}  // namespace

Engine::Engine() {
    // Made fontconfig's current configuration before pango or cairo asks for one, so that
    // none loads the system's and reads every font it names (seconds on a first launch).
    FcConfig* config = packagedFontConfig();
    if (config) FcConfigSetCurrent(config);
    fontMap = pango_cairo_font_map_new();
    if (config) {
        pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(fontMap), config);
        FcConfigDestroy(config);  // fontconfig and the font map keep their own references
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

PangoLayout* Engine::wrappingLayout() {
    PangoLayout* layout = pango_layout_new(wrapping);
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    // Words only: pango's own cut of a word wider than a line walks the rest of the
    // word at every line, and ends the process where a break inside a cluster leaves
    // no character to cut at. The line breaker cuts such lines.
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
    return layout;
}

// Layouts copy the description they are given, so the map may be emptied at any time.
const PangoFontDescription* Engine::font(double size, bool bold) {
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

void Engine::handed(std::string_view text) { handedBytes += text.size(); }

void Engine::handedWhole(std::string_view text) {
    handed(text);
    longest.bytes = std::max(longest.bytes, text.size());
    longest.dictionaryRun = std::max(longest.dictionaryRun, longestThaiRun(text));
}

void Engine::setText(PangoLayout* layout, std::string_view text) {
    // Every layout's text passes here, so the bound holds whatever a caller joined or cut:
    // a head and a tail around "…", each within it, may nest deeper together.
    std::string bounded;
    if (text.find('\xE2') != std::string_view::npos) {
        bounded = boundedDirectionControls(text);
        text = bounded;
        deepestHanded = std::max(deepestHanded, directionNesting(text));
    }
    handedWhole(text);
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
}

int64_t Engine::referenceUnits(std::string_view text, bool bold) {
    pango_layout_set_font_description(measureLayout, font(kReferenceSize, bold));
    int64_t units = 0;
    size_t from = 0;
    for (const size_t end : pieceEnds(text, true)) {
        setText(measureLayout, text.substr(from, end - from));
        from = end;
        // One line (a single paragraph without a width), whose advance is its glyphs'.
        for (GSList* l = pango_layout_get_lines_readonly(measureLayout); l; l = l->next) {
            for (GSList* r = static_cast<PangoLayoutLine*>(l->data)->runs; r; r = r->next) {
                units += glyphUnits(static_cast<PangoGlyphItem*>(r->data)->glyphs);
            }
        }
    }
    return units;
}

int64_t Engine::drawnUnits(std::string_view line, bool bold) {
    auto& measured = widths[bold];
    auto found = measured.find(line);
    if (found != measured.end()) return found->second;
    const int64_t width = referenceUnits(line, bold);
    if (measured.size() >= kWidthCacheLimit) measured.clear();
    measured.emplace(line, width);
    return width;
}

void Engine::wrap(PangoLayout* layout, std::string_view text, bool bold, int widthUnits, PangoEllipsizeMode mode,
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
    setText(layout, text);
    pango_layout_set_width(layout, widthUnits);
    pango_layout_set_ellipsize(layout, mode);
}

ParagraphLines Engine::breakLines(const std::string& text, bool bold, int widthUnits, int maxLines,
                                  Ellipsize ellipsize, std::vector<int64_t>& drawn) {
    const PangoDirection direction = paragraphDirection(text);
    const std::vector<LineSpan> spans = pieceSpans(text, bold, widthUnits, direction);
    ParagraphLines out;
    drawn.clear();
    size_t lastStart = 0;
    for (const auto& [from, to, units] : spans) {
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
        drawn.push_back(units);
    }
    if (out.lines.empty()) {
        out.lines.emplace_back();
        drawn.push_back(-1);
    }
    if (out.cut && ellipsize != Ellipsize::None && widthUnits >= 0) {
        out.lines.back() = ellipsizedLine(*this, text.substr(lastStart), bold, widthUnits, pangoMode(ellipsize),
                                          direction);
        drawn.back() = -1;
    }
    return out;
}

std::vector<LineSpan> Engine::pieceSpans(const std::string& text, bool bold, int widthUnits,
                                         PangoDirection direction) {
    const std::vector<size_t> ends = pieceEnds(text, true);
    if (ends.size() == 1) return lineSpans(*this, text, bold, widthUnits, direction);
    std::vector<LineSpan> spans;
    size_t from = 0;
    for (const size_t end : ends) {
        for (LineSpan span : lineSpans(*this, text.substr(from, end - from), bold, widthUnits, direction)) {
            span.first += from;
            span.second += from;
            spans.push_back(span);
        }
        from = end;
    }
    // Without a width the paragraph is one line, whatever pieces it is laid out in.
    if (widthUnits < 0) spans = {LineSpan(0, text.size())};
    return spans;
}

PangoDirection Engine::paragraphDirection(std::string_view text) {
    handed(text);
    // Deprecated in favour of a layout's own finding, which a part of the text cannot make.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    const PangoDirection found = pango_find_base_dir(text.data(), static_cast<int>(text.size()));
    G_GNUC_END_IGNORE_DEPRECATIONS
    return found == PANGO_DIRECTION_RTL ? PANGO_DIRECTION_RTL : PANGO_DIRECTION_LTR;
}

std::vector<size_t> Engine::characterStarts(std::string_view text) {
    const std::vector<PangoLogAttr> attributes = textAttributes(text);
    std::vector<size_t> starts;
    const char* at = text.data();
    for (size_t i = 0; i + 1 < attributes.size(); ++i, at = g_utf8_next_char(at)) {
        if (i == 0 || attributes[i].is_cursor_position) starts.push_back(static_cast<size_t>(at - text.data()));
    }
    starts.push_back(text.size());
    return starts;
}

bool Engine::breaksTailored(std::string_view text) {
    const char* const end = text.data() + text.size();
    for (const char* at = text.data(); at < end; at = g_utf8_next_char(at)) {
        const auto lead = static_cast<unsigned char>(*at);
        // Below U+0600 (Latin, Greek, Cyrillic, Hebrew ...) and U+3000-U+9FFF (CJK) there are none.
        if (lead < 0xD8 || (lead >= 0xE3 && lead <= 0xE9)) continue;
        switch (g_unichar_get_script(g_utf8_get_char(at))) {
            case G_UNICODE_SCRIPT_ARABIC:
            case G_UNICODE_SCRIPT_DEVANAGARI:
            case G_UNICODE_SCRIPT_BENGALI:
            case G_UNICODE_SCRIPT_GURMUKHI:
            case G_UNICODE_SCRIPT_GUJARATI:
            case G_UNICODE_SCRIPT_ORIYA:
            case G_UNICODE_SCRIPT_TAMIL:
            case G_UNICODE_SCRIPT_TELUGU:
            case G_UNICODE_SCRIPT_KANNADA:
            case G_UNICODE_SCRIPT_MALAYALAM:
            case G_UNICODE_SCRIPT_SINHALA:
            case G_UNICODE_SCRIPT_THAI: return true;
            default: break;
        }
    }
    return false;
}

bool Engine::closesText(gunichar c) {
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

bool Engine::opensText(gunichar c) { return g_unichar_break_type(c) == G_UNICODE_BREAK_OPEN_PUNCTUATION; }

int64_t Engine::units(double referencePoints) { return static_cast<int64_t>(std::ceil(referencePoints * PANGO_SCALE)); }

int64_t Engine::glyphUnits(const PangoGlyphString* glyphs) {
    int64_t units = 0;
    for (int g = 0; g < glyphs->num_glyphs; ++g) units += glyphs->glyphs[g].geometry.width;
    return units;
}

Engine& engine() {
    static Engine& shared = *new Engine();
    return shared;
}

std::unique_lock<std::recursive_mutex> holdEngine() { return std::unique_lock(engine().mutex); }

double lineWidth(std::string_view text, const UIFont& font) {
    if (text.empty()) return 0;
    Engine& e = engine();
    auto lock = holdEngine();
    auto& measured = e.widths[font.isBold()];
    auto found = measured.find(text);
    int64_t width;
    if (found != measured.end()) {
        width = found->second;
    } else {
        width = e.referenceUnits(drawable(text), font.isBold());
        if (measured.size() >= kWidthCacheLimit) measured.clear();
        measured.emplace(text, width);
    }
    return static_cast<double>(width) / PANGO_SCALE * std::max(1.0, font.pointSize()) / kReferenceSize;
}

void setWholeRestLayouts(bool on) {
    Engine& e = engine();
    auto lock = holdEngine();
    e.wholeRests = on;
    e.paragraphs.clear();
}

uint64_t bytesHandedToPango() {
    auto lock = holdEngine();
    return engine().handedBytes;
}

LongestHanded longestHandedToPango() {
    auto lock = holdEngine();
    return engine().longest;
}

size_t deepestNestingHandedToPango() {
    auto lock = holdEngine();
    return engine().deepestHanded;
}

void setLayoutText(PangoLayout* layout, std::string_view text) {
    auto lock = holdEngine();
    engine().setText(layout, text);
}

std::vector<DrawingLayout> drawingLayouts(cairo_t* cr, std::string_view text, const UIFont& font, bool whole) {
    Engine& e = engine();
    std::string shown = drawable(text);
    // A line is drawn in the direction it was broken in: its paragraph's.
    const auto turned = e.turnedLines.find(shown);
    const PangoDirection direction = turned != e.turnedLines.end() ? turned->second : e.paragraphDirection(shown);
    pango_cairo_update_context(cr, e.drawing);
    if (pango_context_get_base_dir(e.drawing) != direction) pango_context_set_base_dir(e.drawing, direction);
    const std::vector<size_t> ends = whole ? std::vector<size_t>{shown.size()} : e.pieceEnds(shown, true);
    const std::vector<DrawnPiece> pieces =
        ends.size() == 1 ? std::vector<DrawnPiece>{{shown, {0, shown.size()}}} : e.piecesInContext(shown, ends);
    std::vector<DrawingLayout> layouts;
    for (const DrawnPiece& piece : pieces) {
        PangoLayout* layout = pango_layout_new(e.drawing);
        pango_layout_set_auto_dir(layout, FALSE);
        pango_layout_set_font_description(layout, e.font(font.pointSize(), font.isBold()));
        pango_layout_set_single_paragraph_mode(layout, TRUE);
        e.setText(layout, piece.text);
        layouts.push_back({layout, {static_cast<int>(piece.own.first), static_cast<int>(piece.own.second)}});
    }
    return layouts;
}

ParagraphLines paragraphLines(std::string_view paragraph, const UIFont& font, double maxWidth, int maxLines,
                              Ellipsize ellipsize) {
    const int widthUnits = widthUnitsOf(maxWidth, font);
    const std::string text = drawable(paragraph);
    std::string key = linesKey(text, font.isBold(), widthUnits, maxLines, ellipsize);
    Engine& e = engine();
    auto lock = holdEngine();
    auto found = e.paragraphs.find(key);
    if (found == e.paragraphs.end()) {
        if (e.paragraphs.size() >= kLinesCacheLimit) e.paragraphs.clear();
        ParagraphLinesEntry entry{{}, {}, e.paragraphDirection(text), {}};
        entry.lines = e.breakLines(text, font.isBold(), widthUnits, maxLines, ellipsize, entry.drawn);
        for (const auto& line : entry.lines.lines) {
            if (e.paragraphDirection(line) != entry.direction) entry.turned.push_back(line);
        }
        found = e.paragraphs.emplace(std::move(key), std::move(entry)).first;
    }
    // Kept for as long as the lines may be drawn: each layout of the paragraph tells again.
    for (const auto& line : found->second.turned) {
        if (e.turnedLines.size() >= kLinesCacheLimit && !e.turnedLines.contains(line)) e.turnedLines.clear();
        e.turnedLines[line] = found->second.direction;
    }
    ParagraphLines out = found->second.lines;
    // In points as lineWidth() gives them.
    out.widths.reserve(found->second.drawn.size());
    for (const int64_t units : found->second.drawn) {
        out.widths.push_back(units < 0 ? -1
                                       : static_cast<double>(units) / PANGO_SCALE * std::max(1.0, font.pointSize()) /
                                             kReferenceSize);
    }
    return out;
}

std::string lineWithEllipsis(std::string_view line, const UIFont& font, double maxWidth) {
    const int widthUnits = widthUnitsOf(maxWidth, font);
    const std::string shown = drawable(line) + kEllipsis;
    Engine& e = engine();
    auto lock = holdEngine();
    if (widthUnits < 0 || e.drawnUnits(shown, font.isBold()) <= widthUnits) return shown;
    return ellipsizedLine(e, shown, font.isBold(), widthUnits, PANGO_ELLIPSIZE_END, e.paragraphDirection(shown));
}

size_t wholeCharactersWithin(std::string_view text, size_t utf16Units) {
    // Only the valid start is walked: a cut never reads past a broken sequence.
    const char* validEnd = nullptr;
    g_utf8_validate(text.data(), static_cast<gssize>(text.size()), &validEnd);
    text = text.substr(0, static_cast<size_t>(validEnd - text.data()));
    auto lock = holdEngine();
    const std::vector<PangoLogAttr> attributes = engine().textAttributes(text);
    size_t kept = 0, units = 0;
    const char* at = text.data();
    for (size_t i = 0; i + 1 < attributes.size(); ++i, at = g_utf8_next_char(at)) {
        if (attributes[i].is_cursor_position) kept = static_cast<size_t>(at - text.data());
        units += g_utf8_get_char(at) > 0xFFFF ? 2 : 1;
        if (units > utf16Units) return kept;
    }
    return text.size();
}

}  // namespace platform::ui::text
