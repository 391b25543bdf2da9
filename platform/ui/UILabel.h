// Labels: text (plain or attributed runs) measured by TextMetrics, wrapped to the
// label's width when numberOfLines allows; drawing records the lines shown. A label
// laid out shows the first lines that its height holds; a line that does not fit its
// width, or the last line shown when lines are left out, is cut with "…" at its
// tail, head or middle as lineBreakMode says (at the tail when lines were left out);
// the drawing and the screen dump show the cut text. A label that adjusts its font
// size to fit draws a smaller font first, down to its smallest allowed size.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/ui/TextMetrics.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UIView.h"

enum NSTextAlignment { NSTextAlignmentLeft = 0, NSTextAlignmentCenter = 1, NSTextAlignmentRight = 2,
                       NSTextAlignmentJustified = 3, NSTextAlignmentNatural = 4 };
enum NSLineBreakMode { NSLineBreakByWordWrapping = 0, NSLineBreakByCharWrapping = 1, NSLineBreakByClipping = 2,
                       NSLineBreakByTruncatingHead = 3, NSLineBreakByTruncatingTail = 4,
                       NSLineBreakByTruncatingMiddle = 5 };

class UILabel : public UIView {
    QV_OBJECT(UILabel)
public:
    UILabel();

    const std::string& text() const { return text_; }
    void setText(const std::string& text) { msgSend(this, QV_SEL("setText:"), text); }
    const std::optional<NSAttributedString>& attributedText() const { return attributed_; }
    void setAttributedText(std::optional<NSAttributedString> text);
    std::shared_ptr<UIFont> font() const { return font_; }
    void setFont(const std::shared_ptr<UIFont>& font);
    std::shared_ptr<UIColor> textColor() const { return textColor_; }
    void setTextColor(const std::shared_ptr<UIColor>& color);
    NSTextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(NSTextAlignment a) { alignment_ = a; setNeedsDisplay(); }
    int numberOfLines() const { return lines_; }
    void setNumberOfLines(int lines);
    NSLineBreakMode lineBreakMode = NSLineBreakByTruncatingTail;
    bool adjustsFontSizeToFitWidth = false;
    // The smallest font size allowed when fitting, as a share of the font's size
    // (0: the font's own size, so nothing shrinks unless minimumFontSize allows it).
    double minimumScaleFactor = 0;
    // The older form: the smallest size in points, read when minimumScaleFactor is 0.
    double minimumFontSize = 0;
    double preferredMaxLayoutWidth = 0;
    std::shared_ptr<UIColor> shadowColor;
    CGSize shadowOffset{0, -1};
    bool highlighted = false;
    std::shared_ptr<UIColor> highlightedTextColor;

    // What the label shows at its current frame: the lines, the last one cut when it
    // must be, and the font they are drawn in (smaller than font() when it shrank).
    struct Displayed {
        std::vector<std::string> lines;
        std::shared_ptr<UIFont> font;
        bool cut = false;
    };
    Displayed displayed() const;
    std::vector<std::string> displayedLines() const { return displayed().lines; }
    std::shared_ptr<UIFont> displayedFont() const { return displayed().font; }
    // The text as shown: the text itself, or up to the cut last line when it is cut.
    std::string displayedText() const;
    // Extra points between wrapped lines: the attributed text's paragraph spacing, else 0.
    double lineSpacing() const;

    CGSize sizeThatFits(CGSize size) override;
    CGSize intrinsicContentSize() override;
    CGSize layoutSizeForWidth(double width) override;
    std::string dumpDetails() override;

protected:
    void setTextImpl(std::string text);
    std::string textImpl() { return text_; }
    void drawRect(CGRect rect) override;

private:
    std::shared_ptr<UIFont> fittedFont(CGSize box) const;
    bool fits(const UIFont& font, CGSize box) const;
    // How a text too long for its lines is cut in `mode`, on one line or on several.
    static platform::ui::Ellipsize ellipsizeOf(NSLineBreakMode mode, bool oneLine);
    CGSize measure(double width) const;
    void textChanged();

    std::string text_;
    std::optional<NSAttributedString> attributed_;
    std::shared_ptr<UIFont> font_;
    std::shared_ptr<UIColor> textColor_;
    NSTextAlignment alignment_ = NSTextAlignmentNatural;
    int lines_ = 1;
};
