// Directional formatting (embeddings, overrides, isolates) as the text engine lays it out:
// paragraphs dense in it are measured, broken, cut and drawn without ending the process,
// and what pango gets nests no deeper than fribidi resolves soundly; within that bound the
// text is unchanged.
#include <gtest/gtest.h>

#include <cairo.h>
#include <glib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ui/TextDirectionControls.h"
#include "platform/ui/TextDrawing.h"
#include "platform/ui/TextEngine.h"
#include "platform/ui/TextMetrics.h"
#include "platform/ui/UIFont.h"
#include "tests/support/ChildEndsWell.h"
#include "tests/support/FakeServiceFixture.h"

namespace {

// Paragraphs of about 4,000 bytes, each holding hundreds of directional controls nested
// hundreds deep: tests/fixtures/ui/bidi-dense/README.md.
std::vector<std::string> denseParagraphs() {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(qvtest::fixtureSetDir("ui") + "/bidi-dense")) {
        if (entry.path().extension() == ".txt") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    std::vector<std::string> paragraphs;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        paragraphs.push_back(text.str());
    }
    return paragraphs;
}

std::string controlsTimes(const std::string& part, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += part;
    return text;
}

// "a", `head` isolates opened (each pair "\u2066\u2067" one level apart), "b", each closed
// after a letter, 400 letters, then "ש" and hundreds of directional controls (embeddings,
// overrides, isolates, marks) mixed by `seed`, and "7": cut in the middle of one line, a
// head that ends with all open meets a tail that opens many more.
std::string headAndTailEachAtTheBound(const std::string& head, unsigned seed) {
    static const char* const kControls[] = {"\u202A", "\u202B", "\u202C", "\u202D", "\u202E", "\u2066",
                                            "\u2067", "\u2068", "\u2069", "\u200E", "\u200F", "\u061C"};
    const int opened = static_cast<int>(head.size() / 3);
    std::string text = "a" + head + "b" + controlsTimes("y\u2069", opened) + std::string(400, 'y');
    text += "\u05E9";
    unsigned state = seed;
    for (int i = 0; i < 300; ++i) {
        state = state * 1103515245u + 12345u;
        text += kControls[(state >> 16) % 12];
    }
    return text + "7";
}

// The highest level the directional controls of `text` ask for, read from any character
// on, from a paragraph level of 1 (from 0 none asks for more), as fribidi's stack follows
// them: an embedding, override or isolate asks for the least odd (RLE, RLO, RLI) or even
// (LRE, LRO, LRI) level above the current one, a first-strong isolate for either, so two
// above at most; an embedding or override ends at U+202C when it is the innermost, an
// isolate's end (U+2069) ends the innermost isolate and whatever is open inside it.
size_t highestLevelFromAnyStart(const std::string& text) {
    std::vector<gunichar> chars;
    for (const char* at = text.c_str(); *at; at = g_utf8_next_char(at)) chars.push_back(g_utf8_get_char(at));
    size_t highest = 1;
    for (size_t start = 0; start < chars.size(); ++start) {
        const gunichar first = chars[start];
        if (!((first >= 0x202A && first <= 0x202E) || (first >= 0x2066 && first <= 0x2069))) continue;
        struct Open {
            bool isolate;
            size_t level;
        };
        std::vector<Open> open;
        for (size_t i = start; i < chars.size(); ++i) {
            const gunichar c = chars[i];
            const size_t level = open.empty() ? 1 : open.back().level;
            const size_t odd = level % 2 ? level + 2 : level + 1, even = level % 2 ? level + 1 : level + 2;
            if (c == 0x202A || c == 0x202D) {
                open.push_back({false, even});
            } else if (c == 0x202B || c == 0x202E) {
                open.push_back({false, odd});
            } else if (c >= 0x2066 && c <= 0x2068) {
                open.push_back({true, c == 0x2066 ? even : c == 0x2067 ? odd : level + 2});
            } else if (c == 0x202C && !open.empty() && !open.back().isolate) {
                open.pop_back();
            } else if (c == 0x2069 && std::any_of(open.begin(), open.end(), [](const Open& o) { return o.isolate; })) {
                while (!open.back().isolate) open.pop_back();
                open.pop_back();
            }
            if (!open.empty()) highest = std::max(highest, open.back().level);
        }
    }
    return highest;
}

