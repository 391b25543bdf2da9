// The paged container: a menu bar of titles over pages that it creates lazily,
// by class name and without arguments, through the runtime. Only the page in
// view follows the container's appearance; a swipe or a title tap moves to
// another page, and the delegate (and a notification) hear which page came in.
// Titles wider together than the container scroll sideways in the bar, which
// brings the selected title into view (centred where the ends allow).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/PropertyList.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UIViewController.h"

// Posted with the container as object and userInfo {"index", "title"}.
extern const char* const PagedContainerDidEnterPageNotification;

class PagedMenuBar : public UIScrollView {
    QV_OBJECT(PagedMenuBar)
public:
    size_t selected = 0;
    std::string dumpDetails() override;
};

// Delegate messages (container, page, const PlistDictionary* info {"index", "title"}):
//   pageController:willEnterViewController:withInfo:
//   pageController:didEnterViewController:withInfo:
class PagedContainerController : public UIViewController {
    QV_OBJECT(PagedContainerController)
public:
    // Settings, read when the view loads (and by reloadData).
    std::vector<std::string> viewControllerClasses;
    std::vector<std::string> titles;
    int menuViewStyle = 0;  // 1: a line under the selected title
    double menuItemWidth = 65;
    std::vector<double> itemsWidths;  // per title; menuItemWidth where absent
    double menuHeight = 30;
    double titleSizeNormal = 15, titleSizeSelected = 18;
    std::shared_ptr<UIColor> titleColorNormal, titleColorSelected, menuBGColor, progressColor;
    size_t selectIndex = 0;  // the page shown first
    bool otherGestureRecognizerSimultaneously = false;
    std::weak_ptr<NSObject> delegate;

    size_t selectedIndex() const { return selected_; }
    // Shows page `index` (created now when it was not yet).
    void setSelectedIndex(size_t index) { msgSend(this, QV_SEL("setSelectedIndex:"), index); }
    std::shared_ptr<UIViewController> currentViewController() const { return page(selected_); }
    // The page at `index` when it was created, else nullptr.
    std::shared_ptr<UIViewController> page(size_t index) const;
    size_t pageCount() const { return viewControllerClasses.size(); }
    // Drops every page and builds the menu again from the settings.
    void reloadData();
    // The title view of the menu bar at `index` (for taps).
    std::shared_ptr<UIView> menuItemView(size_t index) const;

protected:
    void loadViewImpl() override;
    void viewDidLoadImpl() override;
    std::vector<std::shared_ptr<UIViewController>> appearanceChildren() override;
    virtual void setSelectedIndexImpl(size_t index);
    bool simultaneousImpl(std::shared_ptr<UIGestureRecognizer> a, std::shared_ptr<UIGestureRecognizer> b);

private:
    std::shared_ptr<UIViewController> makePage(size_t index);
    void buildMenu();
    void layoutPages();
    void scrollToSelectedTitle();
    void announce(bool entered, const std::shared_ptr<UIViewController>& page, size_t index);

    std::vector<std::shared_ptr<UIViewController>> pages_;
    size_t selected_ = 0;
    std::shared_ptr<PagedMenuBar> menu_;
    std::vector<std::shared_ptr<UIView>> items_;
    std::shared_ptr<UIView> underline_;
    double menuWidth_ = -1;  // the bar's width when the selected title was last brought into view
};
