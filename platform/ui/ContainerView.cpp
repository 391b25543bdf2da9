#include "platform/ui/ContainerView.h"

QV_REGISTER_CLASS_AS(platform::ui::ContainerView, "QVContainerView", UIView)

namespace platform::ui {

std::shared_ptr<ContainerView> ContainerView::make(CGRect frame, std::function<void()> layout) {
    auto v = UIView::make<ContainerView>(frame);
    v->layout_ = std::move(layout);
    return v;
}

void ContainerView::layoutSubviewsImpl() {
    UIView::layoutSubviewsImpl();
    if (layout_) layout_();
}

}  // namespace platform::ui