// Paragraphs whose controls ask for every level up to the bound: isolates, embeddings and
// overrides of alternating directions one level apart (124 open at once), of one
// direction two apart (62), first-strong isolates, each way round a letter of either
// direction, with one opener more past the bound, then closed.
std::vector<std::string> paragraphsAtTheBound() {
    struct Pair {
        const char* opens;
        const char* ends;
    };
    const Pair pairs[] = {{"\u2066\u2067", "\u2069\u2069"},
                          {"\u202A\u202B", "\u202C\u202C"},
                          {"\u202D\u202E", "\u202C\u202C"},
                          {"\u2067\u202A", "\u202C\u2069"},
                          {"\u202B\u2066", "\u2069\u202C"}};
    std::vector<std::string> paragraphs;
    for (const char* letter : {"a", "\u05D0"}) {
        for (const auto& pair : pairs) {
            paragraphs.push_back(letter + controlsTimes(pair.opens, 62) + "\u202E(b 1)\u202C" +
                                 controlsTimes(pair.ends, 62) + "c 2");
        }
        for (const char* one : {"\u2067", "\u2068", "\u202B", "\u202E"}) {
            paragraphs.push_back(letter + controlsTimes(std::string(one) + "x(", 63) + "\u2066y" +
                                 controlsTimes("\u2069\u202C)", 64) + "z 3");
        }
    }
    return paragraphs;
}

// The pixels of `line` drawn left-aligned, black on nothing, 17 points, in a box 375 wide.
std::vector<unsigned char> drawnPixels(const std::string& line) {
    auto font = UIFont::systemFontOfSize(17);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 375, 30);
    cairo_t* cr = cairo_create(surface);
    platform::ui::draw::drawTextLine(cr, line, CGRectMake(0, 0, 375, 30), *font, platform::ui::draw::kBlack,
                                     platform::ui::draw::Align::Left);
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    std::vector<unsigned char> pixels(data, data + cairo_image_surface_get_stride(surface) * 30);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return pixels;
}

}  // namespace

