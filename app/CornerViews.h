// Small view classes of the utility toolbox: an image view in a clipping frame,
// views with layer borders and corners, and the screen-display check.
#pragma once

#include <memory>

#include "platform/ui/UIImage.h"
#include "platform/ui/UIView.h"

// A view whose image view fills it on all four edges, scaled to fill while
// keeping the aspect ratio, clipped to the bounds.
class QVImageView : public UIView {
    QV_OBJECT(QVImageView)
public:
    QVImageView();
    // A view of the frame with its image view added.
    static std::shared_ptr<QVImageView> initWithFrame(CGRect frame);
    const std::shared_ptr<UIImageView>& imageView() const { return imageView_; }

protected:
    void layoutSubviewsQV();

private:
    std::shared_ptr<UIImageView> imageView_;
};

// Border width (a negative one is ignored), border colour and corner radius on
// the layer; a radius above 0 also clips the content.
namespace CornerLayer {
void setBorderWidth(UIView& view, double width);
void setBorderColor(UIView& view, const std::shared_ptr<UIColor>& color);
void setCornerRadius(UIView& view, double radius);
}  // namespace CornerLayer

class CornerImageView : public UIImageView {
    QV_OBJECT(CornerImageView)
public:
    void setBorderWidth(double width) { CornerLayer::setBorderWidth(*this, width); }
    void setBorderColor(const std::shared_ptr<UIColor>& color) { CornerLayer::setBorderColor(*this, color); }
    void setCornerRadius(double radius) { CornerLayer::setCornerRadius(*this, radius); }
};

class CornerView : public UIView {
    QV_OBJECT(CornerView)
public:
    void setBorderWidth(double width) { CornerLayer::setBorderWidth(*this, width); }
    void setBorderColor(const std::shared_ptr<UIColor>& color) { CornerLayer::setBorderColor(*this, color); }
    void setCornerRadius(double radius) { CornerLayer::setCornerRadius(*this, radius); }
};

namespace UIView_UIScreenDisplay {
// Shown, in a superview, and its frame in window coordinates is not empty and
// overlaps the main screen's bounds.
bool isDisplayedInScreen(const std::shared_ptr<UIView>& view);
}  // namespace UIView_UIScreenDisplay

namespace UIImage_resizeImage {
// `image` made stretchable with cap insets that are fractions of the
// receiver's height (top, bottom) and width (left, right).
std::shared_ptr<UIImage> resizeImage(const UIImage& receiver, const UIImage& image, double top, double left,
                                     double bottom, double right);
}  // namespace UIImage_resizeImage
