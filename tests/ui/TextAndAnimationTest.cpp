#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/foundation/NSThread.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/TextEngine.h"
#include "platform/ui/TextMetrics.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UILabel.h"
#include "tests/support/CrashChild.h"
#include "tests/support/WholeRestLines.h"

TEST(TextMetrics, WidthsAreThePackagedFontsAdvancesAtEverySizeAndWeight) {
    using platform::ui::textWidth;
    auto font = UIFont::systemFontOfSize(10);
    EXPECT_EQ(textWidth("", *font), 0);
    EXPECT_DOUBLE_EQ(textWidth("中", *font), 10) << "a CJK character is one em";
    EXPECT_DOUBLE_EQ(textWidth("0123456789", *font), 10 * textWidth("0", *font)) << "digits share one advance";
    // The figures that fixed advances undercounted, as the font draws them.
    EXPECT_NEAR(textWidth("1.23‰", *UIFont::systemFontOfSize(16)), 49.43, 0.01);
    EXPECT_NEAR(textWidth("2.184%", *UIFont::systemFontOfSize(14)), 46.15, 0.01);
    // Linear in the size, so a layout at one size scales to another; emboldening
    // thickens strokes without moving glyphs.
    for (const char* text : {"1234.5679rpm", "演示商城 12.5%", "Ping"}) {
        SCOPED_TRACE(text);
        EXPECT_NEAR(textWidth(text, *UIFont::systemFontOfSize(32)), 2 * textWidth(text, *UIFont::systemFontOfSize(16)),
                    1e-9);
        EXPECT_DOUBLE_EQ(textWidth(text, *UIFont::boldSystemFontOfSize(16)),
                         textWidth(text, *UIFont::systemFontOfSize(16)));
    }
    // Control characters measure as nothing; bad UTF-8 measures as the replacement character.
    EXPECT_DOUBLE_EQ(textWidth("ab\n", *font), textWidth("ab", *font));
    EXPECT_DOUBLE_EQ(textWidth("\xff", *font), textWidth("\uFFFD", *font));
    EXPECT_EQ(font->lineHeight(), 12);
}

TEST(TextMetrics, LinesWrapAtSpacesOrBetweenWideCharactersAndAWordWiderThanALineIsCut) {
    using platform::ui::textWidth;
    auto font = UIFont::systemFontOfSize(10);
    auto lines = [&](const char* text, double width, int max = 0) {
        return platform::ui::layoutText(text, *font, width, max).lines;
    };
    using L = std::vector<std::string>;
    EXPECT_EQ(lines("aaa bbb ccc", textWidth("aaa bbb", *font) + 1), (L{"aaa bbb", "ccc"}));
    EXPECT_EQ(lines("中文字符串", 25), (L{"中文", "字符", "串"}));
    EXPECT_EQ(lines("aaaaaaaaaa", textWidth("aaaa", *font) + 0.5), (L{"aaaa", "aaaa", "aa"}));
    EXPECT_EQ(lines("one\n\ntwo", 0), (L{"one", "", "two"}));
    auto cut = platform::ui::layoutText("aaa bbb ccc", *font, textWidth("bbb", *font) + 1, 2);
    EXPECT_EQ(cut.lines, (L{"aaa", "bbb"}));
    EXPECT_TRUE(cut.truncated);
    EXPECT_EQ(cut.size, CGSizeMake(std::max(textWidth("aaa", *font), textWidth("bbb", *font)), 24));
    // Counting for screens is in UTF-16 units.
    EXPECT_EQ(NSAttributedString("中a😀").length(), 4u);

    auto label = std::make_shared<UILabel>();
    label->setFont(font);
    label->setText("aaa bbb ccc");
    label->sizeToFit();
    EXPECT_EQ(label->frame().size, CGSizeMake(std::ceil(textWidth("aaa bbb ccc", *font)), 12));  // one line
    label->setNumberOfLines(0);
    EXPECT_EQ(label->sizeThatFits({textWidth("aaa bbb", *font) + 1, 1000}),
              CGSizeMake(std::ceil(textWidth("aaa bbb", *font)), 24));
}

// Whether `line` starts (or ends) with one of the characters in `set`.
bool startsWithOneOf(const std::string& line, const std::vector<std::string>& set) {
    return std::any_of(set.begin(), set.end(), [&](const std::string& c) { return line.rfind(c, 0) == 0; });
}
bool endsWithOneOf(const std::string& line, const std::vector<std::string>& set) {
    return std::any_of(set.begin(), set.end(), [&](const std::string& c) {
        return line.size() >= c.size() && line.compare(line.size() - c.size(), c.size(), c) == 0;
    });
}

