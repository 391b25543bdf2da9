#include "alarms/QVNWAlarmDetailTimelineCells.h"

#include "app/UIColorExtension.h"
#include "platform/ui/Layout.h"
#include "platform/ui/UIScreen.h"

QV_REGISTER_CLASS(QVNWAlarmDetailTimelineCell, UITableViewCell)
QV_REGISTER_CLASS(QVNWAlarmDetailPerCell, QVNWAlarmDetailTimelineCell)
QV_REGISTER_CLASS(QVNWAlarmDetailErrorCell, QVNWAlarmDetailTimelineCell)

namespace {

using UIColor_Extension::colorFromHexCode;

constexpr double kRowMargin = 25;  // above the time and below the last text
constexpr double kTitleGap = 15;
constexpr double kStripWidth = 2;
constexpr double kLineHeight = 0.5;
constexpr double kArrowClearance = 40;

struct RowMetrics {
    double inset, timeFont, titleFont, figureFont, figureGap;
};

RowMetrics rowMetrics() {
    if (platform::ui::isSmallScreen()) return {7, 11, 15, 12, 14};
    return {15, 12, 16, 13, 15};
}

std::shared_ptr<UILabel> shrinkingLabel(const char* colour, double fontSize) {
    auto label = std::make_shared<UILabel>();
    label->setTextColor(colorFromHexCode(colour));
    label->adjustsFontSizeToFitWidth = true;
    label->setFont(UIFont::systemFontOfSize(fontSize));
    return label;
}

}  // namespace

std::shared_ptr<UILabel> QVNWAlarmDetailTimelineCell::figureLabel() {
    auto label = shrinkingLabel("#7c8fa7", rowMetrics().figureFont);
    label->setNumberOfLines(0);
    label->setTextAlignment(NSTextAlignmentLeft);
    return label;
}

std::shared_ptr<NSObject> QVNWAlarmDetailTimelineCell::initWithStyleImpl(int64_t style, std::string reuseIdentifier) {
    auto me = UITableViewCell::initWithStyleImpl(style, std::move(reuseIdentifier));
    if (!me) return me;
    const auto m = rowMetrics();
    selectionStyle = UITableViewCellSelectionStyleNone;
    auto content = contentView();
    content->setBackgroundColor(colorFromHexCode("#29394c"));

    vittaLabel = std::make_shared<UILabel>();
    content->addSubview(vittaLabel);
    platform::makeConstraints(vittaLabel, [&](platform::ConstraintMaker& make) {
        make.left().top().equalTo(content);
        make.height().equalTo(content);
        make.width().equalTo(kStripWidth);
    });

    timeLabel = shrinkingLabel("#7c8fa7", m.timeFont);
    content->addSubview(timeLabel);
    platform::makeConstraints(timeLabel, [&](platform::ConstraintMaker& make) {
        make.top().equalTo(content).offset(kRowMargin);
        make.left().equalTo(content).offset(m.inset);
    });

    titleLabel = shrinkingLabel("#eef2f6", m.titleFont);
    titleLabel->setNumberOfLines(0);
    titleLabel->setTextAlignment(NSTextAlignmentLeft);
    content->addSubview(titleLabel);
    platform::makeConstraints(titleLabel, [&](platform::ConstraintMaker& make) {
        make.top().equalTo(timeLabel, platform::LayoutAttribute::Bottom).offset(kTitleGap);
        make.left().equalTo(timeLabel, platform::LayoutAttribute::Left);
    });

    detailImageView = std::make_shared<UIImageView>();
    detailImageView->setContentMode(UIViewContentModeScaleAspectFit);
    content->addSubview(detailImageView);
    platform::makeConstraints(detailImageView, [&](platform::ConstraintMaker& make) {
        make.centerY().equalTo(content);
        make.right().equalTo(content).offset(-m.inset);
    });

    lineView = std::make_shared<UIView>();
    lineView->setBackgroundColor(colorFromHexCode("#6f7a86"));
    content->addSubview(lineView);
    platform::makeConstraints(lineView, [&](platform::ConstraintMaker& make) {
        make.left().right().bottom().equalTo(content);
        make.height().equalTo(kLineHeight);
    });
    return me;
}

std::shared_ptr<NSObject> QVNWAlarmDetailPerCell::initWithStyleImpl(int64_t style, std::string reuseIdentifier) {
    auto me = QVNWAlarmDetailTimelineCell::initWithStyleImpl(style, std::move(reuseIdentifier));
    if (!me) return me;
    auto content = contentView();
    platform::makeConstraints(titleLabel, [&](platform::ConstraintMaker& make) {
        make.bottom().equalTo(content).offset(-kRowMargin);
    });
    usabLabel = figureLabel();
    content->addSubview(usabLabel);
    platform::makeConstraints(usabLabel, [&](platform::ConstraintMaker& make) {
        make.bottom().equalTo(titleLabel, platform::LayoutAttribute::Bottom);
        make.right().equalTo(detailImageView, platform::LayoutAttribute::Left).offset(-kArrowClearance);
    });
    return me;
}

std::shared_ptr<NSObject> QVNWAlarmDetailErrorCell::initWithStyleImpl(int64_t style, std::string reuseIdentifier) {
    auto me = QVNWAlarmDetailTimelineCell::initWithStyleImpl(style, std::move(reuseIdentifier));
    if (!me) return me;
    const auto m = rowMetrics();
    auto content = contentView();
    countLabel = figureLabel();
    surveyLabel = figureLabel();
    occupyLabel = figureLabel();
    std::shared_ptr<UILabel> before;
    for (const auto& figure : {countLabel, surveyLabel, occupyLabel}) {
        content->addSubview(figure);
        platform::makeConstraints(figure, [&](platform::ConstraintMaker& make) {
            if (before) {
                make.left().equalTo(before, platform::LayoutAttribute::Right).offset(m.figureGap);
                make.top().equalTo(countLabel, platform::LayoutAttribute::Top);
            } else {
                make.left().equalTo(timeLabel, platform::LayoutAttribute::Left);
                make.top().equalTo(titleLabel, platform::LayoutAttribute::Bottom).offset(kTitleGap);
            }
            make.bottom().equalTo(content).offset(-kRowMargin);
        });
        before = figure;
    }
    return me;
}
