#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/ui/CGContext.h"
#include "platform/ui/TextMetrics.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UILabel.h"

namespace linespacingtest {

// 10-point system font: lines 12 high, "aaa" 15 wide.
std::shared_ptr<UIFont> tenPoint() { return UIFont::systemFontOfSize(10); }

NSAttributedString spaced(const std::string& text, double spacing) {
    NSAttributedString s(text);
    s.setLineSpacing(spacing);
    return s;
}

}  // namespace linespacingtest

using namespace linespacingtest;

TEST(LineSpacing, LayoutAddsTheSpacingBetweenLinesOnlyAndBoundingRectsCutToWholeSpacedLines) {
    auto font = tenPoint();
    struct Case {
        const char* text;
        double spacing;
        double height;
    } cases[] = {
        {"aaa", 7, 12},               // one line: nothing between
        {"aaa bbb ccc", 0, 36},       // three lines at width 20
        {"aaa bbb ccc", 7, 36 + 14},  // two gaps
        {"aaa\nbbb", 6, 24 + 6},
        {"aaa bbb", -3, 24},  // a negative spacing counts as none
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " spacing " + std::to_string(c.spacing));
        EXPECT_DOUBLE_EQ(platform::ui::layoutText(c.text, *font, 20, 0, c.spacing).size.height, c.height);
        NSTextAttributes attributes{font, nullptr, c.spacing};
        EXPECT_DOUBLE_EQ(NSStringDrawing::boundingRectWithSize(c.text, CGSizeMake(20, 0), attributes).size.height,
                         c.height);
    }
    // Two spaced lines need 12 + 7 + 12 = 31: at 30 only one fits, at 31 both.
    NSTextAttributes spaced7{font, nullptr, 7};
    EXPECT_EQ(NSStringDrawing::boundingRectWithSize("aaa bbb ccc", CGSizeMake(20, 30), spaced7).size.height, 12);
    EXPECT_EQ(NSStringDrawing::boundingRectWithSize("aaa bbb ccc", CGSizeMake(20, 31), spaced7).size.height, 31);
    EXPECT_EQ(NSStringDrawing::boundingRectWithSize("aaa bbb ccc", CGSizeMake(20, 30), {font, nullptr, 0})
                  .size.height,
              24);

    CGContext context;
    {
        platform::ui::ScopedDrawingContext scope(&context);
        NSStringDrawing::drawInRect("aaa\nbbb", CGRectMake(0, 0, 20, 31), spaced7);
    }
    auto texts = context.operationsOfKind(DrawOperation::Kind::Text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].lineSpacing, 7);
}

TEST(LineSpacing, AWrappingLabelWithSpacedAttributedTextIsTallerAndDrawsItsLinesApart) {
    auto plain = std::make_shared<UILabel>();
    auto spacedLabel = std::make_shared<UILabel>();
    for (auto& label : {plain, spacedLabel}) {
        label->setFont(tenPoint());
        label->setNumberOfLines(0);
    }
    plain->setAttributedText(spaced("aaa bbb ccc", 0));
    spacedLabel->setAttributedText(spaced("aaa bbb ccc", 7));
    // One word a line, as wide as the widest word.
    double widest = 0;
    for (const char* word : {"aaa", "bbb", "ccc"}) widest = std::max(widest, platform::ui::textWidth(word, *tenPoint()));
    EXPECT_EQ(plain->sizeThatFits({20, 1000}), CGSizeMake(std::ceil(widest), 36));
    EXPECT_EQ(spacedLabel->sizeThatFits({20, 1000}), CGSizeMake(std::ceil(widest), 50));
    EXPECT_EQ(spacedLabel->layoutSizeForWidth(20).height, 50);
    EXPECT_EQ(spacedLabel->lineSpacing(), 7);

    // Plain text set afterwards drops the attributed spacing.
    auto reset = std::make_shared<UILabel>();
    reset->setFont(tenPoint());
    reset->setNumberOfLines(0);
    reset->setAttributedText(spaced("aaa bbb ccc", 7));
    reset->setText("aaa bbb ccc");
    EXPECT_EQ(reset->sizeThatFits({20, 1000}).height, 36);

    // A one-line label has no gap to add.
    auto oneLine = std::make_shared<UILabel>();
    oneLine->setFont(tenPoint());
    oneLine->setAttributedText(spaced("aaa bbb", 7));
    EXPECT_EQ(oneLine->sizeThatFits({0, 0}).height, 12);

    spacedLabel->setFrame(CGRectMake(0, 0, 20, 50));
    spacedLabel->setNeedsDisplay();
    spacedLabel->displayIfNeeded();
    auto drawn = spacedLabel->lastDrawing().operationsOfKind(DrawOperation::Kind::Text);
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_EQ(drawn[0].rect.origin.y, 0);
    EXPECT_EQ(drawn[1].rect.origin.y, 19);
    EXPECT_EQ(drawn[2].rect.origin.y, 38);
}
