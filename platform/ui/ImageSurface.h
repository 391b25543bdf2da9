// Between images' pixels and cairo image surfaces: the canvas that draws straight into an
// image's pixels, and the conversions for code that reads, writes or draws images.
#pragma once

#include <cairo.h>

#include <memory>

#include "platform/ui/Geometry.h"
#include "platform/ui/UIImage.h"

namespace platform::ui {

// The surface's pixels as an image at the scale (pixels per point), converted to
// premultiplied ARGB from whatever format the surface holds. nullptr for a surface
// in error or of no pixels.
std::shared_ptr<UIImage> imageFromSurface(cairo_surface_t* surface, double scale);

// A new ARGB32 surface holding a copy of the bitmap (the caller destroys it); a
// surface in error (cairo_surface_status) when cairo cannot make one.
cairo_surface_t* surfaceFromBitmap(const UIImageBitmap& bitmap);

// An ARGB32 surface over the bitmap's own pixels, for reading only (cairo never writes
// a source or a surface it writes out): no copy. The bitmap must outlive it; the caller
// destroys it; a surface in error when cairo cannot make one.
cairo_surface_t* lendSurface(const UIImageBitmap& bitmap);

// A cairo context drawing straight into the pixels the image will keep: no copy at the
// end. The context is scaled to points.
class Canvas {
public:
    // A transparent canvas of the size in points at the scale (pixels per point); not
    // ready for a scale that is not positive and finite, an empty size, more than
    // 16384 pixels a side, or when cairo cannot make it.
    Canvas(CGSize size, double scale);
    // A canvas over the bitmap's pixels, at its scale; not ready for no pixels or a
    // scale that is not positive.
    explicit Canvas(UIImageBitmap bitmap);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    bool ready() const { return cr_ != nullptr; }
    // nullptr when not ready or finished.
    cairo_t* context() const { return cr_; }
    // Ends the drawing and hands the pixels over as an image: nullptr when not ready,
    // and on a second call.
    std::shared_ptr<UIImage> finish();

private:
    void open();

    UIImageBitmap bitmap_;
    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
};

}  // namespace platform::ui
