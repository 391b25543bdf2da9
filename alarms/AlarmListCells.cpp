#include "alarms/AlarmListCells.h"

#include "app/UIColorExtension.h"
#include "platform/ui/CALayer.h"
#include "platform/ui/Layout.h"
#include "platform/ui/UIScreen.h"

QV_REGISTER_CLASS(QVAppAlarmTableViewCell, UITableViewCell)
QV_REGISTER_CLASS(QVAppAlarmNoDataCell, UITableViewCell)

namespace alcell {

using platform::LayoutAttribute;
using UIColor_Extension::colorFromHexCode;

constexpr double kDotSize = 7;
constexpr double kDotTop = 30;
constexpr double kTitleTop = 25;
constexpr double kGap = 15;          // title to detail, detail to time
constexpr double kTimeBottom = 25;   // above the content view's bottom margin
constexpr double kEmptyRowInset = 23;

// What differs between the small layout (screens 480 or 568 high) and the large one.
struct Metrics {
    double dotLeft, titleGap, rightInset, arrowRight, lineInset;
    double titleFont, detailFont, timeFont;
    double emptyLeft, emptyFont;
};

Metrics metrics() {
    if (platform::ui::isSmallScreen()) return {4, 4, 40, 14, 14, 13, 14, 11, 20, 14};
    return {7, 6, 60, 20, 20, 14, 15, 12, 14, 15};
}

std::shared_ptr<UILabel> wrappingLabel(const char* colour, double fontSize) {
    auto label = std::make_shared<UILabel>();
    label->setTextColor(colorFromHexCode(colour));
    label->setFont(UIFont::systemFontOfSize(fontSize));
    label->setNumberOfLines(0);
    label->adjustsFontSizeToFitWidth = true;
    return label;
}

void paint(UITableViewCell& cell) {
    cell.contentView()->setBackgroundColor(colorFromHexCode("#344355"));
    cell.selectionStyle = UITableViewCellSelectionStyleNone;
}

}  // namespace alcell


std::shared_ptr<NSObject> QVAppAlarmTableViewCell::initWithStyleImpl(int64_t style, std::string reuseIdentifier) {
    auto me = UITableViewCell::initWithStyleImpl(style, std::move(reuseIdentifier));
    if (me) alcell::paint(*this);
    return me;
}

std::shared_ptr<UILabel> QVAppAlarmTableViewCell::identifyingLabel() {
    if (identifying_) return identifying_;
    const auto m = alcell::metrics();
    identifying_ = std::make_shared<UILabel>();
    identifying_->setBackgroundColor(alcell::colorFromHexCode("#ec3a3a"));
    identifying_->layer()->cornerRadius = alcell::kDotSize / 2;
    identifying_->setClipsToBounds(true);
    contentView()->addSubview(identifying_);
    platform::makeConstraints(identifying_, [&](platform::ConstraintMaker& make) {
        make.top().equalTo(contentView()).offset(alcell::kDotTop);
        make.left().equalTo(contentView()).offset(m.dotLeft);
        make.width().height().equalTo(alcell::kDotSize);
    });
    return identifying_;
}

std::shared_ptr<UILabel> QVAppAlarmTableViewCell::titleLabel() {
    if (title_) return title_;
    const auto m = alcell::metrics();
    title_ = alcell::wrappingLabel("#eef2f6", m.titleFont);
    contentView()->addSubview(title_);
    auto dot = identifyingLabel();
    platform::makeConstraints(title_, [&](platform::ConstraintMaker& make) {
        make.top().equalTo(contentView()).offset(alcell::kTitleTop);
        make.left().equalTo(dot, alcell::LayoutAttribute::Right).offset(m.titleGap);
        make.right().equalTo(contentView()).offset(-m.rightInset);
    });
    return title_;
}

std::shared_ptr<UILabel> QVAppAlarmTableViewCell::detailLabel() {
    if (detail_) return detail_;
    const auto m = alcell::metrics();
    detail_ = alcell::wrappingLabel("#eef2f6", m.detailFont);
    contentView()->addSubview(detail_);
    auto title = titleLabel();
    platform::makeConstraints(detail_, [&](platform::ConstraintMaker& make) {
        make.top().equalTo(title, alcell::LayoutAttribute::Bottom).offset(alcell::kGap);
        make.leftMargin().equalTo(title, alcell::LayoutAttribute::LeftMargin);
        make.right().equalTo(contentView()).offset(-m.rightInset);
    });
    return detail_;
}

std::shared_ptr<UILabel> QVAppAlarmTableViewCell::timeLabel() {
    if (time_) return time_;
    const auto m = alcell::metrics();
    time_ = alcell::wrappingLabel("#7c8fa7", m.timeFont);
    time_->setNumberOfLines(1);
    contentView()->addSubview(time_);
    auto title = titleLabel();
    auto detail = detailLabel();
    platform::makeConstraints(time_, [&](platform::ConstraintMaker& make) {
        make.leftMargin().equalTo(title, alcell::LayoutAttribute::LeftMargin);
        make.top().equalTo(detail, alcell::LayoutAttribute::Bottom).offset(alcell::kGap);
        make.bottom().equalTo(contentView(), alcell::LayoutAttribute::BottomMargin).offset(-alcell::kTimeBottom);
    });
    return time_;
}

std::shared_ptr<UIImageView> QVAppAlarmTableViewCell::detailImageView() {
    if (image_) return image_;
    const auto m = alcell::metrics();
    image_ = std::make_shared<UIImageView>();
    image_->setContentMode(UIViewContentModeScaleAspectFit);
    contentView()->addSubview(image_);
    platform::makeConstraints(image_, [&](platform::ConstraintMaker& make) {
        make.centerY().equalTo(contentView());
        make.right().equalTo(contentView()).offset(-m.arrowRight);
    });
    return image_;
}

std::shared_ptr<UIView> QVAppAlarmTableViewCell::lineView() {
    if (line_) return line_;
    const auto m = alcell::metrics();
    line_ = std::make_shared<UIView>();
    line_->setBackgroundColor(alcell::colorFromHexCode("#525e6d"));
    contentView()->addSubview(line_);
    platform::makeConstraints(line_, [&](platform::ConstraintMaker& make) {
        make.bottom().equalTo(contentView());
        make.height().equalTo(0.5);
        make.left().equalTo(contentView()).offset(m.lineInset);
        make.right().equalTo(contentView()).offset(-m.lineInset);
    });
    return line_;
}

std::shared_ptr<NSObject> QVAppAlarmNoDataCell::initWithStyleImpl(int64_t style, std::string reuseIdentifier) {
    auto me = UITableViewCell::initWithStyleImpl(style, std::move(reuseIdentifier));
    if (me) alcell::paint(*this);
    return me;
}

std::shared_ptr<UILabel> QVAppAlarmNoDataCell::titleLabel() {
    if (title_) return title_;
    const auto m = alcell::metrics();
    title_ = alcell::wrappingLabel("#7c8fa7", m.emptyFont);
    contentView()->addSubview(title_);
    platform::makeConstraints(title_, [&](platform::ConstraintMaker& make) {
        make.top().equalTo(contentView()).offset(alcell::kEmptyRowInset);
        make.bottom().equalTo(contentView()).offset(-alcell::kEmptyRowInset);
        make.left().equalTo(contentView()).offset(m.emptyLeft);
    });
    return title_;
}
