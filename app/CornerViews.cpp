#include "app/CornerViews.h"

#include "platform/ui/UIScreen.h"

QV_REGISTER_CLASS(QVImageView, UIView, QV_METHOD("layoutSubviews", layoutSubviewsQV))
QV_REGISTER_CLASS(CornerImageView, UIImageView)
QV_REGISTER_CLASS(CornerView, UIView)

QVImageView::QVImageView() : imageView_(std::make_shared<UIImageView>()) {
    imageView_->setContentMode(UIViewContentModeScaleAspectFill);
    imageView_->setClipsToBounds(true);
    setClipsToBounds(true);
}

std::shared_ptr<QVImageView> QVImageView::initWithFrame(CGRect frame) {
    auto view = UIView::make<QVImageView>(frame);
    view->addSubview(view->imageView_);
    return view;
}

void QVImageView::layoutSubviewsQV() {
    msgSendSuper(this, UIView::staticClass(), QV_SEL("layoutSubviews"));
    imageView_->setFrame(bounds());
}

namespace CornerLayer {

void setBorderWidth(UIView& view, double width) {
    if (width < 0) return;
    view.layer()->borderWidth = width;
}

void setBorderColor(UIView& view, const std::shared_ptr<UIColor>& color) { view.layer()->borderColor = color; }

void setCornerRadius(UIView& view, double radius) {
    view.layer()->cornerRadius = radius;
    if (radius > 0) view.layer()->masksToBounds = true;
}

}  // namespace CornerLayer

namespace UIView_UIScreenDisplay {

bool isDisplayedInScreen(const std::shared_ptr<UIView>& view) {
    if (!view || view->isHidden() || !view->superview()) return false;
    auto window = view->window();
    CGRect rect = view->superview()->convertRect(view->frame(), window);
    if (CGRectIsEmpty(rect)) return false;
    return CGRectIntersectsRect(rect, UIScreen::mainScreen()->bounds());
}

}  // namespace UIView_UIScreenDisplay

namespace UIImage_resizeImage {

std::shared_ptr<UIImage> resizeImage(const UIImage& receiver, const UIImage& image, double top, double left,
                                     double bottom, double right) {
    CGSize size = receiver.size();
    return image.resizableImageWithCapInsets(
        UIEdgeInsetsMake(size.height * top, size.width * left, size.height * bottom, size.width * right));
}

}  // namespace UIImage_resizeImage
