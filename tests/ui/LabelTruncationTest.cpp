// Labels cut a line that does not fit with "…" as their line-break mode says,
// in what they draw and in the screen dump; a line that fits, a label not laid
// out and the modes that do not truncate show the text whole. A label lower than
// its lines shows the first ones; one that may shrink draws a smaller font first.
// Widths come from the font that draws the text.
#include <gtest/gtest.h>

#include "platform/ui/CGContext.h"
#include "platform/ui/TextMetrics.h"
#include "platform/ui/UILabel.h"

namespace {

using platform::ui::textWidth;

// Ten points.
std::shared_ptr<UIFont> labelFont() { return UIFont::systemFontOfSize(10); }

// Digits share one advance in the font, so widths are counted in digits.
double digits(double n) { return n * textWidth("0", *labelFont()); }
double ellipsis() { return textWidth("…", *labelFont()); }

std::shared_ptr<UILabel> labelOf(const std::string& text, double width, NSLineBreakMode mode, int lines = 1,
                                 double height = 40) {
    auto label = UIView::make<UILabel>(CGRectMake(0, 0, width, height));
    label->setFont(labelFont());
    label->setNumberOfLines(lines);
    label->lineBreakMode = mode;
    label->setText(text);
    return label;
}

TEST(LabelTruncation, ALineTooWideIsCutAtItsTailHeadOrMiddle) {
    const double wide = textWidth("一", *labelFont());
    struct Case {
        const char* name;
        std::string text;
        double width;
        NSLineBreakMode mode;
        std::string shown;
    } cases[] = {
        {"fits", "0123", digits(5), NSLineBreakByTruncatingTail, "0123"},
        {"exactly fits", "01234567", digits(8), NSLineBreakByTruncatingTail, "01234567"},
        {"tail", "0123456789", digits(6) + ellipsis(), NSLineBreakByTruncatingTail, "012345…"},
        {"head", "0123456789", digits(6) + ellipsis(), NSLineBreakByTruncatingHead, "…456789"},
        {"middle", "0123456789", digits(6) + ellipsis(), NSLineBreakByTruncatingMiddle, "012…789"},
        {"middle, full width", "一二三四五六七八九十", 4 * wide + ellipsis(), NSLineBreakByTruncatingMiddle,
         "一二…九十"},
        {"clipping", "0123456789", digits(6), NSLineBreakByClipping, "0123456789"},
        {"word wrapping", "0123456789", digits(6), NSLineBreakByWordWrapping, "0123456789"},
        {"not laid out", "0123456789", 0, NSLineBreakByTruncatingTail, "0123456789"},
        {"no room", "0123456789", ellipsis() / 2, NSLineBreakByTruncatingMiddle, "…"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto label = labelOf(c.text, c.width, c.mode);
        EXPECT_EQ(label->displayedLines(), std::vector<std::string>{c.shown});
        EXPECT_EQ(label->displayedText(), c.shown);
        EXPECT_EQ(label->text(), c.text);
        if (c.shown != c.text && c.width >= ellipsis()) {
            EXPECT_LE(textWidth(c.shown, *label->font()), c.width + 1e-6);
        }
    }
}

TEST(LabelTruncation, TheDrawingAndTheDumpShowTheCutLine) {
    auto label = labelOf("0123456789", digits(6) + ellipsis(), NSLineBreakByTruncatingMiddle);
    label->setNeedsDisplay();
    label->displayIfNeeded();
    auto drawn = label->lastDrawing().operationsOfKind(DrawOperation::Kind::Text);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].text, "012…789");
    EXPECT_EQ(label->dumpDetails().rfind("\"012…789\"", 0), 0u) << label->dumpDetails();

    // Made wide enough, the whole text comes back.
    label->setFrame(CGRectMake(0, 0, digits(10), 40));
    EXPECT_EQ(label->dumpDetails().rfind("\"0123456789\"", 0), 0u);
}

