// Image set overview: imageAsset reads <resources>/images/<name>.svg with librsvg and takes
// the document's width and height as the image's size in points; the first request for
// its pixels draws it once at kImageAssetScale into an ARGB32 bitmap. Every answer (a
// missing name's too) is kept by name, so a screen that asks for the same arrow in every cell reads the file once; that
// cache takes callers on any thread. tintedImage keeps the one-colour copies that template
// images draw with, per pixels and colour, for the renderer on the main thread.
#include "platform/ui/ImageAssets.h"

#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSBundle.h"
#include "platform/ui/ImageSurface.h"
#include "platform/ui/UIColor.h"

namespace platform::ui {
namespace {

// Our icons are a few kilobytes; a file beyond this is not artwork of ours.
constexpr size_t kMaxSvgBytes = 1u << 20;
// An icon's side in points, at most: a bigger document is a broken file.
constexpr double kMaxSidePoints = 2048;
// Distinct tinted copies kept before the cache starts afresh (a screen uses a handful).
constexpr size_t kMaxTintedCopies = 256;
// The tint of a view tree that sets none, as on the platform.
constexpr double kDefaultTint[4] = {0, 122.0 / 255, 1, 1};

// Answers by name, missing names included (nullptr).
std::map<std::string, std::shared_ptr<const ImageAsset>>& assets() {
    static std::map<std::string, std::shared_ptr<const ImageAsset>> table;
    return table;
}
// Guards assets(): images may be asked for on any thread, as on the platform. Held while
// a file is read and drawn, so that each name is drawn once; nothing else is taken under it.
std::mutex assetsMutex;

// A name that stays inside the image folder.
bool isPlainName(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

std::string baseName(const std::string& name) {
    static const std::string png = ".png";
    if (name.size() > png.size() && name.compare(name.size() - png.size(), png.size(), png) == 0)
        return name.substr(0, name.size() - png.size());
    return name;
}

// librsvg's reading of the SVG; nullptr (with why in `error`) when it cannot read it.
RsvgHandle* openSvg(const std::string& svg, std::string& error) {
    GError* gerror = nullptr;
    RsvgHandle* handle =
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &gerror);
    if (!handle) {
        error = gerror ? gerror->message : "not an SVG document";
        if (gerror) g_error_free(gerror);
    }
    return handle;
}

// The SVG's width and height in points; nothing (with why in `error`) when librsvg
// cannot read it or it gives none.
std::optional<CGSize> measureSvg(const std::string& svg, std::string& error) {
    RsvgHandle* handle = openSvg(svg, error);
    if (!handle) return std::nullopt;
    double width = 0, height = 0;
    std::optional<CGSize> size;
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height) || !(width > 0 && height > 0) ||
        width > kMaxSidePoints || height > kMaxSidePoints) {
        error = "the document gives no width and height in points";
    } else {
        size = CGSizeMake(width, height);
    }
    g_object_unref(handle);
    return size;
}

// The SVG of that size in points drawn at the asset scale; nullptr (with why in `error`)
// when librsvg cannot.
std::shared_ptr<const UIImageBitmap> drawSvg(const std::string& svg, CGSize size, std::string& error) {
    RsvgHandle* handle = openSvg(svg, error);
    if (!handle) return nullptr;
    GError* gerror = nullptr;
    std::shared_ptr<const UIImageBitmap> bitmap;
    int pw = static_cast<int>(std::ceil(size.width * kImageAssetScale - 1e-9));
    int ph = static_cast<int>(std::ceil(size.height * kImageAssetScale - 1e-9));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, kImageAssetScale, kImageAssetScale);
    RsvgRectangle viewport{0, 0, size.width, size.height};
    if (!rsvg_handle_render_document(handle, cr, &viewport, &gerror)) {
        error = gerror ? gerror->message : "librsvg could not draw it";
        if (gerror) g_error_free(gerror);
    } else if (auto image = imageFromSurface(surface, kImageAssetScale)) {
        bitmap = image->bitmap();
    } else {
        error = "cairo could not keep its pixels";
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    g_object_unref(handle);
    return bitmap;
}

