#include "platform/ui/TabBarItemView.h"

#include "platform/ui/UIColor.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UITabBarController.h"

QV_REGISTER_CLASS_AS(platform::ui::TabBarItemView, "QVTabBarItemView", UIView)

namespace platform::ui {
namespace {

// The platform's tab look where nothing is stored.
constexpr double kDefaultTitleSize = 10;
constexpr double kUnselectedGrey = 0.57;
// The image's top and the title's bottom, in from the bar's edges.
constexpr double kImageTop = 4;
constexpr double kTitleBottom = 2;

const NSTextAttributes* stored(const std::map<uint64_t, NSTextAttributes>& table, uint64_t state) {
    auto it = table.find(state);
    return it == table.end() ? nullptr : &it->second;
}

}  // namespace

NSTextAttributes TabBarItemView::titleAttributes(const UITabBarItem& item, bool selected,
                                                 const std::shared_ptr<UIColor>& tint) {
    const auto& shared = UITabBarItem::appearance()->titleTextAttributes;
    const uint64_t state = selected ? UIControlStateSelected : UIControlStateNormal;
    NSTextAttributes out;
    for (const NSTextAttributes* a : {stored(item.titleTextAttributes, state), stored(shared, state),
                                      stored(item.titleTextAttributes, UIControlStateNormal),
                                      stored(shared, UIControlStateNormal)}) {
        if (!a) continue;
        if (!out.font) out.font = a->font;
        if (!out.foregroundColor) out.foregroundColor = a->foregroundColor;
    }
    if (!out.font) out.font = UIFont::systemFontOfSize(kDefaultTitleSize);
    if (!out.foregroundColor)
        out.foregroundColor = selected ? (tint ? tint : UIColor::colorWithRed(0, 122.0 / 255, 1, 1))
                                       : UIColor::colorWithWhite(kUnselectedGrey, 1);
    return out;
}

std::shared_ptr<UIImage> TabBarItemView::shownImage(const UITabBarItem& item, bool selected) {
    const bool useSelected = selected && !item.selectedImageName.empty();
    auto image = UIImage::imageNamed(useSelected ? item.selectedImageName : item.imageName);
    if (!image) return nullptr;
    const bool original = useSelected && item.selectedImageRenderingMode == UIImageRenderingModeAlwaysOriginal;
    return image->imageWithRenderingMode(original ? UIImageRenderingModeAlwaysOriginal
                                                  : UIImageRenderingModeAlwaysTemplate);
}

std::shared_ptr<TabBarItemView> TabBarItemView::make(CGRect frame, std::function<void()> select) {
    auto view = UIView::make<TabBarItemView>(frame);
    view->imageView_ = UIView::make<UIImageView>();
    view->imageView_->setContentMode(UIViewContentModeScaleAspectFit);
    view->imageView_->setHidden(true);
    view->addSubview(view->imageView_);
    view->title_ = TapTextView::make("", std::move(select), kDefaultTitleSize);
    view->addSubview(view->title_);
    return view;
}

void TabBarItemView::show(const UITabBarItem& item, bool selected, const std::shared_ptr<UIColor>& tint) {
    const double width = bounds().size.width, height = bounds().size.height;
    const NSTextAttributes look = titleAttributes(item, selected, tint);
    // The item's own offset, else the shared one.
    UIOffset offset = item.titlePositionAdjustment;
    if (offset.horizontal == 0 && offset.vertical == 0) offset = UITabBarItem::appearance()->titlePositionAdjustment;

    auto image = shownImage(item, selected);
    imageView_->setImage(image);
    imageView_->setHidden(!image);
    imageView_->setFrame(CGRectMake((width - kImageSide) / 2, kImageTop, kImageSide, kImageSide));
    imageView_->setTintColor(look.foregroundColor);

    title_->setText(item.title);
    title_->font = look.font;
    title_->textColor = look.foregroundColor;
    // Without an image the title takes the whole tab.
    const double titleHeight = image ? look.font->lineHeight() : height;
    const double titleTop = image ? height - kTitleBottom - titleHeight : 0;
    title_->setFrame(CGRectMake(offset.horizontal, titleTop + offset.vertical, width, titleHeight));
}

}  // namespace platform::ui
