// Cutting a line with "…": pango ellipsizes the text on one line given room for the "…"
// drawn, the text beside pango's ellipsis run is trimmed to whole characters, and while
// the line as drawn is still wider than the width pango cuts again with less room, then
// the line loses a character at a time beside its "…".
#include "platform/ui/TextEllipsisCut.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "platform/ui/TextDirectionControls.h"

namespace platform::ui::text {
namespace {

// Times a line is cut again before its "…" fits (each cut takes a character more).
constexpr int kEllipsisRefits = 8;

// A line cut with "…": the byte ranges of the text it shows, in the text's order,
// with the "…" before pieces[ellipsis] (npos when pango put none).
struct CutLine {
    std::vector<Span> pieces;
    size_t ellipsis = std::string::npos;

    // The line as measured, returned and drawn: a head that ends with the most embeddings
    // and isolates the bound lets stay open, joined to a tail that opens as many again,
    // nests twice as deep, so the join is bounded as the paragraph was.
    std::string shown(const std::string& text) const {
        std::string out;
        for (size_t i = 0; i <= pieces.size(); ++i) {
            if (i == ellipsis) out += kEllipsis;
            if (i < pieces.size()) out.append(text, pieces[i].first, pieces[i].second - pieces[i].first);
        }
        return boundedDirectionControls(out);
    }
};

// Where the character of `starts` that holds byte `at` starts, and where the first
// one that starts at `at` or after it does: `at` itself when a character starts
// there (text.size() too).
size_t characterStartBefore(const std::vector<size_t>& starts, size_t at) {
    return *std::prev(std::upper_bound(starts.begin(), starts.end(), at));
}
size_t characterStartAfter(const std::vector<size_t>& starts, size_t at) {
    return *std::lower_bound(starts.begin(), starts.end(), std::min(at, starts.back()));
}

// Takes out of `cut` what it shows beside its "…" of a character of `starts` but not
// the whole of it, and the pieces that leaves empty.
void wholeBesideEllipsis(CutLine& cut, const std::vector<size_t>& starts) {
    if (cut.ellipsis == std::string::npos) return;
    auto& pieces = cut.pieces;
    while (cut.ellipsis < pieces.size()) {
        auto& tail = pieces[cut.ellipsis];
        tail.first = std::min(tail.second, characterStartAfter(starts, tail.first));
        if (tail.first < tail.second) break;
        pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(cut.ellipsis));
    }
    while (cut.ellipsis > 0) {
        auto& head = pieces[cut.ellipsis - 1];
        head.second = std::max(head.first, characterStartBefore(starts, head.second));
        if (head.first < head.second) break;
        pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(--cut.ellipsis));
    }
}

// Takes the character of the text (marks and all, as `starts` says) before the "…"
// out of `cut` (after it, for a line cut at its start or with nothing before it);
// false when there is none.
bool dropBesideEllipsis(CutLine& cut, const std::vector<size_t>& starts, PangoEllipsizeMode mode) {
    if (cut.ellipsis == std::string::npos) return false;
    if (mode != PANGO_ELLIPSIZE_START && cut.ellipsis > 0) {
        --cut.pieces[cut.ellipsis - 1].second;
    } else if (cut.ellipsis < cut.pieces.size()) {
        ++cut.pieces[cut.ellipsis].first;
    } else {
        return false;
    }
    wholeBesideEllipsis(cut, starts);
    return true;
}

