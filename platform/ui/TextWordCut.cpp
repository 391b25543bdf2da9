// Cutting a line wider than its label. Pango places a word it cannot break whole on a line
// of its own (the line breaker asks it for word boundaries only: its own cut walks the
// rest of a word at every line and ends the process where a cluster's parts give a break
// opportunity), so the engine cuts the line by the advances pango gave its clusters, and
// pango is never asked to fit a line narrower than what it must place whole. Each run is
// chosen as the line's advances reach, then shaped alone with the line's items, then
// measured as drawn (a layout of its own, whose width the line brings along and the
// cache keeps); where either says it is wider, clusters whose advances make up the excess
// leave it, a bounded number of times. Where the next run would start with a closing
// mark (or this one end with an opening one), the run's end moves back while it is
// chosen, over the same clusters: a moved break inside a long word never lays the word
// out again, and each cluster is measured a bounded number of times whatever marks the
// word holds, so a word of any length costs its length.
#include "platform/ui/TextWordCut.h"

#include <algorithm>

namespace platform::ui::text {
namespace {

// Times a run is made shorter by the excess its shaping or its drawing shows before it
// keeps its first cluster alone (an excess is local to the run's ends: one or two do).
constexpr int kRunRefits = 4;
// Clusters a run takes beyond what the line's advances allowed, where shaped alone it is
// narrower (shaping across its end).
constexpr int kRunGrowths = 4;

// Where the last character before byte `at` (character `index`, moved back with it)
// that is not white space starts, looking no further back than byte `from`; npos when
// there is none.
size_t lastVisibleBefore(const std::string& text, const PangoLogAttr* attributes, size_t at, size_t& index,
                         size_t from) {
    const char* base = text.data();
    while (at > from) {
        const char* last = base + at;
        do {
            last = g_utf8_prev_char(last);
            --index;
        } while (index > 0 && !attributes[index].is_cursor_position);
        at = static_cast<size_t>(last - base);
        if (!attributes[index].is_white) return at;
    }
    return std::string::npos;
}

}  // namespace

size_t markFreeBreak(const std::string& text, const PangoLogAttr* attributes, size_t at, size_t index, size_t from) {
    if (at == 0) return std::string::npos;
    size_t start = at;
    size_t last = lastVisibleBefore(text, attributes, start, index, from);
    while (last != std::string::npos && (Engine::closesText(g_utf8_get_char(text.data() + start)) ||
                                         Engine::opensText(g_utf8_get_char(text.data() + last)))) {
        start = last;
        last = lastVisibleBefore(text, attributes, start, index, from);
    }
    if (start == at || last == std::string::npos) return std::string::npos;
    return start;
}

WordCut::WordCut(Engine& engine, const std::string& text, const PangoLogAttr* attributes, bool bold, int widthUnits)
    : e_(engine), text_(text), attributes_(attributes), bold_(bold), widthUnits_(widthUnits) {}

WordCut::~WordCut() {
    if (glyphs_) pango_glyph_string_free(glyphs_);
}

size_t WordCut::cut(size_t start, size_t end, size_t index, const PangoLayoutLine* laid, size_t offset,
                    std::vector<LineSpan>& lines) {
    readClusters(start, end, index, laid, offset);
    size_t shown = clusters_.size();  // clusters before the white space at the end
    while (shown > 1 && clusters_[shown - 1].white) --shown;
    bool moved = false;  // whether the run from `first` starts where a break moved off a mark
    for (size_t first = 0;;) {
        size_t fewest = 0;
        size_t last = longestShapedRun(first, shown, fewest);
        // A last run that a moved break starts goes on with the text after it unmeasured,
        // as the rest laid out from the moved break would.
        if (first > 0 && last >= shown && (moved || startsWithMark(first) || !endsLine(first))) {
            return clusters_[first].at;
        }
        last = drawnRun(first, last, fewest, shown, moved);
        if (last >= shown) {
            lines.emplace_back(at(first), end, shownDrawn(end));
            return std::string::npos;
        }
        lines.emplace_back(at(first), at(last), shownDrawn(at(last)));
        first = last;
    }
}

// The clusters of the line from byte `start` (character `index`) to `end`, laid out as
// `laid` in a layout of the text from byte `offset`, with their advances; and its items.
void WordCut::readClusters(size_t start, size_t end, size_t index, const PangoLayoutLine* laid, size_t offset) {
    std::vector<int64_t>& advances = advances_;  // at the byte where a glyph's cluster starts
    advances.assign(end - start, 0);
    items_.clear();
    for (GSList* r = laid->runs; r; r = r->next) {
        const auto* run = static_cast<PangoGlyphItem*>(r->data);
        items_.push_back(run->item);
        const size_t item = offset + static_cast<size_t>(run->item->offset) - start;
        for (int g = 0; g < run->glyphs->num_glyphs; ++g) {
            // Past `end` lies what a stretch was laid out followed by.
            const size_t byte = item + static_cast<size_t>(run->glyphs->log_clusters[g]);
            if (byte < advances.size()) advances[byte] += run->glyphs->glyphs[g].geometry.width;
        }
    }
    std::sort(items_.begin(), items_.end(),
              [](const PangoItem* a, const PangoItem* b) { return a->offset < b->offset; });
    clusters_.clear();
    clusters_.reserve(end - start);  // at most a cluster a byte: no growing in steps while pango shapes
    const char* base = text_.data();
    for (size_t at = start, i = index; at < end; ++i) {
        const auto next = static_cast<size_t>(g_utf8_next_char(base + at) - base);
        if (at == start || attributes_[i].is_cursor_position) clusters_.push_back({at, i, 0, true});
        for (size_t b = at; b < next; ++b) clusters_.back().units += advances[b - start];
        clusters_.back().white = clusters_.back().white && attributes_[i].is_white;
        at = next;
    }
    offset_ = offset;
    end_ = end;
}

size_t WordCut::at(size_t k) const { return k < clusters_.size() ? clusters_[k].at : end_; }

// The end of the longest run from cluster `first` that fits, shaped alone with the line's
// items (past `fewest`, set to one past the first visible cluster: a run shows something).
// As far as the advances in the line reach, then shorter or longer where shaping alone
// says so: the advances hold the shaping across the run's ends. Spaces after the run hang
// at its end, as at a line's, even past a cluster wider than the width.
size_t WordCut::longestShapedRun(size_t first, size_t shown, size_t& fewest) {
    size_t last = first + 1;  // one past the run's last cluster
    int64_t units = clusters_[first].units;
    // Spaces the line starts with go with the cluster after them; but the paragraph's own
    // leading spaces make a run of their own, which shows nothing, where that cluster does
    // not fit beside them (a closing mark, which no break may come before).
    while (last < shown && clusters_[last - 1].white) units += clusters_[last++].units;
    if (clusters_[first].white && clusters_[first].at == 0 && last - 1 > first && units > widthUnits_) {
        fewest = last - 1;
        return fewest;
    }
    fewest = last;
    for (; last < shown && units + clusters_[last].units <= widthUnits_; ++last) units += clusters_[last].units;
    for (int refit = 0; last > fewest; ++refit) {
        const int64_t excess = shapedUnits(first, last) - widthUnits_;
        if (excess <= 0) break;
        last = refit < kRunRefits ? shorterBy(visibleEnd(first, last), fewest, excess) : fewest;
    }
    for (int grown = 0; last < shown; ++last) {
        if (clusters_[last].white) continue;
        if (grown++ == kRunGrowths || shapedUnits(first, last + 1) > widthUnits_) break;
    }
    return last;
}

// The run from `first` to `last` with its end moved off a closing mark where the next run
// would start with one (markFreeBreak), measured as drawn (white space at its end left
// out), and made shorter while it is wider than the width so (down to `fewest`: a first
// cluster wider than the width is drawn clipped). `shown` ends the line's last run,
// whose end is a break opportunity; `moved` tells whether the end came from markFreeBreak().
size_t WordCut::drawnRun(size_t first, size_t last, size_t fewest, size_t shown, bool& moved) {
    runDrawn_ = -1;
    for (int refit = 0;; ++refit) {
        moved = false;
        if (last < shown && nearMark(last)) {
            const size_t to =
                markFreeBreak(text_, attributes_, clusters_[last].at, clusters_[last].index, clusters_[first].at);
            if (to != std::string::npos) {
                moved = true;
                last = static_cast<size_t>(std::lower_bound(clusters_.begin() + static_cast<std::ptrdiff_t>(first),
                                                            clusters_.begin() + static_cast<std::ptrdiff_t>(last), to,
                                                            [](const Cluster& c, size_t byte) { return c.at < byte; }) -
                                           clusters_.begin());
            }
        }
        const size_t visible = visibleEnd(first, last);
        if (visible <= fewest) return last;
        const int64_t drawn = e_.drawnUnits(std::string_view(text_).substr(at(first), at(visible) - at(first)), bold_);
        const int64_t excess = drawn - widthUnits_;
        if (excess <= 0) {
            runDrawn_ = drawn;
            runVisible_ = visible;
            return last;
        }
        last = refit < kRunRefits ? shorterBy(visible, fewest, excess) : fewest;
        // Spaces after it still hang at its end.
        while (last < shown && clusters_[last].white) ++last;
    }
}

// The measure as drawn of the line that the run drawnRun() chose last shows, where it
// ends at byte `to`: the run's, where only spaces follow what it measured (a line shows
// no spaces at its end); -1 where it measured none.
int64_t WordCut::shownDrawn(size_t to) const {
    if (runDrawn_ < 0) return -1;
    const auto from = static_cast<std::ptrdiff_t>(at(runVisible_));
    const bool spaces = std::all_of(text_.begin() + from, text_.begin() + static_cast<std::ptrdiff_t>(to),
                                    [](char c) { return c == ' '; });
    return spaces ? runDrawn_ : -1;
}

// Whether markFreeBreak() may move a break before cluster `k` (> 0): it starts with a
// closing mark, or the cluster before it is white space or starts with an opening mark.
bool WordCut::nearMark(size_t k) const {
    const Cluster& before = clusters_[k - 1];
    return Engine::closesText(g_utf8_get_char(text_.data() + clusters_[k].at)) || attributes_[before.index].is_white ||
           Engine::opensText(g_utf8_get_char(text_.data() + before.at));
}

// `last` moved back over clusters whose advances in the line make up `excess` (at least
// one), no further than `fewest`.
size_t WordCut::shorterBy(size_t last, size_t fewest, int64_t excess) const {
    if (last <= fewest) return fewest;
    do {
        excess -= clusters_[--last].units;
    } while (last > fewest && excess > 0);
    return last;
}

// One past the last cluster of the run that is not white space (its first, at least).
size_t WordCut::visibleEnd(size_t first, size_t last) const {
    while (last > first + 1 && clusters_[last - 1].white) --last;
    return last;
}

// The advance of the run from cluster `first` to `last` (white space at its end left out),
// shaped alone item by item with the line's items.
int64_t WordCut::shapedUnits(size_t first, size_t last) {
    const size_t from = at(first), to = at(visibleEnd(first, last));
    if (!glyphs_) glyphs_ = pango_glyph_string_new();
    auto item = std::upper_bound(items_.begin(), items_.end(), from, [&](size_t byte, const PangoItem* i) {
        return byte < offset_ + static_cast<size_t>(i->offset + i->length);
    });
    int64_t units = 0;
    for (; item != items_.end() && offset_ + static_cast<size_t>((*item)->offset) < to; ++item) {
        const size_t itemStart = offset_ + static_cast<size_t>((*item)->offset);
        const size_t a = std::max(from, itemStart);
        const size_t b = std::min(to, itemStart + static_cast<size_t>((*item)->length));
        PangoAnalysis analysis = (*item)->analysis;
        analysis.flags &= ~PANGO_ANALYSIS_FLAG_NEED_HYPHEN;
        e_.handed(std::string_view(text_).substr(a, b - a));
        pango_shape_with_flags(text_.data() + a, static_cast<int>(b - a), text_.data() + a, static_cast<int>(b - a),
                               &analysis, glyphs_, PANGO_SHAPE_NONE);
        units += Engine::glyphUnits(glyphs_);
    }
    return units;
}

// Whether cluster `k` starts with a closing mark (one the run before could not hand a
// character down for): what is left of a word cut before its marks, which the next
// word mostly fits beside, so the rest starts anew there without measuring them.
bool WordCut::startsWithMark(size_t k) const { return Engine::closesText(g_utf8_get_char(text_.data() + at(k))); }

// Whether the last run of the line, from cluster `k` to the line's end (a break
// opportunity or the text's end), is a line of its own: the word after it, measured
// with it as drawn, would not fit. The layout's lines then go on from the line's end,
// where the rest laid out from the run would start its second line too.
bool WordCut::endsLine(size_t k) const {
    if (end_ == text_.size()) return true;
    const char* base = text_.data();
    size_t index = clusters_[k].index;
    for (const char* at = base + clusters_[k].at; at < base + end_; at = g_utf8_next_char(at)) ++index;
    size_t wordEnd = end_, shownEnd = end_;  // the next break opportunity; before its white space
    do {
        if (!attributes_[index].is_white) shownEnd = static_cast<size_t>(g_utf8_next_char(base + wordEnd) - base);
        wordEnd = static_cast<size_t>(g_utf8_next_char(base + wordEnd) - base);
        ++index;
    } while (wordEnd < text_.size() && !attributes_[index].is_line_break);
    return e_.referenceUnits(std::string_view(text_).substr(clusters_[k].at, shownEnd - clusters_[k].at), bold_) >
           widthUnits_;
}

}  // namespace platform::ui::text
