#include "platform/ui/UITextField.h"

#include "platform/foundation/TextUtil.h"

QV_REGISTER_CLASS(UITextField, UIControl)

UITextField::UITextField() : font(UIFont::systemFontOfSize(17)), textColor(UIColor::blackColor()) {}

void UITextField::setText(const std::string& text) {
    text_ = text;
    setNeedsDisplay();
}

bool UITextField::askDelegate(const char* selector, bool fallback) {
    auto d = delegate.lock();
    SEL sel = sel_registerName(selector);
    if (!d || !d->respondsToSelector(sel)) return fallback;
    return msgSend<bool>(d, sel, self());
}

bool UITextField::becomeFirstResponderImpl() {
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder() || !askDelegate("textFieldShouldBeginEditing:", true)) return false;
    if (!UIControl::becomeFirstResponderImpl()) return false;
    editing_ = true;
    askDelegate("textFieldDidBeginEditing:", false);
    sendEvents(UIControlEventEditingDidBegin, nullptr);
    return true;
}

bool UITextField::resignFirstResponderImpl() {
    if (!isFirstResponder()) return true;
    if (!askDelegate("textFieldShouldEndEditing:", true)) return false;
    UIControl::resignFirstResponderImpl();
    editing_ = false;
    askDelegate("textFieldDidEndEditing:", false);
    sendEvents(UIControlEventEditingDidEnd, nullptr);
    return true;
}

void UITextField::tapEnded(const std::shared_ptr<UITouch>& touch, const std::shared_ptr<UIEvent>& event) {
    UIControl::tapEnded(touch, event);
    becomeFirstResponder();
}

bool UITextField::replace(NSRange range, const std::string& replacement) {
    if (!isFirstResponder() && !becomeFirstResponder()) return false;
    auto d = delegate.lock();
    SEL sel = QV_SEL("textField:shouldChangeCharactersInRange:replacementString:");
    if (d && d->respondsToSelector(sel) && !msgSend<bool>(d, sel, self(), &range, replacement)) return false;
    size_t length = platform::utf16Length(text_);
    size_t start = std::min(range.location, length);
    size_t end = std::min(start + range.length, length);
    text_ = platform::utf16Substring(text_, 0, start) + replacement + platform::utf16Substring(text_, end);
    setNeedsDisplay();
    sendEvents(UIControlEventEditingChanged, nullptr);
    return true;
}

bool UITextField::typeText(const std::string& text) { return replace({platform::utf16Length(text_), 0}, text); }

bool UITextField::deleteBackward() {
    std::u16string units = platform::utf16FromUtf8(text_);
    if (units.empty()) return false;
    // A character outside the basic plane is two units; delete it whole.
    char16_t last = units.back();
    size_t count = last >= 0xDC00 && last <= 0xDFFF && units.size() >= 2 ? 2 : 1;
    return replace({units.size() - count, count}, "");
}

bool UITextField::pressReturn() {
    bool answer = askDelegate("textFieldShouldReturn:", true);
    sendEvents(UIControlEventEditingDidEndOnExit, nullptr);
    return answer;
}

bool UITextField::clearText() {
    if (!askDelegate("textFieldShouldClear:", true)) return false;
    text_.clear();
    sendEvents(UIControlEventEditingChanged, nullptr);
    return true;
}

std::string maskedFieldText(const std::string& text) { return std::string(platform::utf16Length(text), '*'); }

std::string UITextField::dumpDetails() {
    std::string shown = secureTextEntry ? maskedFieldText(text_) : text_;
    std::string out = "text=\"" + shown + "\"";
    if (text_.empty() && !placeholder().empty()) out += " placeholder=\"" + placeholder() + "\"";
    if (editing_) out += " editing";
    std::string base = UIControl::dumpDetails();
    return base.empty() ? out : out + " " + base;
}
