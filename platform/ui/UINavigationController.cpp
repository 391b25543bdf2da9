/*
 * Fills a navigation bar from the top of a controller stack and carries out changes of that stack.
 * Push, pop and replacing the whole stack meet in transition(), which swaps stack_, puts the new
 * top's view in place and leaves a record in pending_. finishPending() completes that record,
 * either from the block given to afterTransition() or as soon as the next change begins. A change
 * also runs updateBar(), which hands the top two navigation items to showItems(), and the bar then
 * rebuilds and lays out its item views.
 */
#include "platform/ui/UINavigationController.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/runtime/Runtime.h"
#include "platform/ui/BlockTarget.h"
#include "platform/ui/ContainerView.h"
#include "platform/ui/TapTextView.h"
#include "platform/ui/UIScreen.h"

// The selectors popToViewController:animated: and popToRootViewControllerAnimated: answer a bool
// here; the C++ methods that send them turn it into the list of popped controllers.
QV_REGISTER_CLASS(UINavigationBar, UIView)
QV_REGISTER_CLASS(UINavigationController, UIViewController,
                  QV_VIRTUAL_METHOD("pushViewController:animated:", pushViewControllerImpl),
                  QV_VIRTUAL_METHOD("popViewControllerAnimated:", popViewControllerAnimatedImpl),
                  QV_VIRTUAL_METHOD("popToViewController:animated:", popToViewControllerImpl),
                  QV_VIRTUAL_METHOD("popToRootViewControllerAnimated:", popToRootViewControllerAnimatedImpl),
                  QV_METHOD("gestureRecognizer:shouldReceiveTouch:", popGestureShouldReceiveImpl))

using platform::ui::TapTextView;

// --- bar ------------------------------------------------------------------------------

std::shared_ptr<UINavigationBar> UINavigationBar::appearance() {
    // Built with make_shared and not with UINavigationBar::make(), which itself calls appearance()
    // and would re-enter this initialisation.
    static auto prototype = std::make_shared<UINavigationBar>();
    return prototype;
}

std::shared_ptr<UINavigationBar> UINavigationBar::make() {
    auto bar = UIView::make<UINavigationBar>(
        CGRectMake(0, UIScreen::mainScreen()->statusBarHeight(), UIScreen::mainScreen()->bounds().size.width, kHeight));
    // The look is copied once, field by field. Setting a field of the prototype later reaches only
    // bars made after that, and a new look field has to be added here too.
    auto look = appearance();
    bar->barTintColor = look->barTintColor;
    bar->setTintColor(look->tintColor());
    bar->setBackgroundColor(look->backgroundColor());
    bar->titleTextAttributes = look->titleTextAttributes;
    bar->translucent = look->translucent;
    bar->titleVerticalPositionAdjustment = look->titleVerticalPositionAdjustment;
    bar->backgroundImageNames = look->backgroundImageNames;
    bar->shadowImageName = look->shadowImageName;
    return bar;
}

void UINavigationBar::showItems(const std::shared_ptr<UINavigationItem>& top, const std::string& topFallbackTitle,
                                const std::shared_ptr<UINavigationItem>& below, const std::string& belowFallbackTitle,
                                std::function<void()> back) {
    // An item that is no longer on top must stop rebuilding this bar. When the same item is shown
    // again, its handler is simply replaced below.
    if (top_ && top_ != top) top_->setChangeHandler({});
    top_ = top;
    below_ = below;
    topFallback_ = topFallbackTitle;
    belowFallback_ = belowFallbackTitle;
    back_ = std::move(back);
    if (top_) {
        // The bar holds the item and the item holds this handler, so a strong pointer here would
        // keep both alive in a cycle. Only the top item is watched: a new title on the item below
        // appears at the next rebuild.
        std::weak_ptr<UINavigationBar> weak = std::static_pointer_cast<UINavigationBar>(self());
        top_->setChangeHandler([weak] {
            if (auto bar = weak.lock()) bar->rebuild();
        });
    }
    rebuild();
}

