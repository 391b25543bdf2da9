// The text engine's cut of a line wider than its label (TextEngineParts.h): a word pango
// could not break, or a line drawn wider than it was laid out, cut into runs of whole
// clusters; and the rule that moves a break off a closing mark, which the cut applies
// while it chooses each run's end and the line breaker (TextBreaker.cpp) at pango's breaks.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/TextEngineParts.h"

namespace platform::ui::text {

// Where a break before byte `at` (character `index`) of `text` goes so that the line
// after it does not start with a closing mark nor the line before it end with an opening
// one: back to the last character start after byte `from` (where the line before starts)
// where neither happens and something visible stays before it, the spaces before it
// staying with the line before. npos where the break stays: nothing need move, or there
// is no such start (the line before holds only marks besides its first character), and
// the mark starts the line. `attributes` are pango's for the whole text, one per
// character and one after.
size_t markFreeBreak(const std::string& text, const PangoLogAttr* attributes, size_t at, size_t index, size_t from);

class WordCut {
public:
    // For lines of `text` within `widthUnits` (>= 0) at the reference size; `attributes`
    // as markFreeBreak() takes them.
    WordCut(Engine& engine, const std::string& text, const PangoLogAttr* attributes, bool bold, int widthUnits);
    ~WordCut();
    WordCut(const WordCut&) = delete;
    WordCut& operator=(const WordCut&) = delete;

    // Cuts the line pango laid out as `laid` from byte `start` (character `index`) to
    // `end`, in a layout of the text from byte `offset`, into the longest runs of whole
    // clusters that fit the width as drawn, at least one cluster each (white space at a
    // run's end hangs past the width, as at a line's; spaces the line starts with go with
    // the cluster after them), none starting with a closing mark nor ending with an
    // opening one where markFreeBreak() can move its end, and appends them to `lines`.
    // The runs are chosen from the advances the line has in that layout, shaped alone and
    // measured as drawn a bounded number of times each: the line is not laid out again.
    // The last run goes on with the text after it: where it starts comes back (the rest
    // of the text starts anew there), unless it starts with a closing mark or the next
    // word does not fit beside it, when it is a line of its own; npos when the line was
    // taken whole.
    size_t cut(size_t start, size_t end, size_t index, const PangoLayoutLine* laid, size_t offset,
               std::vector<LineSpan>& lines);

private:
    struct Cluster {
        size_t at;      // byte
        size_t index;   // character
        int64_t units;  // advance as laid out in the line
        bool white;
    };

    void readClusters(size_t start, size_t end, size_t index, const PangoLayoutLine* laid, size_t offset);
    size_t at(size_t k) const;
    size_t longestShapedRun(size_t first, size_t shown, size_t& fewest);
    size_t drawnRun(size_t first, size_t last, size_t fewest, size_t shown, bool& moved);
    bool nearMark(size_t k) const;
    int64_t shownDrawn(size_t to) const;
    size_t shorterBy(size_t last, size_t fewest, int64_t excess) const;
    size_t visibleEnd(size_t first, size_t last) const;
    int64_t shapedUnits(size_t first, size_t last);
    bool startsWithMark(size_t k) const;
    bool endsLine(size_t k) const;

    Engine& e_;
    const std::string& text_;
    const PangoLogAttr* const attributes_;
    const bool bold_;
    const int widthUnits_;
    PangoGlyphString* glyphs_ = nullptr;  // shapes the runs
    // Of the line being cut:
    std::vector<Cluster> clusters_;
    std::vector<int64_t> advances_;        // by byte, while the clusters are read
    std::vector<const PangoItem*> items_;  // in the text's order
    size_t offset_ = 0;
    size_t end_ = 0;
    // Of the run drawnRun() chose last: its measure as drawn (-1 where it took none) and
    // one past its last cluster that is not white space.
    int64_t runDrawn_ = -1;
    size_t runVisible_ = 0;
};

}  // namespace platform::ui::text