TEST(TextDirectionControls, ParagraphsDenseInThemAreMeasuredBrokenCutAndDrawnWithoutEndingTheProcess) {
    // Nested hundreds deep, they once made fribidi read memory it had freed: the process
    // ended in a narrow bold label (22 points in 16) and elsewhere. In a child, so that
    // such an end fails this test only; every part of the engine that lays text out: lines
    // broken and cut with "…", lines measured and drawn, the paragraph on one line.
    std::vector<std::string> paragraphs = denseParagraphs();
    ASSERT_GE(paragraphs.size(), 5u);
    for (auto& atTheBound : paragraphsAtTheBound()) paragraphs.push_back(std::move(atTheBound));
    qvtest::expectChildEndsWell([&paragraphs](int& failures) {
        const auto check = [&failures](bool holds, const char* what) {
            if (holds) return;
            std::fprintf(stderr, "child: not so: %s\n", what);
            ++failures;
        };
        struct Label {
            double size;
            bool bold;
            double width;
            int maxLines;
            platform::ui::Ellipsize ellipsize;
        };
        using platform::ui::Ellipsize;
        const std::vector<Label> labels = {
            {22, true, 16, 0, Ellipsize::None},
            {14, false, 45, 2, Ellipsize::End},
            {17, false, 120, 3, Ellipsize::Middle},
            {12, false, 375, 1, Ellipsize::Start},
        };
        using platform::ui::draw::Align;
        using platform::ui::draw::kBlack;
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 64);
        cairo_t* cr = cairo_create(surface);
        for (const auto& text : paragraphs) {
            for (const auto& label : labels) {
                auto font = label.bold ? UIFont::boldSystemFontOfSize(label.size) : UIFont::systemFontOfSize(label.size);
                const auto laid = platform::ui::layoutText(text, *font, label.width, label.maxLines, 0, label.ellipsize);
                check(!laid.lines.empty(), "a layout has lines");
                // Its first lines (every line is drawn alike), and each line alone as a label's.
                platform::ui::draw::drawTextInRect(cr, text, CGRectMake(0, 0, label.width, 300), *font, kBlack, 0,
                                                   Align::Left);
                for (size_t i = 0; i < laid.lines.size(); i += 7) {
                    platform::ui::draw::drawTextLine(cr, laid.lines[i], CGRectMake(0, 0, label.width, 20), *font,
                                                     kBlack, Align::Right);
                }
            }
            // The text as the engine lays it out, on one line: what pango gets of it.
            auto font = UIFont::systemFontOfSize(17);
            const auto shown = platform::ui::text::paragraphLines(text, *font, 0, 0, platform::ui::Ellipsize::None);
            platform::ui::draw::drawTextLine(cr, shown.lines.at(0), CGRectMake(0, 0, 375, 20), *font, kBlack,
                                             Align::Left);
            check(highestLevelFromAnyStart(shown.lines.at(0)) <= platform::ui::text::kDeepestDirectionLevel,
                  "directional controls ask for no level past the bound from any start");
        }
        // One line cut in the middle, as the key-URL card's app name is: the join around
        // "…" once went to pango nested 118 deep and ended the process in fribidi.
        auto font = UIFont::systemFontOfSize(17);
        // A head 60 deep, and one at the highest level the bound lets it reach.
        for (const std::string& head : {controlsTimes("\u2066", 60), controlsTimes("\u2066\u2067", 62)}) {
            for (unsigned seed : {1u, 2u, 3u, 4u}) {
                const std::string text = headAndTailEachAtTheBound(head, seed);
                for (double width : {200.0, 250.0, 300.0}) {
                    const auto laid =
                        platform::ui::layoutText(text, *font, width, 1, 0, platform::ui::Ellipsize::Middle);
                    for (const auto& line : laid.lines) {
                        check(highestLevelFromAnyStart(line) <= platform::ui::text::kDeepestDirectionLevel,
                              "a line cut in the middle nests within the bound");
                        platform::ui::draw::drawTextLine(cr, line, CGRectMake(0, 0, width, 20), *font, kBlack,
                                                         Align::Left);
                    }
                }
            }
        }
        check(platform::ui::text::deepestNestingHandedToPango() <= platform::ui::text::kDeepestDirectionLevel,
              "every text handed to pango nests within the bound");
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    });
}

