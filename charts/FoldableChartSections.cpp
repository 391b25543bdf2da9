/*
 * Holds one fold flag per section and builds the buttons that flip them. Each header or footer
 * button carries its section number in its tag, and a tap hands the button to the page's callback.
 * When the page passes that button to toggle(), the tag leads back to the flag, the flag flips and
 * the table reloads. Until reset() gives a count there are no flags, so toggles do nothing.
 */
#include "charts/FoldableChartSections.h"

#include "app/UIColorExtension.h"
#include "app/UIViewExtension.h"
#include "platform/ui/Layout.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UIScreen.h"

namespace {

void togglesOnTap(UIButton& button, const FoldableChartSections::Toggle& onTap) {
    // The handler keeps its own copy of onTap, since it outlives this call. A sender that is not a
    // UIButton arrives as null, which toggle() ignores.
    button.addEventHandler(
        [onTap](const std::shared_ptr<UIControl>& sender) { onTap(std::dynamic_pointer_cast<UIButton>(sender)); },
        UIControlEventTouchUpInside);
}

}  // namespace

bool FoldableChartSections::isFolded(int64_t section) const {
    // The range tests run before the flag is read: with three sections, -1 and 3 both count as
    // folded without touching the vector.
    return section < 0 || size_t(section) >= folded_.size() || folded_[size_t(section)];
}

void FoldableChartSections::toggle(const std::shared_ptr<UIButton>& button, UITableView& table, bool scrolls) {
    if (!button) return;
    const int64_t section = button->tag();
    if (section < 0 || size_t(section) >= folded_.size()) return;
    folded_[size_t(section)] = !folded_[size_t(section)];
    table.reloadData();
    // The flag is already flipped here, so this tests the new state and a section that has just
    // closed is not scrolled to. The reload comes first so that the table knows the opened
    // section's rows.
    if (scrolls && !isFolded(section))
        table.scrollToRowAtIndexPath(NSIndexPath::indexPathForRow(0, section), UITableViewScrollPositionMiddle, false);
}

std::shared_ptr<UIButton> FoldableChartSections::headerButton(int64_t section, const std::shared_ptr<UIView>& header,
                                                              const Toggle& onTap) {
    auto button = UIButton::buttonWithType<UIButton>(UIButtonTypeCustom);
    button->setTag(section);
    UIView_Extension::setWidth(*button, UIScreen::mainScreen()->bounds().size.width);
    togglesOnTap(*button, onTap);
    button->layer()->zPosition = 10;
    button->addSubview(header);
    platform::makeConstraints(header, [&](platform::ConstraintMaker& make) { make.edges().equalTo(button); });
    header->setUserInteractionEnabled(false);
    return button;
}

FoldableChartSections::Footer FoldableChartSections::footer(int64_t section, double side, double height,
                                                            const Toggle& onTap) const {
    Footer footer{std::make_shared<UIView>(), UIButton::buttonWithType<UIButton>(UIButtonTypeCustom)};
    auto& button = footer.button;
    button->setTag(section);
    button->setBackgroundColor(UIColor_Extension::colorFromHexCode("#344355"));
    button->layer()->cornerRadius = 3;
    button->setClipsToBounds(true);
    button->setUserInteractionEnabled(true);
    togglesOnTap(*button, onTap);
    // The image is chosen from the flag at build time. toggle() changes no button, so a new image
    // needs a new footer after the reload.
    if (isFolded(section)) {
        button->setImage(UIImage::imageNamed("chart_sq"), UIControlStateNormal);
        button->setImage(UIImage::imageNamed("chart_zk"), UIControlStateSelected);
    } else {
        button->setImage(UIImage::imageNamed("chart_zk"), UIControlStateNormal);
    }
    footer.view->addSubview(button);
    platform::makeConstraints(button, [&](platform::ConstraintMaker& make) {
        make.top().equalTo(footer.view).offset(-5);
        make.left().equalTo(footer.view).offset(side);
        make.right().equalTo(footer.view).offset(-side);
        make.height().equalTo(height);
    });
    return footer;
}
