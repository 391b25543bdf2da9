// What the text engine's parts share (TextEngine.h is the kit's view of them): the engine
// with its pango objects, fonts and caches (TextEngine.cpp), on which the line breaker
// (TextBreaker.cpp), the cut of a word wider than a line (TextWordCut.cpp) and the cuts
// with "…" (TextEllipsisCut.cpp) lay text out and measure it. Every member is used with
// the engine's mutex held.
#pragma once

#include <pango/pangocairo.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/ui/TextEngine.h"

namespace platform::ui::text {

// Widths are measured at this size and scaled: large enough that pango's 1/1024 unit
// is far below what a pixel shows.
inline constexpr double kReferenceSize = 128;
inline constexpr const char* kEllipsis = "\u2026";
// Brackets open at once that the levels pair: an opening bracket beyond them stops the
// pairing of every bracket after it.
inline constexpr size_t kPairedBracketsOpen = 63;

// Bytes [first, second) of a paragraph.
using Span = std::pair<size_t, size_t>;

// Whether the character that starts at `at`, in valid UTF-8, is of the Thai block
// (U+0E00-U+0E7F, E0 B8 xx and E0 B9 xx): what pango's dictionary break reads as one run.
inline bool thaiAt(const char* at) { return at[0] == '\xE0' && (at[1] == '\xB8' || at[1] == '\xB9'); }
// The longest run of Thai letters in `text` (valid UTF-8), or `enough` once one that long
// is found (TextPieces.cpp). Only their lead byte is sought, which the text's usual
// scripts never start a character with.
size_t longestThaiRun(std::string_view text, size_t enough = SIZE_MAX);

// A line of a paragraph: bytes [first, second), and where the breaker measured the line
// as it is shown (without the spaces at its end) and drawn, its advance in pango units at
// the reference size (-1 where it did not), which the line's own measure need not repeat.
struct LineSpan {
    LineSpan(size_t from, size_t to, int64_t drawnUnits = -1) : first(from), second(to), drawn(drawnUnits) {}
    size_t first;
    size_t second;
    int64_t drawn;
};

// A piece of a line laid out alone for drawing: its text, and in it the bytes that are the
// line's (Engine::piecesInContext()).
struct DrawnPiece {
    std::string text;
    Span own;
};

// Hashes texts so that a cache keyed by them is looked up by a view, without a copy.
struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

struct ParagraphLinesEntry {
    ParagraphLines lines;
    std::vector<int64_t> drawn;  // LineSpan::drawn of each line
    PangoDirection direction;
    std::vector<std::string> turned;  // lines whose own direction is not the paragraph's
};

struct Engine {
    // Guards every member and every pango call on them; nothing else is locked under it.
    std::recursive_mutex mutex;
    PangoFontMap* fontMap = nullptr;
    PangoContext* measuring = nullptr;
    PangoContext* drawing = nullptr;
    PangoContext* wrapping = nullptr;  // its base direction is the wrapped paragraph's
    PangoLayout* measureLayout = nullptr;
    PangoLayout* wrapLayout = nullptr;    // a whole paragraph, or a line cut with "…"
    PangoLayout* windowLayout = nullptr;  // a part of a paragraph, while wrapLayout holds the whole
    bool wholeRests = false;              // see setWholeRestLayouts()
    std::map<std::pair<double, bool>, PangoFontDescription*> fonts;
    // Texts measured -> their width at kReferenceSize in pango units, regular [0] and bold [1].
    std::unordered_map<std::string, int64_t, TextHash, std::equal_to<>> widths[2];
    std::unordered_map<std::string, ParagraphLinesEntry> paragraphs;  // linesKey() -> lines
    // Lines that alone would take the other direction than their paragraph's -> the
    // paragraph's, which they are drawn in.
    std::unordered_map<std::string, PangoDirection> turnedLines;
    uint64_t handedBytes = 0;  // see bytesHandedToPango()
    LongestHanded longest;     // see longestHandedToPango()
    size_t deepestHanded = 0;  // see deepestNestingHandedToPango()

    Engine();

