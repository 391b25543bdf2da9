#include "charts/OverViewChartsCell.h"

#include "app/UIColorExtension.h"
#include "platform/foundation/NSNumberFormatter.h"
#include "platform/ui/Layout.h"
#include "platform/ui/UIScreen.h"

QV_REGISTER_CLASS(OverViewChartsCell, UITableViewCell)

namespace {

using UIColor_Extension::colorFromHexCode;

const ChartLineDash kDash{{2, 2}, 0};

}  // namespace

std::shared_ptr<NSObject> OverViewChartsCell::initWithStyleImpl(int64_t style, std::string reuseIdentifier) {
    auto me = UITableViewCell::initWithStyleImpl(style, std::move(reuseIdentifier));
    prepareChartRow(*this);
    chartsView();
    return me;
}

void OverViewChartsCell::prepareChartRow(UITableViewCell& cell) {
    cell.setBackgroundColor(UIColor::clearColor());
    cell.contentView()->setBackgroundColor(UIColor::clearColor());
    cell.selectionStyle = UITableViewCellSelectionStyleNone;
}

std::shared_ptr<UIView> OverViewChartsCell::makeChartCard(const std::shared_ptr<UIView>& contentView) {
    auto card = std::make_shared<UIView>();
    card->setBackgroundColor(colorFromHexCode("#344355"));
    contentView->addSubview(card);
    const double side = platform::ui::isSmallScreen() ? 7 : 10;
    platform::makeConstraints(card, [&](platform::ConstraintMaker& make) {
        make.left().equalTo(contentView).offset(side);
        make.right().equalTo(contentView).offset(-side);
        make.top().equalTo(contentView).offset(-5);
        make.bottom().equalTo(contentView);
        make.height().equalTo(208);
    });
    return card;
}

std::shared_ptr<UIView> OverViewChartsCell::chartsView() {
    if (!chartsView_) chartsView_ = makeChartCard(contentView());
    return chartsView_;
}

std::shared_ptr<LineChartView> OverViewChartsCell::chartView() {
    if (chartView_) return chartView_;
    chartView_ = std::make_shared<LineChartView>();
    auto card = chartsView();
    card->addSubview(chartView_);
    platform::makeConstraints(chartView_, [&](platform::ConstraintMaker& make) {
        make.edges().equalTo(card).insets(UIEdgeInsetsMake(50, 0, 5, 15));
    });
    applyChartLook(*chartView_, self());
    return chartView_;
}

void OverViewChartsCell::applyChartLook(LineChartView& chart, const std::shared_ptr<NSObject>& delegate) {
    chart.setBackgroundColor(UIColor::clearColor());
    chart.setMultipleTouchEnabled(false);
    chart.delegate = delegate;
    chart.descriptionText = "";
    chart.noDataText = "暂无数据";
    chart.noDataFont = UIFont::systemFontOfSize(16);
    chart.noDataTextColor = colorFromHexCode("#7c8fa7");
    chart.drawGridBackgroundEnabled = false;
    chart.dragEnabled = true;
    chart.scaleXEnabled = true;
    chart.scaleYEnabled = false;
    chart.doubleTapToZoomEnabled = true;
    chart.pinchZoomEnabled = true;
    chart.legendEnabled = false;
    chart.rightAxis()->enabled = false;

    auto& x = *chart.xAxis();
    x.enabled = true;
    x.drawLabelsEnabled = true;
    x.labelPosition = XAxisLabelPositionBottom;
    x.labelTextColor = colorFromHexCode("#eef2f6");
    x.labelFont = UIFont::systemFontOfSize(8);
    x.avoidFirstLastClippingEnabled = true;
    x.drawAxisLineEnabled = true;
    x.axisLineWidth = 0.5;
    x.axisLineColor = colorFromHexCode("#6f7a86");
    x.axisLineDash = kDash;
    x.drawGridLinesEnabled = true;
    x.gridLineWidth = 0.5;
    x.gridColor = colorFromHexCode("#6f7a86");
    x.gridLineDash = kDash;

    auto& left = *chart.leftAxis();
    left.labelTextColor = colorFromHexCode("#eef2f6");
    left.xOffset = 12;
    left.setCustomAxisMin(0);
    auto formatter = std::make_shared<NSNumberFormatter>();
    formatter->setPositiveFormat("###0.#####;");
    left.valueFormatter = formatter;
    left.drawAxisLineEnabled = true;
    left.axisLineWidth = 0.5;
    left.axisLineDash = kDash;
    left.drawGridLinesEnabled = true;
    left.gridLineWidth = 0.5;
    left.gridLineDash = kDash;
}
