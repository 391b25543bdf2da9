// The status bar over the screen's pictures: the phone draws it above every window,
// at the top of the screen, in the application's status bar style. The driver's
// snapshots carry it; the application's own screenshots, like the platform's, do not.
#pragma once

#include <cairo.h>

#include <memory>

#include "platform/ui/Geometry.h"
#include "platform/ui/UIImage.h"

namespace platform {
// Draws the bar across the top of `screen` (in points): signal dots on the left, the
// time of the installed clock in the device's zone in the middle, the battery on the
// right; white for the light-content style, black otherwise. Nothing for a screen
// less high than the bar. Main thread.
void drawStatusBar(cairo_t* cr, CGRect screen);
// A copy of a picture of the whole screen with the bar drawn over its top;
// nullptr for an image without pixels.
std::shared_ptr<UIImage> screenWithStatusBar(const UIImage& screen);
}  // namespace platform
