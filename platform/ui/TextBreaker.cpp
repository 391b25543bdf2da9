// The line breaker: the lines of one pango layout of a whole paragraph, broken at word
// boundaries, with three mends:
// - a line wider than the width (a word or a cluster wider than a line: pango places it
//   whole), or drawn wider than it was laid out, is cut into the longest runs of whole
//   clusters that fit as drawn, at least one cluster each, none starting with a closing
//   mark nor ending with an opening one where the run's end can move off it, by the
//   advances the layout gave the line (TextWordCut.cpp); the last run goes on with the
//   text after it, which is laid out again from the run's start;
// - a line that starts inside a cluster (pango breaks at an opportunity the cluster's
//   parts give) starts at the cluster instead, or, where the line before holds nothing
//   else, the line before takes the whole cluster; the rest is laid out again from there;
// - a line that would start with a closing mark ("，", "："), or end with an opening one,
//   where pango broke after a space, hands its last visible characters (clusters: marks,
//   modifiers and joined parts with them) down to the next line, as few as leave neither,
//   or none where only its first would stay: the mark starts the line then. A break moves
//   once; the rest is laid out again from the moved character.
// The clusters are the whole paragraph's, where both its text and its layout start one. A
// line that fits, the most of them, costs a sum of its glyphs' advances and a measure as
// drawn, which the line's own measure reads again from the cache.
//
// Laying the whole rest out again at every such move costs the square of the text in a
// narrow label, so the rest is laid out a stretch at a time from the moved character.
// A stretch's lines but its last (which may run on past the stretch: of a long word cut
// there, the rest would start anew at its last run in the stretch, where the whole
// rest's cut goes on) are the rest's, and
// are taken until a break moves again (the rest starts anew there), or until one starts
// at a fresh start where a line of the first layout starts too: from there the rest goes
// on as the first layout does, whose lines serve again. A stretch that reaches neither
// before its last line is laid out again twice as long. So whatever the text holds, a
// stretch costs at most about four times the text taken from it plus eight lines, and
// the paragraph goes through pango a bounded number of times; fresh starts only save
// work. A stretch ends at a fresh start where one lies near; ended elsewhere, its lines
// but the last are taken as the rest's because what lies past a line's end moves that
// end only through the next few characters (shaping, a break rule's look-ahead), which
// the line after it holds, and through the script that figures and marks at the
// stretch's start take from the first letter after them, however far: a stretch without
// it is laid out followed by it, past a zero-width space that keeps it out of the
// stretch's last word and cluster as the text's end does, and its lines past the stretch
// serve nothing; in a paragraph written both ways, through the levels of the text before
// its end, which a stretch ends only where they are settled, or, once the paragraph has
// read a bounded share of its bytes looking for such places, anywhere (spendOnLevels()).
// Settled or not, the levels split the items pango reads a script's words in, so a line
// that a stretch of a paragraph written both ways ends where neither the whole paragraph
// nor the whole rest breaks (the rest laid out whole once for the stretch, while the
// paragraph has laid out no more than a few times its bytes so; past that, the whole
// paragraph's breaks stand for the rest's) ends at the whole rest's last break in it
// instead, or, with none there, is cut as the word it starts, laid out alone once and
// taken but for its last run at most (endAtWholeBreak()); the rest starts anew there as at
// a moved break. The stretch is never laid out longer for it, so the cost above holds,
// plus the bounded share of whole rests.
//
// A fresh start is a boundary between two Han ideographs with no bracket opened before it
// still open, in a paragraph with no directional embedding or isolate. Across it nothing
// before it changes what comes after it, nor the other way: it is a break opportunity
// and a character start whatever surrounds it, no break rule looks across it (they look
// back over spaces, numbers, regional indicators and joiners, forward over a number's
// signs, and a dictionary reads a run of Thai or Lao letters: none of them holds an
// ideograph), the script's runs are cut there and no bracket's script comes from the
// other side, shaping is cut with them, and the levels either side are resolved alone
// (the strong neighbours there are the ideographs, and no bracket pairs across).
#include "platform/ui/TextBreaker.h"

#include <fribidi.h>

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/ui/TextWordCut.h"

namespace platform::ui::text {
namespace {

// Between a stretch and the character it is laid out followed by: as at the text's end,
// the stretch's last word and cluster end there, and nothing is added to their width.
constexpr const char* kZeroWidthSpace = "\u200B";
// Characters a stretch of a paragraph laid out again holds at least: a few lines of a
// narrow label.
constexpr size_t kSmallestStretch = 16;
// Brackets open at once beyond which the breaker stops looking for fresh starts
// (pango follows fewer).
constexpr size_t kDeepestBrackets = 64;
// Embeddings and isolates open at once from which the levels are not followed: each
// raises the level by one at least, and levels stop at 125, so one of them overflowed.
constexpr size_t kDeepestLevels = 126;
// Clusters from a line's end on that the break rules may read to place that end.
constexpr size_t kBreakLookAhead = 3;
// Bytes past the shortest stretches that a paragraph reads, in all, to find where levels
// are settled: per byte of the paragraph, and for each paragraph.
constexpr size_t kLevelsReadPerByte = 4;
constexpr size_t kLevelsReadPerParagraph = 2048;
// Bytes of rests laid out whole that a paragraph reads, in all, to check where a stretch's
// lines end: per byte of the paragraph, and for each paragraph.
constexpr size_t kRestsReadPerByte = 4;
constexpr size_t kRestsReadPerParagraph = 2048;
// The highest level an embedding or isolate opens.
constexpr int kDeepestLevel = 125;
// What an opening bracket without a known partner awaits: no character.
constexpr gunichar kNoPartner = 0x110000;

class LineBreaker {
public:
    LineBreaker(Engine& engine, const std::string& text, bool bold, int widthUnits, PangoDirection direction)
        : e_(engine), text_(text), bold_(bold), widthUnits_(widthUnits), direction_(direction) {}
    ~LineBreaker() {
        if (restLayout_) g_object_unref(restLayout_);
    }
    LineBreaker(const LineBreaker&) = delete;
    LineBreaker& operator=(const LineBreaker&) = delete;

