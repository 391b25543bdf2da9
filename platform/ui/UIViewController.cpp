/*
 * Runs a screen's life: loads its view on demand, sends the will/did appearance messages once per
 * change, keeps the parent-child tree and moves presented screens in and out of the window. Public
 * calls travel as messages to the Impl bodies here, and state changes sit around those messages so
 * that callbacks see consistent links. Presenting and dismissing both begin appearance
 * transitions, hand a closure to afterTransition and settle everything in that closure. Children
 * and presented screens are held strongly, parents and presenters weakly, so the links form no
 * ownership cycle.
 */
#include "platform/ui/UIViewController.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/runtime/Runtime.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UITabBarController.h"
#include "platform/ui/UIWindow.h"

QV_REGISTER_CLASS(UIViewController, UIResponder,
                  QV_METHOD("view", viewImpl),
                  QV_VIRTUAL_METHOD("loadView", loadViewImpl),
                  QV_VIRTUAL_METHOD("viewDidLoad", viewDidLoadImpl),
                  QV_VIRTUAL_METHOD("viewWillAppear:", viewWillAppearImpl),
                  QV_VIRTUAL_METHOD("viewDidAppear:", viewDidAppearImpl),
                  QV_VIRTUAL_METHOD("viewWillDisappear:", viewWillDisappearImpl),
                  QV_VIRTUAL_METHOD("viewDidDisappear:", viewDidDisappearImpl),
                  QV_VIRTUAL_METHOD("didReceiveMemoryWarning", didReceiveMemoryWarningImpl),
                  QV_VIRTUAL_METHOD("setTitle:", setTitleImpl),
                  QV_VIRTUAL_METHOD("addChildViewController:", addChildViewControllerImpl),
                  QV_VIRTUAL_METHOD("removeFromParentViewController", removeFromParentViewControllerImpl),
                  QV_VIRTUAL_METHOD("willMoveToParentViewController:", willMoveToParentViewControllerImpl),
                  QV_VIRTUAL_METHOD("didMoveToParentViewController:", didMoveToParentViewControllerImpl),
                  QV_VIRTUAL_METHOD("presentViewController:animated:completion:", presentViewControllerImpl),
                  QV_VIRTUAL_METHOD("dismissViewControllerAnimated:completion:",
                                    dismissViewControllerAnimatedImpl))

UIViewController::UIViewController() = default;

// A released screen stops hearing notifications it subscribed to with itself as owner.
UIViewController::~UIViewController() { NSNotificationCenter::defaultCenter()->removeObserver(this); }

// --- view ---------------------------------------------------------------------------

std::shared_ptr<UIView> UIViewController::viewImpl() {
    // While loadView runs, loadingView_ makes a nested view() return whatever view_ holds,
    // possibly null, instead of recursing. A view given through setView beforehand skips both
    // loadView and viewDidLoad.
    if (!view_ && !loadingView_) {
        loadingView_ = true;
        loadView();
        // Covers a loadView override that sets no view; viewDidLoad can then count on one.
        if (!view_) setView(UIView::initWithFrame(UIScreen::mainScreen()->bounds()));
        loadingView_ = false;
        viewDidLoad();
    }
    return view_;
}

// The old view's link back is cleared before the new one is made, so passing the same view again
// still ends linked. Passing null makes the controller unloaded, and the next view() loads afresh.
void UIViewController::setView(const std::shared_ptr<UIView>& view) {
    if (view_) view_->setViewController({});
    view_ = view;
    if (view_) view_->setViewController(std::static_pointer_cast<UIResponder>(self()));
}

void UIViewController::loadViewImpl() {
    auto v = UIView::initWithFrame(UIScreen::mainScreen()->bounds());
    v->setBackgroundColor(UIColor::whiteColor());
    setView(v);
}

// Events climb through the view's superview first, then the containing controller, then the
// presenter; the chain ends with null when none is left.
std::shared_ptr<UIResponder> UIViewController::nextResponderImpl() {
    if (view_) {
        if (auto s = view_->superview()) return s;
    }
    if (auto p = parent_.lock()) return p;
    return presenting_.lock();
}

// --- appearance ---------------------------------------------------------------------

