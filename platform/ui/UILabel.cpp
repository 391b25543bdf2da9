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
        size = platform::ui::layoutText(text_, *font_, lines_ == 1 ? 0 : width, lines_, lineSpacing(),
                                        lines_ == 1 ? platform::ui::Ellipsize::None : ellipsizeOf(lineBreakMode, false))
                   .size;
    }
    return {std::ceil(size.width), std::ceil(size.height)};
}

double UILabel::lineSpacing() const { return attributed_ ? attributed_->lineSpacing() : 0; }

namespace {

constexpr double kFitSlack = 1e-9;
// A label of several lines shrinks its font by this many points a step.
constexpr double kShrinkStep = 0.5;

}  // namespace

// One line is cut where the mode says; of several, the last one shown at its tail.
platform::ui::Ellipsize UILabel::ellipsizeOf(NSLineBreakMode mode, bool oneLine) {
    using platform::ui::Ellipsize;
    switch (mode) {
        case NSLineBreakByTruncatingHead: return oneLine ? Ellipsize::Start : Ellipsize::End;
        case NSLineBreakByTruncatingMiddle: return oneLine ? Ellipsize::Middle : Ellipsize::End;
        case NSLineBreakByTruncatingTail: return Ellipsize::End;
        default: return Ellipsize::None;
    }
}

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

// A label not laid out yet (no width) shows its lines uncut. A label of one line
// does not wrap; the lines below the frame of one of several are left out.
UILabel::Displayed UILabel::displayed() const {
    const CGSize box = frame().size;
    auto font = fittedFont(box);
    const bool oneLine = lines_ == 1;
    int maxLines = lines_;
    if (!oneLine && box.height > 0) {
        const int held = platform::ui::linesFittingHeight(box.height, *font, lineSpacing());
        maxLines = maxLines > 0 ? std::min(maxLines, held) : held;
    }
    const auto ellipsize = ellipsizeOf(lineBreakMode, oneLine);
    const double width = oneLine && ellipsize == platform::ui::Ellipsize::None ? 0 : box.width;
    auto layout = platform::ui::layoutText(text_, *font, width, maxLines, lineSpacing(), ellipsize);
    return {std::move(layout.lines), font, layout.ellipsized};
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