    std::vector<LineSpan> lines() {
        e_.wrap(e_.wrapLayout, text_, bold_, widthUnits_, PANGO_ELLIPSIZE_NONE, direction_);
        readFirstLayout();
        // At most a line a character: the lines are not moved in steps while pango shapes.
        spans_.reserve(characterCount_ + 1);
        size_t line = 0;  // of the first layout, to take next
        for (size_t from = takeFirstLayout(line); from != std::string::npos; from = takeFirstLayout(line)) {
            do {
                from = takeRest(from, line);
            } while (from != std::string::npos);
        }
        return spans_;
    }

private:
    // The first layout's lines and what the breaker reads of it later: where each line
    // starts in characters, and the characters' starts.
    void readFirstLayout() {
        size_t characters = 0;
        for (GSList* l = pango_layout_get_lines_readonly(e_.wrapLayout); l; l = l->next) {
            const auto* line = static_cast<PangoLayoutLine*>(l->data);
            const auto start = static_cast<size_t>(line->start_index);
            const auto length = static_cast<size_t>(line->length);
            first_.emplace_back(start, start + length);
            firstLines_.push_back(static_cast<PangoLayoutLine*>(l->data));
            firstCharacters_.push_back(characters);
            characters += static_cast<size_t>(g_utf8_strlen(text_.data() + start, static_cast<gssize>(length)));
        }
        int count = 0;
        const PangoLogAttr* laid = pango_layout_get_log_attrs_readonly(e_.wrapLayout, &count);
        attributes_.assign(laid, laid + count);
        keepWholeCharacters();
        if (widthUnits_ >= 0) cut_.emplace(e_, text_, attributes_.data(), bold_, widthUnits_);
        characterCount_ = characters;
        levelsLeft_ = kLevelsReadPerByte * text_.size() + kLevelsReadPerParagraph;
        restsLeft_ = kRestsReadPerByte * text_.size() + kRestsReadPerParagraph;
        const int ownLevel = direction_ == PANGO_DIRECTION_RTL ? 1 : 0;
        for (GSList* l = pango_layout_get_lines_readonly(e_.wrapLayout); l && !mixedLevels_; l = l->next) {
            for (GSList* r = static_cast<PangoLayoutLine*>(l->data)->runs; r && !mixedLevels_; r = r->next) {
                mixedLevels_ = static_cast<PangoGlyphItem*>(r->data)->item->analysis.level != ownLevel;
            }
        }
    }

    // A layout reads its character starts item by item, and its items split where the font
    // changes: a script's rules then read the joiner that ends one character as starting
    // another (a consonant with its virama and a joiner, then a bracket the next font
    // draws). A character starts only where the whole text's characters start too, as the
    // engine's other cuts read them. Only the scripts whose clusters pango tailors read
    // them apart: in any other text the layout's are the whole text's, read no more.
    void keepWholeCharacters() {
        if (!Engine::breaksTailored(text_)) return;
        const std::vector<PangoLogAttr> whole = e_.textAttributes(text_);
        for (size_t i = 1; i + 1 < attributes_.size(); ++i) {
            if (!whole[i].is_cursor_position) attributes_[i].is_cursor_position = FALSE;
        }
    }

    // Whether `text` holds a character that opens or closes a directional embedding,
    // override or isolate: what it opens may span any boundary.
    static bool embedsDirections(const std::string& text) {
        // Their UTF-8 encodings: E2 80 AA-AE and E2 81 A6-A9.
        for (size_t at = text.find('\xE2'); at != std::string::npos && at + 2 < text.size();
             at = text.find('\xE2', at + 1)) {
            const auto second = static_cast<unsigned char>(text[at + 1]);
            const auto third = static_cast<unsigned char>(text[at + 2]);
            if ((second == 0x80 && third >= 0xAA && third <= 0xAE) || (second == 0x81 && third >= 0xA6 && third <= 0xA9)) {
                return true;
            }
        }
        return false;
    }

    // Takes the first layout's lines from `line` on; where one would split a mark, the
    // character that moves (where the rest starts), npos after the last line.
    size_t takeFirstLayout(size_t line) {
        for (; line < first_.size(); ++line) {
            const size_t moved = handDown(first_[line].first, firstCharacters_[line]);
            if (moved != std::string::npos) return moved;
            const size_t cut =
                takeLine(first_[line].first, first_[line].second, firstCharacters_[line], firstLines_[line], 0);
            if (cut != std::string::npos) return cut;
        }
        return std::string::npos;
    }

    // Takes the lines of the rest laid out from byte `from`, a stretch at a time; returns
    // where the rest starts anew when a break moves, or else npos with `line` set to the
    // first layout's line that serves again (past the last one at the text's end).
    size_t takeRest(size_t from, size_t& line) {
        if (from == text_.size()) {
            line = first_.size();
            return std::string::npos;
        }
        if (!freshFound_) {
            if (mixedLevels_) readClosings();
            findFreshStarts();
        }
        spendOnLevels(from);
        const size_t before = spans_.back().second - spans_.back().first;
        size_t stretch = std::max(kSmallestStretch, 8 * static_cast<size_t>(g_utf8_strlen(
                                                            text_.data() + spans_.back().first,
                                                            static_cast<gssize>(before))));
        while (true) {
            const size_t to = e_.wholeRests && !levelsSpent_ ? text_.size() : stretchEnd(from, stretch);
            const bool last = to == text_.size();
            e_.wrap(e_.windowLayout, scriptedStretch(from, to), bold_, widthUnits_, PANGO_ELLIPSIZE_NONE, direction_);
            const size_t taken = spans_.size();
            for (GSList* l = pango_layout_get_lines_readonly(e_.windowLayout); l; l = l->next) {
                const auto* laid = static_cast<PangoLayoutLine*>(l->data);
                const size_t start = from + static_cast<size_t>(laid->start_index);
                const size_t end = start + static_cast<size_t>(laid->length);
                // The line that reaches the stretch's end may run on past it (and holds the
                // letter laid out after it): the stretch takes nothing of it, nor of a line
                // that ends a cluster or two before it where the whole paragraph has no break,
                // which the break rules found there only for lack of what follows (a number's
                // sign, an opening bracket and a digit stay together).
                if (!last && end >= to) break;
                const size_t index = characterIndex(start);
                if (!last && !breakHolds(start, end, index, to)) break;
                const size_t moved = handDown(start, index);
                if (moved != std::string::npos) return moved;
                if (start != from && restartsAfresh(start)) {
                    const size_t k = firstLayoutLineAt(start);
                    if (k != std::string::npos) {
                        line = k;
                        return std::string::npos;
                    }
                }
                if (!last) {
                    const size_t back = endAtWholeBreak(from, start, end, index);
                    if (back != std::string::npos) return back;
                }
                const size_t cut = takeLine(start, end, index, laid, from);
                if (cut != std::string::npos) return cut;
            }
            if (last) {
                line = first_.size();
                return std::string::npos;
            }
            // Not one line ended before the stretch's last. The next stretch reaches past
            // this one's end, which settled levels may have put far past its shortest.
            spans_.erase(spans_.begin() + static_cast<std::ptrdiff_t>(taken), spans_.end());
            stretch = std::max(2 * stretch,
                               static_cast<size_t>(g_utf8_strlen(text_.data() + from, static_cast<gssize>(to - from))));
        }
    }

