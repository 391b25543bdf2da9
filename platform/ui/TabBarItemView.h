// One tab of a tab bar as the bar draws it: the item's image above its title, styled by
// what the item (else UITabBarItem::appearance()) stores for its state. The title is the
// tap target that selects the tab, so the driver taps a tab by its title.
#pragma once

#include <functional>
#include <memory>

#include "platform/ui/TapTextView.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIImage.h"

namespace platform::ui {

class TabBarItemView : public UIView {
    QV_OBJECT(TabBarItemView)
public:
    // Side of a tab's image, in points.
    static constexpr double kImageSide = 25;

    // A tab of the given frame whose title runs `select` on a tap; show() fills it.
    static std::shared_ptr<TabBarItemView> make(CGRect frame, std::function<void()> select);
    // Shows the item selected or not, its images tinted with `tint` (the bar's; nullptr for
    // the platform's blue). The title view stays the same, so a tap that selects the tab
    // may restyle it.
    void show(const UITabBarItem& item, bool selected, const std::shared_ptr<UIColor>& tint);
    const std::shared_ptr<UIImageView>& imageView() const { return imageView_; }
    const std::shared_ptr<TapTextView>& titleView() const { return title_; }

    // What a tab's title shows in the state: the item's attributes, else the shared
    // appearance's; each of font and colour falls back to the normal state's, then to the
    // platform's (10 points; the tint when selected, grey when not).
    static NSTextAttributes titleAttributes(const UITabBarItem& item, bool selected,
                                            const std::shared_ptr<UIColor>& tint);
    // The image a tab shows: the selected image when selected and named, else the image;
    // drawn in the tint unless it is the selected image in its own colours. nullptr when
    // the item names none.
    static std::shared_ptr<UIImage> shownImage(const UITabBarItem& item, bool selected);

private:
    std::shared_ptr<UIImageView> imageView_;
    std::shared_ptr<TapTextView> title_;
};

}  // namespace platform::ui
