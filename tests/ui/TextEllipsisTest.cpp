// A line cut with "…" at its start, middle or end keeps whole characters on both sides
// of the "…", whatever the character beside the cut would join, and fits its width.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ui/TextMetrics.h"
#include "platform/ui/UIFont.h"
#include "tests/support/CrashChild.h"

namespace {

struct CutText {
    std::vector<std::string> characters;  // the text, a user-perceived character each
};

// Whether `part` is the concatenation of characters[from, to).
bool joinsCharacters(const std::string& part, const std::vector<std::string>& characters, size_t from, size_t to) {
    std::string joined;
    for (size_t i = from; i < to; ++i) joined += characters[i];
    return joined == part;
}

// Whether `line` is some of the first characters, "…", and some of the last ones.
bool cutBetweenCharacters(const std::string& line, const std::vector<std::string>& characters,
                          platform::ui::Ellipsize mode) {
    const std::string ellipsis = "\u2026";
    const size_t at = line.find(ellipsis);
    if (at == std::string::npos || line.find(ellipsis, at + 1) != std::string::npos) return false;
    const std::string head = line.substr(0, at), tail = line.substr(at + ellipsis.size());
    if (mode == platform::ui::Ellipsize::Start && !head.empty()) return false;
    if (mode == platform::ui::Ellipsize::End && !tail.empty()) return false;
    for (size_t kept = 0; kept < characters.size(); ++kept) {
        if (!joinsCharacters(head, characters, 0, kept)) continue;
        for (size_t from = kept + 1; from <= characters.size(); ++from) {
            if (joinsCharacters(tail, characters, from, characters.size())) return true;
        }
    }
    return false;
}

}  // namespace

TEST(TextEllipsis, ACutKeepsWholeCharactersOnBothSidesOfItsEllipsisAtEverySize) {
    // A consonant with its virama and a joiner is one character, which the "…" after it
    // would join; a tag character with a keycap and a skin tone is one too. Labels from
    // 12.5 to 19 points at a width that holds about two and a half em. In a child, so
    // that the engine ending the process fails this test alone; an exception ends it as
    // it ends the app.
    const std::vector<CutText> texts = {
        {{"क्\u200D", "h", "、", "↩"}},
        {{"告", "क्\u200D", "警", "क्\u200D"}},
        {{"a", "\uFEFF", "\U000E0067\u20E3🏿", "）"}},
    };
    const auto end = qvtest::runForkedChild([&]() noexcept {
        int faults = 0;
        for (const auto& [characters] : texts) {
            std::string text;
            for (const auto& c : characters) text += c;
            for (double size = 12.5; size <= 19; size += 0.125) {
                const double width = std::round(size * 34.75 / 14 * 4) / 4;
                auto font = UIFont::systemFontOfSize(size);
                for (auto mode : {platform::ui::Ellipsize::Start, platform::ui::Ellipsize::Middle,
                                  platform::ui::Ellipsize::End}) {
                    const auto lines = platform::ui::layoutText(text, *font, width, 1, 0, mode).lines;
                    if (lines.size() == 1 && cutBetweenCharacters(lines[0], characters, mode) &&
                        platform::ui::textWidth(lines[0], *font) <= width + 1e-6) {
                        continue;
                    }
                    ++faults;
                    std::fprintf(stderr, "%s at %g points, %g wide, mode %d: [%s]\n", text.c_str(), size, width,
                                 static_cast<int>(mode), lines.empty() ? "" : lines[0].c_str());
                }
            }
        }
        std::_Exit(faults == 0 ? 0 : 1);
    });
    EXPECT_FALSE(end.signaled) << "ended by signal " << end.signal;
    EXPECT_EQ(end.exitCode, 0) << "a cut line split a character, lost its \"…\" or overflowed";
}

TEST(TextEllipsis, AnEllipsisAfterALeftOutParagraphFitsWithTheLineBeforeItAsDrawn) {
    // The "…" that a layout cut after a paragraph adds to its last line: the characters
    // before it go as before a cut line's "…", as drawn with it. A consonant with its
    // virama and a joiner takes the "…" into its character, drawn wider than the two
    // measured apart: a label as wide as the two apart holds the "…" alone.
    struct Row {
        std::string text;
        double size;
        bool bold;
        std::string kept;   // the start of the first paragraph that its width holds
        std::string apart;  // measured apart from it, and added to the width
    };
    const std::string ellipsis = "\u2026";
    for (const Row& row : {Row{"क्\u200D\u2028…", 33.75, true, "क्\u200D", ellipsis},
                           Row{"告警\n已恢复", 14, false, "告警", ""},
                           Row{"web-01 CPU\u2029ok", 17, false, "web-01 CPU", ""}}) {
        SCOPED_TRACE(row.text);
        auto font = row.bold ? UIFont::boldSystemFontOfSize(row.size) : UIFont::systemFontOfSize(row.size);
        // The first paragraph fits; drawn with a "…" after it, it does not.
        const double width =
            platform::ui::textWidth(row.kept, *font) + platform::ui::textWidth(row.apart, *font) + 0.01;
        const auto layout = platform::ui::layoutText(row.text, *font, width, 1, 0, platform::ui::Ellipsize::End);
        ASSERT_EQ(layout.lines.size(), 1u);
        const std::string& line = layout.lines[0];
        EXPECT_TRUE(layout.ellipsized);
        EXPECT_LE(platform::ui::textWidth(line, *font), width) << line;
        ASSERT_GE(line.size(), ellipsis.size());
        EXPECT_EQ(line.substr(line.size() - ellipsis.size()), ellipsis);
        EXPECT_EQ(row.kept.rfind(line.substr(0, line.size() - ellipsis.size()), 0), 0u) << line;
    }
}
