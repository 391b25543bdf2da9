// Paragraphs broken into lines and cut with "…" by the text engine, in process, so that
// an abort or an exception ends the run with the input saved. The first four bytes
// choose the label: width (two bytes, 0.5-400 points), font size (8-40 points), and
// bold, a line limit (0-4) and where a "…" goes; the rest is the text, or, after a first
// byte 0xFF (never in UTF-8), pieces of text a byte each: directional embeddings,
// overrides and isolates and their ends a third of them, among brackets, marks, figures
// and letters of both directions, so that paragraphs nested hundreds deep come often. No
// line is empty but an empty paragraph's, and what the engine lays out nests its
// directional controls no deeper than fribidi resolves soundly (TextDirectionControls.h).
// Without a limit, the lines show the text's characters in order, as the whole rest laid
// out again at each moved break shows them (checked where that costs little: it costs the
// square of the text). Breaking the paragraph hands pango no more than a fixed multiple of
// the text's bytes as drawn plus a constant (TextEngine.h), whatever it holds: its cost,
// by a count that no machine's speed moves, is linear in the text; and no layout or
// reading of its breaks holds a longer run of Thai letters than pango's dictionary search
// reads in time linear in them (TextEngine.h).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/ui/TextDirectionControls.h"
#include "platform/ui/TextEngine.h"
#include "platform/ui/UIFont.h"

namespace {

constexpr size_t kLabelBytes = 4;
// A text after this byte is read a piece a byte.
constexpr uint8_t kPiecesMark = 0xFF;
// Pieces: the directional controls three times over (a third of the 64), then brackets,
// marks, figures, spaces and letters of both directions.
constexpr std::array<std::string_view, 64> kPieces = {
    "\u202A", "\u202B", "\u202C", "\u202D", "\u202E", "\u2066", "\u2067", "\u2068", "\u2069",
    "\u202A", "\u202B", "\u202C", "\u202D", "\u202E", "\u2066", "\u2067", "\u2068", "\u2069",
    "\u202A", "\u202B", "\u202C", "\u202D", "\u202E", "\u2066", "\u2067", "\u2068", "\u2069",
    "(", ")", "[", "]", "{", "}", "（", "）", "「", "」", "<", ">", " ", " ", "，", "：", "%", "-", "/",
    "1", "12", "٣", "١٢", "3000ms", "a", "abc", "web-01", "ש", "שלום", "مرحبا", "ب", "नमस्ते", "क", "告警", "主机",
    "\u0301", "\u200B"};
// Pieces read at most: a paragraph of 4,000 to 8,000 bytes, as dense as any that ended
// the process, at a cost per input far below libFuzzer's time-out.
constexpr size_t kMostPieces = 2048;
// Lines x bytes beyond which the lines are not laid out again the whole rest at a time
// (under ASan, about 0.15 s of CPU at this many).
constexpr size_t kWholeRestBudget = 1 << 17;

std::string textOf(const uint8_t* data, size_t size) {
    if (size == 0 || data[0] != kPiecesMark) return fuzz::text(data, size);
    std::string text;
    for (size_t i = 1; i < size && i <= kMostPieces; ++i) text += kPieces[data[i] % kPieces.size()];
    return text;
}

// The highest level the directional controls of `text` ask for from a paragraph level of
// 1, read from its start, as fribidi's stack follows them (a first-strong isolate two up).
size_t deepestNesting(const std::string& text) {
    std::vector<std::pair<bool, size_t>> open;  // true: an isolate; the level it raised
    size_t isolates = 0, deepest = 1;
    for (size_t at = 0; at + 2 < text.size(); ++at) {
        if (text[at] != '\xE2') continue;
        const auto second = static_cast<unsigned char>(text[at + 1]), third = static_cast<unsigned char>(text[at + 2]);
        const size_t level = open.empty() ? 1 : open.back().second;
        const size_t odd = (level + 1) | 1, even = (level + 2) & ~size_t{1};
        if (second == 0x80 && (third == 0xAA || third == 0xAB || third == 0xAD || third == 0xAE)) {
            open.push_back({false, third == 0xAA || third == 0xAD ? even : odd});
        } else if (second == 0x81 && third >= 0xA6 && third <= 0xA8) {
            open.push_back({true, third == 0xA6 ? even : third == 0xA7 ? odd : level + 2});
            ++isolates;
        } else if (second == 0x80 && third == 0xAC && !open.empty() && !open.back().first) {
            open.pop_back();
        } else if (second == 0x81 && third == 0xA9 && isolates > 0) {
            while (!open.back().first) open.pop_back();
            open.pop_back();
            --isolates;
        }
        deepest = std::max(deepest, open.empty() ? 1 : open.back().second);
    }
    return deepest;
}

// Whether `text` is well-formed UTF-8 (shortest forms, no surrogates, nothing past
// U+10FFFF) without C0 controls or DEL, as every line the engine makes is.
bool wellFormed(const std::string& text) {
    for (size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        size_t extra;
        char32_t c, least;
        if (lead < 0x80) {
            if (lead < 0x20 || lead == 0x7F) return false;
            ++at;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1, c = lead & 0x1F, least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2, c = lead & 0x0F, least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3, c = lead & 0x07, least = 0x10000;
        } else {
            return false;
        }
        if (at + extra >= text.size()) return false;
        for (size_t i = 1; i <= extra; ++i) {
            const auto next = static_cast<unsigned char>(text[at + i]);
            if ((next & 0xC0) != 0x80) return false;
            c = (c << 6) | (next & 0x3F);
        }
        if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        at += extra + 1;
    }
    return true;
}

std::string withoutSpaces(std::string text) {
    std::erase(text, ' ');
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kLabelBytes) return 0;
    const double width = 0.5 + ((data[0] << 8 | data[1]) % 1599) * 0.25;
    const double fontSize = 8 + (data[2] % 129) * 0.25;
    const bool bold = data[3] & 1;
    const int maxLines = (data[3] >> 1) % 5;
    const auto ellipsize = static_cast<platform::ui::Ellipsize>((data[3] >> 4) % 4);
    const std::string text = textOf(data + kLabelBytes, size - kLabelBytes);
    auto font = bold ? UIFont::boldSystemFontOfSize(fontSize) : UIFont::systemFontOfSize(fontSize);