TEST(TextMetrics, AWrappedLineNeverStartsWithClosingPunctuationNorEndsWithOpeningAtAnyWidth) {
    using platform::ui::textWidth;
    const std::vector<std::string> closing = {"，", "。", "：", "、", "；", "！", "？", "）", "」", "》", "】", ")", ",", "%"};
    const std::vector<std::string> opening = {"（", "「", "《", "【", "("};
    auto font = UIFont::systemFontOfSize(14);
    // Alarm reasons as the service writes them, at every width from well below the one
    // that holds their longest unbreakable run ("（3000ms），", about 91 points: a narrower
    // line cuts it by character, as any word too wide, keeping each mark with its
    // neighbour) to a whole screen's.
    for (const std::string text : {"TCP连接超时（3000ms），目标端口443无响应，已重试两次", "可用性 81.5%，低于阈值 95%"}) {
        for (int width = 40; width <= 375; ++width) {
            SCOPED_TRACE(text + " at " + std::to_string(width));
            auto lines = platform::ui::layoutText(text, *font, width).lines;
            std::string joined, unspaced = text;
            std::erase(unspaced, ' ');
            for (const auto& line : lines) {
                EXPECT_FALSE(startsWithOneOf(line, closing)) << line;
                EXPECT_FALSE(endsWithOneOf(line, opening)) << line;
                EXPECT_LE(textWidth(line, *font), width + 1e-6) << line;
                joined += line;
            }
            std::erase(joined, ' ');
            EXPECT_EQ(joined, unspaced) << "every character shown once, in order";
        }
    }
}

