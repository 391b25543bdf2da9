/*
 * Lays out a card cell: a coloured bar and a title above a rounded panel of numbered caption and
 * value lines. Each view is made on first read, cached, and added to its parent before it is
 * constrained. A getter first calls the getters of the views it is tied to, so callers may read
 * them in any order. Lines that hasLine refuses are never built, and the ones below close up over
 * the gap. The last line ties the panel's bottom, which lets the content set the height.
 */
#include "alarms/QVNWAlarmErrorMonitoringCell.h"

#include "alarms/ContentSizedView.h"
#include "app/UIColorExtension.h"
#include "platform/ui/Layout.h"
#include "platform/ui/UIScreen.h"

QV_REGISTER_CLASS(QVNWAlarmMonitoringCardCell, UITableViewCell)
QV_REGISTER_CLASS(QVNWAlarmErrorMonitoringCell, QVNWAlarmMonitoringCardCell)
QV_REGISTER_CLASS(QVNWAlarmErrorMonitoringNoIndicatorCell, QVNWAlarmMonitoringCardCell)

namespace {

using UIColor_Extension::colorFromHexCode;

constexpr double kBarWidth = 5;
constexpr double kBarHeight = 15;
constexpr double kTitleRight = 10;
constexpr double kPanelGap = 5;
constexpr double kPanelMargin = 25;  // above the first line and below the last

// Metrics of one view, by the main screen when the view is made.
struct CardMetrics {
    double top, titleGap, font, inset, lineHeight;
    // Indexed by line - 1, as lines count from 1.
    double captionWidth[QVNWAlarmMonitoringCardCell::kLines];
};

// Each caption width is a whole number of font sizes: 65 is 5 x 13 and 70 is 5 x 14, 130 is 10 x
// 13 and 140 is 10 x 14. Changing the font therefore means changing the widths too.
CardMetrics cardMetrics() {
    if (platform::ui::isSmallScreen()) return {7, 7, 13, 7, 20, {65, 65, 65, 78, 52, 130, 65, 78, 65}};
    return {12, 10, 14, 15, 21, {70, 70, 70, 84, 56, 140, 70, 84, 70}};
}

std::shared_ptr<UILabel> cardLabel(const char* colour, double fontSize) {
    auto label = std::make_shared<UILabel>();
    label->setTextColor(colorFromHexCode(colour));
    label->setFont(UIFont::systemFontOfSize(fontSize));
    return label;
}

}  // namespace

std::shared_ptr<NSObject> QVNWAlarmMonitoringCardCell::initWithStyleImpl(int64_t style, std::string reuseIdentifier) {
    auto me = UITableViewCell::initWithStyleImpl(style, std::move(reuseIdentifier));
    if (!me) return me;
    setBackgroundColor(UIColor::clearColor());
    contentView()->setBackgroundColor(UIColor::clearColor());
    selectionStyle = UITableViewCellSelectionStyleNone;
    // Called for its effect: it builds the panel and, through it, the bar. The title and the lines
    // wait until someone reads them.
    cellView();
    return me;
}

std::shared_ptr<UILabel> QVNWAlarmMonitoringCardCell::colorLabel() {
    if (colorLabel_) return colorLabel_;
    const auto m = cardMetrics();
    // A label without text, used as a plain block of colour.
    colorLabel_ = std::make_shared<UILabel>();
    colorLabel_->setBackgroundColor(colorFromHexCode("#7c8fa7"));
    contentView()->addSubview(colorLabel_);
    platform::makeConstraints(colorLabel_, [&](platform::ConstraintMaker& make) {
        make.left().equalTo(contentView());
        make.top().equalTo(contentView()).offset(m.top);
        make.width().equalTo(kBarWidth);
        make.height().equalTo(kBarHeight);
    });
    return colorLabel_;
}

std::shared_ptr<UILabel> QVNWAlarmMonitoringCardCell::titleLabel() {
    if (titleLabel_) return titleLabel_;
    const auto m = cardMetrics();
    titleLabel_ = cardLabel("#eef2f6", m.font);
    contentView()->addSubview(titleLabel_);
    // Fetched before constraining, as the title's left edge hangs on the bar. Both share the same
    // top and height, which keeps them level.
    auto bar = colorLabel();
    platform::makeConstraints(titleLabel_, [&](platform::ConstraintMaker& make) {
        make.left().equalTo(bar, platform::LayoutAttribute::Right).offset(m.titleGap);
        make.right().equalTo(contentView()).offset(-kTitleRight);
        make.top().equalTo(contentView()).offset(m.top);
        make.height().equalTo(kBarHeight);
    });
    return titleLabel_;
}

