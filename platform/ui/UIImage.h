// Images by name and size, with the flags screens set (cap insets of resizable
// images, the rendering mode) and, when they have artwork, its pixels. Named images come
// from the app's image set (platform/ui/ImageAssets.h). Image views show one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/NSData.h"
#include "platform/foundation/PropertyList.h"
#include "platform/ui/UIView.h"

// An image's pixels: premultiplied ARGB, one 32-bit word per pixel in native byte
// order (the layout cairo's ARGB32 surfaces use), rows top to bottom, no padding.
struct UIImageBitmap {
    int width = 0;   // pixels
    int height = 0;  // pixels
    double scale = 1;  // pixels per point
    std::vector<uint32_t> pixels;  // width * height words

    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

namespace platform::ui {
struct ImageAsset;
}

enum UIImageRenderingMode { UIImageRenderingModeAutomatic = 0, UIImageRenderingModeAlwaysOriginal = 1,
                            UIImageRenderingModeAlwaysTemplate = 2 };

class UIImage : public NSObject {
    QV_OBJECT(UIImage)
public:
    // An image of the name (nullptr for an empty name): the image set's artwork, with its
    // size in points and its pixels at scale 2. A name without artwork gives an image
    // without pixels (drawn as a placeholder box) of the size registered for the name,
    // else kMissingImageSize, and a warning in the log.
    static std::shared_ptr<UIImage> imageNamed(const std::string& name) {
        return msgSend<std::shared_ptr<UIImage>>(staticClass(), QV_SEL("imageNamed:"), name);
    }
    // nullptr when the file cannot be read. A PNG file gives an image of its pixel
    // size at scale 1 with its pixels; any other file an image named by its path,
    // without pixels.
    static std::shared_ptr<UIImage> initWithContentsOfFile(const std::string& path) {
        return msgSend<std::shared_ptr<UIImage>>(staticClass(), QV_SEL("initWithContentsOfFile:"), path);
    }
    // nullptr for no data or empty data. PNG data gives an image with its pixels,
    // as a PNG file does; other data an image without pixels.
    static std::shared_ptr<UIImage> initWithData(const std::shared_ptr<NSData>& data) {
        return msgSend<std::shared_ptr<UIImage>>(staticClass(), QV_SEL("initWithData:"), data);
    }
    static std::shared_ptr<UIImage> imageWithContentsOfFile(const std::string& path) {
        return initWithContentsOfFile(path);
    }
    static std::shared_ptr<UIImage> imageWithData(const platform::Bytes& data);
    // The size a name without artwork takes; the artwork's own size wins.
    static void registerImageSize(const std::string& name, CGSize size);
    // What a name without artwork and without a registered size measures: the screens' icon size.
    static constexpr CGSize kMissingImageSize{20, 20};
    // An image holding these pixels; its size in points is the pixel size over the
    // bitmap's scale. nullptr for an empty bitmap or one whose pixel count is wrong.
    static std::shared_ptr<UIImage> imageWithBitmap(UIImageBitmap bitmap);

    const std::string& name() const { return name_; }
    CGSize size() const { return size_; }
    double scale = 2;
    UIEdgeInsets capInsets() const { return capInsets_; }
    bool isResizable() const { return resizable_; }
    UIImageRenderingMode renderingMode() const { return mode_; }
    // The artwork's pixels; nullptr for an image known by name and size only. A named
    // image's artwork is drawn at the first call for any image of its name.
    const std::shared_ptr<const UIImageBitmap>& bitmap() const;
    // The pixels as PNG (straight, not premultiplied, alpha); nullptr for an image without pixels.
    std::shared_ptr<NSData> pngData() const;
    std::shared_ptr<UIImage> resizableImageWithCapInsets(UIEdgeInsets insets) const;
    std::shared_ptr<UIImage> imageWithRenderingMode(UIImageRenderingMode mode) const;
    // This image (name, size, insets, mode) showing other pixels; nullptr for no pixels.
    std::shared_ptr<UIImage> imageWithPixels(std::shared_ptr<const UIImageBitmap> pixels) const;

protected:
    static std::shared_ptr<UIImage> imageNamedImpl(Class cls, std::string name);
    static std::shared_ptr<UIImage> fromFileImpl(Class cls, std::string path);
    static std::shared_ptr<UIImage> fromDataImpl(Class cls, std::shared_ptr<NSData> data);

private:
    // The PNG's pixels under the name, or an image of the name alone for other bytes.
    static std::shared_ptr<UIImage> fromBytes(const std::string& bytes, std::string name);
    std::shared_ptr<UIImage> copy() const;
    std::string name_;
    CGSize size_;
    UIEdgeInsets capInsets_;
    bool resizable_ = false;
    UIImageRenderingMode mode_ = UIImageRenderingModeAutomatic;
    std::shared_ptr<const UIImageBitmap> bitmap_;
    std::shared_ptr<const platform::ui::ImageAsset> artwork_;  // set: the pixels are the artwork's
};

// The image's pngData(); nullptr for no image.
std::shared_ptr<NSData> UIImagePNGRepresentation(const std::shared_ptr<UIImage>& image);

class UIImageView : public UIView {
    QV_OBJECT(UIImageView)
public:
    UIImageView();
    static std::shared_ptr<UIImageView> initWithImage(const std::shared_ptr<UIImage>& image);
    std::shared_ptr<UIImage> image() const { return image_; }
    void setImage(const std::shared_ptr<UIImage>& image);
    std::shared_ptr<UIImage> highlightedImage;
    bool highlighted = false;
    CGSize intrinsicContentSize() override;
    CGSize sizeThatFits(CGSize) override;
    std::string dumpDetails() override;

private:
    std::shared_ptr<UIImage> image_;
};
