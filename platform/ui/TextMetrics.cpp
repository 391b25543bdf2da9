/*
 * Turns text into lines and sizes, and records text for drawing. Layout splits the text at
 * paragraph separators, has the pango engine break each paragraph with the line budget still left,
 * then adds up one size from the collected lines. The string-drawing functions work on top of that
 * layout: they fill in a default font and turn a height into a line limit before measuring.
 * Drawing only records an operation in the current context, with no layout stored in it.
 */
#include "platform/ui/TextMetrics.h"

#include <algorithm>
#include <utility>

#include "platform/foundation/TextUtil.h"
#include "platform/ui/CGContext.h"
#include "platform/ui/TextEngine.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/UIFont.h"

namespace platform::ui {
namespace {

// Where the paragraph that starts at `start` ends (npos: at the text's end), and how
// many bytes its end takes: "\n", or U+2028 or U+2029, which end a line alike (the
// engine would draw them as marks inside one).
std::pair<size_t, size_t> paragraphEnd(std::string_view text, size_t start) {
    // A byte scan is enough: in valid UTF-8 neither "\n" nor the lead byte E2 occurs inside
    // another character. At the last byte, substr() starts at the text's end and gives an empty
    // view, which matches neither separator.
    for (size_t at = start; at < text.size(); ++at) {
        if (text[at] == '\n') return {at, 1};
        if (text[at] == '\xE2' && text.substr(at + 1, 2) == "\x80\xA8") return {at, 3};
        if (text[at] == '\xE2' && text.substr(at + 1, 2) == "\x80\xA9") return {at, 3};
    }
    return {std::string_view::npos, 0};
}

}  // namespace

double textWidth(std::string_view text, const UIFont& font) { return text::lineWidth(text, font); }

TextLayout layoutText(std::string_view text, const UIFont& font, double maxWidth, int maxLines, double lineSpacing,
                      Ellipsize ellipsize) {
    TextLayout out;
    if (text.empty()) return out;
    std::vector<double> widths;  // of out.lines, as ParagraphLines::widths
    if (maxWidth <= 0) ellipsize = Ellipsize::None;
    size_t start = 0;
    while (true) {
        const auto [end, separator] = paragraphEnd(text, start);
        std::string_view paragraph = text.substr(start, end == std::string_view::npos ? end : end - start);
        // Never 0 when maxLines is set, since the check at the loop's end leaves first; 0 would
        // mean no limit to the engine. With maxLines 3 and two lines taken, the next paragraph
        // gets 1.
        const int room = maxLines > 0 ? maxLines - static_cast<int>(out.lines.size()) : 0;
        text::ParagraphLines lines = text::paragraphLines(paragraph, font, maxWidth, room, ellipsize);
        out.lines.insert(out.lines.end(), lines.lines.begin(), lines.lines.end());
        widths.insert(widths.end(), lines.widths.begin(), lines.widths.end());
        out.truncated = lines.cut;
        out.ellipsized = lines.cut && ellipsize != Ellipsize::None;
        if (end == std::string_view::npos || out.truncated) break;
        start = end + separator;
        // Reached only when a separator was found, so something always follows, if only an empty
        // paragraph: "a\n" with maxLines 1 is truncated, while without a limit it gives "a" and
        // "".
        if (maxLines > 0 && static_cast<int>(out.lines.size()) >= maxLines) {
            out.truncated = true;
            break;
        }
    }
    // Whole paragraphs were left out after the last line: it still ends in "…", before
    // which it is cut as a line cut with "…" at its end is.
    if (out.truncated && !out.ellipsized && ellipsize != Ellipsize::None) {
        out.lines.back() = text::lineWithEllipsis(out.lines.back(), font, maxWidth);
        // The stored width belonged to the line before its cut; -1 has the loop below measure the
        // new text.
        widths.back() = -1;
        out.ellipsized = true;
    }
    // The lines the engine measured as it broke them are not measured again.
    for (size_t i = 0; i < out.lines.size(); ++i) {
        out.size.width = std::max(out.size.width, widths[i] >= 0 ? widths[i] : textWidth(out.lines[i], font));
    }
    double count = static_cast<double>(out.lines.size());
    // Three lines of height 12 with spacing 2 take 3 x 12 + 2 x 2 = 40.
    out.size.height = count * font.lineHeight() + std::max(0.0, count - 1) * std::max(0.0, lineSpacing);
    return out;
}

int linesFittingHeight(double height, const UIFont& font, double lineSpacing) {
    double spacing = std::max(0.0, lineSpacing);
    // n lines take n x line height + (n - 1) x spacing.
    return std::max(1, static_cast<int>((height + spacing) / (font.lineHeight() + spacing) + 1e-9));
}

}  // namespace platform::ui

NSAttributedString::NSAttributedString(std::string text, std::shared_ptr<UIFont> font, std::shared_ptr<UIColor> color) {
    runs_.push_back({std::move(text), std::move(font), std::move(color)});
}

std::string NSAttributedString::string() const {
    std::string s;
    for (const auto& r : runs_) s += r.text;
    return s;
}

size_t NSAttributedString::length() const { return platform::utf16Length(string()); }

// Runs sit side by side, so widths add up and the tallest font sets the height. Each run is shaped
// alone, and newlines in it add neither width nor height.
CGSize NSAttributedString::size(const UIFont& fallback) const {
    CGSize size;
    for (const auto& r : runs_) {
        const UIFont& f = r.font ? *r.font : fallback;
        size.width += platform::ui::textWidth(r.text, f);
        size.height = std::max(size.height, f.lineHeight());
    }
    return size;
}

namespace NSStringDrawing {
namespace {
std::shared_ptr<UIFont> fontOf(const NSTextAttributes& a) { return a.font ? a.font : UIFont::systemFontOfSize(12); }
}  // namespace

CGSize sizeWithAttributes(std::string_view text, const NSTextAttributes& attributes) {
    // Width 0 turns wrapping off, but newlines still start new lines and add to the height.
    return platform::ui::layoutText(text, *fontOf(attributes), 0).size;
}

CGRect boundingRectWithSize(std::string_view text, CGSize size, const NSTextAttributes& attributes) {
    auto font = fontOf(attributes);
    int maxLines = 0;
    // The limit uses the same font and spacing as the layout below, so the two agree on what fits.
    // A height of 0 or less leaves the lines unlimited; otherwise at least one line is kept, even
    // if it is taller than size.height.
    if (size.height > 0) maxLines = platform::ui::linesFittingHeight(size.height, *font, attributes.lineSpacing);
    auto layout = platform::ui::layoutText(text, *font, size.width, maxLines, attributes.lineSpacing);
    return CGRectMake(0, 0, layout.size.width, layout.size.height);
}

void drawInRect(std::string_view text, CGRect rect, const NSTextAttributes& attributes) {
    CGContext* c = UIGraphicsGetCurrentContext();
    if (!c) return;
    DrawOperation op(DrawOperation::Kind::Text);
    op.rect = rect;
    // Copied, because the recorded operation can outlive the caller's view.
    op.text = std::string(text);
    op.font = fontOf(attributes);
    op.color = attributes.foregroundColor ? attributes.foregroundColor : UIColor::blackColor();
    op.lineSpacing = std::max(0.0, attributes.lineSpacing);
    c->record(std::move(op));
}

void drawAtPoint(std::string_view text, CGPoint point, const NSTextAttributes& attributes) {
    CGSize size = sizeWithAttributes(text, attributes);
    drawInRect(text, CGRectMake(point.x, point.y, size.width, size.height), attributes);
}
}  // namespace NSStringDrawing