namespace {
std::shared_ptr<UIView> viewForItem(const std::shared_ptr<UIBarButtonItem>& item) {
    // A custom view is used as it comes, with its own size, and the item's title, look and action
    // are not applied to it.
    if (item->customView) return item->customView;
    // An empty view that only takes up room in the row; a negative width counts as 0.
    if (item->isFixedSpace()) return UIView::make<UIView>(CGRectMake(0, 0, std::max(0.0, item->width), 1));
    std::weak_ptr<UIBarButtonItem> weak = item;
    auto v = TapTextView::make(item->title.empty() ? item->describe() : item->title, [weak] {
        if (auto i = weak.lock()) i->perform();
    });
    v->enabled = item->enabled;
    const NSTextAttributes look =
        item->shownTitleTextAttributes(item->enabled ? UIControlStateNormal : UIControlStateDisabled);
    if (look.font) v->font = look.font;
    v->textColor = look.foregroundColor;
    v->dumpsLook = item->hasTitleTextAttributes();
    // Comes after the font is set, since the bar's layout places items by their frame width.
    v->sizeToFit();
    return v;
}
}  // namespace

// Takes the old views out before building new ones, because a custom view or title view may be the
// same object in both rounds and is then simply added again. Without a top item the bar stays
// empty.
void UINavigationBar::rebuild() {
    for (auto& v : left_) v->removeFromSuperview();
    for (auto& v : right_) v->removeFromSuperview();
    if (title_) title_->removeFromSuperview();
    left_.clear();
    right_.clear();
    title_ = nullptr;
    shownTitle_.clear();
    if (!top_) return;
    bool customLeft = !top_->leftBarButtonItems().empty();
    // The back button needs an item below and a back action. Left items of the top screen replace
    // it unless that screen asks for both, in which case it comes first, nearest the edge.
    if (below_ && back_ && !top_->hidesBackButton() && (!customLeft || top_->leftItemsSupplementBackButton)) {
        // The first text that is not empty wins: the back item's title, the lower item's title,
        // the lower controller's title, then "Back". With no back item, an untitled item and the
        // fallback "Inbox", the button reads "< Inbox".
        std::string text = below_->backBarButtonItem() ? below_->backBarButtonItem()->title : "";
        if (text.empty()) text = below_->title().empty() ? belowFallback_ : below_->title();
        if (text.empty()) text = "Back";
        left_.push_back(TapTextView::make("< " + text, back_));
    }
    for (auto& item : top_->leftBarButtonItems()) left_.push_back(viewForItem(item));
    for (auto& item : top_->rightBarButtonItems()) right_.push_back(viewForItem(item));
    if (top_->titleView()) {
        title_ = top_->titleView();
    } else {
        shownTitle_ = top_->title().empty() ? topFallback_ : top_->title();
        auto label = TapTextView::make(shownTitle_, {}, titleTextAttributes.font ? titleTextAttributes.font->pointSize() : 17);
        if (titleTextAttributes.font) label->font = titleTextAttributes.font;
        label->textColor = titleTextAttributes.foregroundColor;
        title_ = label;
    }
    for (auto& v : left_) addSubview(v);
    addSubview(title_);
    for (auto& v : right_) addSubview(v);
    setNeedsLayout();
    // Lays out at once, so the frames are right when rebuild() returns and not only at the next
    // layout pass.
    layoutIfNeeded();
}

