// Labels cut a line that does not fit with "…" as their line-break mode says,
// in what they draw and in the screen dump; a line that fits, a label not laid
// out and the modes that do not truncate show the text whole.
#include <gtest/gtest.h>

#include "platform/ui/CGContext.h"
#include "platform/ui/UILabel.h"

namespace {

// 10 points: lower-case letters 5 points each, so ten of them take 50.
std::shared_ptr<UILabel> labelOf(const std::string& text, double width, NSLineBreakMode mode, int lines = 1) {
    auto label = UIView::make<UILabel>(CGRectMake(0, 0, width, 40));
    label->setFont(UIFont::systemFontOfSize(10));
    label->setNumberOfLines(lines);
    label->lineBreakMode = mode;
    label->setText(text);
    return label;
}

TEST(LabelTruncation, ALineTooWideIsCutAtItsTailHeadOrMiddle) {
    struct Case {
        const char* name;
        std::string text;
        double width;
        NSLineBreakMode mode;
        std::string shown;
    } cases[] = {
        {"fits", "abcd", 40, NSLineBreakByTruncatingTail, "abcd"},
        {"exactly fits", "abcdefgh", 40, NSLineBreakByTruncatingTail, "abcdefgh"},
        {"tail", "abcdefghno", 40, NSLineBreakByTruncatingTail, "abcdef…"},
        {"head", "abcdefghno", 40, NSLineBreakByTruncatingHead, "…efghno"},
        {"middle", "abcdefghno", 40, NSLineBreakByTruncatingMiddle, "abc…hno"},
        {"middle, full width", "一二三四五六七八九十", 50, NSLineBreakByTruncatingMiddle, "一二…九十"},
        {"clipping", "abcdefghno", 40, NSLineBreakByClipping, "abcdefghno"},
        {"word wrapping", "abcdefghno", 40, NSLineBreakByWordWrapping, "abcdefghno"},
        {"not laid out", "abcdefghno", 0, NSLineBreakByTruncatingTail, "abcdefghno"},
        {"no room", "abcdefghno", 3, NSLineBreakByTruncatingMiddle, "…"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto label = labelOf(c.text, c.width, c.mode);
        EXPECT_EQ(label->displayedLines(), std::vector<std::string>{c.shown});
        EXPECT_EQ(label->displayedText(), c.shown);
        EXPECT_EQ(label->text(), c.text);
        if (c.shown != c.text && c.width >= 6) {
            EXPECT_LE(platform::ui::textWidth(c.shown, *label->font()), c.width);
        }
    }
}

TEST(LabelTruncation, TheDrawingAndTheDumpShowTheCutLine) {
    auto label = labelOf("abcdefghno", 40, NSLineBreakByTruncatingMiddle);
    label->setNeedsDisplay();
    label->displayIfNeeded();
    auto drawn = label->lastDrawing().operationsOfKind(DrawOperation::Kind::Text);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].text, "abc…hno");
    EXPECT_EQ(label->dumpDetails().rfind("\"abc…hno\"", 0), 0u) << label->dumpDetails();

    // Made wide enough, the whole text comes back.
    label->setFrame(CGRectMake(0, 0, 60, 40));
    EXPECT_EQ(label->dumpDetails().rfind("\"abcdefghno\"", 0), 0u);
}

TEST(LabelTruncation, TheLastLineShownEndsInAnEllipsisWhenLinesAreLeftOut) {
    // Two lines of 40 hold "abcdefgh" each; the third is left out.
    auto label = labelOf("abcdefgh abcdefgh abcd", 40, NSLineBreakByTruncatingTail, 2);
    EXPECT_EQ(label->displayedLines(), (std::vector<std::string>{"abcdefgh", "abcdef…"}));
    EXPECT_EQ(label->displayedText(), "abcdefgh abcdef…");
    // Every line shown: nothing cut.
    auto all = labelOf("abcdefgh abcdefgh abcd", 40, NSLineBreakByTruncatingTail, 0);
    EXPECT_EQ(all->displayedLines().size(), 3u);
    EXPECT_EQ(all->displayedText(), "abcdefgh abcdefgh abcd");
    // A one-line label of several lines of text shows its first line cut.
    auto oneLine = labelOf("ab\ncd", 40, NSLineBreakByTruncatingTail);
    EXPECT_EQ(oneLine->displayedLines(), std::vector<std::string>{"ab…"});
}

TEST(LabelTruncation, ALabelThatMayShrinkItsFontCutsOnlyWhatTheSmallestSizeCannotHold) {
    auto label = labelOf("abcdefghno", 40, NSLineBreakByTruncatingTail);
    label->adjustsFontSizeToFitWidth = true;
    label->minimumScaleFactor = 0.5;  // 80 points of text fit at half size
    EXPECT_EQ(label->displayedText(), "abcdefghno");
    label->setText("abcdefghnoabcdefghno");  // 100 points do not
    EXPECT_EQ(label->displayedLines().size(), 1u);
    EXPECT_NE(label->displayedText().find("…"), std::string::npos);
    // Without a smallest scale the label does not shrink at all.
    label->minimumScaleFactor = 0;
    label->setText("abcdefghno");
    EXPECT_EQ(label->displayedText(), "abcdef…");
}

}  // namespace