    PangoLayout* wrappingLayout();
    const PangoFontDescription* font(double size, bool bold);
    // Counts `text` as handed to pango; every call that gives pango text says so here.
    void handed(std::string_view text);
    // The same for a text pango lays out or reads the breaks of whole, which is kept
    // when it is the longest yet (longestHandedToPango()).
    void handedWhole(std::string_view text);
    // Sets the text of `layout`, any pango layout: the one way text reaches a layout, where
    // its directional formatting is kept within the bound (TextDirectionControls.h). A
    // caller that reads the layout's offsets back hands it a text already within it (the
    // drawable text or a part of it), which passes unchanged.
    void setText(PangoLayout* layout, std::string_view text);
    // Where `text` is cut into the pieces it is laid out in, one layout each
    // (TextPieces.cpp): their ends, the last text.size(); {text.size()} for nearly every
    // text. With `atBreaks` a piece ends where a line may break wherever one lies in it,
    // else between clusters; with a `share` of n, each holds a n-th of what one may.
    std::vector<size_t> pieceEnds(std::string_view text, bool atBreaks, size_t share = 1);
    // The advance of `text` (drawable: see TextEngine.cpp) on one line at the reference
    // size, in pango units, laid out afresh.
    int64_t referenceUnits(std::string_view text, bool bold);
    // The same for a line as it is drawn, from the bounded cache of measured texts that
    // lineWidth() reads too: a line the breaker measured is not laid out again for its width.
    int64_t drawnUnits(std::string_view line, bool bold);
    // Lays `text` out on `layout` (one of the wrapping context's) at the reference size
    // within `widthUnits` (-1: no limit), ellipsized on one line when `mode` says so, in
    // `direction`.
    void wrap(PangoLayout* layout, std::string_view text, bool bold, int widthUnits, PangoEllipsizeMode mode,
              PangoDirection direction);
    // The lines pango makes of `text` within `widthUnits`; past maxLines, the last line
    // kept takes the rest of the text cut with "…" when `ellipsize` says so.
    ParagraphLines breakLines(const std::string& text, bool bold, int widthUnits, int maxLines, Ellipsize ellipsize,
                              std::vector<int64_t>& drawn);
    // The lines of the line breaker (TextBreaker.h), piece by piece where `text` is laid
    // out in pieces.
    std::vector<LineSpan> pieceSpans(const std::string& text, bool bold, int widthUnits, PangoDirection direction);
    // The direction a layout of the whole of `text` takes, from its first strong
    // character: every part of a paragraph is laid out, measured and drawn in it.
    PangoDirection paragraphDirection(std::string_view text);
    // `text` cut at `ends` (pieceEnds()), each piece between zero-width marks of the classes
    // of the nearest letters written one way or the other before and after it, where it has
    // such neighbours: laid out alone, the neutrals and figures at its ends take the levels
    // the whole text gives them, and it is drawn as its part of one line (TextPieces.cpp).
    std::vector<DrawnPiece> piecesInContext(std::string_view text, const std::vector<size_t>& ends);
    // Pango's reading of the breaks, words and clusters of `text` (valid UTF-8), one per
    // character and one after. A run of Thai letters longer than kDictionaryRunPerLayout
    // is read in windows of that many characters, each from where the window before found
    // its last break (or, finding none past its middle, its last cluster start), so no
    // reading holds a longer run: the breaks may differ from one reading's near a window's
    // end only, as a dictionary's do where the text after them is not seen.
    std::vector<PangoLogAttr> textAttributes(std::string_view text);
    // Byte offsets where `text`'s characters start, as pango's cursor positions say (a
    // letter with its marks, an emoji with its modifiers and joined parts is one),
    // ending with text.size().
    std::vector<size_t> characterStarts(std::string_view text);
    // Whether `text` holds a letter of a script whose breaks and clusters pango tailors
    // (Arabic, the Indic scripts, Thai). Pango tailors a layout's item by item and a text's
    // reading script run by script: only there may the two put a cluster's bounds apart.
    static bool breaksTailored(std::string_view text);

    // Marks that never start a line: closing brackets and quotes, "，", "。", "：", "%" ...
    static bool closesText(gunichar c);
    // Marks that never end a line: opening brackets and quotes.
    static bool opensText(gunichar c);
    // Pango units at the reference size, rounded up.
    static int64_t units(double referencePoints);
    // The advance of `glyphs` in pango units, summed wide: a word of tens of thousands of
    // characters at the reference size goes past int's end, where pango's own sum stops.
    static int64_t glyphUnits(const PangoGlyphString* glyphs);
};

// Lives for the process: text is measured and drawn until the last frame.
Engine& engine();

}  // namespace platform::ui::text
