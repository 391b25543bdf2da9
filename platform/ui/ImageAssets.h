// The app's image set: one SVG file per image name in <resources>/images, measured when
// its name is first asked for and drawn by librsvg into pixels when they are first asked
// for (the artwork of a view never shown is never drawn), both kept for the process.
// UIImage::imageNamed reads it (any thread); the renderer tints template images through
// tintedImage (main thread).
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/ui/UIImage.h"

namespace platform::ui {

// Pixels per point of the drawn artwork: the phone's screen.
constexpr double kImageAssetScale = 2;

struct ImageAsset {
    ImageAsset(std::string name, CGSize size, std::string svg)
        : name(std::move(name)), size(size), svg_(std::move(svg)) {}

    std::string name;  // the image's name, which a warning about it gives
    CGSize size;       // points: the SVG's own width and height
    // At kImageAssetScale, drawn at the first call (any thread); nullptr, with a warning in
    // the log, when librsvg cannot draw it.
    const std::shared_ptr<const UIImageBitmap>& bitmap() const;

private:
    mutable std::once_flag drawn_;
    mutable std::string svg_;  // until drawn
    mutable std::shared_ptr<const UIImageBitmap> bitmap_;
};

// The folder of the image set: "images" in the main bundle's resources.
std::string imageAssetFolder();

// The artwork of the name. A name ending in ".png" is looked up without it, as the platform
// does. nullptr, with a warning in the log the first time, when the set has no file of
// the name or librsvg cannot draw it; nullptr without a warning for an empty name or one
// that leaves the folder ("/", ".."). Thread-safe.
std::shared_ptr<const ImageAsset> imageAsset(const std::string& name);

// The image drawn in one colour: every pixel takes the colour (red, green, blue and alpha
// from 0 to 1) at its own coverage, as the platform draws a template image. The image itself
// when it has no pixels. Results are kept per pixels and colour. Main thread.
std::shared_ptr<UIImage> tintedImage(const std::shared_ptr<UIImage>& image, double red, double green, double blue,
                                     double alpha);

// What a view shows of its image: a template image (UIImageRenderingModeAlwaysTemplate)
// tinted with the view's tint colour, else its nearest superview's, else the platform's
// blue; any other image as it is. Main thread.
std::shared_ptr<UIImage> imageAsShown(const std::shared_ptr<UIImage>& image, const UIView& view);

}  // namespace platform::ui
