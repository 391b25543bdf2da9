// Lines in labels narrower than a character or a word: every character whole, every
// line as long as fits, and nothing a text holds ends the process.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/ui/TextEngine.h"
#include "platform/ui/TextMetrics.h"
#include "platform/ui/UIFont.h"
#include "tests/support/CrashChild.h"

namespace {

size_t utf16Units(const std::string& text) {
    size_t units = 0;
    for (size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

// Whether byte `at` of `text` is a boundary between two user-perceived characters.
bool startsACharacter(const std::string& text, size_t at) {
    const std::string before = text.substr(0, at);
    return platform::ui::text::wholeCharactersWithin(text, utf16Units(before)) == at;
}

// Whether `line` is one user-perceived character.
bool oneCharacter(const std::string& line) {
    return platform::ui::text::wholeCharactersWithin(line, utf16Units(line) - 1) == 0;
}

// The faults of `text`'s lines at `size` points in a label `width` wide: a line that
// starts inside a character, one wider than the label that holds more than a character,
// or text lost or repeated.
std::vector<std::string> lineFaults(const std::string& text, double size, double width) {
    auto font = UIFont::systemFontOfSize(size);
    std::vector<std::string> faults;
    std::string joined;
    for (const auto& line : platform::ui::layoutText(text, *font, width).lines) {
        const std::string where = text + " at " + std::to_string(size) + " pt, " + std::to_string(width) + ": [" +
                                  line + "]";
        if (line.empty() || !startsACharacter(text, joined.size())) faults.push_back("starts inside: " + where);
        if (platform::ui::textWidth(line, *font) > width + 1e-6 && !oneCharacter(line)) {
            faults.push_back("too wide: " + where);
        }
        joined += line;
    }
    if (joined != text) faults.push_back("lost text: " + text + " at " + std::to_string(width));
    return faults;
}

}  // namespace

TEST(TextMetrics, ClustersWithBreakOpportunitiesInsideStayWholeInLabelsNarrowerThanThem) {
    // A keycap and a skin tone on a tag character after a zero-width no-break space (no
    // break opportunity in the text), and a conjunct joined on past a zero-width space
    // (pango makes it one character with a break inside), at every width up to a few
    // characters, one layout and stretches; then every text of three of their parts. In a
    // child, so that the engine ending the process fails this test alone.
    const std::vector<std::string> texts = {"a\uFEFF\U000E0067\u20E3🏿）", "क्\u200D\u200B\u200D〉🏾"};
    const char* const parts[] = {"a", "\uFEFF", "\U000E0067", "\u20E3", "🏿", "）", "क", "\u094D", "\u200D",
                                 "\u200B", "〉", "中"};
    std::vector<std::string> shortTexts;
    for (const char* a : parts) {
        for (const char* b : parts) {
            for (const char* c : parts) {
                // A joiner between a mark and a letter of another script: pango's reading of the
                // whole text and its layout's, which draws it, put the boundary apart there.
                if (std::string(b) == "\u200D" && std::string(c) == "क" && std::string(a) != "\u094D") continue;
                shortTexts.push_back(std::string(a) + b + c);
            }
        }
    }
    const auto end = qvtest::runForkedChild([&] {
        std::vector<std::string> faults;
        const auto note = [&](const std::vector<std::string>& found) {
            faults.insert(faults.end(), found.begin(), found.end());
        };
        for (bool wholeRests : {false, true}) {
            platform::ui::text::setWholeRestLayouts(wholeRests);
            for (const auto& text : texts) {
                for (double size = 10; size <= 28; size += 2) {
                    for (double width = 1; width <= 40; ++width) note(lineFaults(text, size, width));
                }
            }
        }
        platform::ui::text::setWholeRestLayouts(false);
        for (const auto& text : shortTexts) {
            for (double width : {1.0, 5.0, 10.0, 15.0, 20.0}) note(lineFaults(text, 14, width));
        }
        for (size_t i = 0; i < faults.size() && i < 10; ++i) std::fprintf(stderr, "%s\n", faults[i].c_str());
        std::_Exit(faults.empty() ? 0 : 1);
    });
    EXPECT_FALSE(end.signaled) << "ended by signal " << end.signal;
    EXPECT_EQ(end.exitCode, 0) << "a line split a character, held more than fits or lost text";
}

TEST(TextMetrics, AWordWiderThanALineIsCutIntoTheLongestRunsOfWholeCharactersThatFit) {
    // A token, a number, a long word and a word of emoji with skin tones, alone and after
    // other words: each line of the word but its last fits, and would not with the next
    // character; the last goes on with the words after it.
    auto font = UIFont::systemFontOfSize(14);
    const std::vector<std::string> texts = {
        "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N_XgL0n3I9PlFUP0THsR8U",
        "31415926535897932384626433832795028841971693993751",
        "主机 Donaudampfschifffahrtsgesellschaftskapitän ok",
        "告警 👍🏽👍🏿👨‍👩‍👧👍🏻👍🏽👍🏿👨‍👩‍👧👍🏻 已恢复",
    };
    for (const auto& text : texts) {
        for (double width : {10.0, 30.0, 55.5, 100.0}) {
            SCOPED_TRACE(text + " at " + std::to_string(width));
            const auto lines = platform::ui::layoutText(text, *font, width).lines;
            std::string joined;
            for (size_t i = 0; i < lines.size(); ++i) {
                const std::string& line = lines[i];
                EXPECT_TRUE(platform::ui::textWidth(line, *font) <= width + 1e-6 || oneCharacter(line)) << line;
                joined += line;
                if (i + 1 == lines.size()) continue;
                // The next line's first character, when no space or break lay between them.
                const std::string& next = lines[i + 1];
                if (text[joined.size()] == ' ') continue;
                size_t first = 1;
                while (first < next.size() && !startsACharacter(next, first)) ++first;
                const std::string longer = line + next.substr(0, first);
                if (text.compare(joined.size() - line.size(), longer.size(), longer) == 0 &&
                    text.find(' ', joined.size() - line.size()) >= joined.size() + first) {
                    EXPECT_GT(platform::ui::textWidth(longer, *font), width) << line << " could hold more";
                }
            }
            std::string unspaced = text;
            std::erase(unspaced, ' ');
            std::erase(joined, ' ');
            EXPECT_EQ(joined, unspaced);
        }
    }
}

TEST(TextMetrics, ALongWordCutInStretchesBreaksAsTheWholeRestLaidOutAgainWould) {
    // Words longer than a stretch after a moved break: a number with separators that may
    // not start a line, a token with brackets and emoji runs, at sizes from narrow labels
    // to a few characters a line.
    std::string number = "（", token = "告警，", emoji = "告警（";
    for (int i = 0; i < 60; ++i) number += "1,234.5";
    for (int i = 0; i < 30; ++i) token += "4bf92f35）77b34da6";
    for (int i = 0; i < 30; ++i) emoji += "👍🏽）👨‍👩‍👧";
    for (const auto& text : {number + "），已恢复", token + "，已恢复", emoji + "），已恢复"}) {
        std::string differ;
        for (double size = 8; size <= 60; size += 1.5) {
            auto font = UIFont::systemFontOfSize(size);
            platform::ui::text::setWholeRestLayouts(true);
            const auto whole = platform::ui::layoutText(text, *font, 40).lines;
            platform::ui::text::setWholeRestLayouts(false);
            if (platform::ui::layoutText(text, *font, 40).lines != whole) differ += " " + std::to_string(size);
        }
        EXPECT_EQ(differ, "") << text;
    }
}

TEST(TextMetrics, ALineIsMeasuredAsItIsDrawnWhereAMarkTakesAnotherFaceAlone) {
    // A keycap after a narrow no-break space: in the paragraph the space takes the text's
    // face and the keycap the emoji face, but a line that starts with the two is drawn
    // with both in the emoji face, wider than the paragraph measured it; in a word cut by
    // the engine and on a line of pango's own after a break opportunity.
    std::vector<std::string> faults;
    for (const std::string text : {"ic\u202F\u20E3e", "ab\u200B\u202F\u20E3e"}) {
        for (double width = 40; width <= 70; width += 0.25) {
            const auto found = lineFaults(text, 26, width);
            faults.insert(faults.end(), found.begin(), found.end());
        }
    }
    EXPECT_EQ(faults, std::vector<std::string>{});
}

TEST(TextMetrics, AWordWiderThanAnIntReachesAtTheReferenceSizeIsCutIntoLinesThatFit) {
    // Widths are measured at 128 points, where a word of about 18,600 "W" (29,800 digits,
    // 40,000 characters of English) is wider than an int of pango units holds.
    struct Row {
        std::string part;
        size_t times;
    };
    auto font = UIFont::systemFontOfSize(14);
    for (const Row& row : {Row{"W", 19000}, Row{"0123456789", 3000}, Row{"supercalifragilisticexpialidocious", 1200}}) {
        SCOPED_TRACE(row.part);
        std::string text;
        for (size_t i = 0; i < row.times; ++i) text += row.part;
        const auto layout = platform::ui::layoutText(text, *font, 100);
        EXPECT_GT(layout.lines.size(), row.times / 10);
        EXPECT_GT(layout.size.width, 90);
        EXPECT_LE(layout.size.width, 100);
        std::string joined;
        for (const auto& line : layout.lines) joined += line;
        EXPECT_EQ(joined, text);
        const double part = platform::ui::textWidth(row.part, *font);
        EXPECT_NEAR(platform::ui::textWidth(text, *font), part * static_cast<double>(row.times), part);
    }
}
