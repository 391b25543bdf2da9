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

std::vector<std::string> UILabel::displayedLines() const {
    return platform::ui::layoutText(text_, *font_, lines_ == 1 ? 0 : frame().size.width, lines_).lines;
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
    return "\"" + text_ + "\" color=" + textColor_->hexString();
}
