#include "platform/ui/TapTextView.h"

#include <cmath>

#include "platform/foundation/NumberText.h"
#include "platform/ui/TextMetrics.h"
#include "platform/ui/UIColor.h"

QV_REGISTER_CLASS_AS(platform::ui::TapTextView, "QVTapTextView", UIView)

namespace platform::ui {

std::shared_ptr<TapTextView> TapTextView::make(std::string text, std::function<void()> action, double fontSize) {
    auto v = std::make_shared<TapTextView>();
    v->text_ = std::move(text);
    v->action_ = std::move(action);
    v->font = UIFont::systemFontOfSize(fontSize);
    v->sizeToFit();
    return v;
}

void TapTextView::tap() {
    if (enabled && action_) {
        auto action = action_;  // the action may replace this view
        action();
    }
}

CGSize TapTextView::sizeThatFits(CGSize) {
    // Whole points, as labels size themselves: the glyphs' advance rounded up.
    return CGSizeMake(std::ceil(textWidth(text_, *font)), font->pointSize() * 1.2);
}

void TapTextView::setFrame(CGRect frame) {
    placed_ = true;
    UIView::setFrame(frame);
}

// A view narrower than its text (a title the bar narrowed between its items) cuts it
// at its tail, as a label of one line does; one laid out with no room at all shows
// nothing, not its whole text over its neighbours.
std::string TapTextView::displayedText() const {
    const double room = bounds().size.width;
    if (!placed_ || !font || textWidth(text_, *font) <= room) return text_;
    if (room <= 0) return "";
    return layoutText(text_, *font, room, 1, 0, Ellipsize::End).lines.front();
}

std::string TapTextView::dumpDetails() {
    std::string out = "\"" + displayedText() + "\"";
    if (action_) out += enabled ? " tappable" : " disabled";
    if (dumpsLook)
        out += " font=" + platform::numberDescription(font->pointSize()) + " color=" + platform::ui::colorText(textColor);
    return out;
}

void TapTextView::drawRect(CGRect rect) {
    const std::string shown = displayedText();
    if (shown.empty()) return;
    const double width = textWidth(shown, *font);
    const double height = font->lineHeight();
    NSStringDrawing::drawInRect(shown,
                                CGRectMake(rect.origin.x + (rect.size.width - width) / 2,
                                           rect.origin.y + (rect.size.height - height) / 2, width, height),
                                {font, textColor});
}

void TapTextView::touchesEndedImpl(std::shared_ptr<UITouch> touch, std::shared_ptr<UIEvent> event) {
    if (action_) {
        tap();
    } else {
        UIView::touchesEndedImpl(std::move(touch), std::move(event));
    }
}

}  // namespace platform::ui
