#include "platform/ui/UIButton.h"

#include <algorithm>
#include <cmath>

QV_REGISTER_CLASS(UIButton, UIControl, QV_CLASS_METHOD("buttonWithType:", buttonWithTypeImpl))

UIButton::UIButton() : titleLabel_(std::make_shared<UILabel>()), imageView_(std::make_shared<UIImageView>()) {
    titleLabel_->setFont(UIFont::systemFontOfSize(15));
    titleColors_[UIControlStateNormal] = UIColor::whiteColor();
}

std::shared_ptr<NSObject> UIButton::buttonWithTypeImpl(Class cls, int64_t type) {
    auto object = NSObject::newInstance(cls);
    auto button = std::dynamic_pointer_cast<UIButton>(object);
    if (!button) return object;
    button->type_ = static_cast<UIButtonType>(type);
    if (button->type_ == UIButtonTypeSystem) {
        button->titleColors_[UIControlStateNormal] = UIColor::colorWithRed(0, 122.0 / 255, 1, 1);
        button->titleColors_[UIControlStateDisabled] = UIColor::colorWithWhite(0.5, 0.5);
    }
    button->refreshContent();
    return object;
}

template <class V>
V UIButton::pick(const std::map<uint64_t, V>& table, uint64_t state) {
    for (uint64_t s : {state, state & UIControlStateSelected, static_cast<uint64_t>(UIControlStateNormal)}) {
        auto it = table.find(s);
        if (it != table.end() && it->second) return it->second;
    }
    return V{};
}

std::optional<std::string> UIButton::titleForState(uint64_t state) const { return pick(titles_, state); }
std::shared_ptr<UIColor> UIButton::titleColorForState(uint64_t state) const { return pick(titleColors_, state); }
std::shared_ptr<UIColor> UIButton::titleShadowColorForState(uint64_t state) const { return pick(shadowColors_, state); }
std::shared_ptr<UIImage> UIButton::imageForState(uint64_t state) const { return pick(images_, state); }
std::shared_ptr<UIImage> UIButton::backgroundImageForState(uint64_t state) const { return pick(backgrounds_, state); }

void UIButton::setTitle(const std::optional<std::string>& title, uint64_t state) {
    titles_[state] = title;
    refreshContent();
}
void UIButton::setAttributedTitle(const std::optional<NSAttributedString>& title, uint64_t state) {
    attributedTitles_[state] = title;
    refreshContent();
}
void UIButton::setTitleColor(const std::shared_ptr<UIColor>& color, uint64_t state) {
    titleColors_[state] = color;
    refreshContent();
}
void UIButton::setTitleShadowColor(const std::shared_ptr<UIColor>& color, uint64_t state) {
    shadowColors_[state] = color;
    refreshContent();
}
void UIButton::setImage(const std::shared_ptr<UIImage>& image, uint64_t state) {
    images_[state] = image;
    refreshContent();
}
void UIButton::setBackgroundImage(const std::shared_ptr<UIImage>& image, uint64_t state) {
    backgrounds_[state] = image;
    refreshContent();
}

void UIButton::stateChanged() { refreshContent(); }

void UIButton::refreshContent() {
    uint64_t s = state();
    auto attributed = pick(attributedTitles_, s);
    if (attributed) {
        titleLabel_->setAttributedText(attributed);
    } else {
        titleLabel_->setText(titleForState(s).value_or(""));
    }
    if (auto color = titleColorForState(s)) titleLabel_->setTextColor(color);
    titleLabel_->shadowColor = titleShadowColorForState(s);
    imageView_->setImage(imageForState(s));
    bool hasTitle = !titleLabel_->text().empty();
    if (hasTitle && !titleLabel_->superview()) addSubview(titleLabel_);
    if (imageView_->image() && !imageView_->superview()) insertSubview(imageView_, 0);
    setNeedsLayout();
    setNeedsDisplay();
}

CGSize UIButton::sizeThatFits(CGSize) {
    CGSize title = titleLabel_->text().empty() ? CGSize{} : titleLabel_->intrinsicContentSize();
    CGSize image = imageView_->image() ? imageView_->image()->size() : CGSize{};
    if (auto bg = currentBackgroundImage(); bg && title == CGSize{} && image == CGSize{}) image = bg->size();
    return {title.width + image.width + contentEdgeInsets.left + contentEdgeInsets.right,
            std::max(title.height, image.height) + contentEdgeInsets.top + contentEdgeInsets.bottom};
}

CGSize UIButton::intrinsicContentSize() { return sizeThatFits({}); }

namespace {
// An image larger than the content rectangle shrinks into it, keeping its proportions, as
// the platform's buttons do; a smaller one keeps its size.
CGSize shownImageSize(CGSize image, CGSize content) {
    if (image.width <= 0 || image.height <= 0) return {};
    double fit = std::min(
        {1.0, std::max(0.0, content.width) / image.width, std::max(0.0, content.height) / image.height});
    return {image.width * fit, image.height * fit};
}
}  // namespace

// Image then title, side by side, centred in the content rectangle (or at its left).
void UIButton::layoutSubviewsImpl() {
    UIControl::layoutSubviewsImpl();
    CGRect content = UIEdgeInsetsInsetRect(bounds(), contentEdgeInsets);
    CGSize title = titleLabel_->text().empty() ? CGSize{} : titleLabel_->intrinsicContentSize();
    CGSize image = shownImageSize(imageView_->image() ? imageView_->image()->size() : CGSize{}, content.size);
    title.width = std::min(title.width, std::max(0.0, content.size.width - image.width));
    double total = image.width + title.width;
    double x = contentHorizontalAlignment == UIControlContentHorizontalAlignmentLeft    ? content.origin.x
               : contentHorizontalAlignment == UIControlContentHorizontalAlignmentRight ? CGRectGetMaxX(content) - total
                                                                                         : CGRectGetMidX(content) - total / 2;
    double midY = CGRectGetMidY(content);
    imageView_->setFrame(UIEdgeInsetsInsetRect(CGRectMake(x, midY - image.height / 2, image.width, image.height),
                                               imageEdgeInsets));
    titleLabel_->setFrame(UIEdgeInsetsInsetRect(
        CGRectMake(x + image.width, midY - title.height / 2, title.width, title.height), titleEdgeInsets));
}

std::string UIButton::dumpDetails() {
    std::string out;
    auto add = [&](const std::string& s) {
        if (!s.empty()) out += (out.empty() ? "" : " ") + s;
    };
    if (!titleLabel_->text().empty()) add("title=\"" + titleLabel_->text() + "\" color=" + titleLabel_->textColor()->hexString());
    if (auto image = currentImage()) add("image=" + image->name());
    if (auto bg = currentBackgroundImage()) add("background=" + bg->name());
    add(UIControl::dumpDetails());
    return out;
}

// The inner title label and image view show in the button's own line.
std::vector<std::shared_ptr<UIView>> UIButton::dumpSubviews() {
    std::vector<std::shared_ptr<UIView>> out;
    for (const auto& v : subviews()) {
        if (v != titleLabel_ && v != imageView_) out.push_back(v);
    }
    return out;
}