    namespace text_engine = platform::ui::text;
    // The text as the engine draws it (valid, without control characters), on one line.
    const auto whole = text_engine::paragraphLines(text, *font, 0, 0, platform::ui::Ellipsize::None);
    FUZZ_CHECK(whole.lines.size() == 1 && wellFormed(whole.lines[0]));
    FUZZ_CHECK(deepestNesting(whole.lines[0]) <= text_engine::kDeepestDirectionLevel);
    const uint64_t handedBefore = text_engine::bytesHandedToPango();
    const auto laid = text_engine::paragraphLines(text, *font, width, maxLines, ellipsize);
    const uint64_t handed = text_engine::bytesHandedToPango() - handedBefore;
    FUZZ_CHECK(handed <= text_engine::kHandedPerByte * whole.lines[0].size() + text_engine::kHandedPerParagraph);
    FUZZ_CHECK(text_engine::longestHandedToPango().dictionaryRun <= text_engine::kDictionaryRunPerLayout);
    FUZZ_CHECK(!laid.lines.empty());
    FUZZ_CHECK(maxLines == 0 || laid.lines.size() <= static_cast<size_t>(maxLines));
    std::string joined;
    for (const auto& line : laid.lines) {
        FUZZ_CHECK(wellFormed(line));
        // A line is drawn and measured alone: laid out, it is the same text again.
        FUZZ_CHECK(text_engine::boundedDirectionControls(line) == line);
        FUZZ_CHECK(laid.lines.size() == 1 || !line.empty());  // only an empty paragraph shows an empty line
        const double advance = text_engine::lineWidth(line, *font);
        FUZZ_CHECK(std::isfinite(advance) && advance >= 0);
        joined += line;
    }
    FUZZ_CHECK(std::isfinite(text_engine::lineWidth(text, *font)));
    // Every text set on a layout, joins around a "…" included, nested within the bound.
    FUZZ_CHECK(text_engine::deepestNestingHandedToPango() <= text_engine::kDeepestDirectionLevel);
    if (maxLines == 0) {
        // The wrapped lines show the text's characters but the spaces at their ends.
        FUZZ_CHECK(!laid.cut);
        FUZZ_CHECK(withoutSpaces(joined) == withoutSpaces(whole.lines[0]));
        // The stretches laid out again after a moved break give the whole rest's lines.
        if (laid.lines.size() * whole.lines[0].size() <= kWholeRestBudget) {
            text_engine::setWholeRestLayouts(true);
            const auto wholeRests = text_engine::paragraphLines(text, *font, width, 0, ellipsize);
            text_engine::setWholeRestLayouts(false);
            FUZZ_CHECK(wholeRests.lines == laid.lines);
        }
    }
    return 0;
}
