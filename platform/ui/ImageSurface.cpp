// Between images' pixels and cairo image surfaces: the canvas that draws straight into an
// image's pixels, and copies and loans of pixels for cairo.
#include "platform/ui/ImageSurface.h"

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace platform::ui {
namespace {

// Beyond this many pixels a side a canvas is refused rather than allocated.
constexpr double kMaxPixelsPerSide = 16384;

}  // namespace

std::shared_ptr<UIImage> imageFromSurface(cairo_surface_t* surface, double scale) {
    if (!surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE)
        return nullptr;
    int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
    if (width <= 0 || height <= 0) return nullptr;
    // Other formats (no alpha, grey, 16 bits) become ARGB32 by painting them on one.
    cairo_surface_t* argb = surface;
    if (cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) {
        argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        cairo_t* cr = cairo_create(argb);
        cairo_set_source_surface(cr, surface, 0, 0);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_destroy(cr);
    }
    std::shared_ptr<UIImage> image;
    if (cairo_surface_status(argb) == CAIRO_STATUS_SUCCESS) {
        cairo_surface_flush(argb);
        UIImageBitmap bitmap{width, height, scale, std::vector<uint32_t>(static_cast<size_t>(width) * height)};
        const unsigned char* data = cairo_image_surface_get_data(argb);
        int stride = cairo_image_surface_get_stride(argb);
        for (int y = 0; y < height; ++y)
            std::memcpy(&bitmap.pixels[static_cast<size_t>(y) * width], data + static_cast<size_t>(y) * stride,
                        static_cast<size_t>(width) * 4);
        image = UIImage::imageWithBitmap(std::move(bitmap));
    }
    if (argb != surface) cairo_surface_destroy(argb);
    return image;
}

cairo_surface_t* surfaceFromBitmap(const UIImageBitmap& bitmap) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, bitmap.width, bitmap.height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return surface;
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < bitmap.height; ++y)
        std::memcpy(data + static_cast<size_t>(y) * stride, &bitmap.pixels[static_cast<size_t>(y) * bitmap.width],
                    static_cast<size_t>(bitmap.width) * 4);
    cairo_surface_mark_dirty(surface);
    return surface;
}

cairo_surface_t* lendSurface(const UIImageBitmap& bitmap) {
    // An ARGB32 row of whole words needs no padding, which is the bitmap's own layout.
    auto* data = reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(bitmap.pixels.data()));
    return cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, bitmap.width, bitmap.height,
                                               bitmap.width * 4);
}

Canvas::Canvas(CGSize size, double scale) {
    if (!(scale > 0) || !std::isfinite(scale)) return;
    double w = std::ceil(std::abs(size.width) * scale - 1e-9), h = std::ceil(std::abs(size.height) * scale - 1e-9);
    if (!(w >= 1 && h >= 1 && w <= kMaxPixelsPerSide && h <= kMaxPixelsPerSide)) return;
    bitmap_.width = static_cast<int>(w);
    bitmap_.height = static_cast<int>(h);
    bitmap_.scale = scale;
    bitmap_.pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    open();
}

Canvas::Canvas(UIImageBitmap bitmap) : bitmap_(std::move(bitmap)) {
    if (bitmap_.width <= 0 || bitmap_.height <= 0 || !(bitmap_.scale > 0)) return;
    open();
}

void Canvas::open() {
    // The canvas owns the pixels it lends, so here cairo may write them.
    surface_ = lendSurface(bitmap_);
    if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) return;
    cr_ = cairo_create(surface_);
    cairo_scale(cr_, bitmap_.scale, bitmap_.scale);
}

Canvas::~Canvas() {
    if (cr_) cairo_destroy(cr_);
    if (surface_) cairo_surface_destroy(surface_);
}

std::shared_ptr<UIImage> Canvas::finish() {
    if (!cr_) return nullptr;
    cairo_destroy(cr_);
    cr_ = nullptr;
    cairo_surface_finish(surface_);
    cairo_surface_destroy(surface_);
    surface_ = nullptr;
    return UIImage::imageWithBitmap(std::move(bitmap_));
}

}  // namespace platform::ui
