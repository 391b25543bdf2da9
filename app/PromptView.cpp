/*
 * Builds the panel and places its text. The label is created on the first request for it, so a
 * panel that is never given text has nothing to lay out, and each layout pass measures the label
 * anew.
 */
#include "app/PromptView.h"

#include "app/UIColorExtension.h"
#include "platform/ui/UIScreen.h"

QV_REGISTER_CLASS(PromptView, UIView)

std::shared_ptr<PromptView> PromptView::init() {
    auto view = UIView::make<PromptView>();
    view->setBackgroundColor(UIColor_Extension::colorFromHexCode("#1d2e42"));
    return view;
}


std::shared_ptr<UILabel> PromptView::promptLabel() {
    if (!label_) {
        label_ = std::make_shared<UILabel>();
        label_->setFont(UIFont::systemFontOfSize(platform::ui::isSmallScreen() ? 14 : 15));
        label_->setTextColor(UIColor_Extension::colorFromHexCode("#7c8fa7"));
        label_->setTextAlignment(NSTextAlignmentCenter);
        label_->setNumberOfLines(0);
        addSubview(label_);
        setNeedsLayout();
    }
    return label_;
}

void PromptView::layoutSubviewsImpl() {
    UIView::layoutSubviewsImpl();
    if (!label_) return;
    double inset = platform::ui::isSmallScreen() ? 60 : 80;
    // A view 320 wide with the 60 inset leaves 200 for the text. One narrower than both insets
    // gets 0 instead of a negative width.
    double width = std::max(0.0, bounds().size.width - 2 * inset);
    double height = label_->sizeThatFits(CGSizeMake(width, 1e6)).height;
    label_->setFrame(CGRectMake(inset, 144, width, height));
}
