// Why the text engine bounds directional formatting before pango sees it. Pango resolves
// a layout's levels with fribidi, and Debian 12's fribidi (1.0.8) reads memory it has freed,
// within that one call, on a paragraph whose embeddings, overrides and isolates overflow
// its levels: once an opener would raise the level past 125, the openers after it are
// counted as overflowed, yet an overflowed isolate still raises the isolate level its
// content is tagged with (and its end does not lower it again), and an isolate's end pops
// an entry it did not push. Runs of one level then sit side by side at different isolate
// levels. Compacting the run list merges such neighbours and frees the second
// (merge_with_prev), mending only the link from the run after it at its own isolate
// level: the run before it at that level still links to it, and resolving the neutrals
// walks that link (get_adjacent_run) into the freed run, which ends the process when the
// memory has gone back.
//
// So the bound is fribidi's own overflow rule, kept a step ahead of it: the levels the
// openers ask for are read as fribidi reads them (an embedding, override or isolate asks
// for the least odd or even level above the current one, a first-strong isolate counted
// as whichever is higher, two above), and an opener that would ask for more than 125
// (kDeepestDirectionLevel) is dropped with its end. Pango resolves the paragraph's level
// as 0 or 1; they are read from 1, since the least odd or even level above a level never
// falls as the level rises: what fits from 1 fits from 0. Nothing then overflows, the
// levels are the ones the openers ask for, and neighbouring runs of one level are at one
// isolate level (an isolate's content is a level above its opener and its end). Nor do
// isolates nest past 124 (each raises the level by one at least), the most fribidi's
// isolate level follows: it stops at 124, where a 125th would share it with its outside.
// How many openers there are does not matter, only the levels open at once. (For the
// cost, a first-strong isolate looks for its direction on to the text's end, past its own
// end, as its loop tests the wrong counter: of those nothing closes, at most 62 stay, so
// they cost at most 62 reads of the text; closed ones each still read the rest, which
// TextPieces.cpp bounds.)
//
// A part of a text must fit too: the line breaker lays out stretches of a paragraph, and
// a line is measured and drawn alone. An isolate's end also ends the embeddings opened
// inside the isolate; in a part that starts inside the isolate it finds no isolate to
// end and leaves them open, so the part could nest deeper than the whole. With those
// embeddings' ends written before the isolate's, every closer ends in a part what it ends
// in the whole (or nothing), so the openers open at each point of a part are the
// innermost of those open there in the whole. From the part's paragraph level, 0 or 1,
// they ask for no more than they ask in the whole, read from 1: the whole's level where
// the part starts is 1 at least, and each level asked for rises with the one below it.
// The engine bounds every text again where it hands it to pango, and checks there, by
// levels, what it handed (deepestNestingHandedToPango()). Openers one level apart leave
// up to 124 open at once: the breaker follows the levels of that many after a moved break
// (TextBreaker.cpp), or it would lay the whole rest of the paragraph out at every one.
//
// What a reader sees is unchanged within the bound: the controls draw as nothing, a
// written-out end ends what the isolate's end would have ended at the same place, and
// whatever fits is drawn as written. An opener dropped (with its end) only leaves its
// content at the level outside it: fribidi would drop it as overflowing too from a
// paragraph level of 1, and from 0 at most one more opener open at once would fit.
#include "platform/ui/TextDirectionControls.h"

#include <fribidi.h>
#include <glib.h>

#include <algorithm>
#include <limits>
#include <vector>

namespace platform::ui::text {
namespace {

// Ends an embedding or override.
constexpr const char* kEndOfEmbedding = "\u202C";

// Where the openers are read from: the higher of the paragraph levels pango resolves.
constexpr size_t kParagraphLevel = 1;

enum class Control { None, OpensEmbedding, EndsEmbedding, OpensIsolate, EndsIsolate };

struct Read {
    Control control = Control::None;
    size_t (*raise)(size_t level) = nullptr;  // the level an opener asks for above `level`
};

size_t leastOddAbove(size_t level) { return (level + 1) | 1; }
size_t leastEvenAbove(size_t level) { return (level + 2) & ~size_t{1}; }
// A first-strong isolate takes either; its direction is not read here.
size_t eitherAbove(size_t level) { return level + 2; }

Read readOf(gunichar c) {
    switch (fribidi_get_bidi_type(c)) {
        case FRIBIDI_TYPE_LRE:
        case FRIBIDI_TYPE_LRO: return {Control::OpensEmbedding, leastEvenAbove};
        case FRIBIDI_TYPE_RLE:
        case FRIBIDI_TYPE_RLO: return {Control::OpensEmbedding, leastOddAbove};
        case FRIBIDI_TYPE_PDF: return {Control::EndsEmbedding};
        case FRIBIDI_TYPE_LRI: return {Control::OpensIsolate, leastEvenAbove};
        case FRIBIDI_TYPE_RLI: return {Control::OpensIsolate, leastOddAbove};
        case FRIBIDI_TYPE_FSI: return {Control::OpensIsolate, eitherAbove};
        case FRIBIDI_TYPE_PDI: return {Control::EndsIsolate};
        default: return {};
    }
}

// The openers kept and still open with the levels they raised, and the dropped ones
// still open: the stack of levels as the text is read, kept to `deepest`.
class Nesting {
public:
    explicit Nesting(size_t deepest) : deepest_(deepest) {}

