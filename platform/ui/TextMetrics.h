// Text measurement and attributed text: advances come from the font that draws the text
// (TextEngine.h), so the frames the kit lays out hold the drawn glyphs; the same text,
// size and weight measure the same everywhere. A line is 1.2 x size tall.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/Geometry.h"

class UIFont;
class UIColor;

namespace platform::ui {

// Width of one line, shaped whole (a tab measures as a space; other control characters,
// newlines among them, as nothing; bad UTF-8 as the replacement character).
double textWidth(std::string_view text, const UIFont& font);

// Where a text that does not fit its lines loses characters for a "…".
enum class Ellipsize { None, Start, Middle, End };

struct TextLayout {
    std::vector<std::string> lines;
    CGSize size;  // widest line x (lines x line height + the spacing between them)
    bool truncated = false;  // lines were dropped by maxLines
    bool ellipsized = false;  // a line shows "…" for left-out text
};
// Breaks at newlines, then as the phone breaks text to fit maxWidth (<= 0: no
// wrapping): at the Unicode line-break opportunities (spaces, between ideographs,
// never before closing punctuation such as "，" or "。" nor after opening), and by
// character within a word wider than a line; a wrapped line keeps no trailing spaces.
// Each line's width is measured whole, as it is drawn. maxLines 0 keeps every line.
// With `ellipsize` and maxWidth > 0, a layout cut by maxLines fills its last line with
// as much of the rest as fits before "…" (at the line's end, start or middle), and a
// single-line layout cuts its line so; without it, the lines after maxLines are dropped.
// lineSpacing is added between lines, not after the last.
TextLayout layoutText(std::string_view text, const UIFont& font, double maxWidth, int maxLines = 0,
                      double lineSpacing = 0, Ellipsize ellipsize = Ellipsize::None);
// How many lines of `font` with `lineSpacing` between them fit in `height` (at least 1).
int linesFittingHeight(double height, const UIFont& font, double lineSpacing);

}  // namespace platform::ui

// Plain runs of text, each with its own font and colour (either may be absent:
// the view's own applies).
struct TextRun {
    std::string text;
    std::shared_ptr<UIFont> font;
    std::shared_ptr<UIColor> color;
};

class NSAttributedString {
public:
    NSAttributedString() = default;
    explicit NSAttributedString(std::string text, std::shared_ptr<UIFont> font = nullptr,
                                std::shared_ptr<UIColor> color = nullptr);
    void append(TextRun run) { runs_.push_back(std::move(run)); }
    const std::vector<TextRun>& runs() const { return runs_; }
    std::string string() const;
    size_t length() const;  // UTF-16 units
    // Measured run by run (each in its font, or `fallback`) on one line.
    CGSize size(const UIFont& fallback) const;
    // The paragraph style's extra space between lines, in points, for the whole text
    // (negative counts as 0). Labels and string drawing add it between wrapped lines.
    void setLineSpacing(double points) { lineSpacing_ = points > 0 ? points : 0; }
    double lineSpacing() const { return lineSpacing_; }

private:
    std::vector<TextRun> runs_;
    double lineSpacing_ = 0;
};

// The attributes that drawing and measuring read.
struct NSTextAttributes {
    std::shared_ptr<UIFont> font;
    std::shared_ptr<UIColor> foregroundColor;
    double lineSpacing = 0;  // extra points between lines (paragraph style)
};

namespace NSStringDrawing {
// One line, not wrapped; the system font at 12 points when no font is given.
CGSize sizeWithAttributes(std::string_view text, const NSTextAttributes& attributes);
// Wrapped to size.width, with the attributes' line spacing between lines; a height
// beyond size.height is cut to whole lines that fit.
CGRect boundingRectWithSize(std::string_view text, CGSize size, const NSTextAttributes& attributes);
// Records the text in the current drawing context with its line spacing.
void drawInRect(std::string_view text, CGRect rect, const NSTextAttributes& attributes);
void drawAtPoint(std::string_view text, CGPoint point, const NSTextAttributes& attributes);
}  // namespace NSStringDrawing
