#include "account/PersonalDataViewCell.h"

#include "account/AccountLook.h"
#include "app/UIColorExtension.h"
#include "platform/ui/Layout.h"
#include "platform/ui/UIScreen.h"

using platform::ui::smallOrLarge;

QV_REGISTER_CLASS(PersonalDataViewCell, UITableViewCell)

namespace {
constexpr double kValueLeft = 90, kValueFont = 14;
}  // namespace

std::shared_ptr<NSObject> PersonalDataViewCell::initWithStyleImpl(int64_t style, std::string reuseIdentifier) {
    auto me = UITableViewCell::initWithStyleImpl(style, std::move(reuseIdentifier));
    if (!me) return me;
    setBackgroundColor(UIColor::clearColor());
    contentView()->setBackgroundColor(UIColor_Extension::colorFromHexCode("#28384b"));
    return me;
}

std::shared_ptr<UILabel> PersonalDataViewCell::titleLabel() {
    if (titleLabel_) return titleLabel_;
    titleLabel_ = AccountLook::addShrinkingLabel(contentView(), "#7c8fa7", smallOrLarge(13, 14));
    platform::makeConstraints(titleLabel_, [&](platform::ConstraintMaker& make) {
        make.left().equalTo(contentView()).offset(smallOrLarge(14, 15));
        make.centerY().equalTo(contentView());
    });
    return titleLabel_;
}

std::shared_ptr<UILabel> PersonalDataViewCell::dataLabel() {
    if (dataLabel_) return dataLabel_;
    dataLabel_ = AccountLook::addShrinkingLabel(contentView(), "eef2f6", kValueFont);
    platform::makeConstraints(dataLabel_, [&](platform::ConstraintMaker& make) {
        make.left().equalTo(contentView()).offset(kValueLeft);
        // To the row's right inset: a long value shrinks rather than runs off.
        make.right().equalTo(contentView()).offset(-smallOrLarge(14, 15));
        make.centerY().equalTo(contentView());
    });
    return dataLabel_;
}
