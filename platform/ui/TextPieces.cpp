// Pieces of a long text, laid out one at a time, and windows of one read for its breaks:
// what pango does with one text is bounded where it is not linear in the text.
//
// Pango hands a layout's whole text to fribidi, which pairs its brackets by a recursion a
// frame deep for each pair, on the caller's stack (a paragraph of a million pairs
// overflows the main thread's), and for each pair, and each isolate that takes its
// direction from its first strong character, reads the text back or on (a text dense in
// them costs the square of its length). So no layout holds more than kLoadPerLayout
// brackets and isolate openers, nor more of them than kLoadBytesPerLayout allows for its
// length.
//
// Pango breaks a run of Thai letters by libthai's dictionary search, which costs the square
// of the run it is given (the one script it so breaks: Lao, Khmer and Myanmar get no breaks
// inside a word, CJK one between ideographs, each read in linear time). So no layout and no
// reading of a text's breaks holds a run of more than kDictionaryRunPerLayout Thai letters:
// a text's breaks are read in windows of that many characters, each from the last break the
// window before found past its middle (a window's end cuts a word the dictionary would
// have read whole, which moves only the breaks just before it), and a text is laid out in
// pieces that end at those breaks.
//
// A text within both bounds (nearly every text) is one piece and laid out whole, as it
// always was; a longer one is cut where a line may break (between clusters where none lies
// near), read around each cut alone, so its lines differ from a whole layout's only at the
// cuts, and it is measured and drawn in the same pieces: drawn, each between marks that
// give its ends the directions of the text around it, its runs reordered as one line's
// (TextDrawing.cpp).
#include <fribidi.h>
#include <glib.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/ui/TextEngineParts.h"