TEST(TextDirectionControls, WithinTheBoundTheTextIsUnchangedAndBeyondItOpenersGoWithTheirEnds) {
    // From a paragraph level of 1, each right-to-left embedding raises the level by two:
    // 62 of them reach 125, the deepest fribidi takes.
    const std::string deep = controlsTimes("\u202B", 62);
    const std::string deepEnds = controlsTimes("\u202C", 62);
    // One level apart, 124 of them reach it.
    const std::string alternating = controlsTimes("\u202A\u202B", 62);
    const std::string alternatingEnds = controlsTimes("\u202C", 124);
    struct Case {
        std::string text;
        std::string laidOut;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"告警 שלום abc", "告警 שלום abc"},
        {"\u202Bא\u2066b\u2069\u202C", "\u202Bא\u2066b\u2069\u202C"},
        {deep + "a" + deepEnds + "b", deep + "a" + deepEnds + "b"},
        {alternating + "a" + alternatingEnds, alternating + "a" + alternatingEnds},
        // Past 60 open at once, an override still fits below the bound.
        {controlsTimes("\u2066", 60) + "\u202Eabc 123\u202C" + controlsTimes("\u2069", 60),
         controlsTimes("\u2066", 60) + "\u202Eabc 123\u202C" + controlsTimes("\u2069", 60)},
        // At 124, a right-to-left isolate fits; a left-to-right one and a first-strong one,
        // which may take either direction, would ask for 126.
        {alternating.substr(0, 123 * 3) + "\u2067a\u2069", alternating.substr(0, 123 * 3) + "\u2067a\u2069"},
        {alternating.substr(0, 123 * 3) + "\u2066a\u2069\u2068b\u2069", alternating.substr(0, 123 * 3) + "ab"},
        // Closers that close nothing, or end nothing inside an isolate, change nothing and stay.
        {"\u202Ca\u2069b", "\u202Ca\u2069b"},
        {"\u2066\u202Ca\u2069", "\u2066\u202Ca\u2069"},
        // One too deep: it goes with the end that would end it, the outer ones stay.
        {deep + "\u202Ea\u202C" + "b" + deepEnds, deep + "ab" + deepEnds},
        {deep + "\u2067a\u2069b" + deepEnds, deep + "ab" + deepEnds},
        {alternating + "\u202Da\u202C" + "b" + alternatingEnds, alternating + "ab" + alternatingEnds},
        // Inside an isolate too deep, everything up to its end goes with it.
        {deep + "\u2068\u202Ax\u202C\u2066y\u2069z\u2069" + deepEnds, deep + "xyz" + deepEnds},
        // Past embeddings too deep, an isolate's end still ends the isolate around them.
        {"\u2067" + deep + "\u202Ba\u2069b",
         "\u2067" + controlsTimes("\u202B", 61) + "a" + controlsTimes("\u202C", 61) + "\u2069b"},
        // An isolate's end writes out the ends of the embeddings open inside it.
        {"\u2067a\u202Bb\u202Dc\u2069d", "\u2067a\u202Bb\u202Dc\u202C\u202C\u2069d"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::ui::text::boundedDirectionControls(c.text), c.laidOut) << c.text;
    }
}

