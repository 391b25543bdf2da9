/*
 * Keeps the root controller's appearance calls in step with whether the window is on screen.
 * Showing, hiding and root replacement each compare or read isVisible() and send a begin/end pair
 * only when visibility changes or the root is swapped while visible. Becoming key is separate: it
 * registers the window with the application but leaves visibility alone.
 */
#include "platform/ui/UIWindow.h"

#include "platform/ui/UIApplication.h"

QV_REGISTER_CLASS(UIWindow, UIView,
                  QV_VIRTUAL_METHOD("setRootViewController:", setRootViewControllerImpl),
                  QV_VIRTUAL_METHOD("makeKeyAndVisible", makeKeyAndVisibleImpl))

std::shared_ptr<UIWindow> UIWindow::initWithFrame(CGRect frame) { return make<UIWindow>(frame); }

void UIWindow::makeKeyWindow() {
    auto me = std::static_pointer_cast<UIWindow>(self());
    UIApplication::sharedApplication()->addWindow(me);
    UIApplication::sharedApplication()->setKeyWindow(me);
}

bool UIWindow::isKeyWindow() const { return UIApplication::sharedApplication()->keyWindow().get() == this; }

void UIWindow::makeKeyAndVisibleImpl() {
    makeKeyWindow();
    bool was = isVisible();
    shown_ = true;
    // Calls the base version because the override here would see the change and send
    // showRoot(true), and the check below would then send it again.
    if (isHidden()) UIView::setHiddenImpl(false);
    if (!was) showRoot(true);
}

void UIWindow::setHiddenImpl(bool hidden) {
    // Before makeKeyAndVisible, shown_ is false, so unhiding changes nothing here and the root
    // hears nothing.
    bool was = isVisible();
    UIView::setHiddenImpl(hidden);
    if (was != isVisible()) showRoot(isVisible());
}

void UIWindow::showRoot(bool visible) {
    if (!root_) return;
    root_->beginAppearanceTransition(visible, false);
    root_->endAppearanceTransition();
}

// The new root appears and the old one disappears (when the window is shown);
// what the old root presented goes with it.
void UIWindow::setRootViewControllerImpl(std::shared_ptr<UIViewController> controller) {
    if (controller == root_) return;
    auto old = root_;
    bool visible = isVisible();
    if (old && old->presentedViewController()) old->dismissViewControllerAnimated(false);
    // The new root loads before the old one hears it will go.
    std::shared_ptr<UIView> view = controller ? controller->view() : nullptr;
    if (old && visible) old->beginAppearanceTransition(false, false);
    root_ = controller;
    if (view) {
        view->setFrame(bounds());
        if (visible) controller->beginAppearanceTransition(true, false);
    }
    // The isViewLoaded() test comes first so that view() is not called on a root that never loaded
    // one; the superview test leaves alone a view that has moved elsewhere.
    if (old && old->isViewLoaded() && old->view()->superview().get() == this) old->view()->removeFromSuperview();
    if (view) insertSubview(view, 0);
    if (old && visible) old->endAppearanceTransition();
    if (controller && visible) controller->endAppearanceTransition();
}

std::shared_ptr<UIViewController> UIWindow::topViewController() const {
    auto top = root_;
    while (top && top->presentedViewController()) top = top->presentedViewController();
    return top;
}