    // Whether the break that ends the line of bytes [start, end) (character `index` on),
    // laid out in a stretch that ends at byte `to`, is the whole rest's too: the break rules
    // read a few clusters past it, which the stretch holds, or the whole paragraph breaks
    // there as well.
    bool breakHolds(size_t start, size_t end, size_t index, size_t to) const {
        index += static_cast<size_t>(g_utf8_strlen(text_.data() + start, static_cast<gssize>(end - start)));
        const size_t endIndex = index;
        size_t count = kBreakLookAhead;
        for (const char* c = text_.data() + end; static_cast<size_t>(c - text_.data()) < to;
             c = g_utf8_next_char(c), ++index) {
            if (attributes_[index].is_cursor_position && --count == 0) return true;
        }
        return attributes_[endIndex].is_line_break;
    }

    // In a paragraph written both ways, a line of bytes [start, end) (character `index` on)
    // that a stretch of the rest from byte `from` ends where the whole rest does not break:
    // pango reads a script's words item by item, and items split where levels change, which
    // what lies past the stretch may move (a bracket before figures in an isolate, taken
    // into a Thai word apart from them in the stretch, would end a line alone). The line
    // ends instead at the whole rest's last break in it, where what it keeps fits as drawn;
    // with none there, it starts a word that runs on past it, which is laid out alone on one
    // line and cut as a word wider than the width is. What is taken so is the rest's, and
    // where the rest starts anew comes back; npos where the line stays: the whole paragraph
    // or the whole rest breaks at its end, or its last break in it leaves too much. Reads
    // the line, and the word, twice.
    size_t endAtWholeBreak(size_t from, size_t start, size_t end, size_t index) {
        // A line that starts inside a cluster is joined to the one before it (takeLine()).
        if (!mixedLevels_ || widthUnits_ < 0 || !attributes_[index].is_cursor_position) return std::string::npos;
        const size_t endIndex =
            index + static_cast<size_t>(g_utf8_strlen(text_.data() + start, static_cast<gssize>(end - start)));
        if (attributes_[endIndex].is_line_break) return std::string::npos;
        // Past what the paragraph may spend on whole rests, the whole paragraph's breaks
        // stand for the rest's: they differ only where text before the rest moves a break,
        // and a stretch's own, which lack what follows, differ more.
        const PangoLogAttr* rest = restBreaks(from);
        const size_t first = rest ? characterIndex(from) : 0;
        if (!rest) rest = attributes_.data();
        const auto breaks = [&](size_t at) {
            return rest[at - first].is_line_break && attributes_[at].is_cursor_position;
        };
        if (breaks(endIndex)) return std::string::npos;
        size_t at = endIndex;
        for (const char* c = g_utf8_prev_char(text_.data() + end); c > text_.data() + start;
             c = g_utf8_prev_char(c)) {
            if (!breaks(--at)) continue;
            const auto back = static_cast<size_t>(c - text_.data());
            const int64_t drawn = drawnUnits(start, back);
            if (drawn > widthUnits_) return std::string::npos;
            spans_.emplace_back(start, back, drawn);
            return back;
        }
        const char* wordEnd = text_.data() + end;
        for (at = endIndex; wordEnd < text_.data() + text_.size() && !breaks(at); ++at) {
            wordEnd = g_utf8_next_char(wordEnd);
        }
        const auto to = static_cast<size_t>(wordEnd - text_.data());
        e_.wrap(e_.windowLayout, scriptedStretch(start, to), bold_, -1, PANGO_ELLIPSIZE_NONE, direction_);
        const size_t cut = takeLine(start, to, index, pango_layout_get_line_readonly(e_.windowLayout, 0), start);
        return cut != std::string::npos ? cut : to;
    }

    // The break opportunities of the rest from byte `from` laid out whole, one per character
    // and one after; null once laying out whole rests so would pass what the paragraph may
    // spend on them (kRestsReadPerByte), when the whole paragraph's serve instead. Only a
    // line that a stretch ends where the whole paragraph has no break asks, and the rest is
    // laid out once for all such lines of one stretch.
    const PangoLogAttr* restBreaks(size_t from) {
        if (from == restFrom_) return restAttributes_.data();
        if (text_.size() - from > restsLeft_) return nullptr;
        restsLeft_ -= text_.size() - from;
        if (!restLayout_) restLayout_ = e_.wrappingLayout();
        e_.wrap(restLayout_, std::string_view(text_).substr(from), bold_, -1, PANGO_ELLIPSIZE_NONE, direction_);
        int count = 0;
        const PangoLogAttr* laid = pango_layout_get_log_attrs_readonly(restLayout_, &count);
        restAttributes_.assign(laid, laid + count);
        restFrom_ = from;
        return restAttributes_.data();
    }

    // Where the rest from byte `from` has its levels settled only past the stretch's
    // shortest end, reading up to there counts against what the paragraph may spend so; once
    // it is spent, the levels of each stretch are taken as laid out, settled or not (the
    // whole rests then take the same stretches). So a paragraph whose levels hang, at
    // every moved break, on text far on (brackets whose pairs chain to its end, an override
    // the rest starts inside, with a strong character written the other way at the end)
    // costs linear time too; its lines still fit the width, and may differ from the whole
    // rests' where a stretch's end changes the levels before it.
    void spendOnLevels(size_t from) {
        if (!mixedLevels_ || levelsSpent_) return;
        const char* base = text_.data();
        const char* shortest = base + from;
        for (size_t i = 0; i < kSmallestStretch && shortest < base + text_.size(); ++i) {
            shortest = g_utf8_next_char(shortest);
        }
        const auto first = static_cast<size_t>(shortest - base);
        const char* longest = shortest;
        for (size_t i = 0; i < kSmallestStretch && longest < base + text_.size(); ++i) {
            longest = g_utf8_next_char(longest);
        }
        const size_t settled =
            levelsSettledFrom(from, first, static_cast<size_t>(longest - base), first + levelsLeft_,
                              firstOwnScriptFrom(from));
        if (settled == std::string::npos) {
            levelsSpent_ = true;
        } else {
            // The text's end may lie a character past the farthest byte read.
            levelsLeft_ -= std::min(levelsLeft_, settled - first);
        }
    }

