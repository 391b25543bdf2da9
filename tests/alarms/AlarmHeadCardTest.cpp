// The head card of both alarm detail pages: its texts, colours, fonts and
// insets for either alarm state on small and large screens, and its height.
#include <gtest/gtest.h>

#include "alarms/AlarmHeadCard.h"
#include "platform/ui/Layout.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/UIScreen.h"

namespace alarmheadcardtest {

// A card placed in a page of the screen's size and laid out.
std::shared_ptr<AlarmHeadCard> placedCard(const AlarmHeadTexts& texts) {
    auto page = UIView::initWithFrame(UIScreen::mainScreen()->bounds());
    auto card = AlarmHeadCard::cardWithTexts(texts);
    card->placeIn(page);
    page->layoutIfNeeded();
    return card;
}

std::string colourOf(const std::shared_ptr<UILabel>& label) { return platform::ui::colorText(label->textColor()); }

}  // namespace alarmheadcardtest

using alarmheadcardtest::colourOf;
using alarmheadcardtest::placedCard;

TEST(AlarmHeadCard, EitherAlarmsTextsSitInTheCardWithTheScreensFontsAndInsets) {
    struct Case {
        double height;
        const char* head;
        double inset, rightInset, barFont, titleFont, detailFont, timeFont;
        const char* lines;  // the title and detail colour
    };
    for (const Case& c : {Case{667, "警报持续中", 20, 60, 15, 14, 15, 12, "#eef2f6ff"},
                          Case{667, "警报解除", 20, 60, 15, 14, 15, 12, "#919ba6ff"},
                          Case{568, "警报持续中", 14, 40, 14, 13, 14, 11, "#eef2f6ff"},
                          Case{480, "警报解除", 14, 40, 14, 13, 14, 11, "#919ba6ff"}}) {
        SCOPED_TRACE(std::to_string(c.height) + " " + c.head);
        platform::ui::ScopedDeviceProfile screen(platform::ui::DeviceProfile::forScreenHeight(c.height));
        // An app alarm's texts and a network alarm's: the same card.
        for (const AlarmHeadTexts& texts :
             {AlarmHeadTexts{c.head, "应用：商城", "响应时间严重\n响应时间4.2s，阈值3.5s", "2025-12-12  08:00"},
              AlarmHeadTexts{c.head, "任务：首页", "警报组名称：核心", "2026-12-12  10:00:00"}}) {
            SCOPED_TRACE(texts.titleText);
            auto card = placedCard(texts);
            const double width = UIScreen::mainScreen()->bounds().size.width;
            EXPECT_EQ(card->frame().origin, CGPointMake(0, 12));
            EXPECT_EQ(card->frame().size.width, width);
            EXPECT_EQ(platform::ui::colorText(card->backgroundColor()), "#344355ff");

            auto bar = card->headTitleLabel->superview();
            ASSERT_TRUE(bar);
            EXPECT_EQ(bar->frame(), CGRectMake(0, 0, width, 25));
            EXPECT_EQ(platform::ui::colorText(bar->backgroundColor()), "#7c8fa7ff");
            EXPECT_EQ(card->headTitleLabel->text(), c.head);
            EXPECT_EQ(colourOf(card->headTitleLabel), "#ffffffff");
            EXPECT_EQ(card->headTitleLabel->font()->pointSize(), c.barFont);
            EXPECT_EQ(card->headTitleLabel->frame().origin.x, c.inset);
            EXPECT_EQ(card->headTitleLabel->frame().size.height, 25);

            struct Line {
                std::shared_ptr<UILabel> label;
                std::string text, colour;
                double font, top;
            };
            const CGRect title = card->titleLabel->frame(), detail = card->detailLabel->frame();
            for (const Line& line : {Line{card->titleLabel, texts.titleText, c.lines, c.titleFont, 25 + 25},
                                     Line{card->detailLabel, texts.detailText, c.lines, c.detailFont,
                                          CGRectGetMaxY(title) + 15},
                                     Line{card->timeLabel, texts.timeText, "#7c8fa7ff", c.timeFont,
                                          CGRectGetMaxY(detail) + 15}}) {
                SCOPED_TRACE(line.text);
                EXPECT_EQ(line.label->text(), line.text);
                EXPECT_EQ(colourOf(line.label), line.colour);
                EXPECT_EQ(line.label->font()->pointSize(), line.font);
                EXPECT_TRUE(line.label->adjustsFontSizeToFitWidth);
                EXPECT_EQ(line.label->frame().origin, CGPointMake(c.inset, line.top));
                EXPECT_EQ(CGRectGetMaxX(line.label->frame()), width - c.rightInset);
            }
            EXPECT_EQ(card->titleLabel->numberOfLines(), 0);
            EXPECT_EQ(card->detailLabel->numberOfLines(), 0);
            EXPECT_EQ(card->frame().size.height, CGRectGetMaxY(card->timeLabel->frame()) + 25) << "as high as its texts";
        }
    }
}
