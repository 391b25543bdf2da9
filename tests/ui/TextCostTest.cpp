// What breaking a paragraph costs, by the text the engine hands to pango: a count that
// no machine's speed or load moves, held to a fixed multiple of the paragraph plus a
// constant whatever its words hold.
#include <gtest/gtest.h>

#include <cairo.h>
#include <glib.h>

#include <pthread.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/TextDrawing.h"
#include "platform/ui/TextEngine.h"
#include "platform/ui/TextMetrics.h"
#include "platform/ui/UIFont.h"
#include "tests/support/ChildEndsWell.h"
#include "tests/support/WholeRestLines.h"

namespace {

std::string repeatedTo(const std::string& part, size_t bytes) {
    std::string text;
    while (text.size() < bytes) text += part;
    return text;
}

// Runs `body` on a thread of its own with a stack of `bytes`, and waits for it; false when
// no such thread could be made.
bool onStackOf(size_t bytes, const std::function<void()>& body) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, bytes);
    pthread_t thread;
    auto run = [](void* arg) -> void* {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
    };
    const bool made = pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&body)) == 0;
    if (made) pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    return made;
}

}  // namespace

TEST(TextCost, AWordWithAMarkEveryFewCharactersHandsPangoALinearShareOfItself) {
    // Words without a space, with a mark that may not start a line every 1 to 8 characters:
    // a percent-encoded URL, figures run together, calls, a JSON web token; from a few
    // characters a line to a screen. A break moved off a mark inside such a word must not
    // lay the rest of the word out again. Shortest first: a cost growing with the square
    // of the word fails at the first length.
    const std::vector<std::string> words = {
        "%E5%91%8A%E8%AD%A6", "99.9%", "a)", "f(x)", ")", "ab)", "abc,", "abcd!", "abcde]", "abcdef}", "abcdefg%",
        "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N_XgL0n3I9PlFUP0THsR8U"};
    auto font = UIFont::systemFontOfSize(14);
    for (size_t length : {1000, 2000, 4000, 8000}) {
        for (const auto& word : words) {
            const std::string text = repeatedTo(word, length);
            for (double width : {10.0, 22.0, 30.0, 100.0, 150.0, 375.0}) {
                SCOPED_TRACE(word + " x " + std::to_string(length) + " at " + std::to_string(width));
                const uint64_t before = platform::ui::text::bytesHandedToPango();
                const auto laid =
                    platform::ui::text::paragraphLines(text, *font, width, 0, platform::ui::Ellipsize::None);
                const uint64_t handed = platform::ui::text::bytesHandedToPango() - before;
                ASSERT_LE(handed, platform::ui::text::kHandedPerByte * text.size() +
                                      platform::ui::text::kHandedPerParagraph);
                std::string joined;
                for (const auto& line : laid.lines) joined += line;
                EXPECT_EQ(joined, text);
            }
        }
    }
}

TEST(TextCost, FiguresAndMarksBeforeAWordWrittenTheOtherWayHandPangoALinearShareOfThem) {
    // Nearly every line's break moves off its mark, and the rest after each moved break
    // holds no strong character until the word at its end, whose direction could move the
    // levels of what comes before it: the rest must not be laid out whole at each move.
    // Nor where each part opens a bracket or an isolate that nothing closes, or a bracket
    // inside an isolate that closes before anything closes the bracket.
    auto font = UIFont::systemFontOfSize(14);
    for (size_t length : {1000, 2000, 4000, 8000}) {
        for (const std::string part : {"1 ：", "٣ %", "11 !", "1 ：(", "1 ：\u2068", "1 ：\u2067（\u2069"}) {
            const std::string text = repeatedTo(part, length) + "שלום";
            for (double width : {16.0, 28.0, 40.0, 52.0}) {
                SCOPED_TRACE(part + " x " + std::to_string(length) + " at " + std::to_string(width));
                const uint64_t before = platform::ui::text::bytesHandedToPango();
                platform::ui::text::paragraphLines(text, *font, width, 0, platform::ui::Ellipsize::None);
                ASSERT_LE(platform::ui::text::bytesHandedToPango() - before,
                          platform::ui::text::kHandedPerByte * text.size() + platform::ui::text::kHandedPerParagraph);
            }
        }
    }
}

