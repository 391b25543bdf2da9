// Images with pixels from the utility toolbox: a named image cut to a circle in
// a ring, a view captured as an image, and a screenshot of every window.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/UIColor.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UIView.h"

namespace UIImage_Extension {
// The named image cut to the circle of its smaller side, centred, inside a ring
// of `border` points (0 when negative) in `borderColor` (none for no colour): an
// image of the named image's size plus 2 * border each way, at the main screen's
// scale, transparent outside the ring. The image draws its pixels, or the light
// placeholder box of its registered size (a name without one is of size 0, which
// leaves the ring alone). nullptr for an empty name and for an empty result.
std::shared_ptr<UIImage> imageWithName(const std::string& name, double border,
                                       const std::shared_ptr<UIColor>& borderColor);

// The view and its subviews drawn into an image of its bounds size at the main
// screen's scale; nullptr for no view or a view of empty size.
std::shared_ptr<UIImage> imageWithCaptureView(const std::shared_ptr<UIView>& view);

// Every window of the application, each at its frame's position (views carry no
// transform), in one image of the main screen's size at the main screen's scale.
std::shared_ptr<UIImage> screenshot();
}  // namespace UIImage_Extension
