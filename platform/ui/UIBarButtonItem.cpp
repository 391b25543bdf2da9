#include "platform/ui/UIBarButtonItem.h"

#include "platform/ui/BlockTarget.h"

QV_REGISTER_CLASS(UIBarButtonItem, NSObject)
QV_REGISTER_CLASS(UINavigationItem, NSObject)
QV_REGISTER_CLASS(UITabBarItem, NSObject)

namespace {
std::shared_ptr<UIBarButtonItem> makeItem(const std::shared_ptr<NSObject>& target, SEL action) {
    auto item = std::make_shared<UIBarButtonItem>();
    item->target = target;
    item->action = action;
    return item;
}
}  // namespace

std::shared_ptr<UITabBarItem> UITabBarItem::appearance() {
    // Lives as long as the process, as the navigation bar's appearance does.
    static auto prototype = std::make_shared<UITabBarItem>();
    return prototype;
}

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::initWithTitle(const std::string& title, UIBarButtonItemStyle style,
                                                                 const std::shared_ptr<NSObject>& target, SEL action) {
    auto item = makeItem(target, action);
    item->title = title;
    item->style = style;
    return item;
}

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::initWithTitle(const std::string& title, Handler handler) {
    auto item = makeItem(nullptr, nullptr);
    item->title = title;
    item->handler = std::move(handler);
    return item;
}

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::initWithImage(const std::string& imageName,
                                                                 UIBarButtonItemStyle style,
                                                                 const std::shared_ptr<NSObject>& target, SEL action) {
    auto item = makeItem(target, action);
    item->imageName = imageName;
    item->style = style;
    return item;
}

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::initWithCustomView(const std::shared_ptr<UIView>& view) {
    auto item = makeItem(nullptr, nullptr);
    item->customView = view;
    return item;
}

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::initWithBarButtonSystemItem(UIBarButtonSystemItem systemItem,
                                                                              const std::shared_ptr<NSObject>& target,
                                                                              SEL action) {
    auto item = makeItem(target, action);
    item->systemItem = systemItem;
    return item;
}

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::fixedSpace(double width) {
    auto item = initWithBarButtonSystemItem(UIBarButtonSystemItemFixedSpace, nullptr, nullptr);
    item->width = width;
    return item;
}

void UIBarButtonItem::perform() {
    if (!enabled || customView || isFixedSpace()) return;
    auto me = std::static_pointer_cast<UIBarButtonItem>(self());
    if (handler) {
        handler(me);
    } else if (auto t = target.lock(); t && action) {
        platform::ui::sendTargetAction(t.get(), action, me, nullptr);
    }
}

NSTextAttributes UIBarButtonItem::titleTextAttributesForState(uint64_t state) const {
    auto it = titleAttributes_.find(state);
    return it == titleAttributes_.end() ? NSTextAttributes{} : it->second;
}

NSTextAttributes UIBarButtonItem::shownTitleTextAttributes(uint64_t state) const {
    NSTextAttributes shown = titleTextAttributesForState(state);
    const NSTextAttributes normal = titleTextAttributesForState(UIControlStateNormal);
    if (!shown.font) shown.font = normal.font;
    if (!shown.foregroundColor) shown.foregroundColor = normal.foregroundColor ? normal.foregroundColor : tintColor;
    return shown;
}

std::string UIBarButtonItem::describe() const {
    if (isFixedSpace()) return "space(" + std::to_string(static_cast<int>(width)) + ")";
    if (customView) return "custom";
    if (!title.empty()) return "\"" + title + "\"";
    if (!imageName.empty()) return "image:" + imageName;
    if (systemItem) return "system:" + std::to_string(static_cast<int>(*systemItem));
    return "item";
}

void UINavigationItem::setTitle(const std::string& title) {
    title_ = title;
    changed();
}

void UINavigationItem::setTitleView(const std::shared_ptr<UIView>& view) {
    titleView_ = view;
    changed();
}

void UINavigationItem::setLeftBarButtonItems(std::vector<std::shared_ptr<UIBarButtonItem>> items) {
    left_ = std::move(items);
    changed();
}

void UINavigationItem::setLeftBarButtonItem(const std::shared_ptr<UIBarButtonItem>& item) {
    setLeftBarButtonItems(item ? std::vector{item} : std::vector<std::shared_ptr<UIBarButtonItem>>{});
}

void UINavigationItem::setRightBarButtonItems(std::vector<std::shared_ptr<UIBarButtonItem>> items) {
    right_ = std::move(items);
    changed();
}

void UINavigationItem::setRightBarButtonItem(const std::shared_ptr<UIBarButtonItem>& item) {
    setRightBarButtonItems(item ? std::vector{item} : std::vector<std::shared_ptr<UIBarButtonItem>>{});
}

void UINavigationItem::setBackBarButtonItem(const std::shared_ptr<UIBarButtonItem>& item) {
    back_ = item;
    changed();
}

void UINavigationItem::setHidesBackButton(bool hides) {
    hidesBack_ = hides;
    changed();
}