TEST(TextCost, BracketsThatPairOrNeverWillInAParagraphWrittenBothWaysHandPangoALinearShareOfIt) {
    // Brackets before a word written the other way, where the breaks move at nearly every
    // line: many opened and one closed at the end, so that nothing pairs past the deepest
    // the levels follow; pairs that close around a letter; one left open in each part,
    // which the pairs after it never reach; one closed and one opened in each part. What
    // no closing bracket can pair, and a closed pair with a letter in it, must not keep a
    // stretch open to the paragraph's end. Each stretch's lines stay the whole rest's.
    struct Row {
        std::string part;
        std::string tail;
        double size;
        std::string head = "ש";
    };
    const std::vector<Row> rows = {
        {"1 ：(", ")שלום", 28},
        {"〈a〉", "שלום", 22},
        {"((a)", "שלום", 14},
        {"a)(", ")שלום", 22},
        // Isolates, closed or not, between brackets: no letter at the paragraph's level
        // until the word at its end.
        {"(\u2067a)", ")שלום", 22},
        {"(\u2067a\u2069)", ")שלום", 22},
        {"\u2068(1)", ")שלום", 14},
        {"\u2068(1)\u2069", ")שלום", 14},
        // A right-to-left override that every rest after the first starts inside: its
        // left-to-right letters in brackets whose pairs chain to the end.
        {"][:%b ", "\u202C7", 14, "\u202E字 b "},
    };
    // A row stops at its first failure: the lengths after it only cost more.
    const auto check = [](const Row& row) {
        auto font = UIFont::systemFontOfSize(row.size);
        for (size_t length : {1000, 2000, 4000}) {
            const std::string text = row.head + repeatedTo(row.part, length) + row.tail;
            for (double width : {16.0, 28.0, 40.0, 100.0}) {
                SCOPED_TRACE(row.part + " x " + std::to_string(length) + " at " + std::to_string(width));
                const uint64_t before = platform::ui::text::bytesHandedToPango();
                platform::ui::text::paragraphLines(text, *font, width, 0, platform::ui::Ellipsize::None);
                ASSERT_LE(platform::ui::text::bytesHandedToPango() - before,
                          platform::ui::text::kHandedPerByte * text.size() + platform::ui::text::kHandedPerParagraph);
                if (length == 1000) {
                    ASSERT_EQ(qvtest::linesAgainstWholeRests(text, *font, width), "");
                }
            }
        }
    };
    for (const auto& row : rows) check(row);
}

TEST(TextCost, ManyBracketPairsInAParagraphWrittenBothWaysAreBrokenCutAndDrawnWithoutEndingTheProcess) {
    // Fribidi pairs a layout's brackets by a recursion a frame deep for each pair: a million
    // of them overflowed the main thread's 8 MB stack in the breaker's first layout. A fifth
    // of them on a thread of a quarter of that stack overflows it as surely, in a fifth of the
    // time. In a child, so that such an end fails this test only: broken into lines (handing
    // pango a linear share of the paragraph, every byte kept), lines drawn, measured on one
    // line, cut in the middle.
    qvtest::expectChildEndsWell([](int& failures) {
        const bool ran = onStackOf(size_t{2} << 20, [&failures] {
            const auto check = [&failures](bool holds, const char* what) {
                if (holds) return;
                std::fprintf(stderr, "child: not so: %s\n", what);
                ++failures;
            };
            const std::string text = "\u05E9" + repeatedTo("(a)", 600000);
            auto font = UIFont::systemFontOfSize(17);
            const uint64_t before = platform::ui::text::bytesHandedToPango();
            const auto laid = platform::ui::text::paragraphLines(text, *font, 300, 0, platform::ui::Ellipsize::None);
            check(platform::ui::text::bytesHandedToPango() - before <=
                      platform::ui::text::kHandedPerByte * text.size() + platform::ui::text::kHandedPerParagraph,
                  "breaking hands pango a linear share of the paragraph");
            std::string joined;
            for (const auto& line : laid.lines) joined += line;
            check(joined == text, "the lines hold the whole paragraph");
            cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 64);
            cairo_t* cr = cairo_create(surface);
            using platform::ui::draw::Align;
            for (size_t i = 0; i < laid.lines.size(); i += 997) {
                platform::ui::draw::drawTextLine(cr, laid.lines[i], CGRectMake(0, 0, 300, 20), *font,
                                                 platform::ui::draw::kBlack, Align::Right);
            }
            const auto one = platform::ui::text::paragraphLines(text, *font, 0, 0, platform::ui::Ellipsize::None);
            check(one.lines.size() == 1 && one.lines[0] == text, "without a width the paragraph is one line");
            check(platform::ui::text::lineWidth(text, *font) > 300, "the paragraph on one line is measured");
            const auto cut = platform::ui::layoutText(text, *font, 250, 1, 0, platform::ui::Ellipsize::Middle);
            check(cut.lines.size() == 1 && cut.lines[0].find("\u2026") != std::string::npos,
                  "one line cut in the middle holds its \"…\"");
            check(platform::ui::text::lineWidth(cut.lines.at(0), *font) <= 250, "the cut line fits its width as drawn");
            cairo_destroy(cr);
            cairo_surface_destroy(surface);
        });
        if (!ran) ++failures;
    });
}

