/*
 * Creates images from names, files, PNG bytes or raw bitmaps, writes them back as PNG, and shows
 * them in an image view. File and data input meet in fromBytes, which checks the PNG header before
 * cairo decodes anything. An image draws its pixels either from a packaged asset or from its own
 * bitmap, and bitmap() hides which. Variants are made by copy() followed by a change to the copy,
 * so the source image stays as it was and the pixels are shared.
 */
#include "platform/ui/UIImage.h"

#include <cstring>
#include <map>

#include "platform/foundation/AtomicFile.h"
#include "platform/ui/ImageAssets.h"
#include "platform/ui/ImageSurface.h"

QV_REGISTER_CLASS(UIImage, NSObject, QV_CLASS_METHOD("imageNamed:", imageNamedImpl),
                  QV_CLASS_METHOD("initWithContentsOfFile:", fromFileImpl),
                  QV_CLASS_METHOD("initWithData:", fromDataImpl))
QV_REGISTER_CLASS(UIImageView, UIView)

namespace {
// Sizes of named images; main thread only.
std::map<std::string, CGSize>& sizes() {
    // Built on first use, so a size can be registered even while other static objects are still
    // being initialised.
    static std::map<std::string, CGSize> table;
    return table;
}
}  // namespace

// PNG reading and writing (names of their own: the platform compiles in batches).
namespace {
namespace uiimage_png {

// A PNG whose header claims more pixels than this is not decoded: its pixels
// (4 bytes each, twice while copied) would take more memory than an image
// of the console ever needs, and a small file can claim a huge size.
constexpr uint64_t kMaxDecodedPixels = 32u << 20;

// The PNG's header claims a size cairo may decode.
bool isDecodablePng(const std::string& bytes) {
    static const unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // Signature, chunk length, "IHDR", width and height (big-endian).
    if (bytes.size() < 24 || std::memcmp(bytes.data(), signature, sizeof signature) != 0) return false;
    // Reads four bytes, highest first: 00 00 01 2c gives 300. The cast to unsigned char stops
    // bytes from 0x80 up being sign-extended.
    auto word = [&](size_t at) {
        uint32_t v = 0;
        for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
        return v;
    };
    // Held in 64 bits so the product of two 32-bit sizes cannot wrap round and slip under the
    // limit.
    uint64_t width = word(16), height = word(20);
    // The limit itself is allowed: 8192 x 4096 is exactly 33,554,432 pixels and passes, while 8192
    // x 4097 does not.
    return width > 0 && height > 0 && width * height <= kMaxDecodedPixels;
}

// Read position within bytes it does not own; the string must outlive the reader.
struct PngReader {
    const std::string& bytes;
    size_t at = 0;
};

cairo_status_t readPng(void* closure, unsigned char* data, unsigned int length) {
    auto* reader = static_cast<PngReader*>(closure);
    // Subtracting avoids an overflow that at + length could have, and at never passes the end. A
    // truncated file thus ends in a read error instead of a read beyond the string.
    if (reader->bytes.size() - reader->at < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, reader->bytes.data() + reader->at, length);
    reader->at += length;
    return CAIRO_STATUS_SUCCESS;
}

cairo_status_t appendPng(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// The PNG's pixels at scale 1; nullptr for bytes that are not a PNG cairo reads.
std::shared_ptr<UIImage> decodePng(const std::string& bytes) {
    if (!isDecodablePng(bytes)) return nullptr;
    PngReader reader{bytes};
    // On failure cairo returns a surface in an error state, not null, so it is destroyed on every
    // path.
    cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(readPng, &reader);
    auto image = platform::ui::imageFromSurface(surface, 1);
    cairo_surface_destroy(surface);
    return image;
}

}  // namespace uiimage_png
}  // namespace

void UIImage::registerImageSize(const std::string& name, CGSize size) { sizes()[name] = size; }

std::shared_ptr<UIImage> UIImage::imageNamedImpl(Class, std::string name) {
    if (name.empty()) return nullptr;
    auto image = std::make_shared<UIImage>();
    // A packaged asset takes precedence over a size registered under the same name.
    if (auto asset = platform::ui::imageAsset(name)) {
        image->size_ = asset->size;
        image->scale = platform::ui::kImageAssetScale;
        image->artwork_ = std::move(asset);
    } else {
        // An unknown name still gives an image, with the registered or the fallback size but no
        // pixels.
        auto it = sizes().find(name);
        image->size_ = it != sizes().end() ? it->second : kMissingImageSize;
    }
    image->name_ = std::move(name);
    return image;
}

std::shared_ptr<UIImage> UIImage::fromFileImpl(Class, std::string path) {
    auto data = platform::readWholeFile(path, 64 << 20);
    // Null means the file could not be read; a file that was read but is no PNG gives an image
    // without pixels.
    if (!data) return nullptr;
    return fromBytes(*data, std::move(path));
}

std::shared_ptr<UIImage> UIImage::fromDataImpl(Class, std::shared_ptr<NSData> data) {
    if (!data || data->length() == 0) return nullptr;
    // The name records only the byte count, for example "data:120", so different data of equal
    // length share a name.
    return fromBytes(data->bytes(), "data:" + std::to_string(data->length()));
}

std::shared_ptr<UIImage> UIImage::fromBytes(const std::string& bytes, std::string name) {
    auto image = uiimage_png::decodePng(bytes);
    // Undecodable bytes give an empty image that still carries its name, so callers must not take
    // a non-null result as proof of pixels.
    if (!image) image = std::make_shared<UIImage>();
    image->name_ = std::move(name);
    return image;
}

const std::shared_ptr<const UIImageBitmap>& UIImage::bitmap() const {
    // The asset wins when both are present, which is why imageWithPixels has to drop it.
    return artwork_ ? artwork_->bitmap() : bitmap_;
}

std::shared_ptr<NSData> UIImage::pngData() const {
    const auto& pixels = bitmap();
    if (!pixels) return nullptr;
    cairo_surface_t* surface = platform::ui::surfaceFromBitmap(*pixels);
    std::string png;
    // Writing is tried only on a valid surface, and any partial output from a failed write is
    // discarded below.
    bool written = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS &&
                   cairo_surface_write_to_png_stream(surface, uiimage_png::appendPng, &png) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return written ? NSData::dataWithBytes(std::move(png)) : nullptr;
}

std::shared_ptr<NSData> UIImagePNGRepresentation(const std::shared_ptr<UIImage>& image) {
    return image ? image->pngData() : nullptr;
}

std::shared_ptr<UIImage> UIImage::imageWithData(const platform::Bytes& data) {
    return initWithData(NSData::dataWithBytes(std::string(data.begin(), data.end())));
}

std::shared_ptr<UIImage> UIImage::imageWithBitmap(UIImageBitmap bitmap) {
    // The pixel count must match the dimensions exactly. The signs are tested first, as a negative
    // width would become huge when cast to size_t.
    if (bitmap.width <= 0 || bitmap.height <= 0 || bitmap.scale <= 0 ||
        bitmap.pixels.size() != static_cast<size_t>(bitmap.width) * static_cast<size_t>(bitmap.height))
        return nullptr;
    auto image = std::make_shared<UIImage>();
    // Size is in points: 200 pixels at scale 2 give 100. It is computed before the bitmap is moved
    // away below.
    image->size_ = {bitmap.width / bitmap.scale, bitmap.height / bitmap.scale};
    image->scale = bitmap.scale;
    image->bitmap_ = std::make_shared<const UIImageBitmap>(std::move(bitmap));
    return image;
}

// Copies field by field and shares the pixel data. A field added to UIImage must be added here
// too, or every variant loses it.
std::shared_ptr<UIImage> UIImage::copy() const {
    auto image = std::make_shared<UIImage>();
    image->name_ = name_;
    image->size_ = size_;
    image->scale = scale;
    image->capInsets_ = capInsets_;
    image->resizable_ = resizable_;
    image->mode_ = mode_;
    image->bitmap_ = bitmap_;
    image->artwork_ = artwork_;
    return image;
}

std::shared_ptr<UIImage> UIImage::resizableImageWithCapInsets(UIEdgeInsets insets) const {
    auto image = copy();
    image->capInsets_ = insets;
    image->resizable_ = true;
    return image;
}

std::shared_ptr<UIImage> UIImage::imageWithPixels(std::shared_ptr<const UIImageBitmap> pixels) const {
    if (!pixels) return nullptr;
    auto image = copy();
    image->bitmap_ = std::move(pixels);
    // Without this bitmap() would go on returning the asset's pixels. Size and scale stay those of
    // the source, whatever the new bitmap's dimensions.
    image->artwork_.reset();
    return image;
}

std::shared_ptr<UIImage> UIImage::imageWithRenderingMode(UIImageRenderingMode mode) const {
    auto image = copy();
    image->mode_ = mode;
    return image;
}

UIImageView::UIImageView() { setUserInteractionEnabled(false); }

std::shared_ptr<UIImageView> UIImageView::initWithImage(const std::shared_ptr<UIImage>& image) {
    auto view = std::make_shared<UIImageView>();
    view->setImage(image);
    // The view takes the image's size at the origin; without an image the frame is left alone.
    if (image) view->setFrame({{0, 0}, image->size()});
    return view;
}

void UIImageView::setImage(const std::shared_ptr<UIImage>& image) {
    image_ = image;
    // The natural size follows the image, so layout has to be told as well as drawing.
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

CGSize UIImageView::intrinsicContentSize() {
    // No image means no preferred size here, whereas sizeThatFits answers a default CGSize.
    if (!image_) return {UIViewNoIntrinsicMetric, UIViewNoIntrinsicMetric};
    return image_->size();
}

CGSize UIImageView::sizeThatFits(CGSize) { return image_ ? image_->size() : CGSize{}; }

std::string UIImageView::dumpDetails() { return image_ ? "image=" + image_->name() : ""; }
