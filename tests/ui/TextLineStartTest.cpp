// Where a break moves off a closing mark: the line before hands down its last visible
// character, so that no line starts with the mark or with the spaces before it, and no
// line is left empty; the stretches of a long paragraph give the lines of one layout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/TextEngine.h"
#include "platform/ui/TextMetrics.h"
#include "platform/ui/UIFont.h"
#include "tests/support/WholeRestLines.h"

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

namespace {

struct StretchedRow {
    std::string text;
    double size;
    bool bold;
};

// The lines of the engine's stretches against those of the whole rest laid out again,
// at every width from 15 to 60 points.
void expectWholeRestLinesAtEveryWidth(const std::vector<StretchedRow>& rows) {
    for (const auto& [text, size, bold] : rows) {
        auto font = bold ? UIFont::boldSystemFontOfSize(size) : UIFont::systemFontOfSize(size);
        std::string differ;  // the widths whose lines are not the whole rest's, with the first lines that differ
        for (double width = 15; width <= 60; width += 0.25) {
            const std::string lines = qvtest::linesAgainstWholeRests(text, *font, width);
            if (!lines.empty()) differ += " " + std::to_string(width) + ": " + lines;
        }
        EXPECT_EQ(differ, "") << text << " at " << size << (bold ? " bold" : "");
    }
}

}  // namespace

TEST(TextLineStart, StretchesLayOutTheFiguresBeforeAScriptInItAsTheWholeRestDoes) {
    // The rest after a moved break starts with figures and marks, which take the script
    // of the first letter after them (Thai here, broken by its own rules) however far it
    // lies: a stretch that ends before that letter lays them out in another.
    expectWholeRestLinesAtEveryWidth({
        {"ภาษาไทย（99.9.9%，99.9.9%）ภาษาไทย", 9, false},
        {"ภาษาไทย（99.9.9%，99.9.9%）ภาษาไทย", 9, true},
        {"supercaifragilisticहिन्दी\uFFFD‘\u2003：»99.9.9%", 10, true},
    });
}

TEST(TextLineStart, StretchesOfAParagraphWrittenBothWaysEndWhereNothingAfterMovesTheLevelsBefore) {
    // Isolates whose direction their first letter gives, right-to-left words after
    // left-to-right ones, and brackets open across them: what follows a stretch's end
    // would resolve the levels before it.
    const std::string isolates = "เป็น\u2068（99.9.9%\u2069已恢复 \u2068שלום";
    expectWholeRestLinesAtEveryWidth({
        {isolates + isolates, 9, false},
        {isolates + isolates, 14, true},
        {"(「警เป็น\u2068（99.9.9%「\u2069已恢复」 \u2068：שלום$(1שלום", 11.5, false},
    });
}
