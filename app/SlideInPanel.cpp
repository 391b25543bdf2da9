#include "app/SlideInPanel.h"

#include "platform/ui/Layout.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIScreen.h"

namespace SlideInPanel {

namespace {
constexpr double kSlideSeconds = 0.3;
constexpr double kCoverAlpha = 0.7;
}  // namespace

double width() { return platform::ui::isSmallScreen() ? 200 : 230; }

std::shared_ptr<UIView> addCover(const std::shared_ptr<UIView>& view, const std::shared_ptr<NSObject>& target,
                                 SEL action) {
    auto cover = UIView::initWithFrame(view->bounds());
    cover->setBackgroundColor(UIColor::blackColor());
    cover->setAlpha(kCoverAlpha);
    cover->setUserInteractionEnabled(true);
    cover->setHidden(true);
    std::weak_ptr<NSObject> weak = target;
    cover->addGestureRecognizer(UIGestureRecognizer::withBlock<UITapGestureRecognizer>([weak, action](auto) {
        if (auto owner = weak.lock()) msgSend(owner.get(), action);
    }));
    view->addSubview(cover);
    platform::makeConstraints(cover, [&](platform::ConstraintMaker& make) { make.edges().equalTo(view); });
    return cover;
}

void addPanel(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIView>& panel) {
    const CGRect bounds = view->bounds();
    const double w = width();
    panel->setFrame(CGRectMake(bounds.size.width - w, 0, w, bounds.size.height));
    panel->setHidden(true);
    view->addSubview(panel);
}

void display(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIView>& panel, bool open) {
    if (!view || !panel) return;
    const CGRect bounds = view->bounds();
    const double w = width();
    const double x = open ? bounds.size.width - w : bounds.size.width;
    if (open) panel->setHidden(false);
    std::weak_ptr<UIView> weakView = view, weakPanel = panel;
    UIView::animateWithDuration(
        kSlideSeconds, [panel, x, w, bounds] { panel->setFrame(CGRectMake(x, 0, w, bounds.size.height)); },
        [weakView, weakPanel, open](bool) {
            auto host = weakView.lock();
            auto list = weakPanel.lock();
            // A panel opened again while it was closing stays open.
            if (host && list && !open && CGRectGetMinX(list->frame()) >= host->bounds().size.width)
                list->setHidden(true);
        });
}

}  // namespace SlideInPanel