// The line as laid out, in the text's order with its "…" where pango put its
// ellipsis run. The runs come in visual order: a right-to-left line cut at its head
// starts with its "…" as a left-to-right one does, and is measured so. The text
// beside the "…" holds whole characters of `starts`.
CutLine ellipsisCut(PangoLayoutLine* line, const std::vector<size_t>& starts) {
    std::vector<const PangoItem*> items;
    for (GSList* r = line->runs; r; r = r->next) items.push_back(static_cast<PangoGlyphItem*>(r->data)->item);
    std::stable_sort(items.begin(), items.end(),
                     [](const PangoItem* a, const PangoItem* b) { return a->offset < b->offset; });
    CutLine cut;
    for (const PangoItem* item : items) {
        const auto from = static_cast<size_t>(item->offset), to = from + static_cast<size_t>(item->length);
        if (item->analysis.flags & PANGO_ANALYSIS_FLAG_IS_ELLIPSIS) {
            cut.ellipsis = cut.pieces.size();
        } else if (!cut.pieces.empty() && cut.pieces.back().second == from && cut.ellipsis != cut.pieces.size()) {
            cut.pieces.back().second = to;
        } else {
            cut.pieces.emplace_back(from, to);
        }
    }
    wholeBesideEllipsis(cut, starts);
    return cut;
}

// The width of the line's ellipsis run in pango units, -1 when it has none.
int64_t ellipsisWidth(PangoLayoutLine* line) {
    for (GSList* r = line->runs; r; r = r->next) {
        auto* run = static_cast<PangoGlyphItem*>(r->data);
        if (run->item->analysis.flags & PANGO_ANALYSIS_FLAG_IS_ELLIPSIS) return Engine::glyphUnits(run->glyphs);
    }
    return -1;
}

// What of `text` a cut where `mode` says may show, within one layout: the whole text,
// or where it is laid out in pieces, the first piece for a cut at the end, the last two
// for one at the start, and for one in the middle the first and the last two of pieces a
// third as long, joined (and bounded again: the join may nest deeper than either side).
std::string withinOneLayout(Engine& e, const std::string& text, PangoEllipsizeMode mode) {
    const size_t share = mode == PANGO_ELLIPSIZE_MIDDLE ? 3 : 2;
    const std::vector<size_t> ends = e.pieceEnds(text, false, share);
    if (ends.size() <= share) return mode == PANGO_ELLIPSIZE_END ? text.substr(0, ends[0]) : text;
    const size_t lastTwo = ends[ends.size() - 3];
    switch (mode) {
        case PANGO_ELLIPSIZE_START: return text.substr(lastTwo);
        case PANGO_ELLIPSIZE_MIDDLE: return boundedDirectionControls(text.substr(0, ends[0]) + text.substr(lastTwo));
        default: return text.substr(0, ends[0]);
    }
}

}  // namespace

std::string ellipsizedLine(Engine& e, const std::string& whole, bool bold, int widthUnits, PangoEllipsizeMode mode,
                           PangoDirection direction) {
    const std::string text = withinOneLayout(e, whole, mode);
    const int64_t drawnEllipsis = e.drawnUnits(kEllipsis, bold);
    const std::vector<size_t> starts = e.characterStarts(text);
    e.wrap(e.wrapLayout, text, bold, widthUnits, mode, direction);
    int64_t room = widthUnits;
    if (const int64_t shaped = ellipsisWidth(pango_layout_get_line_readonly(e.wrapLayout, 0)); shaped >= 0) {
        room += shaped - drawnEllipsis;
    }
    CutLine cut;
    std::string shown, before;
    int64_t step = 0;
    for (int attempt = 0; attempt < kEllipsisRefits; ++attempt) {
        e.wrap(e.wrapLayout, text, bold, static_cast<int>(std::clamp<int64_t>(room, 0, INT_MAX)), mode, direction);
        cut = ellipsisCut(pango_layout_get_line_readonly(e.wrapLayout, 0), starts);
        shown = cut.shown(text);
        const int64_t excess = e.drawnUnits(shown, bold) - widthUnits;
        if (excess <= 0 || room <= 0) break;
        // Pango cuts whole characters: a cut that did not move takes twice the room away.
        step = shown == before ? std::max(excess, 2 * step) : excess;
        room -= step;
        before = shown;
    }
    // Refits that ran out leave the line as drawn too wide: it loses a character at a
    // time beside its "…".
    while (e.drawnUnits(shown, bold) > widthUnits && dropBesideEllipsis(cut, starts, mode)) {
        shown = cut.shown(text);
    }
    return shown;
}

}  // namespace platform::ui::text
