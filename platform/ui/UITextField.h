// Text fields: editing through the first responder, a delegate asked through the
// runtime (should-begin/end, should-change, should-return, should-clear, did-begin/
// end) and editing events. typeText/deleteBackward/pressReturn are what a user's
// keyboard does; setText is code and sends nothing.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/TextMetrics.h"
#include "platform/ui/UIControl.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UILabel.h"

struct NSRange {
    size_t location = 0;
    size_t length = 0;  // both in UTF-16 units
};

enum UIKeyboardType { UIKeyboardTypeDefault = 0, UIKeyboardTypeNumberPad = 4, UIKeyboardTypePhonePad = 5,
                      UIKeyboardTypeEmailAddress = 7, UIKeyboardTypeDecimalPad = 8 };
enum UITextFieldViewMode { UITextFieldViewModeNever = 0, UITextFieldViewModeWhileEditing = 1,
                           UITextFieldViewModeUnlessEditing = 2, UITextFieldViewModeAlways = 3 };
enum UIReturnKeyType { UIReturnKeyDefault = 0, UIReturnKeyGo = 1, UIReturnKeyDone = 9, UIReturnKeySearch = 6 };

// What a secure field shows for its text: one '*' a character.
std::string maskedFieldText(const std::string& text);

class UITextField : public UIControl {
    QV_OBJECT(UITextField)
public:
    UITextField();

    const std::string& text() const { return text_; }
    void setText(const std::string& text);
    std::string placeholder() const { return attributedPlaceholder ? attributedPlaceholder->string() : placeholder_; }
    void setPlaceholder(const std::string& text) { placeholder_ = text; }
    std::optional<NSAttributedString> attributedPlaceholder;
    std::shared_ptr<UIFont> font;
    std::shared_ptr<UIColor> textColor;
    NSTextAlignment textAlignment = NSTextAlignmentNatural;
    bool secureTextEntry = false;
    UIKeyboardType keyboardType = UIKeyboardTypeDefault;
    UIReturnKeyType returnKeyType = UIReturnKeyDefault;
    UITextFieldViewMode clearButtonMode = UITextFieldViewModeNever;
    int autocorrectionType = 0;
    int autocapitalizationType = 2;
    int borderStyle = 0;
    std::shared_ptr<UIView> leftView;
    UITextFieldViewMode leftViewMode = UITextFieldViewModeNever;
    std::weak_ptr<NSObject> delegate;
    bool isEditing() const { return editing_; }

    // The keyboard: inserts at the end (asking should-change first), then editing-changed.
    bool typeText(const std::string& text);
    bool deleteBackward();
    // The return key: should-return, then editing-did-end-on-exit.
    bool pressReturn();
    // The clear button: should-clear, then an empty text and editing-changed.
    bool clearText();

    std::string dumpDetails() override;

protected:
    bool canBecomeFirstResponderImpl() override { return isEnabled(); }
    bool becomeFirstResponderImpl() override;
    bool resignFirstResponderImpl() override;
    void tapEnded(const std::shared_ptr<UITouch>& touch, const std::shared_ptr<UIEvent>& event) override;

private:
    bool replace(NSRange range, const std::string& replacement);
    bool askDelegate(const char* selector, bool fallback);

    std::string text_;
    std::string placeholder_;
    bool editing_ = false;
};
