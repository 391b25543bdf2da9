#include "platform/ui/UILabel.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/CGContext.h"

QV_REGISTER_CLASS(UILabel, UIView,
                  QV_METHOD("setText:", setTextImpl),
                  QV_METHOD("text", textImpl))

UILabel::UILabel() : font_(UIFont::systemFontOfSize(17)), textColor_(UIColor::blackColor()) {
    setUserInteractionEnabled(false);
}

void UILabel::textChanged() {
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

void UILabel::setTextImpl(std::string text) {
    text_ = std::move(text);
    attributed_.reset();
    textChanged();
}

void UILabel::setAttributedText(std::optional<NSAttributedString> text) {
    text_ = text ? text->string() : "";
    attributed_ = std::move(text);
    textChanged();
}

void UILabel::setFont(const std::shared_ptr<UIFont>& font) {
    font_ = font ? font : UIFont::systemFontOfSize(17);
    textChanged();
}

void UILabel::setTextColor(const std::shared_ptr<UIColor>& color) {
    textColor_ = color ? color : UIColor::blackColor();
    setNeedsDisplay();
}

void UILabel::setNumberOfLines(int lines) {
    lines_ = lines;
    textChanged();
}

CGSize UILabel::measure(double width) const {
    CGSize size;
    if (attributed_ && lines_ == 1) {
        size = attributed_->size(*font_);
    } else {
        size = platform::ui::layoutText(text_, *font_, lines_ == 1 ? 0 : width, lines_, lineSpacing()).size;
    }
    return {std::ceil(size.width), std::ceil(size.height)};
}

double UILabel::lineSpacing() const { return attributed_ ? attributed_->lineSpacing() : 0; }

namespace {

constexpr const char* kEllipsis = "…";
constexpr double kFitSlack = 1e-9;

// The characters of a line, each as its UTF-8 bytes.
std::vector<std::string> characters(const std::string& line) {
    std::vector<std::string> out;
    for (unsigned char c : line) {
        if (out.empty() || (c & 0xC0) != 0x80) out.emplace_back();
        out.back() += static_cast<char>(c);
    }
    return out;
}

// The line cut with an ellipsis to fit `width`; `force` cuts a line that fits
// too (lines after it were left out), always at its tail.
std::string cutLine(const std::string& line, const UIFont& font, double width, NSLineBreakMode mode, bool force) {
    using platform::ui::textWidth;
    if (!force && textWidth(line, font) <= width + kFitSlack) return line;
    if (force) mode = NSLineBreakByTruncatingTail;
    const auto chars = characters(line);
    const double room = width - textWidth(kEllipsis, font);
    double used = 0;
    // Takes characters from the front (or back) while they fit `limit`.
    auto take = [&](size_t& from, size_t to, int step, double limit) {
        std::string taken;
        while (from != to) {
            const std::string& c = chars[step > 0 ? from : from - 1];
            const double w = textWidth(c, font);
            if (used + w > limit + kFitSlack) break;
            used += w;
            taken = step > 0 ? taken + c : c + taken;
            from = step > 0 ? from + 1 : from - 1;
        }
        return taken;
    };
    size_t front = 0, back = chars.size();
    switch (mode) {
        case NSLineBreakByTruncatingHead: return kEllipsis + take(back, front, -1, room);
        case NSLineBreakByTruncatingMiddle: {
            std::string head = take(front, back, 1, room / 2);
            std::string tail = take(back, front, -1, room);
            return head + kEllipsis + tail;
        }
        default: return take(front, back, 1, room) + kEllipsis;
    }
}

bool truncates(NSLineBreakMode mode) {
    return mode == NSLineBreakByTruncatingHead || mode == NSLineBreakByTruncatingTail ||
           mode == NSLineBreakByTruncatingMiddle;
}

}  // namespace

// A label not laid out yet (no width) shows its lines uncut.
UILabel::Shown UILabel::shown() const {
    const double width = frame().size.width;
    auto layout = platform::ui::layoutText(text_, *font_, lines_ == 1 ? 0 : width, lines_);
    Shown out{std::move(layout.lines), false};
    if (width <= 0 || out.lines.empty() || !truncates(lineBreakMode)) return out;
    // A label that may shrink its font fits more before it cuts.
    const double room = adjustsFontSizeToFitWidth && minimumScaleFactor > 0 && minimumScaleFactor < 1
                            ? width / minimumScaleFactor
                            : width;
    std::string& last = out.lines.back();
    std::string cut = cutLine(last, *font_, room, lineBreakMode, layout.truncated);
    out.cut = cut != last;
    last = std::move(cut);
    return out;
}

std::vector<std::string> UILabel::displayedLines() const { return shown().lines; }

std::string UILabel::displayedText() const {
    Shown s = shown();
    if (!s.cut) return text_;
    // The lines before the last are pieces of the text in order: keep the text
    // up to where the last one starts.
    size_t at = 0;
    for (size_t i = 0; i + 1 < s.lines.size(); ++i) {
        const size_t found = text_.find(s.lines[i], at);
        if (found == std::string::npos) break;
        at = found + s.lines[i].size();
    }
    while (at < text_.size() && (text_[at] == ' ' || text_[at] == '\n')) ++at;
    return text_.substr(0, s.lines.size() > 1 ? at : 0) + s.lines.back();
}

CGSize UILabel::sizeThatFits(CGSize size) { return measure(size.width); }

CGSize UILabel::intrinsicContentSize() { return measure(preferredMaxLayoutWidth); }

CGSize UILabel::layoutSizeForWidth(double width) {
    return measure(width > 0 && preferredMaxLayoutWidth <= 0 ? width : preferredMaxLayoutWidth);
}

void UILabel::drawRect(CGRect rect) {
    double lineHeight = font_->lineHeight();
    double spacing = lineSpacing();
    auto lines = displayedLines();
    double count = static_cast<double>(lines.size());
    double textHeight = lineHeight * count + spacing * std::max(0.0, count - 1);
    double y = rect.origin.y + (rect.size.height - textHeight) / 2;
    for (const auto& line : lines) {
        double w = platform::ui::textWidth(line, *font_);
        double x = alignment_ == NSTextAlignmentCenter  ? (rect.size.width - w) / 2
                   : alignment_ == NSTextAlignmentRight ? rect.size.width - w
                                                        : 0;
        NSStringDrawing::drawInRect(line, CGRectMake(x, y, w, lineHeight), {font_, textColor_});
        y += lineHeight + spacing;
    }
}

std::string UILabel::dumpDetails() {
    return "\"" + displayedText() + "\" color=" + textColor_->hexString();
}
