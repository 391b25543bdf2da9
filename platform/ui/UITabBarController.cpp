#include "platform/ui/UITabBarController.h"

#include <algorithm>

#include "platform/ui/ContainerView.h"
#include "platform/ui/TabBarItemView.h"
#include "platform/ui/UIScreen.h"

QV_REGISTER_CLASS(UITabBar, UIView)
QV_REGISTER_CLASS(UITabBarController, UIViewController,
                  QV_VIRTUAL_METHOD("setSelectedIndex:", setSelectedIndexImpl))

std::string UITabBar::dumpDetails() { return "tabs=" + std::to_string(subviews().size()); }

std::shared_ptr<UITabBar> UITabBarController::tabBar() {
    if (!bar_) bar_ = UIView::make<UITabBar>();
    return bar_;
}

void UITabBarController::setViewControllers(std::vector<std::shared_ptr<UIViewController>> controllers) {
    auto old = selectedViewController();
    bool onScreen = isVisible();
    for (auto& c : tabs_) {
        if (std::find(controllers.begin(), controllers.end(), c) != controllers.end()) continue;
        if (c == old && onScreen) {
            c->beginAppearanceTransition(false, false);
            if (c->isViewLoaded()) c->view()->removeFromSuperview();
            c->endAppearanceTransition();
        }
        c->willMoveToParentViewController(nullptr);
        c->removeFromParentViewController();
    }
    auto me = selfController();
    for (auto& c : controllers) {
        if (c->parentViewController() != me) {
            addChildViewController(c);
            c->didMoveToParentViewController(me);
        }
    }
    tabs_ = std::move(controllers);
    if (selected_ >= tabs_.size()) selected_ = 0;
    rebuildBar();
    if (selectedViewController() != old) showSelected();
}

std::shared_ptr<UIViewController> UITabBarController::selectedViewController() const {
    return selected_ < tabs_.size() ? tabs_[selected_] : nullptr;
}

void UITabBarController::setSelectedViewController(const std::shared_ptr<UIViewController>& controller) {
    auto it = std::find(tabs_.begin(), tabs_.end(), controller);
    if (it != tabs_.end()) setSelectedIndex(static_cast<size_t>(it - tabs_.begin()));
}

void UITabBarController::setSelectedIndexImpl(size_t index) {
    if (index >= tabs_.size() || index == selected_) return;
    auto old = selectedViewController();
    bool onScreen = isVisible();
    if (onScreen && old) old->beginAppearanceTransition(false, false);
    if (old && old->isViewLoaded()) old->view()->removeFromSuperview();
    selected_ = index;
    showItems();
    if (onScreen && old) old->endAppearanceTransition();
    showSelected();
    auto del = delegate.lock();
    if (del && del->respondsToSelector(QV_SEL("tabBarController:didSelectViewController:"))) {
        msgSend(del, QV_SEL("tabBarController:didSelectViewController:"), selfController(), selectedViewController());
    }
}

void UITabBarController::showSelected() {
    auto c = selectedViewController();
    if (!c || !isViewLoaded()) return;
    bool onScreen = isVisible();
    CGRect b = view()->bounds();
    if (onScreen) c->beginAppearanceTransition(true, false);
    c->view()->setFrame(CGRectMake(0, 0, b.size.width, b.size.height - UITabBar::kHeight));
    view()->insertSubviewBelow(c->view(), tabBar());
    if (onScreen) c->endAppearanceTransition();
}

void UITabBarController::rebuildBar() {
    auto bar = tabBar();
    while (!bar->subviews().empty()) bar->subviews().back()->removeFromSuperview();
    if (tabs_.empty()) return;
    double w = bar->bounds().size.width / static_cast<double>(tabs_.size());
    std::weak_ptr<UITabBarController> weak = std::static_pointer_cast<UITabBarController>(self());
    for (size_t i = 0; i < tabs_.size(); ++i) {
        CGRect frame = CGRectMake(w * static_cast<double>(i), 0, w, UITabBar::kHeight);
        bar->addSubview(platform::ui::TabBarItemView::make(frame, [weak, i] {
            if (auto tabs = weak.lock()) tabs->setSelectedIndex(i);
        }));
    }
    showItems();
}

void UITabBarController::showItems() {
    auto bar = tabBar();
    const auto& items = bar->subviews();
    for (size_t i = 0; i < tabs_.size() && i < items.size(); ++i) {
        if (auto view = std::dynamic_pointer_cast<platform::ui::TabBarItemView>(items[i]))
            view->show(*tabs_[i]->tabBarItem(), i == selected_, bar->tintColor());
    }
}

void UITabBarController::loadViewImpl() {
    CGRect screen = UIScreen::mainScreen()->bounds();
    std::weak_ptr<UITabBarController> weak = std::static_pointer_cast<UITabBarController>(self());
    setView(platform::ui::ContainerView::make(screen, [weak] {
        auto tabs = weak.lock();
        if (!tabs) return;
        CGRect b = tabs->view()->bounds();
        tabs->tabBar()->setFrame(CGRectMake(0, b.size.height - UITabBar::kHeight, b.size.width, UITabBar::kHeight));
        if (auto c = tabs->selectedViewController(); c && c->isViewLoaded())
            c->view()->setFrame(CGRectMake(0, 0, b.size.width, b.size.height - UITabBar::kHeight));
    }));
    auto bar = tabBar();
    bar->setFrame(CGRectMake(0, screen.size.height - UITabBar::kHeight, screen.size.width, UITabBar::kHeight));
    view()->addSubview(bar);
    rebuildBar();
    showSelected();
}

std::vector<std::shared_ptr<UIViewController>> UITabBarController::appearanceChildren() {
    if (auto c = selectedViewController()) return {c};
    return {};
}
