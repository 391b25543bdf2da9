/*
 * Paints a button's background from colours kept in fields. The style setters fill those fields,
 * and drawRect combines them with the highlighted state to paint a gradient or a flat fill, then a
 * border and an inner line. Setters that choose a fill or images also reset the title's font,
 * colours and shadow, so a caller's own label settings have to come after them.
 */
#include "app/QVButton.h"

#include "app/UIColorExtension.h"
#include "platform/ui/UIBezierPath.h"

QV_REGISTER_CLASS(QVButton, UIButton, QV_CLASS_METHOD("buttonWithType:", buttonWithTypeQV),
                  QV_METHOD("setHighlighted:", setHighlightedQV))

namespace {

struct Style {
    std::shared_ptr<UIColor> top, bottom, border;  // null: unchanged
};

Style styleNumbered(int32_t style) {
    using UIColor_Extension::colorFromHexCode;
    auto rgb = [](double r, double g, double b) { return UIColor::colorWithRed(r, g, b, 1); };
    switch (style) {
        case 0: return {colorFromHexCode("#465464"), colorFromHexCode("#344355"), nullptr};
        case 1: return {colorFromHexCode("#334255"), colorFromHexCode("#334255"), nullptr};
        case 2: return {colorFromHexCode("#2f435b"), colorFromHexCode("#2f435b"), nullptr};
        // Names only the top colour, so the bottom keeps what an earlier style gave it; if that is
        // null, drawRect uses the top for both ends.
        case 3: return {colorFromHexCode("#334255"), nullptr, nullptr};
        case 4:
            return {rgb(0.52549, 0.52549, 0.52549), rgb(0.262745, 0.258824, 0.262745),
                    rgb(0.117647, 0.117647, 0.117647)};
        case 5:
            return {rgb(0.807843, 0.552941, 0.929412), rgb(0.603922, 0.368627, 0.784314),
                    rgb(0.364706, 0.168627, 0.541176)};
        default: return {};
    }
}

}  // namespace

// The requested type is ignored, so asking for any other type gives a custom button as well.
std::shared_ptr<NSObject> QVButton::buttonWithTypeQV(Class cls, int64_t) {
    return buttonWithTypeImpl(cls, UIButtonTypeCustom);
}

std::shared_ptr<QVButton> QVButton::initWithCoder(NSKeyedUnarchiver&) {
    auto b = button();
    b->setStyleType(3);
    return b;
}

// A number outside 0 to 5 leaves the colours alone but still makes the button rounded and not
// flat, and resets its text.
void QVButton::setStyleType(int32_t style) {
    isFlat = false;
    if (style >= 0 && style <= 5) {
        // The style is merged over the current colours. Going from 4 to 0 replaces top and bottom
        // but keeps the border of 4, because style 0 names none.
        Style s = styleNumbered(style);
        if (s.top) topColor = s.top;
        if (s.bottom) bottomColor = s.bottom;
        if (s.border) borderColor = s.border;
        inneColor = nullptr;
    }
    buttonRadius = 5;
    setTextStyle();
}

void QVButton::setFlatStyleType(int32_t style) {
    setStyleType(style);
    // These two must follow setStyleType, which clears the flag and sets the radius to 5.
    isFlat = true;
    buttonRadius = 0;
    setTextStyle();
}

// A null bottom repeats the top, which gives a plain fill. The radius and both line colours stay
// as earlier calls left them.
void QVButton::setStyle(const std::shared_ptr<UIColor>& top, const std::shared_ptr<UIColor>& bottom) {
    isFlat = false;
    topColor = top;
    bottomColor = bottom ? bottom : top;
    setNeedsDisplay();
    setTextStyle();
}

void QVButton::setFlatStyle(const std::shared_ptr<UIColor>& top, const std::shared_ptr<UIColor>& highlighted) {
    setStyle(top, highlighted);
    isFlat = true;
    buttonRadius = 0;
    setTextStyle();
}

// Changes only the lines and leaves fill and text alone. A null colour removes its line, since
// drawRect skips it.
void QVButton::setBorderStyle(const std::shared_ptr<UIColor>& border, const std::shared_ptr<UIColor>& inner) {
    borderColor = border;
    inneColor = inner;
    setNeedsDisplay();
}

