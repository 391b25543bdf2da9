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

std::string TapTextView::dumpDetails() {
    std::string out = "\"" + text_ + "\"";
    if (action_) out += enabled ? " tappable" : " disabled";
    if (dumpsLook)
        out += " font=" + platform::numberDescription(font->pointSize()) + " color=" + platform::ui::colorText(textColor);
    return out;
}

void TapTextView::drawRect(CGRect rect) {
    const double width = textWidth(text_, *font);
    const double height = font->lineHeight();
    NSStringDrawing::drawInRect(text_,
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