// The code point of UTF-8 `text` starting at byte `at`.
char32_t codePointAt(const std::string& text, size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    char32_t c = extra ? lead & (0x3F >> extra) : lead;
    for (int i = 1; i <= extra; ++i) c = (c << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    return c;
}
char32_t lastCodePoint(const std::string& text) {
    size_t at = text.size() - 1;
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    return codePointAt(text, at);
}

// Whether `c` only ever follows another code point within one character: a combining
// mark, an emoji's skin tone, a variation selector or a joiner.
bool continuesACharacter(char32_t c) {
    return (c >= 0x300 && c <= 0x36F) || (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xFE00 && c <= 0xFE0F) ||
           c == 0x200D;
}

TEST(TextMetrics, AWrappedLineNeverSplitsACharacterAtAnyWidth) {
    // Each text has a character of several code points before a "，" that may not start
    // a line: keeping the mark off a line's start must move that character whole, at
    // every width up to four characters.
    using platform::ui::textWidth;
    auto font = UIFont::systemFontOfSize(14);
    for (const std::string text : {"很好👍🏽，谢谢👨‍👩‍👧，再见", "Cafe\u0301，再见", "很好👍🏽，谢谢，再见"}) {
        for (double width = 1; width <= 4 * textWidth("中", *font); width += 0.25) {
            SCOPED_TRACE(text + " at " + std::to_string(width));
            auto lines = platform::ui::layoutText(text, *font, width).lines;
            std::string joined;
            for (const auto& line : lines) {
                ASSERT_FALSE(line.empty());
                EXPECT_FALSE(continuesACharacter(codePointAt(line, 0))) << line;
                EXPECT_NE(lastCodePoint(line), U'\u200D') << line;
                joined += line;
            }
            EXPECT_EQ(joined, text);
        }
    }
}

TEST(TextMetrics, SkinTonesWithoutABaseBreakWholeAtEveryWidth) {
    // Two or more skin tones that no base joins (doubled input, a name cut between a base
    // and its tone) before a mark that may not start a line, in labels narrower than one
    // emoji, in one layout and in stretches; then every short text of emoji, tones,
    // joiners and marks. Lines keep each character whole and show all of the text, cut
    // with "…" or not. In a child, so that the engine ending the process fails this test
    // alone.
    const std::vector<std::string> texts = {"🏿🏿,", "告警🏿🏿，已恢复", "🏻🏼,", "👍🏿🏿🏿,", "🏿🏿!", "🏿🏿)", "🏿🏿。"};
    std::vector<std::string> shortTexts;
    const char* const parts[] = {"👍", "🏿", "🏻", "\u200D", ",", "，", "告", "a"};
    for (const char* a : parts) {
        for (const char* b : parts) {
            for (const char* c : parts) shortTexts.push_back(std::string(a) + b + c);
        }
    }
    const auto end = qvtest::runForkedChild([&] {
        int faults = 0;
        const auto check = [&](const std::string& text, double size, double width) {
            auto font = UIFont::systemFontOfSize(size);
            std::string joined;
            for (const auto& line : platform::ui::layoutText(text, *font, width).lines) {
                // A tone or joiner after the text's start continues a character.
                if (line.empty() || (!joined.empty() && continuesACharacter(codePointAt(line, 0)))) ++faults;
                joined += line;
            }
            if (joined != text) ++faults;
            const auto cut = platform::ui::layoutText(text, *font, width, 1, 0, platform::ui::Ellipsize::End);
            if (cut.lines.size() != 1) ++faults;
        };
        for (bool wholeRests : {false, true}) {
            platform::ui::text::setWholeRestLayouts(wholeRests);
            for (const auto& text : texts) {
                for (double width = 1; width <= 40; ++width) {
                    check(text, 14, width);
                    check(text, 28, width);
                }
            }
        }
        platform::ui::text::setWholeRestLayouts(false);
        for (const auto& text : shortTexts) {
            for (double width = 1; width <= 20; ++width) check(text, 14, width);
        }
        std::_Exit(faults == 0 ? 0 : 1);
    });
    EXPECT_FALSE(end.signaled) << "ended by signal " << end.signal;
    EXPECT_EQ(end.exitCode, 0) << "a line split a character or lost text";
}

TEST(TextMetrics, ALongParagraphBreaksFromEachOfItsLinesAsTheRestAloneWould) {
    // Lines are made greedily, so the lines after any line's start are those of the rest
    // of the text laid out alone, however long the paragraph.
    auto font = UIFont::systemFontOfSize(14);
    std::string text;
    for (int i = 0; i < 40; ++i) text += i % 3 ? "告警已恢复，请检查网络👍🏽，" : "连接超时（3000ms），重试";
    for (double width : {30.0, 75.5, 200.0}) {
        SCOPED_TRACE(width);
        const auto lines = platform::ui::layoutText(text, *font, width).lines;
        size_t start = 0;
        for (size_t i = 0; i < lines.size(); start += lines[i].size(), ++i) {
            ASSERT_EQ(text.compare(start, lines[i].size(), lines[i]), 0) << "line " << i;
            if (i % 7 != 0) continue;
            const auto rest = platform::ui::layoutText(text.substr(start), *font, width).lines;
            EXPECT_TRUE(std::equal(rest.begin(), rest.end(), lines.begin() + static_cast<long>(i), lines.end()))
                << "from line " << i << " (" << lines[i] << ")";
        }
        EXPECT_EQ(start, text.size());
    }
}

namespace {

struct ParagraphRow {
    std::string text;
    double width;
    std::string name;  // of its test
};

std::string timesOver(const std::string& part, int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += part;
    return text;
}

const std::string kReasons = "TCP连接超时（3000ms），目标端口443无响应，已重试两次，";

void PrintTo(const ParagraphRow& row, std::ostream* out) { *out << row.name; }

std::string rowName(const ::testing::TestParamInfo<ParagraphRow>& info) { return info.param.name; }

}  // namespace

// The lines of one layout of the whole paragraph, with a break moved off a closing mark
// laying the whole rest out again, against the engine's stretches, at every size from 8
// to 400 points. A test of its own for each row: a row's sizes cost seconds of CPU.
class TextMetricsAtEverySize : public ::testing::TestWithParam<ParagraphRow> {};

TEST_P(TextMetricsAtEverySize, AParagraphBreaksAsOneLayoutOfItWould) {
    const auto& [text, width, name] = GetParam();
    std::string differ;  // the sizes whose lines are not one layout's, and the first lines that differ
    for (double size = 8; size <= 400; size += size < 40 ? 0.25 : 1) {
        const std::string lines = qvtest::linesAgainstWholeRests(text, *UIFont::systemFontOfSize(size), width);
        if (!lines.empty()) differ += " " + std::to_string(size) + ": " + lines;
    }
    EXPECT_EQ(differ, "") << text;
}

// Thai broken by a dictionary over the whole run, a number and a quote before a word cut
// by character, a bracket closing a cut word, spaces after an opening bracket, a run of
// zero-width spaces, and brackets open across ideographs.
INSTANTIATE_TEST_SUITE_P(
    Paragraphs, TextMetricsAtEverySize,
    ::testing::Values(
        ParagraphRow{timesOver("ภาษาไทยเป็นภาษาที่มีระดับเสียงของคำแน่นอนหรือวรรณยุกต์เช่นเดียวกับภาษาจีน และออกเสียงแยกคำต่อคำ ", 5), 320, "ThaiBrokenByADictionary"},
        ParagraphRow{timesOver("端口，1,234.5\"supercalifragilisticexpialidocious，x(", 3), 320, "ANumberAndAQuoteBeforeACutWord"},
        ParagraphRow{timesOver("连接（connectionrefusedbyremotepeer）重试，", 6), 100, "ABracketClosingACutWord"},
        ParagraphRow{timesOver("（        ）已恢复，告警（   ", 10), 40, "SpacesAfterAnOpeningBracket"},
        ParagraphRow{timesOver(kReasons, 4), 30, "AlarmReasons"},
        ParagraphRow{timesOver("\u200B", 40) + timesOver(kReasons, 3), 30, "ZeroWidthSpacesBeforeTheReasons"},
        ParagraphRow{timesOver("告警：cpu（97.5%）超过阈值（90%），主机web-01.example.com（10.0.0.1）已恢复。", 4), 60, "BracketsOpenAcrossIdeographs"},
        // Right-to-left marks and words in a left-to-right paragraph.
        ParagraphRow{timesOver("\u200F", 30) + timesOver("告警（שלום）已恢复，端口（3000ms）无响应，", 5), 30, "RightToLeftMarksAndWords"},
        // A bracket opened before the break moves and closed after it.
        ParagraphRow{"「文a告警（\u00AD（文1,234.5(é-\u00AD\"已恢复）。aภาษาไทย    👍🏽\u2060」👍🏽，-「「3000ms，a\u2060。已恢",
                     80.18, "ABracketOpenedBeforeAMovedBreak"},
        // Words cut into single clusters, a space after the last where a stretch ends; broken
        // bytes and skin tones without a base.
        ParagraphRow{"\xA5\x91警🏊警🏿🏿\xEF\xBC" "2已\xE6" "DFKaiSho-SB\x81web-01 ：\xA2复", 1, "WordsCutIntoSingleClusters"},
        ParagraphRow{"\xA6🏿DFKa1 \x8D-01 \x8D-01 \x8D", 1, "BrokenBytesAndSkinTonesWithoutABase"},
        // A word cut where a stretch ends, broken bytes before a Thai letter at its end.
        ParagraphRow{"9%，DF\xA2\xA2" "DFMin\xA2\xA2\xFF\xFFย\xA2", 16, "AWordCutWhereAStretchEnds"}),
    rowName);

// What once laid the whole rest out again at each moved break: a "<", a bracket or quote
// never closed, directional isolates, paragraphs without two ideographs side by side, and
// the reasons at widths where the rest seldom meets the first layout.
INSTANTIATE_TEST_SUITE_P(
    ParagraphsWithoutRestarts, TextMetricsAtEverySize,
    ::testing::Values(ParagraphRow{"响应时间<100ms，" + timesOver(kReasons, 3), 30, "ALessThanSign"},
                      ParagraphRow{"（" + timesOver(kReasons, 3), 30, "ABracketNeverClosed"}, ParagraphRow{"“" + timesOver(kReasons, 2), 45, "AQuoteNeverClosed"},
                      ParagraphRow{"主机\u2068web-01\u2069：" + timesOver(kReasons, 3), 30, "AFirstStrongIsolate"},
                      ParagraphRow{timesOver("告警（\u2067שלום 3000ms\u2069）已恢复，", 4), 30, "RightToLeftIsolates"},
                      ParagraphRow{timesOver("TCP connection timed out (3000ms), target port 443 did not respond, "
                                             "retried twice; ",
                                             2),
                                   30, "English"},
                      ParagraphRow{timesOver("4bf92f3577b34da6a3ce929d0e0e4736（00f067aa0ba902b7），", 3), 100, "TraceIds"},
                      ParagraphRow{timesOver(kReasons, 4), 70, "ReasonsAt70"}, ParagraphRow{timesOver(kReasons, 4), 75, "ReasonsAt75"},
                      ParagraphRow{timesOver(kReasons, 4), 80, "ReasonsAt80"}, ParagraphRow{timesOver(kReasons, 4), 90, "ReasonsAt90"}),
    rowName);

// The columns of a label drawn at 1x that hold ink: for each, the rows its ink spans.
std::map<int, std::pair<int, int>> inkColumns(UILabel& label) {
    std::map<int, std::pair<int, int>> columns;
    auto image = platform::renderView(label, 1);
    if (!image) return columns;
    const auto& bitmap = *image->bitmap();
    for (int y = 0; y < bitmap.height; ++y) {
        for (int x = 0; x < bitmap.width; ++x) {
            const uint32_t p = bitmap.at(x, y);
            if ((p >> 24) < 128) continue;  // black text on a clear ground: ink is opaque
            auto [it, added] = columns.try_emplace(x, y, y);
            it->second.second = y;
        }
    }
    return columns;
}

TEST(TextMetrics, ATabIsWhiteSpaceAndOtherControlCharactersAreLeftOut) {
    using platform::ui::textWidth;
    auto font = UIFont::systemFontOfSize(14);
    EXPECT_DOUBLE_EQ(textWidth("a\tb", *font), textWidth("a b", *font));
    EXPECT_DOUBLE_EQ(textWidth("a\x01\x1b\x7f" "b", *font), textWidth("ab", *font));
    // Lines break at a tab as at a space, and keep neither at their end.
    EXPECT_EQ(platform::ui::layoutText("aaa\tbbb", *font, textWidth("aaa b", *font)).lines,
              (std::vector<std::string>{"aaa", "bbb"}));
    // Drawn, "a" and "b" stand a space apart.
    auto drawnWidth = [&](const std::string& text) {
        auto label = UIView::make<UILabel>(CGRectMake(0, 0, 60, 20));
        label->setFont(font);
        label->setText(text);
        const auto ink = inkColumns(*label);
        return ink.empty() ? 0 : ink.rbegin()->first - ink.begin()->first;
    };
    const int tab = drawnWidth("a\tb"), together = drawnWidth("ab");
    EXPECT_NEAR(tab - together, textWidth(" ", *font), 1.5) << tab << " against " << together;
}

TEST(TextMetrics, C1ControlsAreLeftOutAndLineOrParagraphSeparatorsEndALine) {
    using platform::ui::layoutText;
    using platform::ui::textWidth;
    auto font = UIFont::systemFontOfSize(14);
    // NEL and the rest of C1 measure and draw as nothing, as C0 does.
    EXPECT_DOUBLE_EQ(textWidth("a\xC2\x85" "b\xC2\x80\xC2\x9F告警", *font), textWidth("ab告警", *font));
    auto inkOf = [&](const std::string& text) {
        auto label = UIView::make<UILabel>(CGRectMake(0, 0, 80, 20));
        label->setFont(font);
        label->setText(text);
        return inkColumns(*label);
    };
    EXPECT_EQ(inkOf("a\xC2\x85" "b"), inkOf("ab"));
    // U+2028 and U+2029 end a line as "\n" does, wrapped or not, and show nothing.
    for (const char* separator : {"\n", "\u2028", "\u2029"}) {
        SCOPED_TRACE(separator);
        const std::string text = std::string("告警") + separator + "已恢复";
        EXPECT_EQ(layoutText(text, *font, 0).lines, (std::vector<std::string>{"告警", "已恢复"}));
        EXPECT_EQ(layoutText(text, *font, 200, 0).lines, (std::vector<std::string>{"告警", "已恢复"}));
        EXPECT_EQ(layoutText(text, *font, 200, 1, 0, platform::ui::Ellipsize::End).lines,
                  (std::vector<std::string>{"告警…"}));
        EXPECT_DOUBLE_EQ(textWidth(text, *font), textWidth("告警已恢复", *font));
    }
}

TEST(TextMetrics, ALineIsDrawnInItsParagraphsDirection) {
    // A left-to-right paragraph cut at its head, whose shown part starts in
    // right-to-left text: its line reads "…" then that text, and drawn left to right,
    // as it was measured, the "…" comes first, at the label's left, and nothing else.
    auto font = UIFont::systemFontOfSize(14);
    auto labelOf = [&](const std::string& text) {
        auto label = UIView::make<UILabel>(CGRectMake(0, 0, 90, 20));
        label->setFont(font);
        label->lineBreakMode = NSLineBreakByTruncatingHead;
        label->setText(text);
        return label;
    };
    auto cut = labelOf("Status: שלום עולם מה שלומך");
    const auto lines = cut->displayedLines();
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_EQ(lines[0].rfind("…", 0), 0u) << lines[0];
    const auto dots = inkColumns(*labelOf("…"));
    ASSERT_FALSE(dots.empty());
    auto ink = inkColumns(*cut);
    ink.erase(ink.upper_bound(dots.rbegin()->first), ink.end());
    EXPECT_EQ(ink, dots) << "the ink where the \"…\" alone draws";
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
