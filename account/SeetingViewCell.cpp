#include "account/SeetingViewCell.h"

#include "account/AccountLook.h"
#include "app/UIColorExtension.h"
#include "platform/ui/Layout.h"
#include "platform/ui/UIScreen.h"

using platform::ui::smallOrLarge;

QV_REGISTER_CLASS(SeetingViewCell, UITableViewCell)

std::shared_ptr<NSObject> SeetingViewCell::initWithStyleImpl(int64_t style, std::string reuseIdentifier) {
    auto me = UITableViewCell::initWithStyleImpl(style, std::move(reuseIdentifier));
    if (!me) return me;
    setBackgroundColor(UIColor::clearColor());
    contentView()->setBackgroundColor(UIColor_Extension::colorFromHexCode("#28384b"));
    selectionStyle = UITableViewCellSelectionStyleNone;
    return me;
}

std::shared_ptr<UILabel> SeetingViewCell::titleLabel() {
    if (titleLabel_) return titleLabel_;
    titleLabel_ = AccountLook::addShrinkingLabel(contentView(), "#eef2f6", smallOrLarge(16, 17));
    platform::makeConstraints(titleLabel_, [&](platform::ConstraintMaker& make) {
        make.left().equalTo(contentView()).offset(smallOrLarge(14, 15));
        make.centerY().equalTo(contentView());
    });
    return titleLabel_;
}

std::shared_ptr<UIImageView> SeetingViewCell::nextImageView() {
    if (nextImageView_) return nextImageView_;
    nextImageView_ = std::make_shared<UIImageView>();
    nextImageView_->setContentMode(UIViewContentModeScaleAspectFit);
    contentView()->addSubview(nextImageView_);
    platform::makeConstraints(nextImageView_, [&](platform::ConstraintMaker& make) {
        make.size().equalTo(CGSizeMake(20, 20));
        make.right().equalTo(contentView()).offset(-smallOrLarge(14, 15));
        make.centerY().equalTo(contentView());
    });
    return nextImageView_;
}

std::shared_ptr<UILabel> SeetingViewCell::detaiLabel() {
    if (detaiLabel_) return detaiLabel_;
    detaiLabel_ = AccountLook::addShrinkingLabel(contentView(), "#7c8fa7", smallOrLarge(13, 14));
    detaiLabel_->setHidden(true);
    platform::makeConstraints(detaiLabel_, [&](platform::ConstraintMaker& make) {
        make.right().equalTo(contentView()).offset(-smallOrLarge(14, 15));
        make.centerY().equalTo(contentView());
    });
    return detaiLabel_;
}
