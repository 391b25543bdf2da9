// Drawing an image into a cairo context: its pixels scaled into a rectangle, nine-slice
// stretched when resizable, or the light placeholder box for an image without pixels.
#pragma once

#include <cairo.h>

#include "platform/ui/Geometry.h"
#include "platform/ui/UIImage.h"

namespace platform {
// Draws an image (its pixels, or the light placeholder box for one without pixels,
// stretched by its cap insets when resizable) into a cairo context's rectangle, in points.
// Nothing for no context or an empty rectangle.
void drawImage(cairo_t* cr, const UIImage& image, CGRect rect);
}  // namespace platform
