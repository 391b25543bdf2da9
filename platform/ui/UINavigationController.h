// Navigation stacks: push, pop, pop-to and replace, animated (finishing on the
// clock after kTransitionDuration) or not, with the life cycle of the screens
// coming and going in the platform's order; the navigation bar shows the top
// screen's navigation item and takes a global appearance.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/TextMetrics.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIViewController.h"

enum UIBarMetrics { UIBarMetricsDefault = 0, UIBarMetricsCompact = 1 };

class UINavigationBar : public UIView {
    QV_OBJECT(UINavigationBar)
public:
    static constexpr double kHeight = 44;
    // The prototype whose settings every bar made afterwards starts with.
    static std::shared_ptr<UINavigationBar> appearance();
    static std::shared_ptr<UINavigationBar> make();

    std::shared_ptr<UIColor> barTintColor;
    NSTextAttributes titleTextAttributes;
    bool translucent = true;
    double titleVerticalPositionAdjustment = 0;
    std::map<UIBarMetrics, std::string> backgroundImageNames;
    std::string shadowImageName;
    void setBackgroundImage(const std::string& imageName, UIBarMetrics metrics) {
        backgroundImageNames[metrics] = imageName;
    }

    // What the bar shows: the top item, and the item below it for the back button.
    void showItems(const std::shared_ptr<UINavigationItem>& top, const std::string& topFallbackTitle,
                   const std::shared_ptr<UINavigationItem>& below, const std::string& belowFallbackTitle,
                   std::function<void()> back);
    // The title shown ("" when a title view stands in its place).
    const std::string& shownTitle() const { return shownTitle_; }
    std::string dumpDetails() override;

protected:
    void layoutSubviewsImpl() override;

private:
    void rebuild();
    std::shared_ptr<UINavigationItem> top_, below_;
    std::string topFallback_, belowFallback_, shownTitle_;
    std::function<void()> back_;
    std::vector<std::shared_ptr<UIView>> left_, right_;
    std::shared_ptr<UIView> title_;
};

class UINavigationController : public UIViewController {
    QV_OBJECT(UINavigationController)
public:
    static std::shared_ptr<UINavigationController> initWithRootViewController(
        const std::shared_ptr<UIViewController>& root);
    // A navigation controller of class T (a subclass) around `root`.
    template <class T>
    static std::shared_ptr<T> makeWithRoot(const std::shared_ptr<UIViewController>& root) {
        auto nav = std::make_shared<T>();
        nav->setViewControllers({root}, false);
        return nav;
    }

    void pushViewController(const std::shared_ptr<UIViewController>& controller, bool animated) {
        msgSend(this, QV_SEL("pushViewController:animated:"), controller, animated);
    }
    std::shared_ptr<UIViewController> popViewControllerAnimated(bool animated) {
        return msgSend<std::shared_ptr<UIViewController>>(this, QV_SEL("popViewControllerAnimated:"), animated);
    }
    // Both are messages (a hook may refuse them); the popped controllers come back
    // only when the pop happened.
    std::vector<std::shared_ptr<UIViewController>> popToRootViewControllerAnimated(bool animated);
    std::vector<std::shared_ptr<UIViewController>> popToViewController(
        const std::shared_ptr<UIViewController>& controller, bool animated);
    void setViewControllers(std::vector<std::shared_ptr<UIViewController>> controllers, bool animated);

    const std::vector<std::shared_ptr<UIViewController>>& viewControllers() const { return stack_; }
    std::shared_ptr<UIViewController> topViewController() const { return stack_.empty() ? nullptr : stack_.back(); }
    // The top controller, or what it presents.
    std::shared_ptr<UIViewController> visibleViewController() const;

    std::shared_ptr<UINavigationBar> navigationBar();
    bool isNavigationBarHidden() const { return barHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated = false);
    std::shared_ptr<UIPanGestureRecognizer> interactivePopGestureRecognizer();
    static constexpr double kPopEdgeWidth = 20;
    // navigationController:willShowViewController:animated: and
    // navigationController:didShowViewController:animated: (navigation controller, controller, bool).
    std::weak_ptr<NSObject> delegate;
    // A push or pop whose animation has not finished yet.
    bool isTransitioning() const { return pending_ != nullptr; }

protected:
    virtual void pushViewControllerImpl(std::shared_ptr<UIViewController> controller, bool animated);
    virtual std::shared_ptr<UIViewController> popViewControllerAnimatedImpl(bool animated);
    // True when a pop happened.
    virtual bool popToViewControllerImpl(std::shared_ptr<UIViewController> controller, bool animated);
    virtual bool popToRootViewControllerAnimatedImpl(bool animated);
    void loadViewImpl() override;
    void viewDidLoadImpl() override;
    std::vector<std::shared_ptr<UIViewController>> appearanceChildren() override;
    // The back-swipe starts only at the left edge, with a screen to go back to.
    bool popGestureShouldReceiveImpl(std::shared_ptr<UIGestureRecognizer> recognizer, std::shared_ptr<UITouch> touch);

private:
    struct Transition;
    // Moves from the current top to `stack` (top last); `from` leaves the screen.
    void transition(std::vector<std::shared_ptr<UIViewController>> stack, bool animated);
    void finishPending();
    void layoutContent();
    void updateBar();
    CGRect contentFrameFor(const UIViewController& controller);

    std::vector<std::shared_ptr<UIViewController>> stack_;
    std::shared_ptr<UINavigationBar> bar_;
    std::shared_ptr<UIPanGestureRecognizer> popGesture_;
    bool barHidden_ = false;
    std::shared_ptr<Transition> pending_;
};