namespace {
// From the bar's edges to the first items, and between neighbouring items (the title among them).
constexpr double kEdgeMargin = 8;
constexpr double kItemSpacing = 8;

// Kept with the title view itself, not with a bar: whichever bar shows it next, after
// a pop, a new item or a relayout, narrows it from the width it asked for, never from
// the width a bar narrowed it to.
const char kAskedTitleWidth = 0;
// The frame a bar last gave the title view, a number per field.
const char kLaidTitleFrame[4] = {};

// The address of `key` identifies the entry, not its value. That is why the keys are constants
// with static storage, and why an array of four gives four separate entries.
void keepTitleNumber(UIView& view, const char& key, double number) {
    objc_setAssociatedObject(&view, &key, platform::Value(number), OBJC_ASSOCIATION_RETAIN_NONATOMIC);
}

// The order of the fields pairs them with the elements of kLaidTitleFrame; storing and comparing
// both go through here, so they agree.
std::array<double, 4> titleFrameFields(CGRect frame) {
    return {frame.origin.x, frame.origin.y, frame.size.width, frame.size.height};
}

void keepLaidFrame(UIView& title, CGRect frame) {
    const auto fields = titleFrameFields(frame);
    for (size_t i = 0; i < fields.size(); ++i) keepTitleNumber(title, kLaidTitleFrame[i], fields[i]);
}

// Whether the title view still has the frame a bar last gave it: any other frame is
// its owner's, even one as wide as the bar made it.
bool stillAsLaid(UIView& title) {
    const auto fields = titleFrameFields(title.frame());
    for (size_t i = 0; i < fields.size(); ++i) {
        const platform::Value laid = objc_getAssociatedObject(&title, &kLaidTitleFrame[i]);
        // A missing number means that no bar has laid the view out yet, which counts as the
        // owner's frame. The comparison can be exact because the stored numbers were read back
        // from the view itself.
        if (!laid.doubleValue() || *laid.doubleValue() != fields[i]) return false;
    }
    return true;
}

// The width the title view asks for: the one it came with, or one its owner gave it
// since a bar last laid it out.
double askedTitleWidth(UIView& title) {
    // A title view that came 300 wide into a room of 200 is laid out at 200 with 300 remembered;
    // when the room grows to 250 it gets 250. If its owner sets it to 120 meanwhile, the frame no
    // longer matches and 120 becomes the asked width. Must run before the bar sets the title's new
    // frame.
    const platform::Value asked = objc_getAssociatedObject(&title, &kAskedTitleWidth);
    if (asked.doubleValue() && stillAsLaid(title)) return *asked.doubleValue();
    const double current = title.frame().size.width;
    keepTitleNumber(title, kAskedTitleWidth, current);
    return current;
}
}  // namespace

// Items sit in a row from each edge inwards. The title sits between them: centred in
// the bar and moved sideways to stay clear of them, or narrowed to the room between
// them when it is wider than that.
void UINavigationBar::layoutSubviewsImpl() {
    UIView::layoutSubviewsImpl();
    double h = bounds().size.height;
    auto place = [h](const std::shared_ptr<UIView>& v, double x) {
        CGSize s = v->frame().size;
        v->setFrame(CGRectMake(x, (h - s.height) / 2, s.width, s.height));
    };
    double x = kEdgeMargin;
    for (auto& v : left_) {
        place(v, x);
        x += v->frame().size.width + kItemSpacing;
    }
    double r = bounds().size.width - kEdgeMargin;
    // The first right item sits nearest the edge and later ones follow towards the middle.
    // Afterwards r is the right limit for the title, with the spacing already taken off, as x is
    // on the left.
    for (auto& v : right_) {
        r -= v->frame().size.width;
        place(v, r);
        r -= kItemSpacing;
    }
    if (title_) {
        // In a bar 320 wide with a left item of 60 and a right item of 40, x is 76, r is 264 and
        // the room 188. A title of 100 is centred at 110; one of 180 would start at 70 and is
        // moved to 76; one of 250 is narrowed to 188 and starts at 76. Where the items leave no
        // room, the width becomes 0.
        const double room = std::max(0.0, r - x);
        CGSize s = title_->frame().size;
        s.width = std::min(askedTitleWidth(*title_), room);
        const double centred = (bounds().size.width - s.width) / 2;
        const double left = std::clamp(centred, x, x + room - s.width);
        title_->setFrame(CGRectMake(left, (h - s.height) / 2 + titleVerticalPositionAdjustment, s.width, s.height));
        // Stores the frame as the view reports it, not as computed above, so stillAsLaid()
        // compares like with like.
        keepLaidFrame(*title_, title_->frame());
    }
}

std::string UINavigationBar::dumpDetails() {
    // With a title view in place shownTitle_ is empty, so the dump shows title="".
    std::string out = "title=\"" + shownTitle_ + "\"";
    if (!translucent) out += " opaque";
    return out;
}

// --- controller -----------------------------------------------------------------------

