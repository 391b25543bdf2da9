// A line of text that may answer a tap: the titles and buttons that bars, tab
// bars and alerts draw for themselves. Screen dumps and the driver read its text.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/UIFont.h"
#include "platform/ui/UIView.h"

namespace platform::ui {

class TapTextView : public UIView {
    QV_OBJECT(TapTextView)
public:
    // Redrawn when resized: the line shown depends on the width.
    TapTextView() { setContentMode(UIViewContentModeRedraw); }
    static std::shared_ptr<TapTextView> make(std::string text, std::function<void()> action = {},
                                             double fontSize = 17);
    const std::string& text() const { return text_; }
    // The line drawn: the text, cut with "…" at its tail when the view is narrower;
    // nothing at width 0, the whole text while the view has no frame yet.
    std::string displayedText() const;
    void setText(std::string text) {
        text_ = std::move(text);
        setNeedsDisplay();
    }
    std::shared_ptr<UIFont> font;
    std::shared_ptr<UIColor> textColor;  // nullptr: black
    bool enabled = true;
    // Dumps name the font size and colour too (views styled by their owner's attributes).
    bool dumpsLook = false;
    bool hasAction() const { return static_cast<bool>(action_); }
    // What a tap does (nothing while disabled).
    void tap();
    CGSize sizeThatFits(CGSize size) override;
    void setFrame(CGRect frame) override;
    std::string dumpDetails() override;

protected:
    // The displayed text on one line, centred, in the font and colour.
    void drawRect(CGRect rect) override;
    void touchesEndedImpl(std::shared_ptr<UITouch> touch, std::shared_ptr<UIEvent> event) override;

private:
    std::string text_;
    std::function<void()> action_;
    // Given a frame (sized to fit, or laid out): its width is the room, 0 included.
    bool placed_ = false;
};

}  // namespace platform::ui
