#include "alarms/AlarmProcessViewCell.h"

#include "app/QuvarelConst.h"
#include "app/UIColorExtension.h"
#include "platform/ui/Layout.h"
#include "platform/ui/UIScreen.h"

QV_REGISTER_CLASS(AlarmProcessViewCell, UITableViewCell)

namespace {

using UIColor_Extension::colorFromHexCode;

constexpr double kTimeTop = 15;
constexpr double kTimeWidth = 68;
constexpr double kTitleBottom = 15;
constexpr double kTitleLineSpacing = 6;

struct ProcessCellMetrics {
    double fontSize, timeLeft, titleGap, titleRight;
};

ProcessCellMetrics metrics() {
    if (platform::ui::isSmallScreen()) return {11, 7, 10, 7};
    return {12, 15, 15, 15};
}

}  // namespace

std::shared_ptr<NSObject> AlarmProcessViewCell::initWithStyleImpl(int64_t style, std::string reuseIdentifier) {
    auto me = UITableViewCell::initWithStyleImpl(style, std::move(reuseIdentifier));
    if (!me) return me;
    selectionStyle = UITableViewCellSelectionStyleNone;
    // The title's constraints refer to the time label.
    timeLabel();
    vittaLabel();
    titleLabel();
    return me;
}

std::shared_ptr<UILabel> AlarmProcessViewCell::vittaLabel() {
    if (vittaLabel_) return vittaLabel_;
    vittaLabel_ = std::make_shared<UILabel>();
    contentView()->addSubview(vittaLabel_);
    platform::makeConstraints(vittaLabel_, [&](platform::ConstraintMaker& make) {
        make.top().bottom().left().equalTo(contentView());
        make.width().equalTo(2);
    });
    return vittaLabel_;
}

std::shared_ptr<UILabel> AlarmProcessViewCell::timeLabel() {
    if (timeLabel_) return timeLabel_;
    const auto m = metrics();
    timeLabel_ = std::make_shared<UILabel>();
    timeLabel_->setTextColor(colorFromHexCode("#7c8fa7"));
    timeLabel_->adjustsFontSizeToFitWidth = true;
    timeLabel_->setFont(UIFont::systemFontOfSize(m.fontSize));
    contentView()->addSubview(timeLabel_);
    platform::makeConstraints(timeLabel_, [&](platform::ConstraintMaker& make) {
        make.left().equalTo(contentView()).offset(m.timeLeft);
        make.top().equalTo(contentView()).offset(kTimeTop);
        make.width().equalTo(kTimeWidth);
    });
    return timeLabel_;
}

std::shared_ptr<UILabel> AlarmProcessViewCell::titleLabel() {
    if (titleLabel_) return titleLabel_;
    const auto m = metrics();
    titleLabel_ = std::make_shared<UILabel>();
    titleLabel_->setTextColor(colorFromHexCode("#eef2f6"));
    titleLabel_->setNumberOfLines(0);
    titleLabel_->adjustsFontSizeToFitWidth = true;
    titleLabel_->setTextAlignment(NSTextAlignmentLeft);
    titleLabel_->setFont(UIFont::systemFontOfSize(m.fontSize));
    contentView()->addSubview(titleLabel_);
    auto time = timeLabel();
    platform::makeConstraints(titleLabel_, [&](platform::ConstraintMaker& make) {
        make.left().equalTo(time, platform::LayoutAttribute::Right).offset(m.titleGap);
        make.top().equalTo(time, platform::LayoutAttribute::Top);
        make.right().equalTo(contentView()).offset(-m.titleRight);
        make.bottom().equalTo(contentView()).offset(-kTitleBottom);
    });
    return titleLabel_;
}

void AlarmProcessViewCell::showStep(const std::string& time, const std::string& title, const std::string& notify,
                                    int64_t eventLevel) {
    timeLabel()->setText(time);
    auto label = titleLabel();
    label->setText(title);
    NSAttributedString spaced(title);
    spaced.setLineSpacing(kTitleLineSpacing);
    label->setAttributedText(spaced);
    vittaLabel()->setHidden(false);
    QuvarelConst::cellContentViewBkColor(contentView(), vittaLabel(), notify, eventLevel);
}
