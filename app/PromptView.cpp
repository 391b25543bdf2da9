#include "app/PromptView.h"

#include "app/ShellColor.h"

QV_REGISTER_CLASS(PromptView, UIView)

std::shared_ptr<PromptView> PromptView::init() {
    auto view = UIView::make<PromptView>();
    view->setBackgroundColor(ShellColor::hex("#1d2e42"));
    return view;
}

namespace {
bool smallScreen() { return ShellColor::screenHeight() <= 568; }
}  // namespace

std::shared_ptr<UILabel> PromptView::promptLabel() {
    if (!label_) {
        label_ = std::make_shared<UILabel>();
        label_->setFont(UIFont::systemFontOfSize(smallScreen() ? 14 : 15));
        label_->setTextColor(ShellColor::hex("#7c8fa7"));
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
    double inset = smallScreen() ? 60 : 80;
    double width = std::max(0.0, bounds().size.width - 2 * inset);
    double height = label_->sizeThatFits(CGSizeMake(width, 1e6)).height;
    label_->setFrame(CGRectMake(inset, 144, width, height));
}
