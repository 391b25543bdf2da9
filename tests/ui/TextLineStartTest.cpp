// Where a break moves off a closing mark: the line before hands down its last visible
// character, so that no line starts with the mark or with the spaces before it, and no
// line is left empty; the stretches of a long paragraph give the lines of one layout.
#include <gtest/gtest.h>

#include <glib.h>

#include <algorithm>
#include <cmath>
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
    for (double width = 1; width <= 200; width += 0.5) {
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

TEST(TextLineStart, SpacesAParagraphStartsWithNeverMakeALineOfTheirOwn) {
    // Pango breaks after them where the word after them does not fit beside them; before a
    // closing mark, which no break may come before, they are left out where the mark does
    // not fit beside them. Either way no line is wider than the label but a lone character.
    auto font = UIFont::systemFontOfSize(14);
    for (const std::string text : {" 告警", "  告警 ：已恢复", " ）告警", " 】", "  】a"}) {
        std::string unspaced = text;
        std::erase(unspaced, ' ');
        for (double width = 1; width <= 40; width += 0.5) {
            SCOPED_TRACE(text + " at " + std::to_string(width));
            std::string joined;
            for (const auto& line : platform::ui::layoutText(text, *font, width).lines) {
                EXPECT_NE(line.find_first_not_of(' '), std::string::npos) << "[" << line << "]";
                EXPECT_TRUE(platform::ui::textWidth(line, *font) <= width + 1e-6 ||
                            g_utf8_strlen(line.c_str(), -1) == 1)
                    << "[" << line << "] " << platform::ui::textWidth(line, *font);
                joined += line;
            }
            std::erase(joined, ' ');
            EXPECT_EQ(joined, unspaced);
        }
    }
}

namespace {

std::string repeated(const std::string& part, size_t times) {
    std::string text;
    for (size_t i = 0; i < times; ++i) text += part;
    return text;
}

bool closingMark(const std::string& character) {
    for (const char* mark : {")", "）", "，", "」"}) {
        if (character == mark) return true;
    }
    return false;
}

// The characters of `line` (each of these texts' is one code point).
std::vector<std::string> characters(const std::string& line) {
    std::vector<std::string> out;
    for (size_t at = 0; at < line.size();) {
        size_t next = at + 1;
        while (next < line.size() && (static_cast<unsigned char>(line[next]) & 0xC0) == 0x80) ++next;
        out.push_back(line.substr(at, next - at));
        at = next;
    }
    return out;
}

// The lines of a layout `width` wide that start with a closing mark where the line
// before could have held it, or could have handed down a character other than a mark.
std::string needlessMarkStarts(const std::vector<std::string>& lines, const UIFont& font, double width) {
    std::string found;
    for (size_t i = 1; i < lines.size(); ++i) {
        const auto before = characters(lines[i - 1]);
        const std::string first = characters(lines[i])[0];
        if (!closingMark(first)) continue;
        if (platform::ui::textWidth(lines[i - 1] + first, font) <= width ||
            !std::all_of(before.begin() + 1, before.end(), closingMark)) {
            found += " [" + lines[i - 1] + "][" + lines[i] + "]";
        }
    }
    return found;
}

}  // namespace

TEST(TextLineStart, ARunOfClosingMarksFillsItsLinesAndStartsThemWhereNothingElseCanBeHandedDown) {
    // Words with no break opportunity inside, cut by character: a line starts with a mark
    // only where the line before holds nothing but marks after its first character, and
    // then that line keeps all that fits rather than handing its characters down one by one.
    auto font = UIFont::systemFontOfSize(14);
    for (const std::string& text : {repeated(")", 60), repeated("）", 40), repeated("，", 40), repeated("」", 40),
                                    repeated("，」", 20), "a" + repeated(")", 60), "ab" + repeated("）", 40)}) {
        for (double width : {10.0, 30.0, 55.5, 100.0}) {
            const auto lines = platform::ui::layoutText(text, *font, width).lines;
            EXPECT_EQ(needlessMarkStarts(lines, *font, width), "") << text << " at " << width;
            std::string joined;
            for (const auto& line : lines) joined += line;
            EXPECT_EQ(joined, text);
        }
    }
}

namespace {

struct StretchedRow {
    std::string text;
    double size;
    bool bold;
    std::string name = "";  // of its test, where it has one of its own
};

void PrintTo(const StretchedRow& row, std::ostream* out) { *out << row.name; }

// The lines of the engine's stretches against those of the whole rest laid out again,
// at every width from 15 to 60 points.
void expectWholeRestLinesAtEveryWidth(const std::vector<StretchedRow>& rows) {
    for (const auto& [text, size, bold, name] : rows) {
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
    // lies: a stretch that ends before that letter lays them out in another. In the last
    // rows it lies many stretches away.
    expectWholeRestLinesAtEveryWidth({
        {"ภาษาไทย（99.9.9%，99.9.9%）ภาษาไทย", 9, false},
        {"ภาษาไทย（99.9.9%，99.9.9%）ภาษาไทย", 9, true},
        {"supercaifragilisticहिन्दी\uFFFD‘\u2003：»99.9.9%", 10, true},
        {repeated("（99.9.9%，", 12) + "ภาษาไทย", 9, false},
        {repeated("1 ：", 40) + "a", 14, false},
    });
}

TEST(TextLineStart, StretchesOfARestWithNoLetterEndWithoutReachingTheTextsEnd) {
    // Figures, spaces and marks alone, whose breaks move at nearly every line: they take no
    // script in any stretch, as in the whole rest.
    expectWholeRestLinesAtEveryWidth({
        {repeated("1 ：", 40), 14, false},
        {repeated("(99.9%) ，", 12), 11, true},
    });
}

// Isolates whose direction their first letter gives, right-to-left words after
// left-to-right ones, and brackets open across them: what follows a stretch's end would
// resolve the levels before it. A test of its own for each row: a row's widths cost a
// second or two of CPU.
class TextLineStartBothWays : public ::testing::TestWithParam<StretchedRow> {};

TEST_P(TextLineStartBothWays, StretchesOfAParagraphWrittenBothWaysEndWhereNothingAfterMovesTheLevelsBefore) {
    expectWholeRestLinesAtEveryWidth({GetParam()});
}

const std::string kIsolates = "เป็น\u2068（99.9.9%\u2069已恢复 \u2068שלום";

INSTANTIATE_TEST_SUITE_P(
    Paragraphs, TextLineStartBothWays,
    ::testing::Values(
        StretchedRow{kIsolates + kIsolates, 9, false, "IsolatesTwice"}, StretchedRow{kIsolates + kIsolates, 14, true, "IsolatesTwiceBold"},
        StretchedRow{"(「警เป็น\u2068（99.9.9%「\u2069已恢复」 \u2068：שלום$(1שלום", 11.5, false, "BracketsOpenAcrossIsolates"},
        // Figures and marks, whose breaks move at nearly every line, before a word written
        // the other way: a stretch ends after a figure.
        StretchedRow{repeated("1 ：", 40) + "שלום", 14, false, "FiguresAndColonsBeforeHebrew"}, StretchedRow{repeated("٣ %", 40) + "שלום", 11, true, "ArabicFiguresAndPercentsBeforeHebrew"},
        StretchedRow{"שלום " + repeated("12 ，", 30) + "abc", 14, false, "FiguresAndCommasBetweenHebrewAndLatin"},
        // Brackets around isolates, and a number in isolates, where no letter stands at the
        // paragraph's level before the word at its end: a stretch ends where the letter
        // before takes the paragraph's direction.
        StretchedRow{"ש" + repeated("(\u2067a)", 30) + ")שלום", 22, false, "BracketsAroundRightToLeftIsolates"},
        StretchedRow{"ש" + repeated("\u2068(1)\u2069", 30) + ")שלום", 14, false, "ANumberInFirstStrongIsolates"},
        StretchedRow{"\u202E字 b " + repeated("][:%b ", 20) + "\u202C7", 14, false, "AnOverrideEveryRestStartsInside"},
        // A bracket before figures in an isolate after a Thai word, whose levels the Hebrew
        // at the end moves: a stretch without it would leave the "（" alone at a line's end.
        StretchedRow{repeated("「警」 \u2068：เป็น\u2068（99.9.9%「\u2069已恢复", 3) + "」 \u2068：שלום$(0שלום", 11.5, false,
                     "ABracketBeforeFiguresInAnIsolateAfterThai"},
        // A stretch that ends one digit after a line whose end the sign, bracket and digit
        // decide together.
        StretchedRow{"\u300D\uFF09b\u0301\u2066) b8[\u2066%a.\u05E9-a{\u0660\u0661\u05D0\u6587y8, /\u05D0\u0301\u0633b8!"
                     "\u2068+\u05E9:\u0633\u05D5\u05D5\u2066\u05D0 $ \u0660/\u0627)\u202A[ +%,]\u0663\u05D5\u2066\u05E9:a]"
                     "\u2067{\u062A52{b\u05D0\u2069\u05D5-6%\u05D0\u05E9.,\u202E$7\u0660c(\u5B57c-\u05DD  8:+\u0301xx-"
                     "\u0660\u4E2D{\u202A\u0661)b\u2068!\u05DD:x .c\u0633\u05D5(80(\u202Ba\u202A\u0301" "6\u2066)+[6",
                     24, false, "ASignBracketAndDigitAtALinesEnd"}),
    [](const ::testing::TestParamInfo<StretchedRow>& info) { return info.param.name; });

TEST(TextLineStart, AnOpeningBracketTheWholeParagraphKeepsWithWhatFollowsNeverEndsALine) {
    // "（99.9.9%「" in an isolate after a Thai word: laid out without the Hebrew after it, the
    // bracket and figures take the Thai word's level and are read as one Thai item, broken
    // after the "（"; the whole paragraph keeps it with the figures.
    const std::string thai = "เป็น\u2068（99.9.9%「\u2069已恢复";
    const std::string alarm = "「警」 \u2068：" + thai + "」 \u2068：שלום$(0שלום";
    // Sixteen such alarms in one paragraph: past what it may spend on laying whole rests out.
    std::string alarms;
    for (int i = 0; i < 16; ++i) alarms += alarm + " ";
    const std::vector<StretchedRow> rows = {
        {alarm, 11.5, false},
        {"\u2067\u200E[\u202E\u202E(「警" + thai + "(「警" + thai + "\u2069ם\u2068]复」 \u2068：שלום$(1שלום", 14, false},
        {alarms, 11.5, false},
    };
    for (const auto& [text, size, bold, name] : rows) {
        auto font = UIFont::systemFontOfSize(size);
        std::string alone;  // the widths with a line that ends with the bracket, and that line
        // Narrower than the bracket with a figure, a line may hold the bracket alone.
        for (double width = std::ceil(platform::ui::textWidth("（9", *font)); width <= 80; width += 0.25) {
            for (const auto& line : platform::ui::layoutText(text, *font, width).lines) {
                if (line.ends_with("（")) alone += " " + std::to_string(width) + ": [" + line + "]";
            }
        }
        EXPECT_EQ(alone, "") << text << " at " << size;
    }
}
