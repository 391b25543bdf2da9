// Paragraphs broken into lines and cut with "…" by the text engine, in process, so that
// an abort or an exception ends the run with the input saved. The first four bytes
// choose the label: width (two bytes, 0.5-400 points), font size (8-40 points), and
// bold, a line limit (0-4) and where a "…" goes; the rest is the text. No line is empty
// but an empty paragraph's. Without a limit, the lines show the text's characters in
// order, as the whole rest laid out again at each moved break shows them. Breaking the
// paragraph hands pango no more than a fixed multiple of the text's bytes as drawn plus a
// constant (TextEngine.h), whatever it holds: its cost, by a count that no machine's
// speed moves, is linear in the text.
#include <cmath>
#include <cstdint>

#include "fuzz/FuzzSupport.h"
#include "platform/ui/TextEngine.h"
#include "platform/ui/UIFont.h"

namespace {

constexpr size_t kLabelBytes = 4;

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
    const std::string text = fuzz::text(data + kLabelBytes, size - kLabelBytes);
    auto font = bold ? UIFont::boldSystemFontOfSize(fontSize) : UIFont::systemFontOfSize(fontSize);

    namespace text_engine = platform::ui::text;
    // The text as the engine draws it (valid, without control characters), on one line.
    const auto whole = text_engine::paragraphLines(text, *font, 0, 0, platform::ui::Ellipsize::None);
    FUZZ_CHECK(whole.lines.size() == 1 && wellFormed(whole.lines[0]));
    const uint64_t handedBefore = text_engine::bytesHandedToPango();
    const auto laid = text_engine::paragraphLines(text, *font, width, maxLines, ellipsize);
    const uint64_t handed = text_engine::bytesHandedToPango() - handedBefore;
    FUZZ_CHECK(handed <= text_engine::kHandedPerByte * whole.lines[0].size() + text_engine::kHandedPerParagraph);
    FUZZ_CHECK(!laid.lines.empty());
    FUZZ_CHECK(maxLines == 0 || laid.lines.size() <= static_cast<size_t>(maxLines));
    std::string joined;
    for (const auto& line : laid.lines) {
        FUZZ_CHECK(wellFormed(line));
        FUZZ_CHECK(laid.lines.size() == 1 || !line.empty());  // only an empty paragraph shows an empty line
        const double advance = text_engine::lineWidth(line, *font);
        FUZZ_CHECK(std::isfinite(advance) && advance >= 0);
        joined += line;
    }
    FUZZ_CHECK(std::isfinite(text_engine::lineWidth(text, *font)));
    if (maxLines == 0) {
        // The wrapped lines show the text's characters but the spaces at their ends.
        FUZZ_CHECK(!laid.cut);
        FUZZ_CHECK(withoutSpaces(joined) == withoutSpaces(whole.lines[0]));
        // The stretches laid out again after a moved break give the whole rest's lines.
        text_engine::setWholeRestLayouts(true);
        const auto wholeRests = text_engine::paragraphLines(text, *font, width, 0, ellipsize);
        text_engine::setWholeRestLayouts(false);
        FUZZ_CHECK(wholeRests.lines == laid.lines);
    }
    return 0;
}
