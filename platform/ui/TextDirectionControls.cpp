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
// memory has gone back. Each opener raises the level by one or two from the paragraph's
// 0 or 1, so with at most 62 open at once no level passes 125 (1 + 2 x 62): nothing
// overflows, the levels are the ones the embeddings and isolates ask for, and neighbouring
// runs of one level are at one isolate level (an isolate's content is a level above its
// opener and its end). Kept to kDeepestDirectionControls (60), the fault cannot arise.
// How many there are does not matter, only how many are open at once. (For the cost, a
// first-strong isolate there looks for its direction on to the text's end, past its own
// end, as its loop tests the wrong counter: of those nothing closes, at most 60 stay, so
// they cost at most 60 reads of the text; closed ones each still read the rest.)
//
// A part of a text must nest within the bound too: the line breaker lays out stretches of
// a paragraph, and a line is measured and drawn alone. An isolate's end also ends the
// embeddings opened inside the isolate; in a part that starts inside the isolate it finds
// no isolate to end and leaves them open, so the part could nest deeper than the whole.
// With those embeddings' ends written before the isolate's, every closer ends in a part
// what it ends in the whole (or nothing), and a part is nested at each point at most as
// deep as the whole is there.
//
// What a reader sees is unchanged within the bound: the controls draw as nothing, a
// written-out end ends what the isolate's end would have ended at the same place, and an
// opener dropped (with its end) only leaves its content at the level outside it, which
// fribidi reads from the overflowing text no better.
#include "platform/ui/TextDirectionControls.h"

#include <fribidi.h>
#include <glib.h>

#include <algorithm>
#include <vector>

namespace platform::ui::text {
namespace {

// Ends an embedding or override.
constexpr const char* kEndOfEmbedding = "\u202C";

enum class Control { None, OpensEmbedding, EndsEmbedding, OpensIsolate, EndsIsolate };

Control controlOf(gunichar c) {
    switch (fribidi_get_bidi_type(c)) {
        case FRIBIDI_TYPE_LRE:
        case FRIBIDI_TYPE_RLE:
        case FRIBIDI_TYPE_LRO:
        case FRIBIDI_TYPE_RLO: return Control::OpensEmbedding;
        case FRIBIDI_TYPE_PDF: return Control::EndsEmbedding;
        case FRIBIDI_TYPE_LRI:
        case FRIBIDI_TYPE_RLI:
        case FRIBIDI_TYPE_FSI: return Control::OpensIsolate;
        case FRIBIDI_TYPE_PDI: return Control::EndsIsolate;
        default: return Control::None;
    }
}

// The openers kept and still open (true: an isolate), and the dropped ones still open:
// the stack of levels as the text is read, kept to the bound.
class Nesting {
public:
    // Whether the control `c` stays; writes the ends it needs before it into `out`.
    bool keep(Control c, std::string& out) {
        switch (c) {
            case Control::OpensEmbedding:
            case Control::OpensIsolate: return open(c == Control::OpensIsolate);
            case Control::EndsEmbedding: return endEmbedding();
            case Control::EndsIsolate: return endIsolate(out);
            case Control::None: break;
        }
        return true;
    }

private:
    bool open(bool isolate) {
        if (droppedIsolates_ == 0 && droppedEmbeddings_ == 0 && open_.size() < kDeepestDirectionControls) {
            open_.push_back(isolate);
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
        if (!open_.empty() && !open_.back()) open_.pop_back();
        return true;  // ends nothing where an isolate is innermost, as in the whole text
    }

    bool endIsolate(std::string& out) {
        if (droppedIsolates_ > 0) {
            --droppedIsolates_;
            return false;
        }
        if (isolates_ == 0) return true;  // ends nothing
        droppedEmbeddings_ = 0;
        while (!open_.back()) {
            out += kEndOfEmbedding;
            open_.pop_back();
        }
        open_.pop_back();
        --isolates_;
        return true;
    }

    std::vector<bool> open_;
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
    Nesting nesting;
    const char* const end = text.data() + text.size();
    for (const char* at = text.data(); at < end;) {
        const char* next = g_utf8_next_char(at);
        const Control control = controlOf(g_utf8_get_char(at));
        if (control == Control::None || nesting.keep(control, out)) out.append(at, static_cast<size_t>(next - at));
        at = next;
    }
    return out;
}

size_t directionNesting(std::string_view text) {
    if (!mayHoldControls(text)) return 0;
    std::vector<bool> open;  // true: an isolate
    size_t isolates = 0, deepest = 0;
    const char* const end = text.data() + text.size();
    for (const char* at = text.data(); at < end; at = g_utf8_next_char(at)) {
        switch (controlOf(g_utf8_get_char(at))) {
            case Control::OpensEmbedding: open.push_back(false); break;
            case Control::OpensIsolate:
                open.push_back(true);
                ++isolates;
                break;
            case Control::EndsEmbedding:
                if (!open.empty() && !open.back()) open.pop_back();
                break;
            case Control::EndsIsolate:
                if (isolates == 0) break;
                while (!open.back()) open.pop_back();
                open.pop_back();
                --isolates;
                break;
            case Control::None: break;
        }
        deepest = std::max(deepest, open.size());
    }
    return deepest;
}

}  // namespace platform::ui::text