namespace platform::ui::text {
namespace {

// Brackets and isolate openers one layout holds at most: some hundreds of frames of
// fribidi's recursion, far from any thread's stack.
constexpr size_t kLoadPerLayout = 1024;
// Their count times the layout's bytes, at most: what fribidi's reads back and on for
// each of them cost, about a few plain layouts of the same text.
constexpr size_t kLoadBytesPerLayout = size_t{1} << 22;
// Characters before a piece's overloaded character within which it ends, and characters
// read either side of them too, so that the breaks and clusters there are read as in the
// whole text: a piece's end is read, not the whole text.
constexpr size_t kCutReach = 256;
constexpr size_t kCutContext = 32;
// Characters before a window's end within which a break the window found is taken only
// when there is no other past its middle: the dictionary places them without the words
// the window's end cut off.
constexpr size_t kWindowEndContext = 64;

bool loads(gunichar c) { return (c >= 0x2066 && c <= 0x2068) || fribidi_get_bracket(c) != FRIBIDI_NO_BRACKET; }

bool overLoaded(size_t load, size_t bytes, size_t share) {
    return load > kLoadPerLayout / share || load * bytes > kLoadBytesPerLayout / share;
}

bool overRun(size_t run, size_t share) { return run > kDictionaryRunPerLayout / share; }

// Follows `bracket` in the brackets open, innermost last, as fribidi pairs them: a closing
// one pairs the innermost open of its kind and closes those inside it, or pairs none; an
// opening one past the most that are paired is not followed.
void pairBracket(FriBidiBracketType bracket, std::vector<FriBidiChar>& open) {
    const FriBidiChar pair = FRIBIDI_BRACKET_ID(bracket);
    if (FRIBIDI_IS_BRACKET_OPEN(bracket)) {
        if (open.size() < kPairedBracketsOpen) open.push_back(pair);
        return;
    }
    const auto found = std::find(open.rbegin(), open.rend(), pair);
    if (found != open.rend()) open.erase(std::prev(found.base()), open.end());
}

// Whether `text` as a whole goes past the bounds (a fast read, nothing handed to pango).
bool needsPieces(std::string_view text, size_t share) {
    size_t load = 0, run = 0;
    const char* const end = text.data() + text.size();
    for (const char* at = text.data(); at < end; at = g_utf8_next_char(at)) {
        const auto byte = static_cast<unsigned char>(*at);
        if (thaiAt(at)) {
            if (overRun(++run, share)) return true;
            continue;
        }
        run = 0;
        // Of ASCII, only the brackets load.
        if (byte < 0x80 && byte != '(' && byte != ')' && byte != '[' && byte != ']' && byte != '{' && byte != '}') {
            continue;
        }
        if (loads(g_utf8_get_char(at)) && overLoaded(++load, text.size(), share)) return true;
    }
    return false;
}

// Where the reading of a window of `count` characters ends for the next to start: its last
// break past its middle, one near its end only when there is no other; else its last
// cluster start past its middle; else its last character. Never its end, whose reading
// lacks what follows; past its middle, so the windows read each character twice at most.
size_t windowSeam(const std::vector<PangoLogAttr>& window, size_t count) {
    const size_t middle = count / 2;
    const auto lastFrom = [&](size_t from, auto holds) -> size_t {
        for (size_t k = from; k > middle; --k) {
            if (holds(window[k])) return k;
        }
        return 0;
    };
    const auto breaks = [](const PangoLogAttr& a) { return a.is_line_break != 0; };
    if (count > kWindowEndContext) {
        if (const size_t k = lastFrom(count - kWindowEndContext, breaks)) return k;
    }
    if (const size_t k = lastFrom(count - 1, breaks)) return k;
    if (const size_t k = lastFrom(count - 1, [](const PangoLogAttr& a) { return a.is_cursor_position != 0; })) {
        return k;
    }
    return count - 1;
}

}  // namespace

size_t longestThaiRun(std::string_view text, size_t enough) {
    size_t longest = 0;
    const char* const end = text.data() + text.size();
    const char* at = text.data();
    while (longest < enough && (at = static_cast<const char*>(std::memchr(at, '\xE0', static_cast<size_t>(end - at))))) {
        size_t run = 0;
        for (; at < end && thaiAt(at); at += 3) ++run;
        longest = std::max(longest, run);
        if (run == 0) ++at;
    }
    return std::min(longest, enough);
}

std::vector<PangoLogAttr> Engine::textAttributes(std::string_view text) {
    PangoLanguage* language = pango_context_get_language(wrapping);
    const auto count = static_cast<size_t>(g_utf8_strlen(text.data(), static_cast<gssize>(text.size())));
    std::vector<PangoLogAttr> attributes(count + 1);
    const auto read = [&](std::string_view part, size_t characters, PangoLogAttr* into) {
        handedWhole(part);
        pango_get_log_attrs(part.data(), static_cast<int>(part.size()), -1, language, into,
                            static_cast<int>(characters) + 1);
    };
    if (!overRun(longestThaiRun(text, kDictionaryRunPerLayout + 1), 1)) {
        read(text, count, attributes.data());
        return attributes;
    }
    std::vector<PangoLogAttr> window(kDictionaryRunPerLayout + 1);
    std::vector<size_t> starts;  // of the window's characters, and its end
    starts.reserve(kDictionaryRunPerLayout + 1);
    const char* const end = text.data() + text.size();
    const char* from = text.data();
    size_t first = 0;  // the window's first character in the text
    while (true) {
        starts.clear();
        const char* at = from;
        for (; starts.size() < kDictionaryRunPerLayout && at < end; at = g_utf8_next_char(at)) {
            starts.push_back(static_cast<size_t>(at - from));
        }
        const size_t characters = starts.size();
        starts.push_back(static_cast<size_t>(at - from));
        read(std::string_view(from, starts.back()), characters, window.data());
        const bool last = at == end;
        const size_t seam = last ? characters : windowSeam(window, characters);
        // Where a window starts, the window before read what lies either side.
        const size_t kept = first == 0 ? 0 : 1;
        std::copy(window.begin() + static_cast<std::ptrdiff_t>(kept),
                  window.begin() + static_cast<std::ptrdiff_t>(seam) + 1,
                  attributes.begin() + static_cast<std::ptrdiff_t>(first + kept));
        if (last) return attributes;
        from += starts[seam];
        first += seam;
    }
}

std::vector<size_t> Engine::pieceEnds(std::string_view text, bool atBreaks, size_t share) {
    if (!needsPieces(text, share)) return {text.size()};
    std::vector<size_t> starts;  // of each character, and the text's end
    for (const char* at = text.data(); at < text.data() + text.size(); at = g_utf8_next_char(at)) {
        starts.push_back(static_cast<size_t>(at - text.data()));
    }
    const size_t count = starts.size();
    starts.push_back(text.size());
    std::vector<size_t> ends;
    size_t first = 0, load = 0, run = 0;  // the piece's first character, its load and Thai run so far
    std::vector<FriBidiChar> open;       // the brackets the piece opened and no closing one paired yet, innermost last
    std::vector<size_t> openBefore;      // their count before each of the piece's characters
    for (size_t i = 0; i < count; ++i) {
        const char* at = text.data() + starts[i];
        const gunichar c = g_utf8_get_char(at);
        run = thaiAt(at) ? run + 1 : 0;
        openBefore.push_back(open.size());
        if (const FriBidiBracketType bracket = fribidi_get_bracket(c); bracket != FRIBIDI_NO_BRACKET) {
            pairBracket(bracket, open);
        }
        // The load times the piece's bytes grows at every character, not only at the loaded ones.
        if (loads(c)) ++load;
        const bool loaded = load > 0 && overLoaded(load, starts[i + 1] - starts[first], share);
        if (!loaded && !overRun(run, share)) continue;
        // The piece ends before character i, within kCutReach characters of it, as read with
        // what lies around them: where a line may break (and where no bracket the piece
        // opened awaits its pair, which the next piece's layout could not pair, if there is
        // such a place), else between clusters.
        const size_t nearest = std::max(first + 1, i > kCutReach ? i - kCutReach : 0);
        const size_t readFrom = nearest > kCutContext ? nearest - kCutContext : 0;
        const size_t readTo = std::min(count, i + kCutContext);
        const std::vector<PangoLogAttr> read =
            textAttributes(text.substr(starts[readFrom], starts[readTo] - starts[readFrom]));
        const auto lastWhere = [&](auto holds) -> size_t {
            for (size_t k = i; k >= nearest; --k) {
                if (holds(read[k - readFrom], k)) return k;
            }
            return 0;
        };
        size_t cut = 0;
        if (atBreaks) {
            cut = lastWhere([&](const PangoLogAttr& a, size_t k) { return a.is_line_break && openBefore[k - first] == 0; });
            if (!cut) cut = lastWhere([](const PangoLogAttr& a, size_t) { return a.is_line_break != 0; });
        }
        if (!cut) cut = lastWhere([](const PangoLogAttr& a, size_t) { return a.is_cursor_position != 0; });
        if (!cut) cut = std::max(first + 1, i);
        ends.push_back(starts[cut]);
        first = cut;
        load = 0;
        run = 0;
        open.clear();
        openBefore.clear();
        i = cut - 1;  // the next piece's characters are read again from its start
    }
    ends.push_back(text.size());
    return ends;
}

std::vector<DrawnPiece> Engine::piecesInContext(std::string_view text, const std::vector<size_t>& ends) {
    // The mark of the strong letter class `type` (none for 0): zero-width, of that class alone.
    const auto mark = [](FriBidiCharType type) -> std::string {
        switch (type) {
            case FRIBIDI_TYPE_LTR: return "\u200E";
            case FRIBIDI_TYPE_RTL: return "\u200F";
            case FRIBIDI_TYPE_AL: return "\u061C";
            default: return "";
        }
    };
    const auto strongType = [](const char* at) -> FriBidiCharType {
        const FriBidiCharType type = fribidi_get_bidi_type(g_utf8_get_char(at));
        return type == FRIBIDI_TYPE_LTR || type == FRIBIDI_TYPE_RTL || type == FRIBIDI_TYPE_AL ? type : 0;
    };
    // The nearest strong letter's class before each piece, and after it, each read in one pass.
    std::vector<FriBidiCharType> before(ends.size(), 0), after(ends.size(), 0);
    const char* const base = text.data();
    FriBidiCharType last = 0;
    size_t k = 0;
    for (const char* at = base; k + 1 < ends.size(); at = g_utf8_next_char(at)) {
        while (k + 1 < ends.size() && static_cast<size_t>(at - base) == ends[k]) before[++k] = last;
        if (const FriBidiCharType type = at < base + text.size() ? strongType(at) : 0) last = type;
    }
    FriBidiCharType next = 0;
    k = ends.size() - 1;
    for (const char* at = base + text.size(); k > 0 && at > base;) {
        at = g_utf8_prev_char(at);
        if (const FriBidiCharType type = strongType(at)) next = type;
        while (k > 0 && static_cast<size_t>(at - base) == ends[k - 1]) after[--k] = next;
    }
    std::vector<DrawnPiece> pieces;
    size_t from = 0;
    for (k = 0; k < ends.size(); ++k) {
        DrawnPiece piece;
        piece.text = mark(before[k]);
        piece.own = {piece.text.size(), piece.text.size() + ends[k] - from};
        piece.text.append(text.substr(from, ends[k] - from)).append(mark(after[k]));
        pieces.push_back(std::move(piece));
        from = ends[k];
    }
    return pieces;
}

}  // namespace platform::ui::text
