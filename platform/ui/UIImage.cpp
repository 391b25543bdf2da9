#include "platform/ui/UIImage.h"

#include <map>

#include "platform/foundation/AtomicFile.h"

QV_REGISTER_CLASS(UIImage, NSObject, QV_CLASS_METHOD("imageNamed:", imageNamedImpl),
                  QV_CLASS_METHOD("initWithContentsOfFile:", fromFileImpl),
                  QV_CLASS_METHOD("initWithData:", fromDataImpl))
QV_REGISTER_CLASS(UIImageView, UIView)

namespace {
// Sizes of named images; main thread only.
std::map<std::string, CGSize>& sizes() {
    static std::map<std::string, CGSize> table;
    return table;
}
}  // namespace

void UIImage::registerImageSize(const std::string& name, CGSize size) { sizes()[name] = size; }

std::shared_ptr<UIImage> UIImage::imageNamedImpl(Class, std::string name) {
    if (name.empty()) return nullptr;
    auto image = std::make_shared<UIImage>();
    auto it = sizes().find(name);
    if (it != sizes().end()) image->size_ = it->second;
    image->name_ = std::move(name);
    return image;
}

std::shared_ptr<UIImage> UIImage::fromFileImpl(Class, std::string path) {
    auto data = platform::readWholeFile(path, 64 << 20);
    if (!data) return nullptr;
    auto image = std::make_shared<UIImage>();
    image->name_ = std::move(path);
    return image;
}

std::shared_ptr<UIImage> UIImage::fromDataImpl(Class, std::shared_ptr<NSData> data) {
    if (!data || data->length() == 0) return nullptr;
    auto image = std::make_shared<UIImage>();
    image->name_ = "data:" + std::to_string(data->length());
    return image;
}

std::shared_ptr<UIImage> UIImage::imageWithData(const platform::Bytes& data) {
    return initWithData(NSData::dataWithBytes(std::string(data.begin(), data.end())));
}

std::shared_ptr<UIImage> UIImage::imageWithBitmap(UIImageBitmap bitmap) {
    if (bitmap.width <= 0 || bitmap.height <= 0 || bitmap.scale <= 0 ||
        bitmap.pixels.size() != static_cast<size_t>(bitmap.width) * static_cast<size_t>(bitmap.height))
        return nullptr;
    auto image = std::make_shared<UIImage>();
    image->size_ = {bitmap.width / bitmap.scale, bitmap.height / bitmap.scale};
    image->scale = bitmap.scale;
    image->bitmap_ = std::make_shared<const UIImageBitmap>(std::move(bitmap));
    return image;
}

std::shared_ptr<UIImage> UIImage::copy() const {
    auto image = std::make_shared<UIImage>();
    image->name_ = name_;
    image->size_ = size_;
    image->scale = scale;
    image->capInsets_ = capInsets_;
    image->resizable_ = resizable_;
    image->mode_ = mode_;
    image->bitmap_ = bitmap_;
    return image;
}

std::shared_ptr<UIImage> UIImage::resizableImageWithCapInsets(UIEdgeInsets insets) const {
    auto image = copy();
    image->capInsets_ = insets;
    image->resizable_ = true;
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
    if (image) view->setFrame({{0, 0}, image->size()});
    return view;
}

void UIImageView::setImage(const std::shared_ptr<UIImage>& image) {
    image_ = image;
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

CGSize UIImageView::intrinsicContentSize() {
    if (!image_) return {UIViewNoIntrinsicMetric, UIViewNoIntrinsicMetric};
    return image_->size();
}

CGSize UIImageView::sizeThatFits(CGSize) { return image_ ? image_->size() : CGSize{}; }

std::string UIImageView::dumpDetails() { return image_ ? "image=" + image_->name() : ""; }