void QVButton::setStyleWithImage(const std::string& image, const std::string& highlightedImage,
                                 const std::string& disableImage, UIEdgeInsets insets) {
    const std::pair<const std::string*, uint64_t> images[] = {
        {&image, UIControlStateNormal}, {&highlightedImage, UIControlStateHighlighted},
        {&disableImage, UIControlStateDisabled}};
    for (const auto& [name, state] : images) {
        auto loaded = UIImage::imageNamed(*name);
        // A name without an image clears that state's background, so a picture from an earlier
        // call does not remain. The insets keep the image's edges from being stretched.
        setBackgroundImage(loaded ? loaded->resizableImageWithCapInsets(insets) : nullptr, state);
    }
    setTextStyle();
    // With all four colours null, drawRect paints no fill and no lines, which leaves the images as
    // the whole background.
    topColor = borderColor = inneColor = bottomColor = nullptr;
}

void QVButton::setTextStyle() {
    titleLabel()->setFont(UIFont::fontWithName("HelveticaNeue", 15));
    // A zero offset puts the shadow directly behind the letters; setLabelTextShadow can move it
    // out afterwards.
    titleLabel()->shadowOffset = CGSizeMake(0, 0);
    setLabelTextColor(UIColor::whiteColor(), UIColor::blackColor(), UIColor::grayColor());
    for (auto [color, state] : {std::pair{UIColor::blackColor(), UIControlStateNormal},
                                std::pair{UIColor::whiteColor(), UIControlStateHighlighted},
                                std::pair{UIColor::clearColor(), UIControlStateDisabled}})
        setTitleShadowColor(color, state);
}

void QVButton::setLabelTextColor(const std::shared_ptr<UIColor>& normal, const std::shared_ptr<UIColor>& highlighted,
                                 const std::shared_ptr<UIColor>& disabled) {
    setTitleColor(normal, UIControlStateNormal);
    setTitleColor(highlighted, UIControlStateHighlighted);
    setTitleColor(disabled, UIControlStateDisabled);
}

void QVButton::setLabelTextShadow(CGSize offset, const std::shared_ptr<UIColor>& normal,
                                  const std::shared_ptr<UIColor>& highlighted,
                                  const std::shared_ptr<UIColor>& disabled) {
    titleLabel()->shadowOffset = offset;
    setTitleShadowColor(normal, UIControlStateNormal);
    setTitleShadowColor(highlighted, UIControlStateHighlighted);
    setTitleShadowColor(disabled, UIControlStateDisabled);
}

void QVButton::setLabelFont(const std::shared_ptr<UIFont>& font) { titleLabel()->setFont(font); }

void QVButton::setHighlightedQV(bool highlighted) {
    // The highlighted state decides which colours drawRect uses, so a change needs a redraw. This
    // only marks the view, and drawing happens later, once the call below has passed the new state
    // on.
    setNeedsDisplay();
    // The lookup starts at UIButton. Sending the plain message to this object would come back to
    // this method and never end.
    msgSendSuper(this, UIButton::staticClass(), QV_SEL("setHighlighted:"), highlighted);
}

void QVButton::drawRect(CGRect rect) {
    CGContextRef context = UIGraphicsGetCurrentContext();
    if (!context) return;
    // The outline follows the full size and not the rect passed in, so redrawing a part keeps the
    // corners in place.
    const double w = frame().size.width, h = frame().size.height;
    auto shape = UIBezierPath::bezierPathWithRoundedRect(CGRectMake(0, 0, w, h), static_cast<double>(buttonRadius));
    shape->addClip();
    if (isFlat) {
        // A state without a colour fills nothing.
        if (auto fill = isHighlighted() ? topColor : bottomColor) {
            CGContextSetFillColorWithColor(context, fill);
            CGContextFillRect(context, rect);
        }
    } else if (topColor) {
        // Pressing swaps the ends of the gradient. With no bottom colour both ends are the top
        // colour, and the button looks the same pressed or not.
        auto bottom = bottomColor ? bottomColor : topColor;
        auto colors = isHighlighted() ? std::vector{bottom, topColor} : std::vector{topColor, bottom};
        // Both points share the same x, so the gradient runs straight down, whatever the button's
        // width, and covers the height from 0 to h.
        CGContextDrawLinearGradient(context, CGGradientCreateWithColors(colors, {}), CGPointMake(140, 0),
                                    CGPointMake(140, h), 0);
    }
    if (borderColor) {
        CGContextSetStrokeColorWithColor(context, borderColor);
        // The stroke is centred on the path that also clips the drawing, so only the inner half
        // shows: a width of 2 appears as 1.
        CGContextSetLineWidth(context, 2);
        CGContextAddPath(context, shape);
        CGContextStrokePath(context);
    }
    if (inneColor) {
        CGContextSetStrokeColorWithColor(context, inneColor);
        CGContextSetLineWidth(context, 1);
        CGContextAddPath(context, UIBezierPath::bezierPathWithRoundedRect(CGRectMake(1.5, 1.5, w - 2, h - 2), 0));
        CGContextStrokePath(context);
    }
}
