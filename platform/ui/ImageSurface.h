// Between images' pixels and cairo image surfaces, for code that draws images
// with cairo (PNG reading and writing, the image toolbox).
#pragma once

#include <cairo.h>

#include <memory>

#include "platform/ui/UIImage.h"

namespace platform::ui {

// The surface's pixels as an image at the scale (pixels per point), converted to
// premultiplied ARGB from whatever format the surface holds. nullptr for a surface
// in error or of no pixels.
std::shared_ptr<UIImage> imageFromSurface(cairo_surface_t* surface, double scale);

// A new ARGB32 surface holding a copy of the bitmap (the caller destroys it); a
// surface in error (cairo_surface_status) when cairo cannot make one.
cairo_surface_t* surfaceFromBitmap(const UIImageBitmap& bitmap);

}  // namespace platform::ui