    // Where a stretch of at least `stretch` characters from byte `from` ends: at the first
    // fresh start within `stretch` characters more, or else at the next cluster's start,
    // or the text's end.
    size_t stretchEnd(size_t from, size_t stretch) {
        const char* base = text_.data();
        const char* end = base + text_.size();
        const char* shortest = base + from;
        for (size_t i = 0; i < stretch && shortest < end; ++i) shortest = g_utf8_next_char(shortest);
        const char* longest = shortest;
        for (size_t i = 0; i < stretch && longest < end; ++i) longest = g_utf8_next_char(longest);
        const auto fresh = std::lower_bound(fresh_.begin(), fresh_.end(), static_cast<size_t>(shortest - base));
        if (fresh != fresh_.end() && *fresh <= static_cast<size_t>(longest - base)) return *fresh;
        return levelsSettledFrom(from, static_cast<size_t>(shortest - base), static_cast<size_t>(longest - base),
                                 text_.size(), firstOwnScriptFrom(from));
    }

    // The first cluster's start from byte `shortest` on where the levels of the text from
    // byte `from` are settled, whatever follows: anywhere in a paragraph whose characters
    // all take its own level; in another, after a strong character or a digit with no
    // embedding, isolate or bracket opened since `from` still open that something after
    // may close, and no isolate open that takes its direction from a strong character
    // still to come. What follows resolves the neutrals after the last strong character or
    // number (a number settles the neutrals before it as a strong character does, and
    // takes its own level from what precedes it), an isolate's direction and a bracket
    // pair's; what nothing closes runs to the paragraph's end at the level it opened. Were
    // figures and marks no end, or brackets and isolates that nothing closes awaited, a
    // paragraph of them with a letter written the other way after them would lay its whole
    // rest out at every moved break. The text's end when there is no such start, or where
    // more embeddings and isolates are open than levels go; npos when none lies at or before
    // byte `farthest`.
    //
    // Levels are settled too where the run of one level the character before sits in has
    // its own direction after its last strong character (or has none yet: a run starts in
    // its own direction), with no number's sign waiting there for a digit in a run written
    // right to left, and each run around it (of an isolate or embedding opened since `from`)
    // had its own direction where that one opened. A neutral after such a character takes
    // the run's direction whatever strong character follows it, and a bracket there takes
    // it or none, paired or not. An embedding's run may go on after its end only into an
    // embedding of its level right after it, and the run around it only through an empty
    // one. Without this, a paragraph whose run holds only neutrals, brackets and isolates
    // until a word at its end would lay its whole rest out at every moved break.
    size_t levelsSettledFrom(size_t from, size_t shortest, size_t longest, size_t farthest, size_t followedBy) const {
        const bool followed = mixedLevels_ && !levelsSpent_;
        // The first start from `shortest` on that the run's own direction settles; one after
        // a strong character is taken before it up to byte `longest`, where a stretch that
        // ends there more likely holds the next moved break.
        size_t ownSettled = std::string::npos;
        std::vector<Enclosing> embedded;  // since `from`: the embeddings and isolates open that something closes
        size_t blocking = 0;               // of `embedded`, those whose run is not followed
        std::vector<Awaited> awaited;  // since `from`: the brackets open, innermost last
        std::vector<Opened> opened;    // in a paragraph of no embeddings or isolates: every bracket open
        size_t openAwaited = 0;        // of `opened`, those awaited
        bool pairingStopped = false;   // more brackets opened at once than the levels pair
        size_t strongEnd = 0;          // the end of the last strong character or digit since `from`
        size_t isolates = 0;  // since `from`: the isolates open, closed later or not
        size_t unclosed = 0;  // since `from`: the embeddings and isolates opened that nothing closes
        bool strongBefore = false;
        size_t directionGivenBefore = 0;  // the end of the strong characters that give isolates open their direction
        size_t otherGivenBefore = 0;      // the same, of those characters but the last
        Run run{direction_ == PANGO_DIRECTION_RTL ? 1 : 0, false, true, false};
        bool popped = false;  // an embedding ended with nothing kept since: one of its level opened now joins it
        const char* end = text_.data() + text_.size();
        size_t index = characterIndex(from);
        for (const char* at = text_.data() + from; at < end; at = g_utf8_next_char(at), ++index) {
            const auto offset = static_cast<size_t>(at - text_.data());
            if (offset >= shortest && attributes_[index].is_cursor_position) {
                if (!followed) return offset;
                if (offset >= directionGivenBefore || givenAsFollowed(offset, otherGivenBefore, directionGivenBefore,
                                                                      followedBy)) {
                    if (embedded.empty() && strongBefore && awaited.empty() && openAwaited == 0) return offset;
                    if (ownSettled == std::string::npos && blocking == 0 && run.own && !run.signAwaits) {
                        ownSettled = offset;
                    }
                }
                if (ownSettled != std::string::npos && offset >= longest) return ownSettled;
            }
            if (!followed) continue;
            if (offset > farthest) return ownSettled;
            const gunichar c = g_utf8_get_char(at);
            const FriBidiCharType type = fribidi_get_bidi_type(c);
            strongBefore = false;
            if (embedded.size() + unclosed >= kDeepestLevels) break;
            // A character the levels keep ends the runs of the embeddings opened just before it.
            if (!FRIBIDI_IS_EXPLICIT_OR_BN(type)) {
                for (size_t k = embedded.size(); k > 0 && embedded[k - 1].awaitsContent; --k) {
                    embedded[k - 1].awaitsContent = false;
                    if (embedded[k - 1].blocks && !embedded[k - 1].overflows) {
                        embedded[k - 1].blocks = false;
                        --blocking;
                    }
                }
                popped = false;
            }
            if (c >= 0x202A && c <= 0x202E && c != 0x202C) {
                const bool rightToLeft = c == 0x202B || c == 0x202E;
                const bool overrides = c == 0x202D || c == 0x202E;
                if (closedLater(offset)) {
                    // The run it ends may go on past it only through an empty embedding: it is
                    // followed once the embedding holds a character, or where its neutrals
                    // already take its direction.
                    enclose(embedded, blocking, run, false, !run.own || run.signAwaits, rightToLeft, overrides);
                    if (popped) run.own = false;
                } else {
                    ++unclosed;
                    openRun(embedded.empty(), rightToLeft, overrides, run, awaited);
                }
            } else if (c >= 0x2066 && c <= 0x2068) {
                // In the run around it, an isolate stands for a neutral.
                run.signAwaits = false;
                ++isolates;
                const bool rightToLeft = c == 0x2067 || (c == 0x2068 && firstStrongRightToLeft(offset));
                if (closedLater(offset)) {
                    enclose(embedded, blocking, run, true, !run.own, rightToLeft, false);
                } else {
                    ++unclosed;
                    openRun(embedded.empty(), rightToLeft, false, run, awaited);
                }
                if (const auto given = directionFrom_.find(offset); given != directionFrom_.end()) {
                    if (given->second + 1 > directionGivenBefore) {
                        otherGivenBefore = directionGivenBefore;
                        directionGivenBefore = given->second + 1;
                    } else {
                        otherGivenBefore = std::max(otherGivenBefore, given->second + 1);
                    }
                }
            } else if (c == 0x202C) {
                if (!embedded.empty() && !embedded.back().isolate) {
                    leave(embedded, blocking, run);
                    // The run after it is another run of the outer level: it starts at the
                    // embedding's level, and an embedding of that level right after it joins it.
                    run.own = false;
                    popped = true;
                }
            } else if (c == 0x2069) {
                if (std::any_of(embedded.begin(), embedded.end(), [](const Enclosing& e) { return e.isolate; })) {
                    while (!embedded.back().isolate) leave(embedded, blocking, run);
                    leave(embedded, blocking, run);
                    // Brackets pair within an isolate, never across its ends.
                    --isolates;
                    while (!awaited.empty() && awaited.back().isolates > isolates) awaited.pop_back();
                }
                run.signAwaits = false;
                if (run.overridden) run.own = true;
            } else if (const FriBidiBracketType bracket = fribidi_get_bracket(c); bracket != FRIBIDI_NO_BRACKET) {
                run.signAwaits = false;
                if (run.overridden) run.own = true;
                if (!explicitCodes_) {
                    if (!pairingStopped) {
                        strongBefore = pairBracket(opened, openAwaited, pairingStopped, bracket, offset, strongEnd);
                    }
                } else if (!FRIBIDI_IS_BRACKET_OPEN(bracket)) {
                    closeAwaited(awaited, FRIBIDI_BRACKET_ID(bracket), isolates);
                } else if (mayPair(FRIBIDI_BRACKET_ID(bracket), offset)) {
                    awaited.push_back({FRIBIDI_BRACKET_ID(bracket), isolates});
                }
            } else {
                strongBefore = strong(c) || g_unichar_isdigit(c);
                if (strongBefore) strongEnd = offset + 1;
                if (run.overridden) {
                    if (!FRIBIDI_IS_EXPLICIT_OR_BN(type)) run.own = true;
                } else if (FRIBIDI_IS_NUMBER_SEPARATOR_OR_TERMINATOR(type)) {
                    // Right to left, it is a number or a neutral by what follows it.
                    run.signAwaits = run.level % 2 == 1;
                } else if (type != FRIBIDI_TYPE_NSM && !FRIBIDI_IS_EXPLICIT_OR_BN(type)) {
                    run.signAwaits = false;
                    run.own = ownAfter(type, run.level % 2 == 1, run.own);
                }
            }
        }
        return ownSettled != std::string::npos ? ownSettled : text_.size();
    }

