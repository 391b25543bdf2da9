// The renderer: turns the view tree into pixels with cairo (text through pango in the
// CJK font), for view captures, screenshots and the driver's snapshots. Text is drawn
// by the engine that measured it for layout, so it fills the frames layout gave it.
// Main thread only.
#pragma once

#include <memory>

#include "platform/ui/Geometry.h"
#include "platform/ui/UIImage.h"

class UIView;

namespace platform {
// Draws the view and its subviews into an image of the view's bounds size at the scale
// (pixels per point, 1 or 2). nullptr for a view of empty size. Main thread.
std::shared_ptr<UIImage> renderView(UIView& view, double scale);
// Draws every window of the application, each at its frame's position (views carry no
// transform), into one image of the main screen's size. Main thread.
std::shared_ptr<UIImage> renderScreen(double scale);
}  // namespace platform
