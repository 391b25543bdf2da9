// Text views: an editable block of text, edited through the first responder and
// reported to a delegate asked through the runtime (did-begin, did-end, did-change).
// typeText/deleteBackward are what a user's keyboard does; setText is code and
// tells no one.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/UIFont.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIView.h"

class UITextView : public UIView {
    QV_OBJECT(UITextView)
public:
    UITextView();

    const std::string& text() const;
    void setText(const std::string& text);
    std::shared_ptr<UIFont> font() const;
    void setFont(std::shared_ptr<UIFont> font);
    std::shared_ptr<UIColor> textColor() const;
    void setTextColor(std::shared_ptr<UIColor> color);
    int autocapitalizationType = 2;
    bool editable = true;
    // textViewDidBeginEditing:, textViewDidEndEditing:, textViewDidChange: (each with the view).
    std::weak_ptr<NSObject> delegate;
    bool isEditing() const { return isFirstResponder(); }

    // The keyboard: appends (becoming first responder first), then tells the
    // delegate and the change handlers. False when the view takes no editing.
    bool typeText(const std::string& text);
    // Called with the text after every edit by the user; never for setText.
    void addTextChangeHandler(std::function<void(const std::string&)> handler);

    std::string dumpDetails() override;
    std::vector<std::shared_ptr<UIView>> dumpSubviews() override { return {}; }

protected:
    bool canBecomeFirstResponderImpl() override { return editable; }
    bool becomeFirstResponderImpl() override;
    bool resignFirstResponderImpl() override;
    void touchesEndedImpl(std::shared_ptr<UITouch> touch, std::shared_ptr<UIEvent> event) override;
    void layoutSubviewsImpl() override;

private:
    void tellDelegate(const char* selector);
    const std::shared_ptr<UILabel>& shown();

    // The text as drawn: a label inset like the platform's text container.
    std::shared_ptr<UILabel> shown_;
    std::vector<std::function<void(const std::string&)>> changeHandlers_;
};