struct UINavigationController::Transition {
    // The tops before and after the change. Either may be null, and they are equal when only
    // controllers further down changed.
    std::shared_ptr<UIViewController> from, to;
    // Holds the removed controllers until finishPending() has detached them, as stack_ lets go of
    // them earlier.
    std::vector<std::shared_ptr<UIViewController>> removed, added;
    bool animated = false;
    // Read once at the start, so the begin and end appearance calls are decided by the same value
    // even if visibility changes in between.
    bool onScreen = false;
};

std::shared_ptr<UINavigationController> UINavigationController::initWithRootViewController(
    const std::shared_ptr<UIViewController>& root) {
    return makeWithRoot<UINavigationController>(root);
}

std::shared_ptr<UINavigationBar> UINavigationController::navigationBar() {
    // Made on first use and without items; updateBar() fills it.
    if (!bar_) bar_ = UINavigationBar::make();
    return bar_;
}

std::shared_ptr<UIPanGestureRecognizer> UINavigationController::interactivePopGestureRecognizer() {
    if (!popGesture_) {
        // The controller owns the recognizer, so its block may hold the controller only weakly.
        std::weak_ptr<UINavigationController> weak = std::static_pointer_cast<UINavigationController>(self());
        popGesture_ = UIGestureRecognizer::withBlock<UIPanGestureRecognizer>([weak](auto g) {
            auto nav = weak.lock();
            // Nothing follows the finger: the pop is decided when the pan ends, by a move to the
            // right of more than a third of the width. In a view 320 wide, 110 points pop and 100
            // do not.
            if (!nav || g->state() != UIGestureRecognizerStateEnded || nav->stack_.size() < 2) return;
            if (g->translationInView(nullptr).x > nav->view()->bounds().size.width / 3) nav->popViewControllerAnimated(true);
        });
        popGesture_->delegate = self();
    }
    return popGesture_;
}

bool UINavigationController::popGestureShouldReceiveImpl(std::shared_ptr<UIGestureRecognizer> recognizer,
                                                         std::shared_ptr<UITouch> touch) {
    // The pan starts only within kPopEdgeWidth of the left edge, and not while the root is on top.
    return recognizer == popGesture_ && stack_.size() > 1 && touch->locationInView(view()).x <= kPopEdgeWidth;
}

void UINavigationController::loadViewImpl() {
    std::weak_ptr<UINavigationController> weak = std::static_pointer_cast<UINavigationController>(self());
    setView(platform::ui::ContainerView::make(UIScreen::mainScreen()->bounds(), [weak] {
        if (auto nav = weak.lock()) nav->layoutContent();
    }));
}

void UINavigationController::viewDidLoadImpl() {
    view()->addGestureRecognizer(interactivePopGestureRecognizer());
    view()->addSubview(navigationBar());
    // Index 0 puts the content beneath the bar. Only the top controller's view is loaded here;
    // those below load when they are first shown.
    if (auto top = topViewController()) view()->insertSubview(top->view(), 0);
    // Controllers pushed before the view loaded may have found no bar to fill, so it is filled
    // now.
    updateBar();
    layoutContent();
}

// Below the bar, unless the screen extends under a translucent one.
CGRect UINavigationController::contentFrameFor(const UIViewController& controller) {
    // With a bar ending at y 64 in a view 568 high, the content starts at 64 and is 504 high. With
    // the bar hidden, or the content extending under it, it gets the full 568.
    CGRect b = isViewLoaded() ? view()->bounds() : UIScreen::mainScreen()->bounds();
    auto bar = navigationBar();
    double top = 0;
    bool underBar = (controller.edgesForExtendedLayout & UIRectEdgeTop) &&
                    (bar->translucent || controller.extendedLayoutIncludesOpaqueBars);
    if (!barHidden_ && !underBar) top = CGRectGetMaxY(bar->frame());
    return CGRectMake(0, top, b.size.width, b.size.height - top);
}

void UINavigationController::layoutContent() {
    if (!isViewLoaded()) return;
    auto bar = navigationBar();
    // The bar's frame is set first because contentFrameFor() reads its lower edge.
    bar->setFrame(CGRectMake(0, UIScreen::mainScreen()->statusBarHeight(), view()->bounds().size.width,
                             UINavigationBar::kHeight));
    bar->setHidden(barHidden_);
    for (auto& c : stack_) {
        // Controllers whose views are not in this view are skipped; transition() gives them a
        // frame when they come to the top.
        if (c->isViewLoaded() && c->view()->superview() == view()) c->view()->setFrame(contentFrameFor(*c));
    }
}

