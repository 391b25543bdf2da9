#include "platform/ui/StatusBarDrawing.h"

#include <pango/pangocairo.h>

#include <cmath>
#include <cstdio>

#include "platform/foundation/Clock.h"
#include "platform/foundation/TimeZone.h"
#include "platform/ui/ImageSurface.h"
#include "platform/ui/TextEngine.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIScreen.h"

namespace platform {
namespace {

const char* const kStatusBarFont = "WenQuanYi Micro Hei Bold";
constexpr double kStatusTextSize = 12;
constexpr int kSignalDots = 5;
constexpr double kSignalDot = 5.5;
constexpr double kEdgeInset = 6;
constexpr double kBatteryWidth = 24, kBatteryHeight = 11.5;

// "HH:MM" of the installed clock in the device's zone.
std::string statusTime() {
    const int64_t seconds = Clock::current().nowMs() / 1000;
    const int64_t local = seconds + TimeZone::device()->secondsFromGMT(seconds);
    const int64_t minuteOfDay = ((local / 60) % 1440 + 1440) % 1440;
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", static_cast<int>(minuteOfDay / 60),
                  static_cast<int>(minuteOfDay % 60));
    return text;
}

// The text's logical width; draws it with its middle at `centreX` when `draw`.
double statusText(cairo_t* cr, const std::string& text, double centreX, double barHeight, bool draw) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string(kStatusBarFont);
    pango_font_description_set_absolute_size(font, kStatusTextSize * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    platform::ui::text::setLayoutText(layout, text);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    const double width = static_cast<double>(logical.width) / PANGO_SCALE;
    const double height = static_cast<double>(logical.height) / PANGO_SCALE;
    if (draw) {
        cairo_move_to(cr, centreX - width / 2, (barHeight - height) / 2);
        pango_cairo_show_layout(cr, layout);
    }
    pango_font_description_free(font);
    g_object_unref(layout);
    return width;
}

void signalDots(cairo_t* cr, double barHeight) {
    for (int i = 0; i < kSignalDots; ++i) {
        cairo_new_sub_path(cr);
        cairo_arc(cr, kEdgeInset + kSignalDot / 2 + i * (kSignalDot + 1), barHeight / 2, kSignalDot / 2, 0, 2 * M_PI);
    }
    cairo_fill(cr);
}

// A full battery: its outline, the charge inside and the nub on its right.
void battery(cairo_t* cr, double right, double barHeight) {
    const double x = right - kBatteryWidth - 2, y = (barHeight - kBatteryHeight) / 2;
    cairo_set_line_width(cr, 1);
    cairo_rectangle(cr, x + 0.5, y + 0.5, kBatteryWidth - 1, kBatteryHeight - 1);
    cairo_stroke(cr);
    cairo_rectangle(cr, x + 2, y + 2, kBatteryWidth - 4, kBatteryHeight - 4);
    cairo_rectangle(cr, x + kBatteryWidth, y + kBatteryHeight / 2 - 2, 1.5, 4);
    cairo_fill(cr);
}

}  // namespace

void drawStatusBar(cairo_t* cr, CGRect screen) {
    const double height = UIScreen::mainScreen()->statusBarHeight();
    if (!cr || screen.size.height < height || screen.size.width <= 0) return;
    cairo_save(cr);
    cairo_translate(cr, screen.origin.x, screen.origin.y);
    const bool light = UIApplication::sharedApplication()->statusBarStyle() == UIStatusBarStyleLightContent;
    cairo_set_source_rgb(cr, light ? 1 : 0, light ? 1 : 0, light ? 1 : 0);
    signalDots(cr, height);
    statusText(cr, statusTime(), screen.size.width / 2, height, true);
    const double batteryRight = screen.size.width - kEdgeInset;
    battery(cr, batteryRight, height);
    const std::string percent = "100%";
    const double percentWidth = statusText(cr, percent, 0, height, false);
    statusText(cr, percent, batteryRight - kBatteryWidth - 6 - percentWidth / 2, height, true);
    cairo_restore(cr);
}

std::shared_ptr<UIImage> screenWithStatusBar(const UIImage& screen) {
    const auto& source = screen.bitmap();
    if (!source || source->width <= 0 || source->height <= 0 || !(source->scale > 0)) return nullptr;
    ui::Canvas canvas(*source);
    if (!canvas.ready()) return nullptr;
    drawStatusBar(canvas.context(), CGRectMake(0, 0, source->width / source->scale, source->height / source->scale));
    return canvas.finish();
}

}  // namespace platform
