#include "app/ImageToolbox.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/ImageDrawing.h"
#include "platform/ui/ImageSurface.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/UIScreen.h"

namespace UIImage_Extension {

std::shared_ptr<UIImage> imageWithName(const std::string& name, double border,
                                       const std::shared_ptr<UIColor>& borderColor) {
    auto image = UIImage::imageNamed(name);
    if (!image) return nullptr;
    border = std::max(0.0, border);
    CGSize size{image->size().width + 2 * border, image->size().height + 2 * border};
    double scale = UIScreen::mainScreen()->scale();
    int width = static_cast<int>(std::ceil(size.width * scale)), height = static_cast<int>(std::ceil(size.height * scale));
    if (width <= 0 || height <= 0) return nullptr;

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    double radius = std::min(size.width, size.height) / 2;
    CGPoint centre{size.width / 2, size.height / 2};
    // The ring's colour fills the whole disc and the image covers its inside:
    // two antialiased edges on one circle would leave a faint seam between them.
    if (borderColor) {
        cairo_arc(cr, centre.x, centre.y, radius, 0, 2 * M_PI);
        cairo_set_source_rgba(cr, borderColor->red(), borderColor->green(), borderColor->blue(),
                              borderColor->alpha());
        cairo_fill(cr);
    }
    if (radius > border) {
        cairo_arc(cr, centre.x, centre.y, radius - border, 0, 2 * M_PI);
        cairo_clip(cr);
        platform::drawImage(cr, *image, CGRectMake(border, border, image->size().width, image->size().height));
    }
    cairo_destroy(cr);
    auto result = platform::ui::imageFromSurface(surface, scale);
    cairo_surface_destroy(surface);
    return result;
}

std::shared_ptr<UIImage> imageWithCaptureView(const std::shared_ptr<UIView>& view) {
    if (!view) return nullptr;
    return platform::renderView(*view, UIScreen::mainScreen()->scale());
}

std::shared_ptr<UIImage> screenshot() { return platform::renderScreen(UIScreen::mainScreen()->scale()); }

}  // namespace UIImage_Extension