void UIViewController::beginAppearanceTransition(bool isAppearing, bool animated) {
    // Repeated requests in the same direction are dropped, but a reversal passes. Begin(true) then
    // begin(false) goes Appearing to Disappearing, sending viewWillDisappear: with no
    // viewDidAppear: between them; the first end settles at Disappeared and a second end does
    // nothing.
    if (isAppearing ? isVisible() : !isVisible()) return;
    // Overridden callbacks may drop the last outside reference, so the object is held until the
    // children have been told.
    auto keep = selfController();
    appearance_ = isAppearing ? Appearance::Appearing : Appearance::Disappearing;
    appearanceAnimated_ = animated;
    if (isAppearing) {
        // Loading here puts viewDidLoad ahead of viewWillAppear:, and appearanceChildren() finds
        // no one without a loaded view.
        view();
        viewWillAppear(animated);
    } else {
        viewWillDisappear(animated);
    }
    // The list is gathered after the callback, so a child added there is included. It is a copy,
    // so a child's callback may change children_ during the loop.
    for (auto& child : appearanceChildren()) child->beginAppearanceTransition(isAppearing, animated);
}

void UIViewController::endAppearanceTransition() {
    // Only a transition under way can end, so a child that never began one gets no viewDid
    // message.
    if (appearance_ != Appearance::Appearing && appearance_ != Appearance::Disappearing) return;
    auto keep = selfController();
    bool appearing = appearance_ == Appearance::Appearing;
    appearance_ = appearing ? Appearance::Appeared : Appearance::Disappeared;
    if (appearing) {
        viewDidAppear(appearanceAnimated_);
    } else {
        viewDidDisappear(appearanceAnimated_);
    }
    for (auto& child : appearanceChildren()) child->endAppearanceTransition();
}

std::vector<std::shared_ptr<UIViewController>> UIViewController::appearanceChildren() {
    std::vector<std::shared_ptr<UIViewController>> shown;
    if (!view_) return shown;
    for (auto& child : children_) {
        // Testing isViewLoaded first keeps this query from loading a child's view and guards the
        // dereference after it.
        if (child->isViewLoaded() && child->view_->isDescendantOfView(view_)) shown.push_back(child);
    }
    return shown;
}

void UIViewController::afterTransition(bool animated, double duration, std::function<void()> finish) {
    // Without animation finish runs before this call returns, so callers must have their state
    // ready beforehand.
    if (!animated || !UIView::areAnimationsEnabled()) {
        finish();
        return;
    }
    NSRunLoop::mainRunLoop()->performAfterDelay(duration, std::move(finish));
}

// --- title and bars -----------------------------------------------------------------

void UIViewController::setTitleImpl(std::string title) {
    title_ = std::move(title);
    // The tab item is created if needed and its title overwritten, while a navigation item is only
    // notified if it already exists.
    tabBarItem()->title = title_;
    // The bar shows the controller's title while its item has none of its own.
    if (navigationItem_ && navigationItem_->title().empty()) navigationItem_->changed();
}

std::shared_ptr<UINavigationItem> UIViewController::navigationItem() {
    if (!navigationItem_) navigationItem_ = std::make_shared<UINavigationItem>();
    return navigationItem_;
}

std::shared_ptr<UITabBarItem> UIViewController::tabBarItem() {
    if (!tabBarItem_) tabBarItem_ = std::make_shared<UITabBarItem>();
    return tabBarItem_;
}

std::string UIViewController::describeForDump() {
    std::string text = class_getName(object_getClass(this));
    if (!title_.empty()) text += " \"" + title_ + "\"";
    return text;
}

// --- containment --------------------------------------------------------------------

template <class T>
static std::shared_ptr<T> nearestAncestor(const UIViewController* controller) {
    // The search starts at the parent, so a navigation controller does not find itself. For a
    // screen inside a navigation controller inside a tab bar controller, the first step finds the
    // former and the second the latter.
    for (auto p = controller->parentViewController(); p; p = p->parentViewController()) {
        if (auto typed = std::dynamic_pointer_cast<T>(p)) return typed;
    }
    return nullptr;
}

std::shared_ptr<UINavigationController> UIViewController::navigationController() const {
    return nearestAncestor<UINavigationController>(this);
}

std::shared_ptr<UITabBarController> UIViewController::tabBarController() const {
    return nearestAncestor<UITabBarController>(this);
}

void UIViewController::addChildViewControllerImpl(std::shared_ptr<UIViewController> child) {
    if (!child || child.get() == this) return;
    // Adding a present child again would list it twice in children_.
    if (child->parentViewController().get() == this) return;
    // Leaving the old parent first keeps the child in one children_ list at a time.
    if (child->parentViewController()) child->removeFromParentViewController();
    // Sent before the link is made, so parentViewController() is still null inside the callback.
    // The matching didMoveToParentViewController: is left to the caller, as on the platform.
    child->willMoveToParentViewController(selfController());
    children_.push_back(child);
    child->parent_ = selfController();
}

