#include <gtest/gtest.h>

#include "platform/foundation/Clock.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/foundation/NSThread.h"
#include "platform/ui/TextMetrics.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UILabel.h"

TEST(TextMetrics, WidthsFollowTheCharacterClassesAndLinesWrapAtSpacesOrBetweenWideCharacters) {
    auto font = UIFont::systemFontOfSize(10);
    struct Case {
        const char* text;
        double width;
    } widths[] = {
        {"", 0}, {"a", 5}, {"i", 2.5}, {"W", 8.5}, {"A", 6.5}, {"7", 5.5}, {"中", 10}, {"é", 6}, {"a b", 12.5},
    };
    for (const auto& c : widths) EXPECT_DOUBLE_EQ(platform::ui::textWidth(c.text, *font), c.width) << c.text;
    EXPECT_DOUBLE_EQ(platform::ui::textWidth("a", *UIFont::boldSystemFontOfSize(10)), 5.25);
    EXPECT_EQ(font->lineHeight(), 12);

    auto lines = [&](const char* text, double width, int max = 0) {
        return platform::ui::layoutText(text, *font, width, max).lines;
    };
    using L = std::vector<std::string>;
    EXPECT_EQ(lines("aaa bbb ccc", 40), (L{"aaa bbb", "ccc"}));  // "aaa bbb" is 32.5 wide
    EXPECT_EQ(lines("中文字符串", 25), (L{"中文", "字符", "串"}));
    EXPECT_EQ(lines("aaaaaaaaaa", 22), (L{"aaaa", "aaaa", "aa"}));  // a word wider than a line is cut
    EXPECT_EQ(lines("one\n\ntwo", 0), (L{"one", "", "two"}));
    auto cut = platform::ui::layoutText("aaa bbb ccc", *font, 20, 2);
    EXPECT_EQ(cut.lines, (L{"aaa", "bbb"}));
    EXPECT_TRUE(cut.truncated);
    EXPECT_EQ(cut.size, CGSizeMake(15, 24));
    // Counting for screens is in UTF-16 units.
    EXPECT_EQ(NSAttributedString("中a😀").length(), 4u);

    auto label = std::make_shared<UILabel>();
    label->setFont(font);
    label->setText("aaa bbb ccc");
    label->sizeToFit();
    EXPECT_EQ(label->frame().size, CGSizeMake(50, 12));  // one line
    label->setNumberOfLines(0);
    EXPECT_EQ(label->sizeThatFits({40, 1000}), CGSizeMake(33, 24));
}

TEST(Animations, CompletionWaitsForTheClockAndTheRunLoop) {
    platform::adoptMainThread();
    platform::ScopedManualClock clock;
    auto loop = NSRunLoop::mainRunLoop();
    auto view = UIView::initWithFrame(CGRectMake(0, 0, 10, 10));
    int done = 0;
    UIView::animateWithDuration(0.3, [&] { view->setAlpha(0); }, [&](bool finished) { done += finished; });
    EXPECT_EQ(view->alpha(), 0);  // the new state applies at once
    loop->runUntilIdle();
    EXPECT_EQ(done, 0);
    clock->advanceMs(299);
    loop->runUntilIdle();
    EXPECT_EQ(done, 0);
    clock->advanceMs(1);
    EXPECT_EQ(done, 0);  // only the run loop runs it
    loop->runUntilIdle();
    EXPECT_EQ(done, 1);

    UIView::setAnimationsEnabled(false);
    UIView::animateWithDuration(0.3, 0.2, 0, nullptr, [&](bool) { ++done; });
    EXPECT_EQ(done, 2);
    UIView::setAnimationsEnabled(true);
    UIView::performWithoutAnimation([&] {
        UIView::animateWithDuration(0.3, nullptr, [&](bool) { ++done; });
    });
    EXPECT_EQ(done, 3);
    EXPECT_TRUE(UIView::areAnimationsEnabled());
}
