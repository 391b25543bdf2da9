#include "platform/ui/UISearchBar.h"

QV_REGISTER_CLASS(UISearchBar, UIView)

UISearchBar::UISearchBar() : field_(std::make_shared<UITextField>()) {
    field_->returnKeyType = UIReturnKeySearch;
    setFrame(CGRectMake(0, 0, 320, 44));
}

void UISearchBar::tell(const char* selector) {
    auto d = delegate.lock();
    SEL sel = sel_registerName(selector);
    if (d && d->respondsToSelector(sel)) msgSend(d, sel, self());
}

// The field's events become the bar's delegate messages; the bar is held weakly.
void UISearchBar::hook() {
    if (hooked_) return;
    hooked_ = true;
    addSubview(field_);
    std::weak_ptr<UISearchBar> weak = std::static_pointer_cast<UISearchBar>(self());
    auto on = [weak](void (*f)(UISearchBar&)) {
        return [weak, f](std::shared_ptr<UIControl>) {
            if (auto bar = weak.lock()) f(*bar);
        };
    };
    field_->addEventHandler(on([](UISearchBar& b) { b.tell("searchBarTextDidBeginEditing:"); }),
                            UIControlEventEditingDidBegin);
    field_->addEventHandler(on([](UISearchBar& b) {
                                auto d = b.delegate.lock();
                                SEL sel = QV_SEL("searchBar:textDidChange:");
                                if (d && d->respondsToSelector(sel)) msgSend(d, sel, b.self(), b.text());
                            }),
                            UIControlEventEditingChanged);
    field_->addEventHandler(on([](UISearchBar& b) { b.tell("searchBarSearchButtonClicked:"); }),
                            UIControlEventEditingDidEndOnExit);
    field_->addEventHandler(on([](UISearchBar& b) { b.tell("searchBarTextDidEndEditing:"); }),
                            UIControlEventEditingDidEnd);
}

const std::shared_ptr<UITextField>& UISearchBar::searchField() {
    hook();
    return field_;
}

const std::shared_ptr<UIButton>& UISearchBar::cancelButton() {
    if (!cancel_) {
        cancel_ = UIButton::buttonWithType(UIButtonTypeSystem);
        cancel_->setTitle("取消", UIControlStateNormal);
        cancel_->setHidden(true);
        addSubview(cancel_);
        std::weak_ptr<UISearchBar> weak = std::static_pointer_cast<UISearchBar>(self());
        cancel_->addEventHandler(
            [weak](std::shared_ptr<UIControl>) {
                if (auto bar = weak.lock()) bar->tell("searchBarCancelButtonClicked:");
            },
            UIControlEventTouchUpInside);
    }
    return cancel_;
}

void UISearchBar::setShowsCancelButton(bool shows, bool) {
    cancelButton()->setHidden(!shows);
    setNeedsLayout();
}

void UISearchBar::layoutSubviewsImpl() {
    hook();
    UIView::layoutSubviewsImpl();
    CGSize size = frame().size;
    double cancelWidth = showsCancelButton() ? 50 : 0;
    field_->setFrame(CGRectMake(8, 7, std::max(0.0, size.width - 16 - cancelWidth), std::max(0.0, size.height - 14)));
    if (cancel_) cancel_->setFrame(CGRectMake(size.width - cancelWidth, 0, cancelWidth, size.height));
}