    // Whether the control read stays; writes the ends it needs before it into `out`.
    bool keep(const Read& read, std::string& out) {
        switch (read.control) {
            case Control::OpensEmbedding:
            case Control::OpensIsolate: return open(read.control == Control::OpensIsolate, read.raise(level()));
            case Control::EndsEmbedding: return endEmbedding();
            case Control::EndsIsolate: return endIsolate(out);
            case Control::None: break;
        }
        return true;
    }

    size_t level() const { return open_.empty() ? kParagraphLevel : open_.back().level; }

private:
    struct Opener {
        bool isolate;
        size_t level;  // what it raised the level to
    };

    bool open(bool isolate, size_t raised) {
        if (droppedIsolates_ == 0 && droppedEmbeddings_ == 0 && raised <= deepest_) {
            open_.push_back({isolate, raised});
            isolates_ += isolate;
            return true;
        }
        // Inside a dropped isolate, everything up to its end goes with it.
        if (isolate) {
            ++droppedIsolates_;
        } else if (droppedIsolates_ == 0) {
            ++droppedEmbeddings_;
        }
        return false;
    }

    bool endEmbedding() {
        if (droppedIsolates_ > 0) return false;
        if (droppedEmbeddings_ > 0) {
            --droppedEmbeddings_;
            return false;
        }
        if (!open_.empty() && !open_.back().isolate) open_.pop_back();
        return true;  // ends nothing where an isolate is innermost, as in the whole text
    }

    bool endIsolate(std::string& out) {
        if (droppedIsolates_ > 0) {
            --droppedIsolates_;
            return false;
        }
        if (isolates_ == 0) return true;  // ends nothing
        droppedEmbeddings_ = 0;
        while (!open_.back().isolate) {
            out += kEndOfEmbedding;
            open_.pop_back();
        }
        open_.pop_back();
        --isolates_;
        return true;
    }

    const size_t deepest_;
    std::vector<Opener> open_;
    size_t isolates_ = 0;           // of open_
    size_t droppedIsolates_ = 0;    // open isolates dropped, innermost outside every kept one
    size_t droppedEmbeddings_ = 0;  // open embeddings dropped, inside the innermost kept isolate
};

// Whether `text` may hold a directional control: all are U+202A-202E or U+2066-2069.
bool mayHoldControls(std::string_view text) { return text.find('\xE2') != std::string_view::npos; }

}  // namespace

std::string boundedDirectionControls(std::string_view text) {
    if (!mayHoldControls(text)) return std::string(text);
    std::string out;
    out.reserve(text.size());
    Nesting nesting(kDeepestDirectionLevel);
    const char* const end = text.data() + text.size();
    for (const char* at = text.data(); at < end;) {
        const char* next = g_utf8_next_char(at);
        const Read read = readOf(g_utf8_get_char(at));
        if (read.control == Control::None || nesting.keep(read, out)) out.append(at, static_cast<size_t>(next - at));
        at = next;
    }
    return out;
}

size_t directionNesting(std::string_view text) {
    size_t deepest = kParagraphLevel;
    if (!mayHoldControls(text)) return deepest;
    Nesting nesting(std::numeric_limits<size_t>::max());
    std::string ends;  // written out by a bounded reading only
    const char* const end = text.data() + text.size();
    for (const char* at = text.data(); at < end; at = g_utf8_next_char(at)) {
        nesting.keep(readOf(g_utf8_get_char(at)), ends);
        ends.clear();
        deepest = std::max(deepest, nesting.level());
    }
    return deepest;
}

}  // namespace platform::ui::text
