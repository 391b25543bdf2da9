#include "appmon/AppListNoDataCell.h"

#include "app/UIColorExtension.h"
#include "appmon/AppListCardLook.h"
#include "platform/ui/Layout.h"
#include "platform/ui/UIScreen.h"

using platform::ui::smallOrLarge;

QV_REGISTER_CLASS(AppListNoDataCell, UITableViewCell)

using platform::ConstraintMaker;
using platform::LayoutAttribute;

namespace appListNoDataCard {
const char* const kNoDataTextColor = "#919ba6";
}  // namespace appListNoDataCard

using appListNoDataCard::kNoDataTextColor;

std::shared_ptr<NSObject> AppListNoDataCell::initWithStyleImpl(int64_t style, std::string reuseIdentifier) {
    auto me = UITableViewCell::initWithStyleImpl(style, std::move(reuseIdentifier));
    setBackgroundColor(UIColor::clearColor());
    contentView()->setBackgroundColor(UIColor::clearColor());
    selectionStyle = UITableViewCellSelectionStyleNone;
    appNameLabel();
    detailLabel();
    AppListCardLook::keepAboveRule(name_, rule_);
    setNeedsDisplay();
    return me;
}

std::shared_ptr<UIView> AppListNoDataCell::cellEdgeView() {
    if (edge_) return edge_;
    edge_ = AppListCardLook::card(contentView());
    edge_->setBackgroundColor(UIColor_Extension::colorFromHexCode("#344355"));
    return edge_;
}

std::shared_ptr<UIView> AppListNoDataCell::dashLineView() {
    if (!rule_) rule_ = AppListCardLook::ruleView(cellEdgeView(), smallOrLarge(63.5, 65), smallOrLarge(7, 10));
    return rule_;
}

std::shared_ptr<UILabel> AppListNoDataCell::appNameLabel() {
    if (name_) return name_;
    name_ = AppListCardLook::label(cellEdgeView(), kNoDataTextColor, 15, 16);
    platform::makeConstraints(name_, [&](ConstraintMaker& make) {
        make.left().equalTo(edge_).offset(smallOrLarge(7, 15));
        make.top().equalTo(edge_).offset(25);
        make.right().equalTo(edge_).offset(-15);
    });
    return name_;
}

std::shared_ptr<UILabel> AppListNoDataCell::detailLabel() {
    if (detail_) return detail_;
    auto rule = dashLineView();
    detail_ = AppListCardLook::label(edge_, kNoDataTextColor, 13, 14);
    const double side = smallOrLarge(7, 15);
    platform::makeConstraints(detail_, [&](ConstraintMaker& make) {
        make.left().equalTo(edge_).offset(side);
        make.top().equalTo(rule, LayoutAttribute::Bottom).offset(24);
        make.right().equalTo(edge_).offset(-side);
        make.bottom().equalTo(edge_).offset(-24);
    });
    return detail_;
}

void AppListNoDataCell::layoutSubviewsImpl() {
    UITableViewCell::layoutSubviewsImpl();
    AppListCardLook::drawRule(dashLineView());
}

void AppListNoDataCell::drawRect(CGRect rect) {
    UITableViewCell::drawRect(rect);
    AppListCardLook::drawRule(dashLineView());
}