void UIViewController::removeFromParentViewControllerImpl() {
    auto parent = parent_.lock();
    if (!parent) return;
    // The parent's list may hold the last strong reference, and the erase below would otherwise
    // destroy this object mid-call.
    auto keep = selfController();
    std::erase(parent->children_, keep);
    parent_.reset();
    didMoveToParentViewController(nullptr);
}

// --- presentation -------------------------------------------------------------------

namespace {
// The controller that presents for `controller`: its outermost container.
std::shared_ptr<UIViewController> presentationContext(std::shared_ptr<UIViewController> controller) {
    while (auto p = controller->parentViewController()) controller = p;
    return controller;
}

// The two "over" styles leave the presenter's view in the window and send it no appearance
// messages.
bool coversPresenter(const UIViewController& presented) {
    return presented.modalPresentationStyle == UIModalPresentationFullScreen;
}
}  // namespace

void UIViewController::presentViewControllerImpl(std::shared_ptr<UIViewController> controller, bool animated,
                                                 std::function<void()> completion) {
    if (!controller) return;
    auto presenter = presentationContext(selfController());
    // Present over whatever the context already presents, as the platform does for a chain.
    while (presenter->presented_) presenter = presenter->presented_;
    // The window and the controller's links are checked before anything is written, so a refusal
    // leaves both sides unchanged.
    auto window = presenter->isViewLoaded() ? presenter->view_->window() : nullptr;
    if (!window) {
        platform::logWarning("present: the presenting controller's view is not in a window");
        return;
    }
    if (controller->presenting_.lock() || controller->parentViewController()) {
        platform::logWarning("present: the controller is already presented or contained");
        return;
    }
    // Both links are set before the view loads, so viewDidLoad can already read
    // presentingViewController().
    presenter->presented_ = controller;
    controller->presenting_ = presenter;
    auto view = controller->view();
    view->setFrame(window->bounds());
    bool covers = coversPresenter(*controller);
    if (covers) presenter->beginAppearanceTransition(false, animated);
    controller->beginAppearanceTransition(true, animated);
    window->addSubview(view);
    afterTransition(animated, kTransitionDuration,
                    [presenter, controller, covers, completion = std::move(completion)] {
                        // The covered view leaves the window only now, staying beneath the new one
                        // during the transition.
                        if (covers && presenter->isViewLoaded()) presenter->view_->removeFromSuperview();
                        if (covers) presenter->endAppearanceTransition();
                        controller->endAppearanceTransition();
                        if (completion) completion();
                    });
}

// For a screen inside a navigation controller presented by A, the call climbs to the navigation
// controller and then reaches A, which dismisses it. In a chain A, B, C, calling this on B removes
// only C, while calling it on A removes both.
void UIViewController::dismissViewControllerAnimatedImpl(bool animated, std::function<void()> completion) {
    // A presenter dismisses what it presents; a presented controller asks its presenter.
    if (presented_) {
        dismissPresented(animated, std::move(completion));
    } else if (auto presenter = presenting_.lock()) {
        presenter->dismissPresented(animated, std::move(completion));
    } else if (auto p = parentViewController()) {
        p->dismissViewControllerAnimated(animated, std::move(completion));
    } else if (completion) {
        completion();
    }
}

void UIViewController::dismissPresented(bool animated, std::function<void()> completion) {
    auto controller = presented_;
    if (!controller) return;
    // Whatever the presented controller presents goes with it, without its own animation.
    if (controller->presented_) controller->dismissPresented(false, {});
    auto presenter = selfController();
    bool covers = coversPresenter(*controller);
    // Read after the nested dismissal above: if C fully covered B, B's view was out of the window
    // until that dismissal put it back.
    auto window = controller->isViewLoaded() ? controller->view_->window() : nullptr;
    controller->beginAppearanceTransition(false, animated);
    if (covers) {
        if (window && !presenter->view()->superview()) {
            // Back under the controller going away.
            window->insertSubviewBelow(presenter->view_, controller->view_);
            // The window's current bounds replace whatever frame the view had when it was taken
            // out.
            presenter->view_->setFrame(window->bounds());
        }
        presenter->beginAppearanceTransition(true, animated);
    }
    afterTransition(animated, kTransitionDuration,
                    [presenter, controller, covers, completion = std::move(completion)] {
                        if (controller->isViewLoaded()) controller->view_->removeFromSuperview();
                        controller->endAppearanceTransition();
                        if (covers) presenter->endAppearanceTransition();
                        // The link is cleared only if it still names this controller. Completion
                        // runs after both links are gone, so it can present another screen from
                        // the same presenter.
                        if (presenter->presented_ == controller) presenter->presented_.reset();
                        controller->presenting_.reset();
                        if (completion) completion();
                    });
}
