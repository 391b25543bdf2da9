// The window: the root of the visible view tree, holding the root controller's
// view (and the views of controllers presented over it). Replacing the root
// releases the previous one with every screen inside it.
#pragma once

#include <memory>

#include "platform/ui/UIView.h"
#include "platform/ui/UIViewController.h"

class UIWindow : public UIView {
    QV_OBJECT(UIWindow)
public:
    // A window starts hidden, like the platform's.
    static std::shared_ptr<UIWindow> initWithFrame(CGRect frame);
    bool isWindow() const override { return true; }

    std::shared_ptr<UIViewController> rootViewController() const { return root_; }
    void setRootViewController(const std::shared_ptr<UIViewController>& controller) {
        msgSend(this, QV_SEL("setRootViewController:"), controller);
    }
    void makeKeyAndVisible() { msgSend(this, QV_SEL("makeKeyAndVisible")); }
    void makeKeyWindow();
    bool isKeyWindow() const;
    // Shown on the screen: made visible and not hidden.
    bool isVisible() const { return shown_ && !isHidden(); }
    double windowLevel = 0;

    // The controller on top: the last presented one above the root, else the root.
    std::shared_ptr<UIViewController> topViewController() const;

protected:
    virtual void setRootViewControllerImpl(std::shared_ptr<UIViewController> controller);
    virtual void makeKeyAndVisibleImpl();
    void setHiddenImpl(bool hidden) override;

private:
    void showRoot(bool visible);

    std::shared_ptr<UIViewController> root_;
    bool shown_ = false;
};
