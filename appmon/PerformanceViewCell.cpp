#include "appmon/PerformanceViewCell.h"

#include <algorithm>

#include "app/NetworkPageSupport.h"
#include "platform/ui/Layout.h"
#include "platform/ui/UIScreen.h"

QV_REGISTER_CLASS(PerformanceViewCell, UITableViewCell)

using NetworkPage::hex;
using platform::ui::smallOrLarge;

namespace performance_cell {
double fontSize() { return smallOrLarge(14, 15); }
}  // namespace performance_cell

std::shared_ptr<NSObject> PerformanceViewCell::initWithStyleImpl(int64_t style, std::string reuseIdentifier) {
    auto me = UITableViewCell::initWithStyleImpl(style, std::move(reuseIdentifier));
    setBackgroundColor(UIColor::clearColor());
    contentView()->setBackgroundColor(hex("#28384b"));
    selectionStyle = UITableViewCellSelectionStyleNone;
    setBarWidth(0);
    nameLabel();
    valueLabel();
    return me;
}

double PerformanceViewCell::barInset() { return smallOrLarge(14, 15); }

double PerformanceViewCell::barRoom() {
    return std::max(0.0, UIScreen::mainScreen()->bounds().size.width - 2 * barInset());
}

std::shared_ptr<UIView> PerformanceViewCell::scheduleView() {
    if (!bar_) {
        bar_ = std::make_shared<UIView>();
        bar_->setBackgroundColor(hex("4a5a6f"));
        bar_->layer()->cornerRadius = 3;
        bar_->setClipsToBounds(true);
        contentView()->addSubview(bar_);
    }
    return bar_;
}

void PerformanceViewCell::setBarWidth(double width) {
    auto content = contentView();
    const double shown = std::clamp(width, 0.0, barRoom());
    platform::remakeConstraints(scheduleView(), [&](platform::ConstraintMaker& make) {
        make.left().equalTo(content).offset(barInset());
        make.centerY().equalTo(content);
        make.height().equalTo(32);
        make.width().equalTo(shown);
    });
}

std::shared_ptr<UILabel> PerformanceViewCell::nameLabel() {
    if (!name_) {
        name_ = std::make_shared<UILabel>();
        name_->setTextColor(hex("#eef2f6"));
        name_->lineBreakMode = NSLineBreakByTruncatingMiddle;
        name_->setFont(UIFont::systemFontOfSize(performance_cell::fontSize()));
        auto content = contentView();
        content->addSubview(name_);
        const double width = UIScreen::mainScreen()->bounds().size.width - smallOrLarge(150, 180);
        platform::makeConstraints(name_, [&](platform::ConstraintMaker& make) {
            make.left().equalTo(content).offset(smallOrLarge(21, 30));
            make.centerY().equalTo(content);
            make.width().equalTo(std::max(0.0, width));
        });
    }
    return name_;
}

std::shared_ptr<UILabel> PerformanceViewCell::valueLabel() {
    if (!value_) {
        value_ = std::make_shared<UILabel>();
        value_->setTextColor(hex("eef2f6"));
        value_->adjustsFontSizeToFitWidth = true;
        value_->setFont(UIFont::systemFontOfSize(performance_cell::fontSize()));
        auto content = contentView();
        content->addSubview(value_);
        platform::makeConstraints(value_, [&](platform::ConstraintMaker& make) {
            make.right().equalTo(content).offset(-smallOrLarge(21, 30));
            make.centerY().equalTo(content);
        });
    }
    return value_;
}
