/*
 * Shows and edits a block of text whose text, font and colour are stored in one wrapping label,
 * not in the view itself. Getters read that label directly; setters reach it through shown(),
 * which also attaches it as a subview on first use. Typing takes first-responder status, replaces
 * the text, then informs the delegate and the change handlers in that order.
 */
#include "platform/ui/UITextView.h"

#include <algorithm>

QV_REGISTER_CLASS(UITextView, UIView)

namespace {
// The platform's text container insets: 8 points above and below, 5 beside.
constexpr double kInsetVertical = 8, kInsetHorizontal = 5;
}  // namespace

UITextView::UITextView() : shown_(std::make_shared<UILabel>()) {
    shown_->setFont(UIFont::systemFontOfSize(12));
    shown_->setNumberOfLines(0);
}

const std::shared_ptr<UILabel>& UITextView::shown() {
    // Not in the constructor: adding a subview needs the view's own shared_ptr.
    if (!shown_->superview()) addSubview(shown_);
    return shown_;
}

const std::string& UITextView::text() const { return shown_->text(); }

void UITextView::setText(const std::string& text) {
    shown()->setText(text);
    setNeedsLayout();
}

std::shared_ptr<UIFont> UITextView::font() const { return shown_->font(); }
void UITextView::setFont(std::shared_ptr<UIFont> font) {
    shown()->setFont(std::move(font));
    setNeedsLayout();
}
std::shared_ptr<UIColor> UITextView::textColor() const { return shown_->textColor(); }
void UITextView::setTextColor(std::shared_ptr<UIColor> color) { shown()->setTextColor(std::move(color)); }

void UITextView::layoutSubviewsImpl() {
    UIView::layoutSubviewsImpl();
    const CGRect b = bounds();
    const double width = std::max(0.0, b.size.width - 2 * kInsetHorizontal);
    // Top-aligned as a text view shows it, however short the text.
    const double height = std::min(std::max(0.0, b.size.height - 2 * kInsetVertical),
                                   shown()->layoutSizeForWidth(width).height);
    // A 100 by 50 view puts the label at (5, 8) with a width of 90 and a height of at most 34. A
    // view smaller than its insets gives 0, not a negative size.
    shown_->setFrame(CGRectMake(kInsetHorizontal, kInsetVertical, width, height));
}

void UITextView::tellDelegate(const char* selector) {
    // The lock keeps the delegate alive for the length of the call.
    auto d = delegate.lock();
    SEL sel = sel_registerName(selector);
    if (d && d->respondsToSelector(sel)) msgSend(d, sel, self());
}

bool UITextView::becomeFirstResponderImpl() {
    // A view that is already editing sends no second did-begin notice.
    if (isFirstResponder()) return true;
    if (!UIView::becomeFirstResponderImpl()) return false;
    tellDelegate("textViewDidBeginEditing:");
    return true;
}

bool UITextView::resignFirstResponderImpl() {
    if (!isFirstResponder()) return true;
    UIView::resignFirstResponderImpl();
    tellDelegate("textViewDidEndEditing:");
    return true;
}

void UITextView::touchesEndedImpl(std::shared_ptr<UITouch>, std::shared_ptr<UIEvent>) { becomeFirstResponder(); }

bool UITextView::typeText(const std::string& typed) {
    if (!isFirstResponder() && !becomeFirstResponder()) return false;
    // The text changes first, so the delegate and the handlers read the new value.
    setText(text() + typed);
    tellDelegate("textViewDidChange:");
    // A handler may add handlers; call the ones there were.
    auto handlers = changeHandlers_;
    // text() is read again for each handler, so one that calls setText changes what the later ones
    // receive.
    for (auto& h : handlers) h(text());
    return true;
}

void UITextView::addTextChangeHandler(std::function<void(const std::string&)> handler) {
    changeHandlers_.push_back(std::move(handler));
}

std::string UITextView::dumpDetails() {
    std::string out = "text=\"" + text() + "\"";
    if (isEditing()) out += " editing";
    std::string base = UIView::dumpDetails();
    return base.empty() ? out : out + " " + base;
}