    // Whether a stretch that ends at byte `at`, laid out followed by the character at byte
    // `followedBy` (scriptedStretch()), gives the isolates open in it the directions the
    // whole paragraph gives them, where one of them takes its direction from a character
    // after `at`: from the last of those characters (before `lastGivenBefore`; the others
    // before `othersGivenBefore`) being the one that follows the stretch, with no strong
    // character nor isolate's opener or end between. Whatever reads the isolates' directions
    // then reads the same up to it in both, so a stretch that would wait for a word at the
    // paragraph's end to settle an isolate's direction is not laid out to there at each
    // moved break.
    bool givenAsFollowed(size_t at, size_t othersGivenBefore, size_t lastGivenBefore, size_t followedBy) const {
        if (at < othersGivenBefore || lastGivenBefore != followedBy + 1) return false;
        const auto next = std::lower_bound(directional_.begin(), directional_.end(), at);
        return next != directional_.end() && *next == followedBy;
    }

    // The run of one level the levels are read in: its level, whether its characters are
    // overridden, whether its neutrals take its direction whatever follows them (its last
    // strong character does, or none stands in it yet), and whether a number's sign or
    // separator there waits for what follows it.
    struct Run {
        int level;
        bool overridden;
        bool own;
        bool signAwaits;
    };

    // An embedding or isolate open that something after closes: the run around it, and
    // whether the levels are not followed while it is open (the run around it waits for
    // what follows its end, or the levels go no higher).
    struct Enclosing {
        Run outer;
        bool isolate;
        bool blocks;
        bool overflows;
        bool awaitsContent;  // an embedding with nothing kept in it yet
    };

    // Enters an embedding or isolate that something closes: its run starts in its own
    // direction; the run around it is followed again once the embedding holds a character
    // unless `outerWaits`.
    static void enclose(std::vector<Enclosing>& embedded, size_t& blocking, Run& run, bool isolate, bool outerWaits,
                        bool rightToLeft, bool overrides) {
        const int next = rightToLeft ? (run.level + 1) | 1 : (run.level + 2) & ~1;
        const bool overflows = next > kDeepestLevel;
        const bool blocks = overflows || outerWaits;
        embedded.push_back({run, isolate, blocks, overflows, !isolate});
        blocking += blocks;
        run = {overflows ? run.level : next, overrides, true, false};
    }

    // Leaves the innermost embedding or isolate: the run around it goes on.
    static void leave(std::vector<Enclosing>& embedded, size_t& blocking, Run& run) {
        blocking -= embedded.back().blocks;
        run = embedded.back().outer;
        embedded.pop_back();
    }

    // A bracket open in a paragraph of no embeddings or isolates, as the levels pair them
    // from the break on: where it stands and whether a closing bracket may still pair it.
    struct Opened {
        FriBidiChar pair;
        size_t at;
        bool awaited;
    };

