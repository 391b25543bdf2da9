#include "platform/kits/PagedContainerController.h"

#include <algorithm>

#include "platform/foundation/Log.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/runtime/Runtime.h"
#include "platform/ui/ContainerView.h"
#include "platform/ui/TapTextView.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIScreen.h"

QV_REGISTER_CLASS(PagedMenuBar, UIScrollView)
QV_REGISTER_CLASS(PagedContainerController, UIViewController,
                  QV_VIRTUAL_METHOD("setSelectedIndex:", setSelectedIndexImpl),
                  QV_METHOD("gestureRecognizer:shouldRecognizeSimultaneouslyWithGestureRecognizer:", simultaneousImpl))

const char* const PagedContainerDidEnterPageNotification = "PagedContainerDidEnterPage";

using platform::ui::TapTextView;

std::string PagedMenuBar::dumpDetails() {
    std::string scroll = UIScrollView::dumpDetails();
    return "selected=" + std::to_string(selected) + (scroll.empty() ? "" : " " + scroll);
}

std::shared_ptr<UIViewController> PagedContainerController::page(size_t index) const {
    return index < pages_.size() ? pages_[index] : nullptr;
}

std::shared_ptr<UIView> PagedContainerController::menuItemView(size_t index) const {
    return index < items_.size() ? items_[index] : nullptr;
}

// A page is made from its class alone, as the runtime makes any object.
std::shared_ptr<UIViewController> PagedContainerController::makePage(size_t index) {
    if (index >= viewControllerClasses.size()) return nullptr;
    if (pages_.size() < viewControllerClasses.size()) pages_.resize(viewControllerClasses.size());
    if (pages_[index]) return pages_[index];
    Class cls = objc_getClass(viewControllerClasses[index].c_str());
    auto page = cls ? std::dynamic_pointer_cast<UIViewController>(NSObject::newInstance(cls)) : nullptr;
    if (!page) {
        platform::logWarning("paged container: no page class " + viewControllerClasses[index]);
        return nullptr;
    }
    if (index < titles.size() && page->title().empty()) page->setTitle(titles[index]);
    addChildViewController(page);
    page->didMoveToParentViewController(selfController());
    pages_[index] = page;
    return page;
}

void PagedContainerController::loadViewImpl() {
    std::weak_ptr<PagedContainerController> weak = std::static_pointer_cast<PagedContainerController>(self());
    setView(platform::ui::ContainerView::make(UIScreen::mainScreen()->bounds(), [weak] {
        if (auto c = weak.lock()) c->layoutPages();
    }));
}

void PagedContainerController::viewDidLoadImpl() {
    std::weak_ptr<PagedContainerController> weak = std::static_pointer_cast<PagedContainerController>(self());
    for (auto direction : {UISwipeGestureRecognizerDirectionLeft, UISwipeGestureRecognizerDirectionRight}) {
        auto swipe = UIGestureRecognizer::withBlock<UISwipeGestureRecognizer>([weak, direction](auto) {
            auto c = weak.lock();
            if (!c) return;
            size_t i = c->selected_;
            if (direction == UISwipeGestureRecognizerDirectionLeft && i + 1 < c->pageCount()) c->setSelectedIndex(i + 1);
            if (direction == UISwipeGestureRecognizerDirectionRight && i > 0) c->setSelectedIndex(i - 1);
        });
        swipe->direction = direction;
        swipe->delegate = self();
        view()->addGestureRecognizer(swipe);
    }
    reloadData();
}

bool PagedContainerController::simultaneousImpl(std::shared_ptr<UIGestureRecognizer>,
                                                std::shared_ptr<UIGestureRecognizer>) {
    return otherGestureRecognizerSimultaneously;
}

void PagedContainerController::reloadData() {
    bool onScreen = isVisible();
    auto old = currentViewController();
    if (old && onScreen) old->beginAppearanceTransition(false, false);
    for (auto& p : pages_) {
        if (!p) continue;
        if (p->isViewLoaded()) p->view()->removeFromSuperview();
        p->willMoveToParentViewController(nullptr);
        p->removeFromParentViewController();
    }
    if (old && onScreen) old->endAppearanceTransition();
    pages_.clear();
    selected_ = selectIndex < pageCount() ? selectIndex : 0;
    if (!isViewLoaded()) return;
    buildMenu();
    auto first = makePage(selected_);
    if (!first) return;
    if (onScreen) first->beginAppearanceTransition(true, false);
    view()->insertSubviewBelow(first->view(), menu_);
    layoutPages();
    if (onScreen) first->endAppearanceTransition();
    announce(true, first, selected_);
}