TEST(TextCost, AWordAtTheEndThatGivesAnIsolateItsDirectionIsNotLaidOutAtEachMovedBreak) {
    // Isolates that nothing closes, more than the levels keep, where the breaks move at
    // nearly every line, then figures: the last isolate kept takes its direction from the
    // word at the paragraph's end, far after it. A stretch from a moved break before that
    // isolate must not run on to the word: the paragraph costs what it costs without the
    // word, give or take one reading of it, and breaks as the whole rests do.
    auto font = UIFont::systemFontOfSize(14);
    const double width = 16;
    const auto handed = [&](const std::string& text) {
        const uint64_t before = platform::ui::text::bytesHandedToPango();
        platform::ui::text::paragraphLines(text, *font, width, 0, platform::ui::Ellipsize::None);
        return platform::ui::text::bytesHandedToPango() - before;
    };
    for (size_t length : {1000, 2000}) {
        SCOPED_TRACE(length);
        const std::string body = "ש" + repeatedTo("\u2068(1)", 500) + repeatedTo("123 ", length);
        const std::string text = body + ")שלום";
        EXPECT_LE(handed(text), handed(body + ")1") + text.size());
        EXPECT_EQ(qvtest::linesAgainstWholeRests(text, *font, width), "");
    }
}

TEST(TextCost, ALongRunOfThaiIsReadAndLaidOutInWindowsAndBrokenBetweenWholeClusters) {
    // Pango breaks Thai by a dictionary search that costs the square of the run of letters
    // it is given: 200,000 of them without a space (fifteen letters, then a word with a vowel
    // and a tone mark over its first letter, again and again) cost most of a second in one
    // reading, four times that at twice the length. Alone, inside an isolate and after a
    // Chinese reason, wide and narrow: no layout or reading of breaks holds a longer run than
    // the bound, nor much more text than such a run; no line starts with a mark that belongs
    // to the letter before it; the lines hold the whole paragraph.
    const std::string thai = repeatedTo("กกกกกกกกกกกกกกกดื่ม", 3 * 200000);
    const std::string reason = "TCP连接超时（3000ms），";
    auto font = UIFont::systemFontOfSize(17);
    for (const std::string& text : {thai, "\u2068" + thai + "\u2069", reason + thai}) {
        for (double width : {375.0, 30.0}) {
            SCOPED_TRACE(text.substr(0, 32) + " at " + std::to_string(width));
            const uint64_t before = platform::ui::text::bytesHandedToPango();
            const auto laid = platform::ui::text::paragraphLines(text, *font, width, 0, platform::ui::Ellipsize::None);
            EXPECT_LE(platform::ui::text::bytesHandedToPango() - before,
                      platform::ui::text::kHandedPerByte * text.size() + platform::ui::text::kHandedPerParagraph);
            std::string joined;
            for (const auto& line : laid.lines) {
                const gunichar first = g_utf8_get_char(line.c_str());
                const GUnicodeType type = g_unichar_type(first);
                const bool mark = type == G_UNICODE_NON_SPACING_MARK || type == G_UNICODE_SPACING_MARK ||
                                  type == G_UNICODE_ENCLOSING_MARK || first == 0x0E33;  // sara am joins the letter before
                ASSERT_FALSE(mark) << "a line starts inside a cluster: " << line.substr(0, 24);
                joined += line;
            }
            EXPECT_EQ(joined, text);
            const auto longest = platform::ui::text::longestHandedToPango();
            ASSERT_LE(longest.dictionaryRun, platform::ui::text::kDictionaryRunPerLayout);
            ASSERT_LE(longest.bytes, 3 * platform::ui::text::kDictionaryRunPerLayout + 64);
        }
    }
}

TEST(TextCost, AShortLabelWithoutAScriptPangoTailorsIsHandedToPangoAtMostFiveTimesItsBytes) {
    // A label's text goes to pango to find its direction, to be laid out and measured as its
    // line is drawn, and its line's direction: Chinese, English and figures, whose clusters a
    // layout reads as the whole text does, are not read once more for them. Each text is new
    // to the engine, whose caches would hand less.
    struct Row {
        std::string text;
        double width;
    };
    const std::vector<Row> rows = {
        {"TCP连接超时（3000ms），", 375},
        {"Disk usage on web-01 above 90%", 375},
        {"应用：订单服务", 375},
        {repeatedTo("TCP连接超时（3000ms），目标端口443无响应，已重试两次，", 200), 100},
    };
    auto font = UIFont::systemFontOfSize(14);
    for (size_t i = 0; i < rows.size(); ++i) {
        const std::string text = std::to_string(i) + rows[i].text;
        SCOPED_TRACE(text + " at " + std::to_string(rows[i].width));
        const uint64_t before = platform::ui::text::bytesHandedToPango();
        platform::ui::text::paragraphLines(text, *font, rows[i].width, 0, platform::ui::Ellipsize::None);
        EXPECT_LE(platform::ui::text::bytesHandedToPango() - before, 5 * text.size());
    }
}