void UINavigationController::updateBar() {
    auto top = topViewController();
    if (!top || !bar_) return;
    auto below = stack_.size() > 1 ? stack_[stack_.size() - 2] : nullptr;
    std::weak_ptr<UINavigationController> weak = std::static_pointer_cast<UINavigationController>(self());
    // The controllers' own titles go along as fallbacks for navigation items without a title.
    bar_->showItems(top->navigationItem(), top->title(), below ? below->navigationItem() : nullptr,
                    below ? below->title() : "", [weak] {
                        if (auto nav = weak.lock()) nav->popViewControllerAnimated(true);
                    });
}

void UINavigationController::setNavigationBarHidden(bool hidden, bool animated) {
    barHidden_ = hidden;
    layoutContent();
    (void)animated;  // the bar's slide is not drawn; its end state applies at once
}

std::shared_ptr<UIViewController> UINavigationController::visibleViewController() const {
    auto top = topViewController();
    if (top && top->presentedViewController()) return top->presentedViewController();
    return top;
}

std::vector<std::shared_ptr<UIViewController>> UINavigationController::appearanceChildren() {
    if (auto top = topViewController()) return {top};
    return {};
}

// --- stack changes --------------------------------------------------------------------

void UINavigationController::pushViewControllerImpl(std::shared_ptr<UIViewController> controller, bool animated) {
    // Pushing null or a controller already on the stack does nothing.
    if (!controller || std::find(stack_.begin(), stack_.end(), controller) != stack_.end()) return;
    // Works on a copy: transition() needs the old stack_ to tell what was added and removed.
    auto stack = stack_;
    stack.push_back(controller);
    transition(std::move(stack), animated);
}

std::shared_ptr<UIViewController> UINavigationController::popViewControllerAnimatedImpl(bool animated) {
    // Completing the running change calls delegates and controllers, which may change the stack,
    // so its size and top are read only afterwards.
    finishPending();
    if (stack_.size() < 2) return nullptr;
    auto popped = stack_.back();
    transition({stack_.begin(), stack_.end() - 1}, animated);
    return popped;
}

std::vector<std::shared_ptr<UIViewController>> UINavigationController::popToViewController(
    const std::shared_ptr<UIViewController>& controller, bool animated) {
    // The stack already holds where a running transition goes; a hook may refuse the pop.
    auto it = std::find(stack_.begin(), stack_.end(), controller);
    if (it == stack_.end() || it + 1 == stack_.end()) return {};
    // Taken before the message is sent, since the pop replaces stack_. With A, B, C, D and a pop
    // to B this holds C and D, lowest first.
    std::vector<std::shared_ptr<UIViewController>> popped(it + 1, stack_.end());
    if (!msgSend<bool>(this, QV_SEL("popToViewController:animated:"), controller, animated)) return {};
    return popped;
}

bool UINavigationController::popToViewControllerImpl(std::shared_ptr<UIViewController> controller, bool animated) {
    // Looks the controller up again after finishing the running change, because the stack may
    // differ from the one the caller saw. A controller that is absent or already on top gives
    // false.
    finishPending();
    auto it = std::find(stack_.begin(), stack_.end(), controller);
    if (it == stack_.end() || it + 1 == stack_.end()) return false;
    transition({stack_.begin(), it + 1}, animated);
    return true;
}

std::vector<std::shared_ptr<UIViewController>> UINavigationController::popToRootViewControllerAnimated(bool animated) {
    if (stack_.size() < 2) return {};
    std::vector<std::shared_ptr<UIViewController>> popped(stack_.begin() + 1, stack_.end());
    if (!msgSend<bool>(this, QV_SEL("popToRootViewControllerAnimated:"), animated)) return {};
    return popped;
}

bool UINavigationController::popToRootViewControllerAnimatedImpl(bool animated) {
    finishPending();
    if (stack_.empty()) return false;
    // Calls the implementation without sending popToViewController:animated:, so a hook on that
    // selector does not see a pop to the root. With the root already on top the answer is false.
    return popToViewControllerImpl(stack_.front(), animated);
}

