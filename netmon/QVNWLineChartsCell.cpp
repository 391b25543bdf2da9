#include "netmon/QVNWLineChartsCell.h"

#include "app/QuvarelTool.h"
#include "app/UIColorExtension.h"
#include "charts/OverViewChartsCell.h"
#include "platform/ui/Layout.h"
#include "platform/ui/UIScreen.h"

QV_REGISTER_CLASS(QVNWLineChartsCell, UITableViewCell)

namespace {

using UIColor_Extension::colorFromHexCode;

constexpr double kPanelHeight = 231;
constexpr double kDashTop = 20;

}  // namespace

std::shared_ptr<NSObject> QVNWLineChartsCell::initWithStyleImpl(int64_t style, std::string reuseIdentifier) {
    auto me = UITableViewCell::initWithStyleImpl(style, std::move(reuseIdentifier));
    OverViewChartsCell::prepareChartRow(*this);
    chartsView()->setHidden(false);
    dashLineView()->setHidden(false);
    return me;
}

std::shared_ptr<UIView> QVNWLineChartsCell::chartsView() {
    if (chartsView_) return chartsView_;
    chartsView_ = OverViewChartsCell::makeChartCard(contentView());
    platform::updateConstraints(chartsView_, [](platform::ConstraintMaker& make) { make.height().equalTo(kPanelHeight); });
    return chartsView_;
}

std::shared_ptr<UIView> QVNWLineChartsCell::dashLineView() {
    if (dashLineView_) return dashLineView_;
    dashLineView_ = std::make_shared<UIView>();
    auto panel = chartsView();
    panel->addSubview(dashLineView_);
    const double side = platform::ui::isSmallScreen() ? 7 : 15;
    platform::makeConstraints(dashLineView_, [&](platform::ConstraintMaker& make) {
        make.top().equalTo(panel).offset(kDashTop);
        make.left().equalTo(panel).offset(side);
        make.right().equalTo(panel).offset(-side);
        make.height().equalTo(0.5);
    });
    return dashLineView_;
}

std::shared_ptr<LineChartView> QVNWLineChartsCell::chartView() {
    if (chartView_) return chartView_;
    chartView_ = std::make_shared<LineChartView>();
    auto panel = chartsView();
    panel->addSubview(chartView_);
    platform::makeConstraints(chartView_, [&](platform::ConstraintMaker& make) {
        make.top().equalTo(dashLineView(), platform::LayoutAttribute::Bottom).offset(50);
        make.left().equalTo(panel);
        make.bottom().equalTo(panel).offset(-5);
        make.right().equalTo(panel).offset(-15);
    });
    OverViewChartsCell::applyChartLook(*chartView_, self());
    // Unlike the overview row, the axis starts where the data does.
    chartView_->leftAxis()->resetCustomAxisMin();
    return chartView_;
}

void QVNWLineChartsCell::drawRect(CGRect) {
    dashLineView()->layoutIfNeeded();
    QuvarelTool::drawDashLine(dashLineView(), 2, 1, colorFromHexCode("#6f7a86"));
}
