/*
 * Builds the views and layers the application cards are made of and attaches each to the parent it
 * is given, returning it for the caller to place or fill. The rule takes two steps: ruleView
 * places an empty strip, and drawRule puts the dashes into it.
 */
#include "appmon/AppListCardLook.h"

#include "app/QuvarelTool.h"
#include "app/UIColorExtension.h"
#include "platform/ui/Layout.h"
#include "platform/ui/UIScreen.h"

using platform::ui::smallOrLarge;

namespace AppListCardLook {

std::shared_ptr<UILabel> label(const std::shared_ptr<UIView>& parent, const char* hexColor, double small,
                               double other) {
    auto label = std::make_shared<UILabel>();
    label->setTextColor(UIColor_Extension::colorFromHexCode(hexColor));
    label->setFont(UIFont::systemFontOfSize(smallOrLarge(small, other)));
    label->adjustsFontSizeToFitWidth = true;
    // Zero lifts the line limit, so the label's height is bounded by its constraints alone, such
    // as the one from keepAboveRule.
    label->setNumberOfLines(0);
    label->setTextAlignment(NSTextAlignmentNatural);
    parent->addSubview(label);
    return label;
}

std::shared_ptr<UIView> card(const std::shared_ptr<UIView>& contentView) {
    auto edge = std::make_shared<UIView>();
    edge->layer()->cornerRadius = 3;
    edge->setClipsToBounds(true);
    // The view must be in the hierarchy before the constraints below tie it to contentView.
    contentView->addSubview(edge);
    const double side = smallOrLarge(7, 10);
    platform::makeConstraints(edge, [&](platform::ConstraintMaker& make) {
        make.left().equalTo(contentView).offset(side);
        // Offsets are added to a coordinate that grows rightwards, so an inset from the right is
        // negative: with a side of 10 in a view 400 wide, the card runs from 10 to 390.
        make.right().equalTo(contentView).offset(-side);
        make.top().equalTo(contentView);
        make.bottom().equalTo(contentView);
    });
    return edge;
}

std::shared_ptr<CAGradientLayer> gradientBehind(const std::shared_ptr<UIView>& view, const char* top,
                                                const char* bottom) {
    auto gradient = CAGradientLayer::layer();
    gradient->colors = {UIColor_Extension::colorFromHexCode(top), UIColor_Extension::colorFromHexCode(bottom)};
    gradient->cornerRadius = 3;
    gradient->masksToBounds = true;
    // A layer takes no part in constraints, which is why the gradient is returned without a frame.
    view->layer()->insertSublayer(gradient, 0);
    return gradient;
}

std::shared_ptr<UIView> ruleView(const std::shared_ptr<UIView>& parent, double top, double side) {
    auto rule = std::make_shared<UIView>();
    parent->addSubview(rule);
    platform::makeConstraints(rule, [&](platform::ConstraintMaker& make) {
        make.top().equalTo(parent).offset(top);
        make.left().equalTo(parent).offset(side);
        make.right().equalTo(parent).offset(-side);
        make.height().equalTo(0.5);
    });
    return rule;
}

void drawRule(const std::shared_ptr<UIView>& rule) {
    QuvarelTool::drawDashLine(rule, 2, 1, UIColor_Extension::colorFromHexCode("#6f7a86"));
}

void keepAboveRule(const std::shared_ptr<UILabel>& name, const std::shared_ptr<UIView>& rule) {
    platform::makeConstraints(name, [&](platform::ConstraintMaker& make) {
        // An inequality lets a short name keep its natural height; pinning the two edges together
        // would stretch or shift it.
        make.bottom().lessThanOrEqualTo(rule, platform::LayoutAttribute::Top);
    });
}

}  // namespace AppListCardLook
