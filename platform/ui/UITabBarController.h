// Tab bars: a row of screens of which one is shown; selecting another hides the
// current one and shows the new one with their life cycles.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/UIViewController.h"

class UITabBar : public UIView {
    QV_OBJECT(UITabBar)
public:
    static constexpr double kHeight = 49;
    std::shared_ptr<UIColor> barTintColor;
    std::string dumpDetails() override;
};

class UITabBarController : public UIViewController {
    QV_OBJECT(UITabBarController)
public:
    const std::vector<std::shared_ptr<UIViewController>>& viewControllers() const { return tabs_; }
    void setViewControllers(std::vector<std::shared_ptr<UIViewController>> controllers);
    size_t selectedIndex() const { return selected_; }
    void setSelectedIndex(size_t index) { msgSend(this, QV_SEL("setSelectedIndex:"), index); }
    std::shared_ptr<UIViewController> selectedViewController() const;
    void setSelectedViewController(const std::shared_ptr<UIViewController>& controller);
    std::shared_ptr<UITabBar> tabBar();
    // tabBarController:didSelectViewController: (tab bar controller, controller).
    std::weak_ptr<NSObject> delegate;

protected:
    virtual void setSelectedIndexImpl(size_t index);
    void loadViewImpl() override;
    std::vector<std::shared_ptr<UIViewController>> appearanceChildren() override;

private:
    void showSelected();
    void rebuildBar();
    // Styles every tab for the current selection.
    void showItems();
    std::vector<std::shared_ptr<UIViewController>> tabs_;
    size_t selected_ = 0;
    std::shared_ptr<UITabBar> bar_;
};