std::shared_ptr<const ImageAsset> loadAsset(const std::string& name) {
    std::string path = imageAssetFolder() + "/" + name + ".svg";
    auto svg = platform::readWholeFile(path, kMaxSvgBytes);
    if (!svg) {
        platform::logWarning("image \"" + name + "\" has no artwork (" + path + "): shown as a placeholder");
        return nullptr;
    }
    std::string error;
    auto size = measureSvg(*svg, error);
    if (!size) {
        platform::logWarning("image \"" + name + "\": " + path + " cannot be drawn: " + error);
        return nullptr;
    }
    return std::make_shared<const ImageAsset>(name, *size, std::move(*svg));
}

uint8_t channel(double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); }

// The bitmap's coverage in one colour, premultiplied as the bitmap is.
UIImageBitmap tint(const UIImageBitmap& source, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    UIImageBitmap out{source.width, source.height, source.scale, std::vector<uint32_t>(source.pixels.size())};
    for (size_t i = 0; i < source.pixels.size(); ++i) {
        uint32_t coverage = (source.pixels[i] >> 24) * a / 255;
        auto pre = [&](uint32_t c) { return (c * coverage + 127) / 255; };
        out.pixels[i] = coverage << 24 | pre(r) << 16 | pre(g) << 8 | pre(b);
    }
    return out;
}

struct TintedCopy {
    std::weak_ptr<const UIImageBitmap> source;  // an entry whose source is gone is stale
    std::shared_ptr<const UIImageBitmap> tinted;
};

}  // namespace

std::string imageAssetFolder() { return NSBundle::mainBundle().resourcePath() + "/images"; }

const std::shared_ptr<const UIImageBitmap>& ImageAsset::bitmap() const {
    std::call_once(drawn_, [this] {
        std::string error;
        bitmap_ = drawSvg(svg_, size, error);
        if (!bitmap_) platform::logWarning("image \"" + name + "\" cannot be drawn: " + error);
        std::string().swap(svg_);
    });
    return bitmap_;
}

std::shared_ptr<const ImageAsset> imageAsset(const std::string& name) {
    std::string base = baseName(name);
    if (!isPlainName(base)) return nullptr;
    std::lock_guard<std::mutex> lock(assetsMutex);
    auto& table = assets();
    auto it = table.find(base);
    if (it == table.end()) it = table.emplace(base, loadAsset(base)).first;
    return it->second;
}

std::shared_ptr<UIImage> tintedImage(const std::shared_ptr<UIImage>& image, double red, double green, double blue,
                                     double alpha) {
    if (!image || !image->bitmap()) return image;
    const auto& source = image->bitmap();
    uint8_t r = channel(red), g = channel(green), b = channel(blue), a = channel(alpha);
    uint32_t colour = static_cast<uint32_t>(a) << 24 | r << 16 | g << 8 | b;
    // Main thread only, as the renderer that asks.
    static std::map<std::tuple<const UIImageBitmap*, uint32_t>, TintedCopy> copies;
    auto key = std::make_tuple(source.get(), colour);
    auto it = copies.find(key);
    if (it == copies.end() || it->second.source.lock() != source) {
        if (copies.size() >= kMaxTintedCopies) copies.clear();
        auto tinted = std::make_shared<const UIImageBitmap>(tint(*source, r, g, b, a));
        it = copies.insert_or_assign(key, TintedCopy{source, tinted}).first;
    }
    return image->imageWithPixels(it->second.tinted);
}

}  // namespace platform::ui

namespace platform::ui {

std::shared_ptr<UIImage> imageAsShown(const std::shared_ptr<UIImage>& image, const UIView& view) {
    if (!image || image->renderingMode() != UIImageRenderingModeAlwaysTemplate) return image;
    std::shared_ptr<UIColor> tint = view.tintColor();
    for (auto up = view.superview(); !tint && up; up = up->superview()) tint = up->tintColor();
    if (!tint) return tintedImage(image, kDefaultTint[0], kDefaultTint[1], kDefaultTint[2], kDefaultTint[3]);
    return tintedImage(image, tint->red(), tint->green(), tint->blue(), tint->alpha());
}

}  // namespace platform::ui