    // Pairs the bracket at byte `at` as the levels pair brackets in a paragraph of no
    // embeddings or isolates: one closing pairs with the innermost opening one of its pair
    // and leaves those opened inside it unpaired; an opening one beyond the deepest the
    // levels follow stops all pairing after it. An opening bracket is awaited only if a
    // closing one may pair it. Returns whether the bracket closes a pair that holds a
    // strong character or a digit: such a pair takes a direction of its own, so settles
    // what comes before it as a strong character does.
    bool pairBracket(std::vector<Opened>& opened, size_t& openAwaited, bool& pairingStopped,
                     FriBidiBracketType bracket, size_t at, size_t strongEnd) const {
        const FriBidiChar pair = FRIBIDI_BRACKET_ID(bracket);
        if (FRIBIDI_IS_BRACKET_OPEN(bracket)) {
            if (opened.size() == kPairedBracketsOpen) {
                pairingStopped = true;
                opened.clear();
                openAwaited = 0;
                return false;
            }
            const bool awaited = mayPair(pair, at) && !std::binary_search(unpaired_.begin(), unpaired_.end(), at);
            opened.push_back({pair, at, awaited});
            openAwaited += awaited;
            return false;
        }
        for (size_t k = opened.size(); k > 0; --k) {
            if (opened[k - 1].pair != pair) continue;
            const bool strongWithin = strongEnd > opened[k - 1].at;
            for (size_t j = k - 1; j < opened.size(); ++j) openAwaited -= opened[j].awaited;
            opened.resize(k - 1);
            return strongWithin;
        }
        return false;
    }

    // A bracket open, as the levels pair brackets: its pair and the isolates open around it.
    struct Awaited {
        FriBidiChar pair;
        size_t isolates;
    };

    // A closing bracket of `pair` closes the innermost bracket of `awaited` of that pair
    // opened within the same isolate (`isolates` deep), and takes out those opened inside
    // it, as the pairing of brackets for their levels does: they are left unpaired.
    static void closeAwaited(std::vector<Awaited>& awaited, FriBidiChar pair, size_t isolates) {
        for (size_t k = awaited.size(); k > 0 && awaited[k - 1].isolates == isolates; --k) {
            if (awaited[k - 1].pair == pair) {
                awaited.resize(k - 1);
                return;
            }
        }
    }

    // An embedding, override or isolate that nothing closes opens a run of a higher level
    // that lasts to the paragraph's end: one that starts in its own direction, where no
    // bracket opened before it pairs. Where something opened since the break is still open
    // around it, its run is not followed.
    static void openRun(bool outermost, bool rightToLeft, bool overrides, Run& run, std::vector<Awaited>& awaited) {
        const int next = rightToLeft ? (run.level + 1) | 1 : (run.level + 2) & ~1;
        if (!outermost || next > kDeepestLevel) {
            run.own = false;
            return;
        }
        run = {next, overrides, true, false};
        awaited.clear();
    }

    // Whether, after a character of bidi type `type` in a run written right to left or
    // not, the neutrals that follow take the run's direction whatever comes after them,
    // given whether they did before it. A letter decides. A European number takes the
    // direction of the letter before it where that is written left to right, and acts as
    // one written right to left, so changes nothing. An Arabic number acts as a letter
    // written right to left.
    static bool ownAfter(FriBidiCharType type, bool rightToLeft, bool own) {
        if (FRIBIDI_IS_LETTER(type)) return (FRIBIDI_IS_RTL(type) != 0) == rightToLeft;
        if (type == FRIBIDI_TYPE_AN) return rightToLeft;
        return own;
    }

    // Whether the first strong character in the isolate opened at byte `at` (past the
    // isolates in it) is written right to left.
    bool firstStrongRightToLeft(size_t at) const {
        const auto given = directionFrom_.find(at);
        return given != directionFrom_.end() &&
               FRIBIDI_IS_RTL(fribidi_get_bidi_type(g_utf8_get_char(text_.data() + given->second)));
    }

    // Where the last closing bracket of each pair stands (a bracket of the paragraph's
    // levels: pango's, which pairs "（" with ")" too), and which embeddings and isolates
    // something after them closes (a pop of their own, or of the isolate around them), so
    // that what nothing closes is not awaited. Read over the whole paragraph, where the
    // rest from a moved break holds less: there a pop may close nothing (it is awaited
    // then to the end), and a bracket in an isolate opened before the break may pair past
    // the isolate's end, so any closing bracket after it counts.
    void readClosings() {
        struct Open {
            size_t at;
            bool isolate;
            bool seeking;  // an isolate that takes its direction from its first strong character, not found yet
        };
        std::vector<Open> open;  // innermost last
        const char* end = text_.data() + text_.size();
        for (const char* at = text_.data(); at < end; at = g_utf8_next_char(at)) {
            const gunichar c = g_utf8_get_char(at);
            const auto offset = static_cast<size_t>(at - text_.data());
            if ((c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)) explicitCodes_ = true;
            if (c >= 0x202A && c <= 0x202E && c != 0x202C) {
                open.push_back({offset, false, false});
            } else if (c >= 0x2066 && c <= 0x2068) {
                directional_.push_back(offset);
                open.push_back({offset, true, c == 0x2068});
            } else if (c == 0x202C) {
                if (!open.empty() && !open.back().isolate) {
                    closedOpeners_.push_back(open.back().at);
                    open.pop_back();
                }
            } else if (c == 0x2069) {
                directional_.push_back(offset);
                if (std::any_of(open.begin(), open.end(), [](const Open& o) { return o.isolate; })) {
                    while (!open.back().isolate) {
                        closedOpeners_.push_back(open.back().at);
                        open.pop_back();
                    }
                    closedOpeners_.push_back(open.back().at);
                    open.pop_back();
                }
            } else if (const FriBidiBracketType bracket = fribidi_get_bracket(c); bracket != FRIBIDI_NO_BRACKET) {
                if (!FRIBIDI_IS_BRACKET_OPEN(bracket)) lastClosing_[FRIBIDI_BRACKET_ID(bracket)] = offset;
            } else if (strong(c)) {
                directional_.push_back(offset);
                // The first strong character in an isolate, past those of the isolates in it,
                // gives it its direction.
                const auto isolate = std::find_if(open.rbegin(), open.rend(), [](const Open& o) { return o.isolate; });
                if (isolate != open.rend() && isolate->seeking) {
                    directionFrom_[isolate->at] = offset;
                    isolate->seeking = false;
                }
            }
        }
        std::sort(closedOpeners_.begin(), closedOpeners_.end());
        if (!explicitCodes_) readUnpaired();
    }

