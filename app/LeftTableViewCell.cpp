#include "app/LeftTableViewCell.h"

#include "app/DarkRowLook.h"
#include "app/UIColorExtension.h"
#include "platform/ui/UIScreen.h"

QV_REGISTER_CLASS(LeftTableViewCell, UITableViewCell)

std::shared_ptr<NSObject> LeftTableViewCell::initWithStyleImpl(int64_t style, std::string reuseIdentifier) {
    auto me = UITableViewCell::initWithStyleImpl(style, std::move(reuseIdentifier));
    applyDarkRowLook(*this);
    return me;
}

std::shared_ptr<UIImageView> LeftTableViewCell::leftImageView() {
    if (!icon_) {
        icon_ = std::make_shared<UIImageView>();
        icon_->setContentMode(UIViewContentModeScaleAspectFit);
        contentView()->addSubview(icon_);
    }
    return icon_;
}

std::shared_ptr<UILabel> LeftTableViewCell::titleLabel() {
    if (!title_) {
        title_ = std::make_shared<UILabel>();
        title_->setTextColor(UIColor_Extension::colorFromHexCode("#eef2f6"));
        title_->setFont(UIFont::systemFontOfSize(platform::ui::mainScreenHeight() == 480 ? 13 : 14));
        contentView()->addSubview(title_);
    }
    return title_;
}

std::shared_ptr<UILabel> LeftTableViewCell::alarmLabel() {
    if (!badge_) {
        badge_ = std::make_shared<UILabel>();
        badge_->setBackgroundColor(UIColor_Extension::colorFromHexCode("#ec3a3a"));
        badge_->setTextColor(UIColor_Extension::colorFromHexCode("#eef2f6"));
        badge_->setFont(UIFont::systemFontOfSize(11));
        badge_->setTextAlignment(NSTextAlignmentCenter);
        badge_->layer()->cornerRadius = 11;
        badge_->setClipsToBounds(true);
        badge_->setHidden(true);
        contentView()->addSubview(badge_);
    }
    return badge_;
}

void LeftTableViewCell::showCount(int64_t count) {
    auto badge = alarmLabel();
    badge->setText(count >= 99 ? "99+" : std::to_string(count));
    badge->setHidden(count < 1);
}

void LeftTableViewCell::setSelectedImpl(bool selected, bool animated) {
    UITableViewCell::setSelectedImpl(selected, animated);
    alarmLabel()->setBackgroundColor(UIColor_Extension::colorFromHexCode("#ec3a3a"));
}

void LeftTableViewCell::setHighlightedImpl(bool highlighted, bool animated) {
    UITableViewCell::setHighlightedImpl(highlighted, animated);
    alarmLabel()->setBackgroundColor(UIColor_Extension::colorFromHexCode("#ec3a3a"));
}

void LeftTableViewCell::layoutSubviewsImpl() {
    UITableViewCell::layoutSubviewsImpl();
    CGRect box = contentView()->bounds();
    bool small = platform::ui::isSmallScreen();
    double midY = box.size.height / 2;
    double iconX = small ? 7 : 15;
    leftImageView()->setFrame(CGRectMake(iconX, midY - 10, 20, 20));
    double titleX = iconX + 20 + (small ? 10 : 15);
    double badgeRight = platform::ui::mainScreenHeight() == 480 ? 14 : 15;
    double badgeX = box.size.width - badgeRight - 22;
    titleLabel()->setFrame(CGRectMake(titleX, midY - 10, std::max(0.0, badgeX - titleX - 4), 20));
    alarmLabel()->setFrame(CGRectMake(badgeX, midY - 11, 22, 22));
}