TEST(LabelTruncation, TheLastLineShownEndsInAnEllipsisWhenLinesAreLeftOut) {
    // Lines of eight digits; two lines hold "01234567" and the second one cut.
    const double width = digits(8);
    const std::string cutSecond = std::string("01234567").substr(
        0, static_cast<size_t>((width - ellipsis()) / digits(1) + 1e-9)) + "…";
    auto label = labelOf("01234567 01234567 0123", width, NSLineBreakByTruncatingTail, 2);
    EXPECT_EQ(label->displayedLines(), (std::vector<std::string>{"01234567", cutSecond}));
    EXPECT_EQ(label->displayedText(), "01234567 " + cutSecond);
    // Every line shown: nothing cut.
    auto all = labelOf("01234567 01234567 0123", width, NSLineBreakByTruncatingTail, 0);
    EXPECT_EQ(all->displayedLines().size(), 3u);
    EXPECT_EQ(all->displayedText(), "01234567 01234567 0123");
    // A one-line label of several lines of text shows its first line cut.
    auto oneLine = labelOf("01\n23", width, NSLineBreakByTruncatingTail);
    EXPECT_EQ(oneLine->displayedLines(), std::vector<std::string>{"01…"});
}

TEST(LabelTruncation, TheLastLineOfACutLabelHoldsAsMuchOfTheRestAsFitsBeforeTheEllipsis) {
    // Where the second line would wrap before a word or a closing mark, the cut line
    // goes on into the text that follows, up to the "…".
    const std::string kEllipsis = "…";
    const struct {
        std::string text;
        double width;
    } cases[] = {
        {"01234 567 890123 45678 9", digits(10)},
        {"0123 4567 89 0123456789012 345", digits(9)},
        {"TCP连接超时（3000ms），目标端口443无响应，已重试两次", 100},
        {"总下载时间平均值 8.6s，超过阈值 5s，请检查网络", 90},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto label = labelOf(c.text, c.width, NSLineBreakByTruncatingTail, 2);
        const auto lines = label->displayedLines();
        ASSERT_EQ(lines.size(), 2u);
        const std::string& last = lines[1];
        ASSERT_GE(last.size(), kEllipsis.size());
        ASSERT_EQ(last.substr(last.size() - kEllipsis.size()), kEllipsis) << last;
        EXPECT_LE(textWidth(last, *labelFont()), c.width + 1e-6) << last;
        // The kept part is the text right after the first line...
        size_t from = c.text.find(lines[0]);
        ASSERT_EQ(from, 0u);
        from += lines[0].size();
        while (c.text[from] == ' ') ++from;
        const std::string kept = last.substr(0, last.size() - kEllipsis.size());
        ASSERT_EQ(c.text.compare(from, kept.size(), kept), 0) << kept;
        // ... and one more character of it would not fit.
        size_t next = from + kept.size() + 1;
        while (next < c.text.size() && (static_cast<unsigned char>(c.text[next]) & 0xC0) == 0x80) ++next;
        const std::string longer = c.text.substr(from, next - from) + kEllipsis;
        EXPECT_GT(textWidth(longer, *labelFont()), c.width) << "room left for " << longer;
        EXPECT_EQ(label->displayedText(), c.text.substr(0, from) + last);
    }
}

TEST(LabelTruncation, EveryCutLineFitsItsLabelAsDrawnAtEveryWidth) {
    // Widths a quarter point apart: pango's cuts and the "…" it shapes land anywhere
    // against the room, and the line as drawn must fit it whatever the refits left, in
    // either direction: a right-to-left line is cut at its logical head, its right end.
    auto font = UIFont::systemFontOfSize(14);
    for (const std::string text :
         {"The quick brown fox jumps over the lazy dog", "שלום עולם, מה שלומך היום? הכל בסדר"}) {
        for (auto mode : {NSLineBreakByTruncatingTail, NSLineBreakByTruncatingHead, NSLineBreakByTruncatingMiddle}) {
            for (int lines : {1, 2}) {
                for (double width = 30; width <= 200; width += 0.25) {
                    auto label = labelOf(text, width, mode, lines);
                    label->setFont(font);
                    for (const auto& line : label->displayedLines()) {
                        SCOPED_TRACE(line);
                        EXPECT_LE(textWidth(line, *font), width + 1e-6)
                            << "mode " << mode << ", " << lines << " lines, width " << width;
                    }
                    const std::string last = label->displayedLines().back();
                    if (lines == 1 && mode == NSLineBreakByTruncatingHead && last != text) {
                        EXPECT_EQ(last.rfind("…", 0), 0u) << "a head cut starts with its \"…\": " << last;
                    }
                }
            }
        }
    }
}

