#include "platform/ui/UITableViewCell.h"

QV_REGISTER_CLASS(UITableViewCell, UIView,
                  QV_METHOD("layoutIfNeeded", layoutIfNeededCell),
                  QV_VIRTUAL_METHOD("initWithStyle:reuseIdentifier:", initWithStyleImpl),
                  QV_VIRTUAL_METHOD("setSelected:animated:", setSelectedImpl),
                  QV_VIRTUAL_METHOD("setHighlighted:animated:", setHighlightedImpl),
                  QV_VIRTUAL_METHOD("prepareForReuse", prepareForReuseImpl))
QV_REGISTER_CLASS(UITableViewHeaderFooterView, UIView)

namespace {
constexpr double kAccessoryWidth = 38;
}

UITableViewCell::UITableViewCell() : contentView_(std::make_shared<UIView>()) {
    setBackgroundColor(UIColor::whiteColor());
}

std::shared_ptr<NSObject> UITableViewCell::initWithStyleImpl(int64_t style, std::string reuseIdentifier) {
    style_ = static_cast<UITableViewCellStyle>(style);
    reuseIdentifier_ = std::move(reuseIdentifier);
    if (!contentView_->superview()) addSubview(contentView_);
    return self();
}

const std::shared_ptr<UILabel>& UITableViewCell::textLabel() {
    if (!textLabel_) {
        textLabel_ = std::make_shared<UILabel>();
        contentView_->addSubview(textLabel_);
    }
    return textLabel_;
}

std::shared_ptr<UILabel> UITableViewCell::detailTextLabel() {
    if (style_ == UITableViewCellStyleDefault) return nullptr;
    if (!detailTextLabel_) {
        detailTextLabel_ = std::make_shared<UILabel>();
        detailTextLabel_->setTextColor(UIColor::grayColor());
        contentView_->addSubview(detailTextLabel_);
    }
    return detailTextLabel_;
}

const std::shared_ptr<UIImageView>& UITableViewCell::imageView() {
    if (!imageView_) {
        imageView_ = std::make_shared<UIImageView>();
        contentView_->addSubview(imageView_);
    }
    return imageView_;
}

void UITableViewCell::setAccessoryView(const std::shared_ptr<UIView>& view) {
    if (accessoryView_) accessoryView_->removeFromSuperview();
    accessoryView_ = view;
    if (view) addSubview(view);
    setNeedsLayout();
}

void UITableViewCell::setSelectedImpl(bool selected, bool) {
    selected_ = selected;
    placeBackgroundViews();
}
void UITableViewCell::setHighlightedImpl(bool highlighted, bool) {
    highlighted_ = highlighted;
    placeBackgroundViews();
}

// The background views lie under the content, the selected one over the plain one,
// both as large as the cell; the selected one shows while the row is selected or
// highlighted, unless the selection style is none.
void UITableViewCell::placeBackgroundViews() {
    for (auto [wanted, shown] : {std::pair{&backgroundView, &shownBackground_},
                                 std::pair{&selectedBackgroundView, &shownSelectedBackground_}}) {
        if (*wanted == *shown) continue;
        if (*shown && (*shown)->superview().get() == this) (*shown)->removeFromSuperview();
        *shown = *wanted;
    }
    size_t index = 0;
    if (backgroundView) {
        insertSubview(backgroundView, index++);
        backgroundView->setFrame(bounds());
    }
    if (selectedBackgroundView) {
        insertSubview(selectedBackgroundView, index);
        selectedBackgroundView->setFrame(bounds());
        selectedBackgroundView->setHidden(selectionStyle == UITableViewCellSelectionStyleNone ||
                                          !(selected_ || highlighted_));
    }
}

void UITableViewCell::layoutIfNeededCell() {
    // The views are plain members: one set since the last pass shows at the next.
    if (backgroundView != shownBackground_ || selectedBackgroundView != shownSelectedBackground_) setNeedsLayout();
    layoutIfNeededImpl();
}

std::vector<std::shared_ptr<UIView>> UITableViewCell::dumpSubviews() {
    // The selection shows in the cell's own line.
    auto subs = UIView::dumpSubviews();
    std::erase_if(subs, [&](const auto& v) { return v && (v == backgroundView || v == selectedBackgroundView); });
    return subs;
}

// The content view leaves room for an accessory; the style's views sit in it.
void UITableViewCell::layoutSubviewsImpl() {
    if (!contentView_->superview()) insertSubview(contentView_, 0);
    CGRect b = bounds();
    bool accessory = accessoryView_ || accessoryType != UITableViewCellAccessoryNone;
    double contentWidth = b.size.width - (accessory ? kAccessoryWidth : 0);
    contentView_->setFrame(CGRectMake(0, 0, contentWidth, b.size.height));
    if (accessoryView_) {
        CGSize s = accessoryView_->frame().size;
        accessoryView_->setFrame(CGRectMake(b.size.width - 15 - s.width, (b.size.height - s.height) / 2, s.width, s.height));
    }
    placeBackgroundViews();
    UIView::layoutSubviewsImpl();
    double x = 15;
    if (imageView_ && imageView_->image()) {
        CGSize s = imageView_->image()->size();
        imageView_->setFrame(CGRectMake(x, (b.size.height - s.height) / 2, s.width, s.height));
        x += s.width + 15;
    }
    double available = std::max(0.0, contentWidth - x - 15);
    if (textLabel_ && textLabel_->constraints().empty()) {
        CGSize s = textLabel_->intrinsicContentSize();
        double y = style_ == UITableViewCellStyleSubtitle ? b.size.height / 2 - s.height : (b.size.height - s.height) / 2;
        textLabel_->setFrame(CGRectMake(x, y, std::min(s.width, available), s.height));
    }
    if (detailTextLabel_ && detailTextLabel_->constraints().empty()) {
        CGSize s = detailTextLabel_->intrinsicContentSize();
        if (style_ == UITableViewCellStyleSubtitle) {
            detailTextLabel_->setFrame(CGRectMake(x, b.size.height / 2, std::min(s.width, available), s.height));
        } else {
            detailTextLabel_->setFrame(CGRectMake(contentWidth - 15 - s.width, (b.size.height - s.height) / 2, s.width, s.height));
        }
    }
}

std::string UITableViewCell::dumpDetails() {
    std::string out;
    if (!reuseIdentifier_.empty()) out += "id=" + reuseIdentifier_;
    if (selected_) out += std::string(out.empty() ? "" : " ") + "selected";
    if (accessoryType != UITableViewCellAccessoryNone) {
        out += std::string(out.empty() ? "" : " ") + "accessory=" + std::to_string(accessoryType);
    }
    return out;
}

UITableViewHeaderFooterView::UITableViewHeaderFooterView() : textLabel_(std::make_shared<UILabel>()) {
    textLabel_->setFont(UIFont::systemFontOfSize(14));
}

void UITableViewHeaderFooterView::layoutSubviewsImpl() {
    if (!textLabel_->superview()) addSubview(textLabel_);
    UIView::layoutSubviewsImpl();
    CGSize s = textLabel_->intrinsicContentSize();
    textLabel_->setFrame(CGRectMake(15, (frame().size.height - s.height) / 2, s.width, s.height));
}