void PagedContainerController::buildMenu() {
    if (menu_) menu_->removeFromSuperview();
    items_.clear();
    menu_ = UIView::make<PagedMenuBar>();
    menu_->setBackgroundColor(menuBGColor);
    menu_->setClipsToBounds(true);
    menu_->showsHorizontalScrollIndicator = false;
    menu_->showsVerticalScrollIndicator = false;
    menu_->scrollsToTop = false;
    menuWidth_ = -1;
    std::weak_ptr<PagedContainerController> weak = std::static_pointer_cast<PagedContainerController>(self());
    double x = 0;
    for (size_t i = 0; i < titles.size(); ++i) {
        bool on = i == selected_;
        auto item = TapTextView::make(titles[i], [weak, i] {
            if (auto c = weak.lock()) c->setSelectedIndex(i);
        }, on ? titleSizeSelected : titleSizeNormal);
        item->textColor = on ? titleColorSelected : titleColorNormal;
        double w = i < itemsWidths.size() ? itemsWidths[i] : menuItemWidth;
        item->setFrame(CGRectMake(x, 0, w, menuHeight));
        x += w;
        menu_->addSubview(item);
        items_.push_back(item);
    }
    menu_->selected = selected_;
    menu_->setContentSize(CGSizeMake(x, menuHeight));
    if (menuViewStyle == 1 && !items_.empty()) {
        underline_ = UIView::make<UIView>();
        underline_->setBackgroundColor(progressColor ? progressColor : titleColorSelected);
        menu_->addSubview(underline_);
    } else {
        underline_.reset();
    }
    view()->addSubview(menu_);
}

void PagedContainerController::layoutPages() {
    if (!isViewLoaded() || !menu_) return;
    CGRect b = view()->bounds();
    menu_->setFrame(CGRectMake(0, 0, b.size.width, menuHeight));
    // Titles that fit leave nothing to scroll (and a finger's drag to what lies behind).
    menu_->scrollEnabled = menu_->contentSize().width > b.size.width;
    if (underline_ && selected_ < items_.size()) {
        CGRect f = items_[selected_]->frame();
        underline_->setFrame(CGRectMake(f.origin.x, menuHeight - 2, f.size.width, 2));
    }
    // Where the user dragged the bar stays until the selection or the bar's width changes.
    if (b.size.width != menuWidth_) scrollToSelectedTitle();
    if (auto p = currentViewController(); p && p->isViewLoaded()) {
        p->view()->setFrame(CGRectMake(0, menuHeight, b.size.width, b.size.height - menuHeight));
    }
}

void PagedContainerController::scrollToSelectedTitle() {
    if (!menu_ || selected_ >= items_.size()) return;
    const double width = view()->bounds().size.width;
    menuWidth_ = width;
    const double room = std::max(0.0, menu_->contentSize().width - width);
    const double centred = CGRectGetMidX(items_[selected_]->frame()) - width / 2;
    menu_->setContentOffset(CGPointMake(std::clamp(centred, 0.0, room), 0));
}

void PagedContainerController::setSelectedIndexImpl(size_t index) {
    if (index >= pageCount() || index == selected_) return;
    if (!isViewLoaded()) {
        selectIndex = index;
        return;
    }
    auto old = currentViewController();
    auto next = makePage(index);
    if (!next) return;
    bool onScreen = isVisible();
    next->view();
    announce(false, next, index);
    if (onScreen && old) old->beginAppearanceTransition(false, false);
    if (onScreen) next->beginAppearanceTransition(true, false);
    if (old && old->isViewLoaded()) old->view()->removeFromSuperview();
    selected_ = index;
    view()->insertSubviewBelow(next->view(), menu_);
    for (size_t i = 0; i < items_.size(); ++i) {
        auto item = std::static_pointer_cast<TapTextView>(items_[i]);
        bool on = i == index;
        item->font = UIFont::systemFontOfSize(on ? titleSizeSelected : titleSizeNormal);
        item->textColor = on ? titleColorSelected : titleColorNormal;
        item->setNeedsDisplay();
    }
    menu_->selected = index;
    scrollToSelectedTitle();
    layoutPages();
    if (onScreen && old) old->endAppearanceTransition();
    if (onScreen) next->endAppearanceTransition();
    announce(true, next, index);
}

void PagedContainerController::announce(bool entered, const std::shared_ptr<UIViewController>& page, size_t index) {
    platform::PlistDictionary info{{"index", static_cast<int64_t>(index)},
                                   {"title", index < titles.size() ? titles[index] : std::string()}};
    SEL sel = entered ? QV_SEL("pageController:didEnterViewController:withInfo:")
                      : QV_SEL("pageController:willEnterViewController:withInfo:");
    if (auto d = delegate.lock(); d && d->respondsToSelector(sel)) msgSend(d, sel, self(), page, &info);
    if (entered) {
        NSNotificationCenter::defaultCenter()->postNotificationName(PagedContainerDidEnterPageNotification, self(), info);
    }
}

std::vector<std::shared_ptr<UIViewController>> PagedContainerController::appearanceChildren() {
    if (auto p = currentViewController()) return {p};
    return {};
}