    // The opening brackets of a paragraph of no embeddings or isolates that no closing
    // bracket pairs from whatever break before them the rest is laid out: those still open
    // at the end when the whole paragraph's brackets are paired with no bound on how many
    // are open. Brackets open before one only ever take it out with them, never pair it.
    void readUnpaired() {
        struct Open {
            FriBidiChar pair;
            size_t at;
        };
        std::vector<Open> open;  // innermost last
        std::unordered_map<FriBidiChar, std::vector<size_t>> innermost;  // a pair -> its places in `open`
        const char* end = text_.data() + text_.size();
        for (const char* at = text_.data(); at < end; at = g_utf8_next_char(at)) {
            const FriBidiBracketType bracket = fribidi_get_bracket(g_utf8_get_char(at));
            if (bracket == FRIBIDI_NO_BRACKET) continue;
            const FriBidiChar pair = FRIBIDI_BRACKET_ID(bracket);
            if (FRIBIDI_IS_BRACKET_OPEN(bracket)) {
                innermost[pair].push_back(open.size());
                open.push_back({pair, static_cast<size_t>(at - text_.data())});
                continue;
            }
            const auto found = innermost.find(pair);
            if (found == innermost.end() || found->second.empty()) continue;
            const size_t k = found->second.back();
            while (open.size() > k) {
                innermost[open.back().pair].pop_back();
                open.pop_back();
            }
        }
        for (const Open& o : open) unpaired_.push_back(o.at);
    }

    // Whether a bracket of `pair` opened at byte `at` may pair with one after it.
    bool mayPair(FriBidiChar pair, size_t at) const {
        const auto found = lastClosing_.find(pair);
        return found != lastClosing_.end() && found->second > at;
    }

    // Whether the embedding or isolate opened at byte `at` is closed after it.
    bool closedLater(size_t at) const { return std::binary_search(closedOpeners_.begin(), closedOpeners_.end(), at); }

    // The text of bytes [from, to) to lay out as the stretch of the rest from `from`: the
    // bytes themselves, followed, where they hold no character of a script of its own and
    // the rest does, by a zero-width space and the first such character. Pango gives the
    // characters of no script before it (figures, brackets, marks, spaces) its script, and
    // with it their font, shaping and break rules, however far it lies.
    std::string_view scriptedStretch(size_t from, size_t to) {
        const std::string_view stretch = std::string_view(text_).substr(from, to - from);
        const size_t scripted = firstOwnScriptFrom(from);
        if (scripted < to || scripted == text_.size()) return stretch;
        const auto length = static_cast<size_t>(g_utf8_next_char(text_.data() + scripted) - (text_.data() + scripted));
        followed_.assign(stretch).append(kZeroWidthSpace).append(text_, scripted, length);
        return followed_;
    }

    // Where the first character from byte `from` on that has a script of its own starts;
    // the text's end when none has. The rest starts further on at each call, so the text
    // is read once.
    size_t firstOwnScriptFrom(size_t from) {
        if (from < scriptSoughtFrom_ || from > scripted_) {
            scriptSoughtFrom_ = from;
            const char* end = text_.data() + text_.size();
            const char* at = text_.data() + from;
            while (at < end && !ownScript(g_utf8_get_char(at))) at = g_utf8_next_char(at);
            scripted_ = static_cast<size_t>(at - text_.data());
        }
        return scripted_;
    }

    static bool ownScript(gunichar c) {
        const GUnicodeScript script = g_unichar_get_script(c);
        return script != G_UNICODE_SCRIPT_COMMON && script != G_UNICODE_SCRIPT_INHERITED &&
               script != G_UNICODE_SCRIPT_UNKNOWN;
    }

    // Whether `c` has a direction of its own (a letter of a script written either way).
    static bool strong(gunichar c) {
        // Deprecated in favour of a layout's finding of its runs' directions; what one
        // character is alone is what is asked here.
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        return pango_unichar_direction(c) != PANGO_DIRECTION_NEUTRAL;
        G_GNUC_END_IGNORE_DEPRECATIONS
    }

    // Whether the lines of the rest start afresh at byte `at`.
    bool restartsAfresh(size_t at) const { return std::binary_search(fresh_.begin(), fresh_.end(), at); }

    // The boundaries between two Han ideographs where no bracket opened before is still
    // open: pango gives a closing bracket the script of the opening one it closes, which
    // would carry the text before a boundary into the runs after it. Brackets are
    // counted more widely than pango counts them and closed only by their own partner
    // innermost, so that a boundary found here has none open in pango's count either.
    void findFreshStarts() {
        freshFound_ = true;
        if (e_.wholeRests || embedsDirections(text_)) return;
        std::vector<gunichar> awaited;  // the closing partners of the brackets open, innermost last
        gunichar previous = 0;
        const char* end = text_.data() + text_.size();
        for (const char* at = text_.data(); at < end; at = g_utf8_next_char(at)) {
            const gunichar c = g_utf8_get_char(at);
            if (awaited.empty() && ideograph(c) && ideograph(previous)) {
                fresh_.push_back(static_cast<size_t>(at - text_.data()));
            }
            if (const gunichar partner = closingPartner(c)) {
                if (awaited.size() == kDeepestBrackets) return;  // deeper than pango follows
                awaited.push_back(partner);
            } else if (!awaited.empty() && awaited.back() == c) {
                awaited.pop_back();
            }
            previous = c;
        }
    }

    // For an opening bracket or quote, the character that closes it (one that closes
    // nothing when it has no partner); 0 for any other.
    static gunichar closingPartner(gunichar c) {
        switch (g_unichar_type(c)) {
            case G_UNICODE_OPEN_PUNCTUATION: {
                gunichar mirrored = 0;
                return g_unichar_get_mirror_char(c, &mirrored) ? mirrored : kNoPartner;
            }
            case G_UNICODE_INITIAL_PUNCTUATION:
                switch (c) {
                    case 0x00AB: return 0x00BB;
                    case 0x2018: return 0x2019;
                    case 0x201C: return 0x201D;
                    case 0x2039: return 0x203A;
                    default: return kNoPartner;
                }
            default: return c == '<' ? '>' : 0;
        }
    }

    static bool ideograph(gunichar c) {
        return g_unichar_get_script(c) == G_UNICODE_SCRIPT_HAN &&
               g_unichar_break_type(c) == G_UNICODE_BREAK_IDEOGRAPHIC;
    }

    // The first layout's line that starts at byte `at`, npos when none does.
    size_t firstLayoutLineAt(size_t at) const {
        auto found = std::lower_bound(first_.begin(), first_.end(), at,
                                      [](const Span& line, size_t byte) { return line.first < byte; });
        return found != first_.end() && found->first == at ? static_cast<size_t>(found - first_.begin())
                                                           : std::string::npos;
    }

