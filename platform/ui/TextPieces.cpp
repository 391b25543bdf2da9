// Pieces of a long text, laid out one at a time. Pango hands a layout's whole text to
// fribidi, which pairs its brackets by a recursion a frame deep for each pair, on the
// caller's stack (a paragraph of a million pairs overflows the main thread's), and for
// each pair, and each isolate that takes its direction from its first strong character,
// reads the text back or on (a text dense in them costs the square of its length). So no
// layout holds more than kLoadPerLayout brackets and isolate openers, nor more of them
// than kLoadBytesPerLayout allows for its length: what fribidi does for one layout is
// bounded, and a text costs time linear in its length. A text within both (nearly every
// text) is one piece and laid out whole, as it always was; a longer one is cut where a
// line may break (between clusters where none lies near), so its lines differ from a
// whole layout's only at the cuts, and it is measured and drawn in the same pieces.
#include <fribidi.h>
#include <glib.h>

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

bool loads(gunichar c) { return (c >= 0x2066 && c <= 0x2068) || fribidi_get_bracket(c) != FRIBIDI_NO_BRACKET; }

bool overLoaded(size_t load, size_t bytes, size_t share) {
    return load > kLoadPerLayout / share || load * bytes > kLoadBytesPerLayout / share;
}

// Whether `text` as a whole goes past the bounds (a fast read, nothing handed to pango).
bool needsPieces(std::string_view text, size_t share) {
    size_t load = 0;
    const char* const end = text.data() + text.size();
    for (const char* at = text.data(); at < end; at = g_utf8_next_char(at)) {
        const auto byte = static_cast<unsigned char>(*at);
        // Of ASCII, only the brackets load.
        if (byte < 0x80 && byte != '(' && byte != ')' && byte != '[' && byte != ']' && byte != '{' && byte != '}') {
            continue;
        }
        if (loads(g_utf8_get_char(at)) && overLoaded(++load, text.size(), share)) return true;
    }
    return false;
}

}  // namespace

std::vector<size_t> Engine::pieceEnds(std::string_view text, bool atBreaks, size_t share) {
    if (!needsPieces(text, share)) return {text.size()};
    const auto count = static_cast<size_t>(g_utf8_strlen(text.data(), static_cast<gssize>(text.size())));
    std::vector<PangoLogAttr> attributes(count + 1);
    handed(text);
    pango_get_log_attrs(text.data(), static_cast<int>(text.size()), -1, pango_context_get_language(wrapping),
                        attributes.data(), static_cast<int>(count) + 1);
    std::vector<size_t> starts;  // of each character, and the text's end
    starts.reserve(count + 1);
    for (const char* at = text.data(); starts.size() < count; at = g_utf8_next_char(at)) {
        starts.push_back(static_cast<size_t>(at - text.data()));
    }
    starts.push_back(text.size());
    std::vector<size_t> ends;
    size_t first = 0, load = 0;  // the piece's first character, and its load so far
    for (size_t i = 0; i < count; ++i) {
        if (!loads(g_utf8_get_char(text.data() + starts[i]))) continue;
        if (!overLoaded(++load, starts[i + 1] - starts[first], share)) continue;
        // The piece ends before character i: where a line may break, else between clusters.
        size_t cut = i;
        while (cut > first + 1 && !(atBreaks ? attributes[cut].is_line_break : attributes[cut].is_cursor_position)) {
            --cut;
        }
        if (cut == first + 1 && atBreaks && !attributes[cut].is_line_break) {
            cut = i;
            while (cut > first + 1 && !attributes[cut].is_cursor_position) --cut;
        }
        if (cut <= first) cut = first + 1;
        ends.push_back(starts[cut]);
        first = cut;
        load = 0;
        i = cut - 1;  // the next piece's characters are read again from its start
    }
    ends.push_back(text.size());
    return ends;
}

}  // namespace platform::ui::text
