// Screens: a controller owns a lazily loaded view and goes through the platform's
// life cycle (load, will/did appear, will/did disappear) as containers, windows
// and presentations show and hide it. Every life-cycle step is a message whose
// body is a virtual member, so subclasses override the *Impl member and an
// exchanged implementation runs for real. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIResponder.h"
#include "platform/ui/UIRuntime.h"
#include "platform/ui/UIView.h"

class UINavigationController;
class UITabBarController;

enum UIRectEdge : uint64_t {
    UIRectEdgeNone = 0,
    UIRectEdgeTop = 1 << 0,
    UIRectEdgeLeft = 1 << 1,
    UIRectEdgeBottom = 1 << 2,
    UIRectEdgeRight = 1 << 3,
    UIRectEdgeAll = 15,
};

enum UIModalPresentationStyle {
    UIModalPresentationFullScreen = 0,
    UIModalPresentationOverFullScreen = 5,
    UIModalPresentationOverCurrentContext = 6,
};

class UIViewController : public UIResponder {
    QV_OBJECT(UIViewController)
public:
    UIViewController();
    ~UIViewController() override;

    // The view, loaded on first use (loadView, then viewDidLoad).
    std::shared_ptr<UIView> view() { return msgSend<std::shared_ptr<UIView>>(this, QV_SEL("view")); }
    void setView(const std::shared_ptr<UIView>& view);
    bool isViewLoaded() const { return view_ != nullptr; }
    void loadViewIfNeeded() { view(); }

    // Life cycle (messages).
    void loadView() { msgSend(this, QV_SEL("loadView")); }
    void viewDidLoad() { msgSend(this, QV_SEL("viewDidLoad")); }
    void viewWillAppear(bool animated) { msgSend(this, QV_SEL("viewWillAppear:"), animated); }
    void viewDidAppear(bool animated) { msgSend(this, QV_SEL("viewDidAppear:"), animated); }
    void viewWillDisappear(bool animated) { msgSend(this, QV_SEL("viewWillDisappear:"), animated); }
    void viewDidDisappear(bool animated) { msgSend(this, QV_SEL("viewDidDisappear:"), animated); }
    void didReceiveMemoryWarning() { msgSend(this, QV_SEL("didReceiveMemoryWarning")); }

    // Appearance as a container drives it: sends viewWill*/viewDid* once per change
    // and carries it to the children on screen (parent first).
    void beginAppearanceTransition(bool isAppearing, bool animated);
    void endAppearanceTransition();
    bool isAppeared() const { return appearance_ == Appearance::Appeared; }
    // Shown or on its way (between viewWillAppear: and viewWillDisappear:).
    bool isVisible() const { return appearance_ == Appearance::Appearing || appearance_ == Appearance::Appeared; }

    // --- title and bars ---
    const std::string& title() const { return title_; }
    void setTitle(const std::string& title) { msgSend(this, QV_SEL("setTitle:"), title); }
    std::shared_ptr<UINavigationItem> navigationItem();
    std::shared_ptr<UITabBarItem> tabBarItem();
    uint64_t edgesForExtendedLayout = UIRectEdgeAll;
    bool extendedLayoutIncludesOpaqueBars = false;
    bool automaticallyAdjustsScrollViewInsets = true;
    bool hidesBottomBarWhenPushed = false;
    UIModalPresentationStyle modalPresentationStyle = UIModalPresentationFullScreen;

    // --- containment ---
    void addChildViewController(const std::shared_ptr<UIViewController>& child) {
        msgSend(this, QV_SEL("addChildViewController:"), child);
    }
    void removeFromParentViewController() { msgSend(this, QV_SEL("removeFromParentViewController")); }
    void willMoveToParentViewController(const std::shared_ptr<UIViewController>& parent) {
        msgSend(this, QV_SEL("willMoveToParentViewController:"), parent);
    }
    void didMoveToParentViewController(const std::shared_ptr<UIViewController>& parent) {
        msgSend(this, QV_SEL("didMoveToParentViewController:"), parent);
    }
    const std::vector<std::shared_ptr<UIViewController>>& childViewControllers() const { return children_; }
    std::shared_ptr<UIViewController> parentViewController() const { return parent_.lock(); }
    // The nearest navigation or tab-bar controller among the ancestors.
    std::shared_ptr<UINavigationController> navigationController() const;
    std::shared_ptr<UITabBarController> tabBarController() const;

    // --- presentation ---
    void presentViewController(const std::shared_ptr<UIViewController>& controller, bool animated,
                               std::function<void()> completion = {}) {
        msgSend(this, QV_SEL("presentViewController:animated:completion:"), controller, animated,
                std::move(completion));
    }
    void dismissViewControllerAnimated(bool animated, std::function<void()> completion = {}) {
        msgSend(this, QV_SEL("dismissViewControllerAnimated:completion:"), animated, std::move(completion));
    }
    std::shared_ptr<UIViewController> presentedViewController() const { return presented_; }
    std::shared_ptr<UIViewController> presentingViewController() const { return presenting_.lock(); }

    // Text for screen dumps: the class name and the title.
    virtual std::string describeForDump();

    // Runs `finish` when a transition of `duration` seconds is over: on the main
    // run loop's clock when animated (and animations are on), else at once.
    static void afterTransition(bool animated, double duration, std::function<void()> finish);
    static constexpr double kTransitionDuration = 0.35;

protected:
    std::shared_ptr<UIView> viewImpl();
    virtual void loadViewImpl();
    virtual void viewDidLoadImpl() {}
    virtual void viewWillAppearImpl(bool) {}
    virtual void viewDidAppearImpl(bool) {}
    virtual void viewWillDisappearImpl(bool) {}
    virtual void viewDidDisappearImpl(bool) {}
    virtual void didReceiveMemoryWarningImpl() {}
    virtual void setTitleImpl(std::string title);
    virtual void addChildViewControllerImpl(std::shared_ptr<UIViewController> child);
    virtual void removeFromParentViewControllerImpl();
    virtual void willMoveToParentViewControllerImpl(std::shared_ptr<UIViewController>) {}
    virtual void didMoveToParentViewControllerImpl(std::shared_ptr<UIViewController>) {}
    virtual void presentViewControllerImpl(std::shared_ptr<UIViewController> controller, bool animated,
                                           std::function<void()> completion);
    virtual void dismissViewControllerAnimatedImpl(bool animated, std::function<void()> completion);
    std::shared_ptr<UIResponder> nextResponderImpl() override;

    // The children on screen while this controller is: they follow its appearance.
    // By default the children whose views lie inside this controller's view.
    virtual std::vector<std::shared_ptr<UIViewController>> appearanceChildren();
    std::shared_ptr<UIViewController> selfController() { return std::static_pointer_cast<UIViewController>(self()); }

private:
    enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };
    friend class UIWindow;
    void dismissPresented(bool animated, std::function<void()> completion);

    std::shared_ptr<UIView> view_;
    bool loadingView_ = false;
    Appearance appearance_ = Appearance::Disappeared;
    bool appearanceAnimated_ = false;
    std::string title_;
    std::shared_ptr<UINavigationItem> navigationItem_;
    std::shared_ptr<UITabBarItem> tabBarItem_;
    std::vector<std::shared_ptr<UIViewController>> children_;
    std::weak_ptr<UIViewController> parent_;
    std::shared_ptr<UIViewController> presented_;
    std::weak_ptr<UIViewController> presenting_;
};
