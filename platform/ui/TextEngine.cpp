// Text engine overview: made once per process on first use (engine()), it holds a
// pango font map over a fontconfig configuration of our own (the packaged font file
// and the synthetic-bold rule, nothing from the system's or the user's fontconfig
// files or the environment), and two contexts on it with the same fixed options: one
// that measures (identity matrix) and one that the renderer updates to its cairo
// target before drawing. Hinting is off and glyph positions are not rounded, so a
// text's advance is linear in the font size: widths are measured once at a
// reference size and scaled, and kept in a bounded cache keyed by weight and text.
// Every pango call is made under the engine's mutex.
#include "platform/ui/TextEngine.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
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
    PangoLayout* measureLayout = nullptr;
    std::map<std::pair<double, bool>, PangoFontDescription*> fonts;
    std::unordered_map<std::string, double> widths;  // weight byte + text -> width at kReferenceSize

    Engine() {
        fontMap = pango_cairo_font_map_new();
        if (FcConfig* config = packagedFontConfig()) {
            pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(fontMap), config);
            FcConfigDestroy(config);  // the font map keeps its own reference
        }
        measuring = pango_font_map_create_context(fontMap);
        drawing = pango_font_map_create_context(fontMap);
        setFixedOptions(measuring);
        setFixedOptions(drawing);
        measureLayout = pango_layout_new(measuring);
        pango_layout_set_single_paragraph_mode(measureLayout, TRUE);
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
};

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

}  // namespace platform::ui::text