void UINavigationController::setViewControllers(std::vector<std::shared_ptr<UIViewController>> controllers,
                                                bool animated) {
    transition(std::move(controllers), animated);
}

// Takes the complete new stack. Parenting and appearance calls begin here and end in
// finishPending(), so the previous change has to be finished before this one reads the old top.
void UINavigationController::transition(std::vector<std::shared_ptr<UIViewController>> stack, bool animated) {
    finishPending();
    auto t = std::make_shared<Transition>();
    t->from = topViewController();
    t->to = stack.empty() ? nullptr : stack.back();
    // The first controller on an empty stack appears without animation, as does a change that
    // keeps the top. Delegates and controllers get this value, not the caller's.
    t->animated = animated && t->from && t->from != t->to;
    t->onScreen = isVisible();
    // Going from A, B, C to A, D gives removed B and C, added D, from C and to D.
    for (auto& c : stack_) {
        if (std::find(stack.begin(), stack.end(), c) == stack.end()) t->removed.push_back(c);
    }
    for (auto& c : stack) {
        if (std::find(stack_.begin(), stack_.end(), c) == stack_.end()) t->added.push_back(c);
    }
    for (auto& c : t->added) addChildViewController(c);
    for (auto& c : t->removed) c->willMoveToParentViewController(nullptr);
    // Replaced before the delegate and the appearance calls run, so code they call already sees
    // the new stack.
    stack_ = std::move(stack);
    auto me = std::static_pointer_cast<UINavigationController>(self());
    if (t->to && t->to != t->from) {
        auto del = delegate.lock();
        if (del && del->respondsToSelector(QV_SEL("navigationController:willShowViewController:animated:"))) {
            msgSend(del, QV_SEL("navigationController:willShowViewController:animated:"), me, t->to, t->animated);
        }
        if (isViewLoaded()) t->to->view();  // loads before the old top hears it will go
        if (t->onScreen) {
            if (t->from) t->from->beginAppearanceTransition(false, t->animated);
            t->to->beginAppearanceTransition(true, t->animated);
        }
        if (isViewLoaded()) {
            t->to->view()->setFrame(contentFrameFor(*t->to));
            // Directly below the bar, which also puts it over the old top's view; that view stays
            // until finishPending().
            view()->insertSubviewBelow(t->to->view(), navigationBar());
        }
    }
    updateBar();
    // Set before the block is handed over, because the block acts only while pending_ is still
    // this record. If a newer change has finished it early, the late block does nothing.
    pending_ = t;
    std::weak_ptr<UINavigationController> weak = me;
    afterTransition(t->animated, kTransitionDuration, [weak, t] {
        if (auto nav = weak.lock(); nav && nav->pending_ == t) nav->finishPending();
    });
}

void UINavigationController::finishPending() {
    // Emptied before any callback runs, so a callback that starts another change does not complete
    // this record a second time.
    auto t = std::move(pending_);
    if (!t) return;
    auto me = std::static_pointer_cast<UINavigationController>(self());
    if (t->from && t->from != t->to && t->from->isViewLoaded() && t->from->view()->superview() == view()) {
        t->from->view()->removeFromSuperview();
    }
    if (t->to != t->from && t->onScreen) {
        if (t->from) t->from->endAppearanceTransition();
        if (t->to) t->to->endAppearanceTransition();
    }
    for (auto& c : t->removed) {
        // Removed controllers from the middle of the stack are detached here too; the superview
        // check leaves alone a view that has since moved elsewhere.
        if (c->isViewLoaded() && c->view()->superview() == view()) c->view()->removeFromSuperview();
        c->removeFromParentViewController();
    }
    for (auto& c : t->added) c->didMoveToParentViewController(me);
    if (t->to && t->to != t->from) {
        // Told last, when the views and parents are already in their final state. A change that
        // keeps the top controller is not reported.
        auto del = delegate.lock();
        if (del && del->respondsToSelector(QV_SEL("navigationController:didShowViewController:animated:"))) {
            msgSend(del, QV_SEL("navigationController:didShowViewController:animated:"), me, t->to, t->animated);
        }
    }
}
