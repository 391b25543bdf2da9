#include "netmon/QVNWBarChartsCell.h"

#include "app/UIColorExtension.h"
#include "charts/OverViewChartsCell.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSNumberFormatter.h"
#include "platform/ui/Layout.h"

QV_REGISTER_CLASS(QVNWBarChartsCell, UITableViewCell,
                  QV_METHOD("chartValueSelected:entry:dataSetIndex:highlight:", chartValueSelected),
                  QV_METHOD("chartValueNothingSelected:", chartValueNothingSelected))

namespace {

using UIColor_Extension::colorFromHexCode;

const ChartLineDash kDash{{2, 2}, 0};

void styleCategoryAxis(ChartXAxis& x) {
    x.enabled = true;
    x.drawAxisLineEnabled = false;
    x.drawGridLinesEnabled = false;
    x.drawLabelsEnabled = true;
    x.labelPosition = XAxisLabelPositionBottom;
    x.avoidFirstLastClippingEnabled = true;
    x.gridLineWidth = 0.5;
    x.axisLineWidth = 0.5;
    x.gridColor = colorFromHexCode("#6f7a86");
    x.axisLineColor = colorFromHexCode("#6f7a86");
    x.labelTextColor = colorFromHexCode("#eef2f6");
    x.labelFont = UIFont::systemFontOfSize(7);
}

void styleValueAxes(HorizontalBarChartView& chart) {
    auto formatter = std::make_shared<NSNumberFormatter>();
    formatter->setPositiveFormat("###0.#####;");

    auto& left = *chart.leftAxis();
    left.enabled = false;
    left.setCustomAxisMin(0);
    left.drawGridLinesEnabled = false;
    left.drawAxisLineEnabled = false;
    left.gridLineWidth = 0.5;
    left.axisLineWidth = 0.5;
    left.labelTextColor = colorFromHexCode("#eef2f6");
    left.valueFormatter = formatter;

    auto& right = *chart.rightAxis();
    right.enabled = true;
    right.setCustomAxisMin(0);
    right.drawAxisLineEnabled = false;
    right.drawGridLinesEnabled = true;
    right.gridLineWidth = 0.5;
    right.gridLineDash = kDash;
    right.axisLineDash = kDash;
    right.labelTextColor = colorFromHexCode("#eef2f6");
    right.labelFont = UIFont::systemFontOfSize(7);
    right.valueFormatter = formatter;
}

}  // namespace

std::shared_ptr<NSObject> QVNWBarChartsCell::initWithStyleImpl(int64_t style, std::string reuseIdentifier) {
    auto me = UITableViewCell::initWithStyleImpl(style, std::move(reuseIdentifier));
    OverViewChartsCell::prepareChartRow(*this);
    chartsView();
    return me;
}

std::shared_ptr<UIView> QVNWBarChartsCell::chartsView() {
    if (!chartsView_) chartsView_ = OverViewChartsCell::makeChartCard(contentView());
    return chartsView_;
}

std::shared_ptr<HorizontalBarChartView> QVNWBarChartsCell::chartView() {
    if (chartView_) return chartView_;
    chartView_ = std::make_shared<HorizontalBarChartView>();
    auto card = chartsView();
    card->addSubview(chartView_);
    platform::makeConstraints(chartView_, [&](platform::ConstraintMaker& make) {
        make.edges().equalTo(card).insets(UIEdgeInsetsMake(40, 0, 5, 15));
    });

    auto& chart = *chartView_;
    chart.setBackgroundColor(UIColor::clearColor());
    chart.delegate = self();
    chart.legendEnabled = false;
    chart.descriptionText = "";
    chart.descriptionFont = UIFont::systemFontOfSize(18);
    chart.descriptionTextColor = colorFromHexCode("#7c8fa7");
    chart.noDataText = "暂无数据";
    chart.noDataFont = UIFont::systemFontOfSize(16);
    chart.noDataTextColor = colorFromHexCode("#7c8fa7");
    chart.drawBarShadowEnabled = false;
    chart.drawValueAboveBarEnabled = false;
    chart.drawGridBackgroundEnabled = false;
    chart.setMultipleTouchEnabled(false);
    chart.setExclusiveTouch(true);
    chart.dragEnabled = true;
    chart.scaleXEnabled = true;
    chart.scaleYEnabled = true;
    chart.doubleTapToZoomEnabled = true;
    chart.pinchZoomEnabled = false;
    chart.highlightPerTapEnabled = false;
    chart.highlightPerDragEnabled = false;
    chart.highlightFullBarEnabled = false;
    styleCategoryAxis(*chart.xAxis());
    styleValueAxes(chart);
    return chartView_;
}

void QVNWBarChartsCell::chartValueSelected(std::shared_ptr<NSObject>, std::shared_ptr<NSObject>, int64_t,
                                           std::shared_ptr<NSObject> highlight) {
    platform::logDebug("chartValueSelected");
    platform::logDebug(highlight ? highlight->description() : std::string());
}

void QVNWBarChartsCell::chartValueNothingSelected(std::shared_ptr<NSObject>) {
    platform::logDebug("chartValueNothingSelected");
}