TEST(TextDirectionControls, AnOverrideThatFitsBelowTheBoundIsDrawnInItsDirection) {
    // 60 openers open at once, then an override: fribidi has room for it, so it is drawn as
    // written, as the same override one opener deep is, and not as its text without it.
    struct Row {
        const char* name;
        std::string open, close;  // around the override, each of 60 and of 1 opener
        std::string before, override, content, after;
    };
    const std::vector<Row> rows = {
        {"a right-to-left override in left-to-right text", "\u2066", "\u2069", "x ", "\u202E", "abc 123", " y"},
        {"a left-to-right override in right-to-left text", "\u202B", "\u202C", "\u05E9 ", "\u202D",
         "\u05D0\u05D1\u05D2 123", " \u05EA"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto line = [&row](int deep, bool overridden) {
            const std::string inner = overridden ? row.override + row.content + "\u202C" : row.content;
            const std::string text =
                row.before + controlsTimes(row.open, deep) + inner + controlsTimes(row.close, deep) + row.after;
            const auto laid = platform::ui::layoutText(text, *UIFont::systemFontOfSize(17), 375);
            EXPECT_EQ(laid.lines.size(), 1u);
            return laid.lines.empty() ? std::string() : laid.lines[0];
        };
        const auto drawn = drawnPixels(line(60, true));
        ASSERT_NE(drawnPixels(line(1, true)), drawnPixels(line(1, false)));
        EXPECT_EQ(drawn, drawnPixels(line(1, true)));
        EXPECT_NE(drawn, drawnPixels(line(60, false)));
    }
}

TEST(TextDirectionControls, AParagraphNestedPastSixtyHandsPangoALinearShareOfIt) {
    // Openers after marks whose breaks move at nearly every line of a narrow label, up to
    // the bound open at once, then a word written the other way: the breaker must follow
    // the levels however many are open after a moved break, or it lays the whole rest out
    // at every one.
    struct Openers {
        const char* name;
        std::string opens, ends;  // `opens` taken in turn, 124 in all
    };
    const std::vector<Openers> openers = {
        {"isolates one level apart", "\u2066\u2067", controlsTimes("\u2069", 124)},
        {"embeddings and overrides one level apart", "\u202A\u202E", controlsTimes("\u202C", 124)},
        {"isolates and an override", "\u2066\u2066\u202E", "\u202C" + controlsTimes("\u2069", 123)},
    };
    auto font = UIFont::systemFontOfSize(14);
    for (size_t length : {2000, 4000}) {
        for (const auto& o : openers) {
            std::string body;
            for (size_t opener = 0; body.size() < length; ++opener) {
                body += "b ][:%";
                if (opener < 124) body += o.opens.substr(3 * (opener % (o.opens.size() / 3)), 3);
            }
            for (const bool closed : {true, false}) {
                const std::string text = body + (closed ? o.ends : "") + "\u05E9";
                for (double width : {16.0, 40.0}) {
                    SCOPED_TRACE(std::string(o.name) + (closed ? " closed, " : " open, ") + std::to_string(length) +
                                 " bytes at " + std::to_string(width));
                    const uint64_t before = platform::ui::text::bytesHandedToPango();
                    platform::ui::text::paragraphLines(text, *font, width, 0, platform::ui::Ellipsize::None);
                    ASSERT_LE(platform::ui::text::bytesHandedToPango() - before,
                              platform::ui::text::kHandedPerByte * text.size() +
                                  platform::ui::text::kHandedPerParagraph);
                }
            }
        }
    }
}

TEST(TextDirectionControls, EveryPartOfADenseParagraphAsLaidOutIsLaidOutUnchanged) {
    // The breaker lays out stretches and lines alone: each must nest within the bound as
    // the whole does, and be measured as it is drawn.
    for (const auto& text : denseParagraphs()) {
        const std::string laidOut = platform::ui::text::boundedDirectionControls(text);
        EXPECT_LE(highestLevelFromAnyStart(laidOut), platform::ui::text::kDeepestDirectionLevel);
        for (const char* from = laidOut.c_str(); *from; from = g_utf8_next_char(from)) {
            for (size_t length : {1, 7, 40, 300, 100000}) {
                std::string part(from, std::min(length, std::strlen(from)));
                // Ended at a character's end.
                while (!g_utf8_validate(part.data(), static_cast<gssize>(part.size()), nullptr)) part.pop_back();
                ASSERT_EQ(platform::ui::text::boundedDirectionControls(part), part);
            }
        }
    }
}

TEST(TextDirectionControls, ALineLaidOutInPiecesIsDrawnAsOneLayoutDrawsIt) {
    // A line with more brackets than one layout holds is laid out in pieces. A run written
    // the other way that spans a seam reads as one, its brackets mirrored as one layout
    // mirrors them; in a box far narrower than the line it shows its start and a "…".
    auto font = UIFont::systemFontOfSize(17);
    const auto repeated = [](const std::string& part, size_t times) {
        std::string text;
        for (size_t i = 0; i < times; ++i) text += part;
        return text;
    };
    for (const std::string& text : {"a " + repeated("אבג (ד) ", 700), "ש " + repeated("abc (d) ", 700)}) {
        SCOPED_TRACE(text.substr(0, 24));
        using platform::ui::draw::drawnCharacters;
        EXPECT_EQ(drawnCharacters(text, *font, 0), drawnCharacters(text, *font, 0, true));
        EXPECT_EQ(drawnCharacters(text, *font, 375), drawnCharacters(text, *font, 375, true));
    }
}

TEST(TextDirectionControls, IsolatesBeforeALongRunOfFiguresAreNotLaidOutWithAllOfIt) {
    // Fribidi reads on from each isolate that takes its direction from its first strong
    // character, past its end: 800 of them, each closed, before 400 KB of figures cost 800
    // reads of the figures in one layout. No layout holds the isolates with all the figures.
    std::string text;
    for (int i = 0; i < 800; ++i) text += "\u2068\u2069";
    text += std::string(400000, '7');
    ASSERT_LT(platform::ui::text::longestHandedToPango().bytes, text.size());
    auto font = UIFont::systemFontOfSize(14);
    EXPECT_GT(platform::ui::text::lineWidth(text, *font), 0);
    platform::ui::text::paragraphLines(text, *font, 375, 0, platform::ui::Ellipsize::None);
    EXPECT_LT(platform::ui::text::longestHandedToPango().bytes, text.size() - 1000);
}
