// Rendering the application home at scale 2: the demo user signs in against the
// fake service (demo set) in this process, then the renderer draws the key window
// (RenderHome) against cairo filling the same rectangles and pango drawing the same
// texts straight onto a surface of the same size (DirectCairo). Prints the ratio and
// the milliseconds per frame (target: under 16 ms on one core).
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/AppSettings.h"
#include "bench/RatioReporter.h"
#include "platform/ui/Driver.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UIWindow.h"
#include "qvmo_version.h"
#include "tools/fake-service/FakeService.h"

namespace {

constexpr double kScale = 2;

const char* const kSignIn[] = {
    "type \"手机号/邮箱/用户名\" \"demo\"",
    "type \"密码\" \"demo1234\"",
    "tap \"登录\"",
    "waitfor \"演示商城\" 20",
};

// What the home screen shows, in window coordinates: its filled rectangles and its texts.
struct Scene {
    struct Text {
        std::string text;
        CGRect rect;
        double size;
    };
    std::vector<std::pair<CGRect, std::shared_ptr<UIColor>>> fills;
    std::vector<Text> texts;
};

Scene gScene;

void collect(UIView& view, CGPoint origin) {
    if (view.isHidden() || view.alpha() <= 0) return;
    CGRect f = view.frame();
    CGPoint at{origin.x + f.origin.x, origin.y + f.origin.y};
    CGRect box = CGRectMake(at.x, at.y, f.size.width, f.size.height);
    if (auto bg = view.backgroundColor()) gScene.fills.emplace_back(box, bg);
    if (auto label = dynamic_cast<UILabel*>(&view)) {
        for (const auto& line : label->displayedLines()) gScene.texts.push_back({line, box, label->font()->pointSize()});
    }
    if (auto field = dynamic_cast<UITextField*>(&view)) {
        gScene.texts.push_back({field->text().empty() ? field->placeholder() : field->text(), box, 17});
    }
    CGRect b = view.bounds();
    for (const auto& sub : view.subviews()) collect(*sub, {at.x - b.origin.x, at.y - b.origin.y});
}

void RenderHome(benchmark::State& state) {
    for (auto _ : state) {
        auto image = platform::renderScreen(kScale);
        if (!image) state.SkipWithError("nothing rendered");
        benchmark::DoNotOptimize(image);
    }
    state.counters["views_filled"] = static_cast<double>(gScene.fills.size());
    state.counters["texts"] = static_cast<double>(gScene.texts.size());
}

void DirectCairo(benchmark::State& state) {
    CGRect screen = UIScreen::mainScreen()->bounds();
    PangoFontDescription* font = pango_font_description_from_string("WenQuanYi Micro Hei");
    for (auto _ : state) {
        cairo_surface_t* surface = cairo_image_surface_create(
            CAIRO_FORMAT_ARGB32, static_cast<int>(screen.size.width * kScale), static_cast<int>(screen.size.height * kScale));
        cairo_t* cr = cairo_create(surface);
        cairo_scale(cr, kScale, kScale);
        for (const auto& [rect, color] : gScene.fills) {
            cairo_set_source_rgba(cr, color->red(), color->green(), color->blue(), color->alpha());
            cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
            cairo_fill(cr);
        }
        PangoLayout* layout = pango_cairo_create_layout(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        for (const auto& t : gScene.texts) {
            pango_font_description_set_absolute_size(font, t.size * PANGO_SCALE);
            pango_layout_set_font_description(layout, font);
            pango_layout_set_text(layout, t.text.c_str(), static_cast<int>(t.text.size()));
            cairo_move_to(cr, t.rect.origin.x, t.rect.origin.y);
            pango_cairo_show_layout(cr, layout);
        }
        g_object_unref(layout);
        cairo_destroy(cr);
        benchmark::DoNotOptimize(surface);
        cairo_surface_destroy(surface);
    }
    pango_font_description_free(font);
}

BENCHMARK(RenderHome)->Unit(benchmark::kMillisecond);
BENCHMARK(DirectCairo)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    char folder[] = "/tmp/qvmo-bench-render-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    setenv("QVMO_HOME", folder, 1);
    qvfake::FakeService::Options options;
    options.fixturesDir = std::string(QVMO_SOURCE_DIR) + "/tests/fixtures/demo";
    qvfake::FakeService service(options);
    if (!service.start()) {
        std::fprintf(stderr, "ui_render: the fake service did not start: %s\n", service.error().c_str());
        return 1;
    }
    AppSettings::useService(service.baseUrl(qvfake::Host::Collector), service.caFile());

    int rc = 1;
    platform::ui::setAfterLaunch([&] {
        platform::ui::Driver driver;
        bool signedIn = true;
        for (const char* line : kSignIn) {
            if (auto r = driver.run(line); !r.ok) {
                std::fprintf(stderr, "ui_render: %s: %s\n", line, r.message.c_str());
                signedIn = false;
                break;
            }
        }
        if (signedIn) {
            auto window = UIApplication::sharedApplication()->keyWindow();
            window->layoutIfNeeded();
            collect(*window, {});
            double rendered = 0, direct = 0;
            for (const auto& [name, seconds] : qvbench::runKeepingTimes(&argc, argv)) {
                if (name.starts_with("RenderHome")) rendered = seconds;
                if (name.starts_with("DirectCairo")) direct = seconds;
            }
            if (rendered > 0 && direct > 0) {
                // Both run in milliseconds (their time unit).
                std::printf("RenderHome / DirectCairo = %.2f; %.2f ms per frame (target < 16 ms)\n",
                            rendered / direct, rendered);
            }
            rc = 0;
        }
        platform::ui::stopApplication();
    });
    UIApplicationMain(argc, argv, "", "AppDelegate");
    service.stop();
    std::filesystem::remove_all(folder);
    return rc;
}
