#include "charts/OverView.h"

#include "app/UIColorExtension.h"
#include "charts/ChartBuildSupport.h"
#include "charts/OverViewChartsCell.h"
#include "platform/ui/Layout.h"
#include "platform/ui/UIScreen.h"

QV_REGISTER_CLASS(OverView, UIView)

namespace {

using UIColor_Extension::colorFromHexCode;

// A label of the panel, centred vertically, at its left or right edge.
std::shared_ptr<UILabel> panelLabel(const std::shared_ptr<UIView>& panel, bool left) {
    const bool small = platform::ui::isSmallScreen();
    auto label = std::make_shared<UILabel>();
    label->setFont(UIFont::systemFontOfSize(small ? 15 : 16));
    label->setTextColor(colorFromHexCode("#eef2f6"));
    panel->addSubview(label);
    const double inset = small ? 7 : 15;
    platform::makeConstraints(label, [&](platform::ConstraintMaker& make) {
        if (left) make.left().equalToSuperview().offset(inset);
        else make.right().equalToSuperview().offset(-inset);
        make.centerY().equalToSuperview();
    });
    return label;
}

}  // namespace

std::shared_ptr<OverView> OverView::init() {
    auto header = std::make_shared<OverView>();
    header->titleEdgeView();
    header->titleView();
    header->titleLabel();
    header->averageLabel();
    header->titleEdgeView()->layer()->zPosition = 10;
    header->setUserInteractionEnabled(false);
    return header;
}

std::shared_ptr<UIView> OverView::titleEdgeView() {
    if (titleEdgeView_) return titleEdgeView_;
    titleEdgeView_ = std::make_shared<UIView>();
    titleEdgeView_->layer()->cornerRadius = 3;
    titleEdgeView_->setClipsToBounds(true);
    addSubview(titleEdgeView_);
    const double side = platform::ui::isSmallScreen() ? 7 : 10;
    platform::makeConstraints(titleEdgeView_, [&](platform::ConstraintMaker& make) {
        make.top().equalToSuperview();
        make.left().equalToSuperview().offset(side);
        make.right().equalToSuperview().offset(-side);
        make.height().equalTo(55);
    });
    return titleEdgeView_;
}

std::shared_ptr<UIView> OverView::titleView() {
    if (titleView_) return titleView_;
    titleView_ = std::make_shared<UIView>();
    titleView_->layer()->cornerRadius = 3;
    titleEdgeView()->addSubview(titleView_);
    platform::makeConstraints(titleView_, [](platform::ConstraintMaker& make) { make.edges().equalToSuperview().inset(1); });
    return titleView_;
}

std::shared_ptr<UILabel> OverView::titleLabel() {
    if (!titleLabel_) titleLabel_ = panelLabel(titleView(), true);
    return titleLabel_;
}

std::shared_ptr<UILabel> OverView::averageLabel() {
    if (!averageLabel_) averageLabel_ = panelLabel(titleView(), false);
    return averageLabel_;
}

void OverView::drawRect(CGRect rect) {
    UIView::drawRect(rect);
    layoutIfNeeded();
    ChartBuild::fitHeaderGradient(edgeGradient_, *titleEdgeView(), "#838c97", "#4a5868");
    ChartBuild::fitHeaderGradient(panelGradient_, *titleView(), "465464", "344355");
}
