/*
 * Builds a legend as a horizontally scrolling chain of buttons and sets how an item looks when its
 * series is shown or hidden. Items start as shown; a tap only reports position and button, and the
 * callback decides what changes and calls markLegendItem() for the new look. Tags connect the
 * steps: one lets the next build find and remove the old strip, another lets markLegendItem() find
 * the swatch inside its button.
 */
#include "charts/LegendStrip.h"

#include "charts/ChartBuildSupport.h"
#include "platform/ui/Layout.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIScrollView.h"

namespace ChartBuild {

namespace {
constexpr double kStripHeight = 30;
constexpr double kStripLeft = 15, kStripRightGap = 30;
constexpr double kItemGap = 15, kContentEndGap = 10;
constexpr double kSwatchHeight = 9, kLabelGap = 3;
}  // namespace

void makeLegendStrip(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIView>& chartView,
                     double bottomBelowChartTop, const std::vector<std::string>& names,
                     const std::vector<std::shared_ptr<UIColor>>& colors, double itemHeight,
                     const std::function<void(size_t, UIButton&)>& tapped) {
    if (!view) return;
    removeTagged(*view, kLegendStripTag);

    auto strip = UIView::make<UIScrollView>();
    strip->setTag(kLegendStripTag);
    strip->bounces = false;
    strip->showsHorizontalScrollIndicator = false;
    view->addSubview(strip);
    platform::makeConstraints(strip, [&](platform::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(kStripLeft);
        make.right().equalToSuperview().offset(-kStripRightGap);
        make.height().equalTo(kStripHeight);
        if (chartView) make.bottom().equalTo(chartView, platform::LayoutAttribute::Top).offset(bottomBelowChartTop);
        else make.top().equalToSuperview();
    });

    const double swatchWidth = isLargeScreen() ? 16.5 : 14;
    std::shared_ptr<UIView> previous;
    for (size_t i = 0; i < names.size(); ++i) {
        auto button = UIButton::buttonWithType(UIButtonTypeCustom);
        auto swatch = UIButton::buttonWithType(UIButtonTypeCustom);
        swatch->setTag(kLegendSwatchTag);
        // The swatch is a button itself and would take the taps that land on it, so its touches
        // are turned off and the item gets them.
        swatch->setUserInteractionEnabled(false);
        auto label = UIView::make<UILabel>();
        label->setTag(kLegendLabelTag);
        label->setText(names[i]);
        label->setFont(UIFont::systemFontOfSize(10));
        label->setTextColor(legendGrey());
        button->addSubview(swatch);
        button->addSubview(label);
        strip->addSubview(button);
        // This must follow adding the swatch, which is looked up by tag inside the item. A name
        // beyond the end of colors gets a null colour rather than an out-of-range read.
        markLegendItem(*button, true, i < colors.size() ? colors[i] : nullptr);

        // The item is as wide as its content: swatch, gap, name.
        const double width = swatchWidth + kLabelGap + label->intrinsicContentSize().width;
        // A name 40 points wide gives an item of 16.5 + 3 + 40 = 59.5 on a large screen and 57
        // otherwise.
        platform::makeConstraints(button, [&](platform::ConstraintMaker& make) {
            if (previous) make.left().equalTo(previous, platform::LayoutAttribute::Right).offset(kItemGap);
            else make.left().equalToSuperview();
            make.centerY().equalToSuperview();
            make.width().equalTo(width);
            make.height().equalTo(itemHeight);
            // The last item closes the chain from the strip's left to its right edge, which gives
            // the scroll view its content width. Two items of 57 make 57 + 15 + 57 + 10 = 139.
            if (i + 1 == names.size()) make.right().equalToSuperview().offset(-kContentEndGap);
        });
        platform::makeConstraints(swatch, [&](platform::ConstraintMaker& make) {
            make.left().equalToSuperview();
            make.centerY().equalToSuperview();
            make.width().equalTo(swatchWidth);
            make.height().equalTo(kSwatchHeight);
        });
        platform::makeConstraints(label, [&](platform::ConstraintMaker& make) {
            make.left().equalTo(swatch, platform::LayoutAttribute::Right).offset(kLabelGap);
            make.top().bottom().right().equalToSuperview();
        });
        // Each handler holds a copy of tapped, so whatever that captures lives as long as the
        // buttons. The button comes from the sender, since capturing it in its own handler would
        // keep it alive for good.
        button->addEventHandler(
            [tapped, i](std::shared_ptr<UIControl> sender) {
                if (auto item = std::dynamic_pointer_cast<UIButton>(sender)) tapped(i, *item);
            },
            UIControlEventTouchUpInside);
        previous = button;
    }
}

void markLegendItem(UIButton& item, bool shown, const std::shared_ptr<UIColor>& color) {
    // For a hidden item the colour passed in is ignored, so callers can give the series colour in
    // both cases.
    if (auto swatch = item.viewWithTag(kLegendSwatchTag)) swatch->setBackgroundColor(shown ? color : legendGrey());
    item.setSelected(shown);
}

}  // namespace ChartBuild
