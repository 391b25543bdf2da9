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
// A label of several lines shrinks its font by this many points a step.
constexpr double kShrinkStep = 0.5;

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

bool UILabel::fits(const UIFont& font, CGSize box) const {
    if (lines_ == 1) return platform::ui::layoutText(text_, font, 0, 1).size.width <= box.width + kFitSlack;
    auto layout = platform::ui::layoutText(text_, font, box.width, lines_, lineSpacing());
    if (layout.truncated || layout.size.width > box.width + kFitSlack) return false;
    if (box.height <= 0) return true;
    return static_cast<int>(layout.lines.size()) <= platform::ui::linesFittingHeight(box.height, font, lineSpacing());
}

// The font drawn: the label's own, or, when it may shrink, the largest size down to
// the smallest allowed at which the text fits the frame.
std::shared_ptr<UIFont> UILabel::fittedFont(CGSize box) const {
    if (!adjustsFontSizeToFitWidth || box.width <= 0 || text_.empty()) return font_;
    const double size = font_->pointSize();
    double smallest = size;
    if (minimumScaleFactor > 0) smallest = size * std::min(1.0, minimumScaleFactor);
    else if (minimumFontSize > 0) smallest = std::min(size, minimumFontSize);
    if (smallest >= size || fits(*font_, box)) return font_;
    if (lines_ == 1) {
        // One line's width is proportional to the size.
        const double width = platform::ui::layoutText(text_, *font_, 0, 1).size.width;
        return font_->fontWithSize(std::max(smallest, size * box.width / width));
    }
    for (double s = std::floor(size * 2 - 1) / 2; s > smallest; s -= kShrinkStep) {
        auto smaller = font_->fontWithSize(s);
        if (fits(*smaller, box)) return smaller;
    }
    return font_->fontWithSize(smallest);
}

// A label not laid out yet (no width) shows its lines uncut.
UILabel::Displayed UILabel::displayed() const {
    const CGSize box = frame().size;
    auto font = fittedFont(box);
    auto layout = platform::ui::layoutText(text_, *font, lines_ == 1 ? 0 : box.width, lines_);
    Displayed out{std::move(layout.lines), font, false};
    if (box.width <= 0 || out.lines.empty()) return out;
    bool dropped = layout.truncated;
    // Lines below the frame are left out: the text shows from its first line on.
    if (lines_ != 1 && box.height > 0) {
        const auto held = static_cast<size_t>(platform::ui::linesFittingHeight(box.height, *font, lineSpacing()));
        if (out.lines.size() > held) {
            out.lines.resize(held);
            dropped = true;
        }
    }
    if (!truncates(lineBreakMode)) return out;
    std::string& last = out.lines.back();
    std::string cut = cutLine(last, *font, box.width, lineBreakMode, dropped);
    out.cut = cut != last;
    last = std::move(cut);
    return out;
}

std::string UILabel::displayedText() const {
    Displayed s = displayed();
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
    Displayed shown = displayed();
    double lineHeight = shown.font->lineHeight();
    double spacing = lineSpacing();
    double count = static_cast<double>(shown.lines.size());
    double textHeight = lineHeight * count + spacing * std::max(0.0, count - 1);
    double y = rect.origin.y + (rect.size.height - textHeight) / 2;
    for (const auto& line : shown.lines) {
        double w = platform::ui::textWidth(line, *shown.font);
        double x = alignment_ == NSTextAlignmentCenter  ? (rect.size.width - w) / 2
                   : alignment_ == NSTextAlignmentRight ? rect.size.width - w
                                                        : 0;
        NSStringDrawing::drawInRect(line, CGRectMake(x, y, w, lineHeight), {shown.font, textColor_});
        y += lineHeight + spacing;
    }
}

std::string UILabel::dumpDetails() {
    return "\"" + displayedText() + "\" color=" + textColor_->hexString();
}