std::shared_ptr<UIView> QVNWAlarmMonitoringCardCell::cellView() {
    if (cellView_) return cellView_;
    cellView_ = std::make_shared<ContentSizedView>();
    cellView_->setBackgroundColor(colorFromHexCode("#344355"));
    cellView_->layer()->cornerRadius = 3;
    // Without clipping, subviews could draw over the rounded corners.
    cellView_->setClipsToBounds(true);
    contentView()->addSubview(cellView_);
    auto bar = colorLabel();
    // The panel starts at top + bar height + gap: 7 + 15 + 5 = 27 points on a small screen, 12 +
    // 15 + 5 = 32 on others. Its bottom is the cell's, so the panel's height carries through to
    // the row.
    platform::makeConstraints(cellView_, [&](platform::ConstraintMaker& make) {
        make.left().right().bottom().equalTo(contentView());
        make.top().equalTo(bar, platform::LayoutAttribute::Bottom).offset(kPanelGap);
    });
    return cellView_;
}

int QVNWAlarmMonitoringCardCell::lineAbove(int line) const {
    for (int above = line - 1; above >= 1; --above) {
        if (hasLine(above)) return above;
    }
    return 0;
}

// Building a caption also builds the captions it hangs from, up to the first. The recursion ends
// because it only moves to lower numbers, and each label is cached before its constraints ask for
// others.
std::shared_ptr<UILabel> QVNWAlarmMonitoringCardCell::subtitleLb(int line) {
    if (!hasLine(line)) return nullptr;
    auto& label = subtitles_[static_cast<size_t>(line - 1)];
    if (label) return label;
    const auto m = cardMetrics();
    label = std::make_shared<UILabel>();
    label->setTextColor(colorFromHexCode("#7c8fa7"));
    auto panel = cellView();
    panel->addSubview(label);
    label->setFont(UIFont::systemFontOfSize(m.font));
    const int above = lineAbove(line);
    const bool last = line == kLines;
    platform::makeConstraints(label, [&](platform::ConstraintMaker& make) {
        if (above == 0) {
            make.left().equalTo(panel).offset(m.inset);
            make.top().equalTo(panel).offset(kPanelMargin);
        } else {
            make.left().equalTo(subtitleLb(1), platform::LayoutAttribute::Left);
            make.top().equalTo(subtitleLb(above), platform::LayoutAttribute::Bottom);
        }
        // Closes the chain from the panel's top to its bottom. With nine lines of 21 points the
        // panel comes to 25 + 9 x 21 + 25 = 239 points. Until line kLines is built, no caption
        // holds the bottom.
        if (last) make.bottom().equalTo(panel).offset(-kPanelMargin);
        make.width().equalTo(m.captionWidth[line - 1]);
        make.height().equalTo(m.lineHeight);
    });
    return label;
}

std::shared_ptr<UILabel> QVNWAlarmMonitoringCardCell::valueLb(int line) {
    if (!hasLine(line)) return nullptr;
    auto& label = values_[static_cast<size_t>(line - 1)];
    if (label) return label;
    const auto m = cardMetrics();
    label = std::make_shared<UILabel>();
    label->setTextColor(colorFromHexCode("#eef2f6"));
    auto panel = cellView();
    panel->addSubview(label);
    label->setFont(UIFont::systemFontOfSize(m.font));
    label->setTextAlignment(NSTextAlignmentLeft);
    // Builds the caption if needed, so setting a value is enough to make its whole line appear in
    // place.
    auto caption = subtitleLb(line);
    platform::makeConstraints(label, [&](platform::ConstraintMaker& make) {
        make.left().equalTo(caption, platform::LayoutAttribute::Right);
        // The value takes the width the caption leaves, less the inset. With the height fixed as
        // well, a long value does not make the card taller.
        make.right().equalTo(panel).offset(-m.inset);
        make.top().equalTo(caption, platform::LayoutAttribute::Top);
        make.height().equalTo(m.lineHeight);
    });
    return label;
}
