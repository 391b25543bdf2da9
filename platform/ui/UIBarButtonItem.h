// Bar items: the buttons of navigation and tab bars (title, image, custom view
// or fixed space, target-action or block) and the navigation item of a screen.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/runtime/NSObject.h"
#include "platform/ui/TextMetrics.h"
#include "platform/ui/UIControl.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UIView.h"

enum UIBarButtonItemStyle { UIBarButtonItemStylePlain = 0, UIBarButtonItemStyleDone = 2 };
enum UIBarButtonSystemItem { UIBarButtonSystemItemDone = 0, UIBarButtonSystemItemCancel = 1,
                             UIBarButtonSystemItemFlexibleSpace = 5, UIBarButtonSystemItemFixedSpace = 6,
                             UIBarButtonSystemItemAdd = 4, UIBarButtonSystemItemSearch = 12 };

class UIBarButtonItem : public NSObject {
    QV_OBJECT(UIBarButtonItem)
public:
    using Handler = std::function<void(std::shared_ptr<UIBarButtonItem>)>;
    static std::shared_ptr<UIBarButtonItem> initWithTitle(const std::string& title, UIBarButtonItemStyle style,
                                                          const std::shared_ptr<NSObject>& target, SEL action);
    static std::shared_ptr<UIBarButtonItem> initWithTitle(const std::string& title, Handler handler);
    // The image by name (image resources are names only).
    static std::shared_ptr<UIBarButtonItem> initWithImage(const std::string& imageName, UIBarButtonItemStyle style,
                                                          const std::shared_ptr<NSObject>& target, SEL action);
    static std::shared_ptr<UIBarButtonItem> initWithCustomView(const std::shared_ptr<UIView>& view);
    static std::shared_ptr<UIBarButtonItem> initWithBarButtonSystemItem(UIBarButtonSystemItem item,
                                                                        const std::shared_ptr<NSObject>& target,
                                                                        SEL action);
    // A fixed space of `width` points (negative widths pull the next item outwards).
    static std::shared_ptr<UIBarButtonItem> fixedSpace(double width);

    std::string title;
    std::string imageName;
    std::shared_ptr<UIView> customView;
    std::optional<UIBarButtonSystemItem> systemItem;
    UIBarButtonItemStyle style = UIBarButtonItemStylePlain;
    double width = 0;
    bool enabled = true;
    std::shared_ptr<UIColor> tintColor;
    std::weak_ptr<NSObject> target;
    SEL action = nullptr;
    Handler handler;

    // The title's font and colour per control state (UIControlState). The getter
    // answers what was set for that very state; the bar draws a state without a font
    // or colour of its own with the normal state's.
    void setTitleTextAttributes(const NSTextAttributes& attributes, uint64_t state) {
        titleAttributes_[state] = attributes;
    }
    NSTextAttributes titleTextAttributesForState(uint64_t state) const;
    // What the title is drawn with in `state`: its own attributes, then the normal
    // state's, then the tint colour; the font stays unset when no state gives one.
    NSTextAttributes shownTitleTextAttributes(uint64_t state) const;
    bool hasTitleTextAttributes() const { return !titleAttributes_.empty(); }

    bool isFixedSpace() const { return systemItem == UIBarButtonSystemItemFixedSpace; }
    // What a tap on the item does: the block, or the action sent to the target.
    void perform();
    // Text for screen dumps.
    std::string describe() const;

private:
    std::map<uint64_t, NSTextAttributes> titleAttributes_;
};

// The furniture a screen shows on a navigation bar. The bar showing the item is
// told of every change, so that it rebuilds its views.
class UINavigationItem : public NSObject {
    QV_OBJECT(UINavigationItem)
public:
    const std::string& title() const { return title_; }
    void setTitle(const std::string& title);
    std::shared_ptr<UIView> titleView() const { return titleView_; }
    void setTitleView(const std::shared_ptr<UIView>& view);
    const std::vector<std::shared_ptr<UIBarButtonItem>>& leftBarButtonItems() const { return left_; }
    void setLeftBarButtonItems(std::vector<std::shared_ptr<UIBarButtonItem>> items);
    std::shared_ptr<UIBarButtonItem> leftBarButtonItem() const { return left_.empty() ? nullptr : left_.front(); }
    void setLeftBarButtonItem(const std::shared_ptr<UIBarButtonItem>& item);
    const std::vector<std::shared_ptr<UIBarButtonItem>>& rightBarButtonItems() const { return right_; }
    void setRightBarButtonItems(std::vector<std::shared_ptr<UIBarButtonItem>> items);
    std::shared_ptr<UIBarButtonItem> rightBarButtonItem() const { return right_.empty() ? nullptr : right_.front(); }
    void setRightBarButtonItem(const std::shared_ptr<UIBarButtonItem>& item);
    std::shared_ptr<UIBarButtonItem> backBarButtonItem() const { return back_; }
    void setBackBarButtonItem(const std::shared_ptr<UIBarButtonItem>& item);
    bool hidesBackButton() const { return hidesBack_; }
    void setHidesBackButton(bool hides);
    bool leftItemsSupplementBackButton = false;

    // Set by the bar that shows the item; changed() tells it to rebuild.
    void setChangeHandler(std::function<void()> handler) { changed_ = std::move(handler); }
    void changed() {
        if (changed_) changed_();
    }

private:
    std::string title_;
    std::shared_ptr<UIView> titleView_;
    std::vector<std::shared_ptr<UIBarButtonItem>> left_, right_;
    std::shared_ptr<UIBarButtonItem> back_;
    bool hidesBack_ = false;
    std::function<void()> changed_;
};

// How far a bar item's title moves from its place, in points.
struct UIOffset {
    double horizontal = 0;
    double vertical = 0;
};

class UITabBarItem : public NSObject {
    QV_OBJECT(UITabBarItem)
public:
    // The title style every item shares; an item's own attributes and offset come first.
    static std::shared_ptr<UITabBarItem> appearance();
    UIOffset titlePositionAdjustment;
    std::map<uint64_t, NSTextAttributes> titleTextAttributes;  // by UIControlState
    void setTitleTextAttributes(const NSTextAttributes& attributes, UIControlState state) {
        titleTextAttributes[state] = attributes;
    }

    std::string title;
    std::string imageName;
    std::string selectedImageName;
    // Tinted with the bar's tint (automatic) or in its own colours (always original).
    UIImageRenderingMode selectedImageRenderingMode = UIImageRenderingModeAutomatic;
    std::string badgeValue;
    int64_t tag = 0;
};
