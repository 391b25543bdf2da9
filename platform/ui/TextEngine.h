// The one pango engine behind both text measurement (TextMetrics.h) and text drawing
// (the renderer), so that layout and pixels agree: one font map holding only the
// packaged fonts, font options set here (no hinting, grey antialiasing) and glyph
// positions left unrounded, whatever the environment's font configuration says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ui/TextMetrics.h"

class UIFont;
typedef struct _cairo cairo_t;
typedef struct _PangoLayout PangoLayout;

namespace platform::ui::text {

// Held around every use of the engine's pango objects (measuring and drawing):
// pango's font maps are not thread-safe. Recursive, so a drawing step may measure.
std::unique_lock<std::recursive_mutex> holdEngine();

// The advance of `text` on one line in `font`, in points; a tab measures as a space,
// other control characters (newlines and C1 among them) and U+2028/U+2029 as nothing. Deterministic: the same text, size and
// weight give the same width at every scale. Repeated texts come from a bounded cache.
double lineWidth(std::string_view text, const UIFont& font);

struct ParagraphLines {
    std::vector<std::string> lines;  // "" for an empty paragraph
    bool cut = false;                // text was left out, by maxLines or for a "…"
    // Each line's width as lineWidth() gives it, where the engine measured the line while
    // breaking; -1 where it did not.
    std::vector<double> widths;
};
// `paragraph` (no newlines) broken into lines of at most `maxWidth` points (<= 0: one
// line) as pango breaks text: at the Unicode line-break opportunities (between
// ideographs, never before closing punctuation such as "，" or "。"), by character
// within a word wider than a line. Drawn alone, a line is at most `maxWidth` wide but
// for white space at its end, or where it holds a single character; breaking costs time
// linear in the paragraph whatever it holds (see bytesHandedToPango()). A line keeps no
// trailing spaces, and only an empty paragraph has an empty line (spaces alone on a line
// are dropped). With maxLines > 0, only that many lines: without `ellipsize` the rest is
// dropped; with it, the last line holds as much of the rest as fits before "…" (a line of
// a single-line layout wider than maxWidth too). Repeated layouts come from a bounded cache.
ParagraphLines paragraphLines(std::string_view paragraph, const UIFont& font, double maxWidth, int maxLines,
                              Ellipsize ellipsize);

// `line`, the last line shown of a layout whose text goes on past it, with "…" after it,
// cut as the last line of a paragraph cut with "…" at its end is: as many of its whole
// characters as fit `maxWidth` with the "…" after them, measured as drawn ("…" alone
// when none does). <= 0: no width, nothing cut.
std::string lineWithEllipsis(std::string_view line, const UIFont& font, double maxWidth);

// For tests: with `on`, a break that moves off a closing mark lays the whole rest of the
// paragraph out again (no stretches), the plain way whose lines the stretches give. Forgets
// the lines of recent paragraphs either way.
void setWholeRestLayouts(bool on);

// The bytes of text the engine has handed to pango since the process started, on every
// thread: laid out, shaped, or read for its breaks, clusters or direction. For the tests
// and the fuzz target, which hold paragraphLines() to a cost linear in its text: breaking
// a paragraph of n bytes as drawn (valid UTF-8 without control characters, as its line
// without a width shows it), cut with "…" or not, hands pango at most kHandedPerByte * n
// + kHandedPerParagraph of them, whatever the paragraph holds.
uint64_t bytesHandedToPango();
inline constexpr uint64_t kHandedPerByte = 32;
inline constexpr uint64_t kHandedPerParagraph = 4096;

// Letters of a run of Thai that any one layout or reading of a text's breaks holds at most.
// Thai is the one script pango breaks by a dictionary, whose search costs the square of
// the run of letters it is given: a longer run is read in windows of this many characters,
// each cut at a break the window before found, and laid out in pieces cut at those breaks.
inline constexpr size_t kDictionaryRunPerLayout = 2048;

// The longest text the engine has handed pango in any one layout or reading of a text's
// breaks since the process started, on every thread: its bytes, and the longest run of
// Thai letters any one held (at most kDictionaryRunPerLayout, whatever the texts held).
// For the tests and the fuzz target.
struct LongestHanded {
    size_t bytes = 0;
    size_t dictionaryRun = 0;
};
LongestHanded longestHandedToPango();

// The highest level the directional formatting of any one text the engine has set on a
// pango layout since the process started asks for (directionNesting(), TextDirectionControls.h):
// at most kDeepestDirectionLevel (125), whatever the texts measured, broken, cut and drawn
// held. For the tests and the fuzz target.
size_t deepestNestingHandedToPango();

// Sets the text of `layout`, a pango layout made outside the engine, as the engine sets
// its own (directional formatting bounded, the text counted). Takes holdEngine().
void setLayoutText(PangoLayout* layout, std::string_view text);

// A layout for drawing, and the bytes of its text, [first, second), that are its line's.
struct DrawingLayout {
    PangoLayout* layout;
    std::pair<int, int> own;
};
// New single-paragraph layouts of `text` in `font`, for drawing onto `cr` at its current
// transformation (the caller unrefs them), in the text's order, in the direction of the
// paragraph a recent paragraphLines() broke it from (a line of a left-to-right paragraph
// that starts in right-to-left text is drawn left to right), or else in its own. One layout
// for nearly every text (with `whole`, for every text); a text too long for one is laid
// out in pieces cut where a line may break, each between marks that give its ends the
// directions of the letters around it: their runs are drawn as one line's, in the order
// their levels give the whole line. Call with holdEngine() held.
std::vector<DrawingLayout> drawingLayouts(cairo_t* cr, std::string_view text, const UIFont& font, bool whole = false);

// The bytes of the longest start of `text` that holds whole user-perceived characters
// (grapheme clusters: an emoji with its skin tone, a flag's two letters, a letter with its
// marks) within `utf16Units` UTF-16 units; UTF-8 from its first broken sequence on counts
// as nothing.
size_t wholeCharactersWithin(std::string_view text, size_t utf16Units);

}  // namespace platform::ui::text