    // Takes the line pango laid out from byte `start` (character `index`) to `end` as
    // `laid`, in a layout of the text from byte `offset`, when it starts at a cluster's start
    // and fits the width, as laid out and as drawn (white space at its end may hang past
    // it); else mends it, and where the rest starts anew comes back (npos when the line is
    // taken). A line is drawn alone: where its characters take other faces than in the
    // paragraph (a mark after a no-break space, an emoji sequence cut from its start), it
    // is wider than it was laid out, and is cut as a word wider than the width is.
    size_t takeLine(size_t start, size_t end, size_t index, const PangoLayoutLine* laid, size_t offset) {
        if (!spans_.empty() && start < text_.size() && !attributes_[index].is_cursor_position) {
            return joinCluster(start, index);
        }
        if (widthUnits_ < 0) {
            spans_.emplace_back(start, end);
            return std::string::npos;
        }
        if (lineUnits(laid) <= widthUnits_) {
            if (const int64_t drawn = drawnUnits(start, end); drawn <= widthUnits_) {
                spans_.emplace_back(start, end, drawn);
                return std::string::npos;
            }
        }
        return cut_->cut(start, end, index, laid, offset, spans_);
    }

    // Pango broke inside the cluster that holds byte `at` (character `index`), at a break
    // opportunity the cluster's parts give: the line before ends at the cluster's start
    // instead, or, holding nothing before it, takes the whole cluster. Where the rest
    // starts comes back.
    size_t joinCluster(size_t at, size_t index) {
        const char* base = text_.data();
        const char* clusterStart = base + at;
        for (size_t i = index; !attributes_[i].is_cursor_position; --i) clusterStart = g_utf8_prev_char(clusterStart);
        LineSpan& before = spans_.back();
        before.drawn = -1;
        if (static_cast<size_t>(clusterStart - base) > before.first) {
            before.second = static_cast<size_t>(clusterStart - base);
        } else {
            const char* clusterEnd = base + at;
            for (size_t i = index;
                 clusterEnd < base + text_.size() && (i == index || !attributes_[i].is_cursor_position); ++i) {
                clusterEnd = g_utf8_next_char(clusterEnd);
            }
            before.second = static_cast<size_t>(clusterEnd - base);
        }
        return before.second;
    }

    // The advance of a laid-out line in pango units, white space at its end included.
    static int64_t lineUnits(const PangoLayoutLine* laid) {
        int64_t units = 0;
        for (GSList* r = laid->runs; r; r = r->next) {
            units += Engine::glyphUnits(static_cast<PangoGlyphItem*>(r->data)->glyphs);
        }
        return units;
    }

    // The advance of bytes [start, end) as the line they make is drawn: without the spaces
    // at its end, from the cache of measured texts, where the line's own measure finds it.
    int64_t drawnUnits(size_t start, size_t end) {
        while (end > start && text_[end - 1] == ' ') --end;
        return end > start ? e_.drawnUnits(std::string_view(text_).substr(start, end - start), bold_) : 0;
    }

    // The index of the character at byte `at` (a character start) in the whole text.
    size_t characterIndex(size_t at) const {
        auto line = std::upper_bound(first_.begin(), first_.end(), at,
                                     [](size_t byte, const Span& l) { return byte < l.first; });
        const auto k = static_cast<size_t>(line - first_.begin()) - 1;
        return firstCharacters_[k] +
               static_cast<size_t>(g_utf8_pointer_to_offset(text_.data() + first_[k].first, text_.data() + at));
    }

    // Where a line starting at byte `at` (character `index`) would start with a closing
    // mark or leave an opening one last on the line before, the line before ends where
    // markFreeBreak() moves the break, and where the rest starts comes back; npos where
    // the break stays. So a moved break is never moved again, and a run of marks wider
    // than a line costs no more than other text. Characters are the whole paragraph's clusters.
    size_t handDown(size_t at, size_t index) {
        if (spans_.empty()) return std::string::npos;
        const size_t moved = markFreeBreak(text_, attributes_.data(), at, index, spans_.back().first);
        if (moved != std::string::npos) spans_.back() = LineSpan(spans_.back().first, moved);
        return moved;
    }

    Engine& e_;
    const std::string& text_;
    const bool bold_;
    const int widthUnits_;
    const PangoDirection direction_;
    std::vector<Span> first_;                       // the first layout's lines
    std::vector<size_t> firstCharacters_;           // the character index where each starts
    // The first layout's, one per character and one after, with the whole text's character starts.
    std::vector<PangoLogAttr> attributes_;
    size_t characterCount_ = 0;
    std::vector<size_t> fresh_;                     // where the rest starts afresh, in order
    std::vector<size_t> closedOpeners_;             // the embeddings and isolates something closes, in order
    std::unordered_map<FriBidiChar, size_t> lastClosing_;  // a bracket pair -> where its last closing one stands
    bool explicitCodes_ = false;                    // the paragraph holds embeddings or isolates
    std::vector<size_t> unpaired_;                  // without them: the opening brackets nothing pairs, in order
    // An isolate that its first strong character gives its direction -> where that stands.
    std::unordered_map<size_t, size_t> directionFrom_;
    std::vector<size_t> directional_;               // where strong characters and isolates' openers and ends stand, in order
    bool freshFound_ = false;
    size_t scriptSoughtFrom_ = std::string::npos;   // where firstOwnScriptFrom() last read from
    size_t scripted_ = 0;                           // the first character from there with a script of its own
    std::string followed_;                          // a stretch and what gives it its script
    std::vector<PangoLayoutLine*> firstLines_;      // the first layout's, as pango laid them out
    std::optional<WordCut> cut_;                    // of the lines wider than the width, once attributes_ are read
    bool mixedLevels_ = false;                      // some characters take another level than the paragraph's
    size_t levelsLeft_ = 0;                         // see spendOnLevels()
    bool levelsSpent_ = false;
    size_t restsLeft_ = 0;                          // see restBreaks()
    size_t restFrom_ = std::string::npos;           // where the rest restAttributes_ are of starts
    std::vector<PangoLogAttr> restAttributes_;
    PangoLayout* restLayout_ = nullptr;             // the wrapping context's, released with the breaker
    std::vector<LineSpan> spans_;                   // the lines taken
};

}  // namespace

std::vector<LineSpan> lineSpans(Engine& engine, const std::string& text, bool bold, int widthUnits,
                                PangoDirection direction) {
    return LineBreaker(engine, text, bold, widthUnits, direction).lines();
}

}  // namespace platform::ui::text
