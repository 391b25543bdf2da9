// Where a break moves off a closing mark: the line before hands down its last visible
// character, so that no line starts with the mark or with the spaces before it, and no
// line is left empty; the stretches of a long paragraph give the lines of one layout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/TextEngine.h"
#include "platform/ui/TextMetrics.h"
#include "platform/ui/UIFont.h"

TEST(TextLineStart, ASpaceBeforeAClosingMarkNeverStartsALineNorLeavesOneEmpty) {
    // An alarm reason with a space before each of its marks ("：" may start a line after
    // a space; "，" and ")" are moved there by a word cut by character). Narrower than
    // "7% ，" (a digit, its "%", the space and the mark), some mark must start a line.
    const std::string text = "CPU使用率 97% ，超过阈值90% ，请检查主机 web-01 ：磁盘(sda1 ) ,已恢复";
    const std::vector<std::string> closing = {"，", "：", ")", ",", "%"};
    auto font = UIFont::systemFontOfSize(14);
    const double marksApart = platform::ui::textWidth("7% ，", *font);
    std::string unspaced = text;
    std::erase(unspaced, ' ');
    for (double width = 20; width <= 200; width += 0.5) {
        SCOPED_TRACE(width);
        std::string joined;
        for (const auto& line : platform::ui::layoutText(text, *font, width).lines) {
            ASSERT_FALSE(line.empty());
            EXPECT_NE(line[0], ' ') << line;
            if (width >= marksApart) {
                for (const auto& mark : closing) EXPECT_NE(line.rfind(mark, 0), 0u) << line;
            }
            joined += line;
        }
        std::erase(joined, ' ');
        EXPECT_EQ(joined, unspaced) << "every character shown once, in order";
    }
}