TEST(LabelTruncation, ALabelLowerThanItsLinesShowsItsFirstLinesAndCutsTheLastAtItsTail) {
    // Three lines of text in a label two lines high (12 points a line), whatever the mode:
    // the text reads from its start, never from a middle line.
    const double width = digits(8);
    for (auto mode : {NSLineBreakByTruncatingTail, NSLineBreakByTruncatingMiddle, NSLineBreakByTruncatingHead}) {
        SCOPED_TRACE(mode);
        auto label = labelOf("01234567 89012345 6789", width, mode, 0, 25);
        auto lines = label->displayedLines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], "01234567");
        EXPECT_EQ(lines[1].rfind("890", 0), 0u) << lines[1];
        EXPECT_EQ(lines[1].substr(lines[1].size() - std::string("…").size()), "…");
    }
    // A label that does not cut leaves the lower lines out whole.
    auto wrapping = labelOf("01234567 89012345 6789", width, NSLineBreakByWordWrapping, 0, 25);
    EXPECT_EQ(wrapping->displayedLines(), (std::vector<std::string>{"01234567", "89012345"}));
}

TEST(LabelTruncation, ALabelThatMayShrinkItsFontDrawsItSmallerAndCutsOnlyWhatTheSmallestSizeCannotHold) {
    auto label = labelOf("0123456789", digits(6), NSLineBreakByTruncatingTail);
    label->adjustsFontSizeToFitWidth = true;
    label->minimumScaleFactor = 0.5;  // ten digits fit six digits' room at 6 points
    EXPECT_EQ(label->displayedText(), "0123456789");
    EXPECT_NEAR(label->displayedFont()->pointSize(), 6, 1e-6);
    EXPECT_EQ(label->font()->pointSize(), 10) << "the label's own font stays";
    label->setText("01234567890123456789");  // would need 3 points
    EXPECT_EQ(label->displayedLines().size(), 1u);
    EXPECT_NE(label->displayedText().find("…"), std::string::npos);
    EXPECT_EQ(label->displayedFont()->pointSize(), 5);
    // A text that fits keeps the font.
    label->setText("0123");
    EXPECT_EQ(label->displayedFont()->pointSize(), 10);
    // The older smallest size in points counts when there is no smallest scale.
    label->minimumScaleFactor = 0;
    label->minimumFontSize = 8;
    label->setText("0123456789");
    EXPECT_EQ(label->displayedFont()->pointSize(), 8);
    EXPECT_NE(label->displayedText().find("…"), std::string::npos);
    // Without either the label does not shrink at all.
    label->minimumFontSize = 0;
    EXPECT_EQ(label->displayedFont()->pointSize(), 10);
    const auto kept = static_cast<size_t>((digits(6) - ellipsis()) / digits(1) + 1e-9);
    EXPECT_EQ(label->displayedText(), std::string("0123456789").substr(0, kept) + "…");
    // Several lines shrink until the text fits the label's height.
    auto lines = labelOf("01234567 01234567 01234567", digits(8), NSLineBreakByTruncatingTail, 0, 25);
    lines->adjustsFontSizeToFitWidth = true;
    lines->minimumScaleFactor = 0.5;
    EXPECT_LT(lines->displayedFont()->pointSize(), 10);
    EXPECT_EQ(lines->displayedText(), "01234567 01234567 01234567");
}

}  // namespace
