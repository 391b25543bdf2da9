#include "alarms/AlarmHeadCard.h"

#include "alarms/AlarmListTexts.h"
#include "app/UIColorExtension.h"
#include "platform/ui/Layout.h"
#include "platform/ui/UIScreen.h"

QV_REGISTER_CLASS(AlarmHeadCard, ContentSizedView)

namespace {

using UIColor_Extension::colorFromHexCode;

constexpr double kHeadCardTop = 12;
constexpr double kHeadCardBarHeight = 25;
constexpr double kHeadCardLineGap = 15;
constexpr double kHeadCardTextMargin = 25;  // below the bar and below the last line

struct HeadCardMetrics {
    double inset, rightInset, barFont, titleFont, detailFont, timeFont;
};

HeadCardMetrics headCardMetrics() {
    if (platform::ui::isSmallScreen()) return {14, 40, 14, 13, 14, 11};
    return {20, 60, 15, 14, 15, 12};
}

// A line whose font shrinks to fit; `wraps` gives it any number of lines.
std::shared_ptr<UILabel> headCardLine(const std::shared_ptr<UIView>& parent, const std::string& text,
                                      const char* colour, double fontSize, bool wraps) {
    auto line = std::make_shared<UILabel>();
    line->setTextColor(colorFromHexCode(colour));
    line->setFont(UIFont::systemFontOfSize(fontSize));
    line->adjustsFontSizeToFitWidth = true;
    if (wraps) line->setNumberOfLines(0);
    line->setText(text);
    parent->addSubview(line);
    return line;
}

}  // namespace

std::shared_ptr<AlarmHeadCard> AlarmHeadCard::cardWithTexts(const AlarmHeadTexts& texts) {
    const auto m = headCardMetrics();
    auto card = std::make_shared<AlarmHeadCard>();
    card->setBackgroundColor(colorFromHexCode("#344355"));

    auto bar = std::make_shared<UIView>();
    bar->setBackgroundColor(colorFromHexCode("#7c8fa7"));
    card->addSubview(bar);
    platform::makeConstraints(bar, [&](platform::ConstraintMaker& make) {
        make.top().left().right().equalTo(card);
        make.height().equalTo(kHeadCardBarHeight);
    });
    card->headTitleLabel = headCardLine(bar, texts.headTitle, "ffffff", m.barFont, false);
    card->headTitleLabel->adjustsFontSizeToFitWidth = false;
    platform::makeConstraints(card->headTitleLabel, [&](platform::ConstraintMaker& make) {
        make.left().equalTo(bar).offset(m.inset);
        make.top().bottom().equalTo(bar);
    });

    const char* lineColour = texts.headTitle == AlarmListText::relieved ? "#919ba6" : "#eef2f6";
    card->titleLabel = headCardLine(card, texts.titleText, lineColour, m.titleFont, true);
    card->detailLabel = headCardLine(card, texts.detailText, lineColour, m.detailFont, true);
    card->timeLabel = headCardLine(card, texts.timeText, "#7c8fa7", m.timeFont, false);
    std::shared_ptr<UIView> above = bar;
    for (const auto& line : {card->titleLabel, card->detailLabel, card->timeLabel}) {
        platform::makeConstraints(line, [&](platform::ConstraintMaker& make) {
            make.top().equalTo(above, platform::LayoutAttribute::Bottom).offset(above == bar ? kHeadCardTextMargin : kHeadCardLineGap);
            make.left().equalTo(card).offset(m.inset);
            make.right().equalTo(card).offset(-m.rightInset);
            if (line == card->timeLabel) make.bottom().equalTo(card).offset(-kHeadCardTextMargin);
        });
        above = line;
    }
    return card;
}

void AlarmHeadCard::placeIn(const std::shared_ptr<UIView>& page) {
    auto card = std::static_pointer_cast<AlarmHeadCard>(self());
    page->addSubview(card);
    platform::makeConstraints(card, [&](platform::ConstraintMaker& make) {
        make.top().equalTo(page).offset(kHeadCardTop);
        make.left().right().equalTo(page);
    });
}
