// The unit label of a chart: one per chart view, found by its tag.
#include "charts/QuvarelToolCharts.h"
#include "app/UIColorExtension.h"
#include "charts/ChartBuildSupport.h"
#include "platform/ui/Layout.h"
#include "platform/ui/UILabel.h"

namespace {

// Removing the tagged label first means repeated calls don't pile up labels, and constraints from
// the other placement go with the old one. The label is added to the chart before returning
// because the callers' constraints refer to its superview.
std::shared_ptr<UILabel> replaceUnitLabel(const std::shared_ptr<UIView>& chartView, const std::string& unit) {
    ChartBuild::removeTagged(*chartView, ChartBuild::kUnitLabelTag);
    auto label = UIView::make<UILabel>();
    label->setTag(ChartBuild::kUnitLabelTag);
    label->setText(unit);
    label->setFont(UIFont::systemFontOfSize(8));
    label->setTextColor(UIColor_Extension::colorFromHexCode("#eef2f6"));
    chartView->addSubview(label);
    return label;
}

// The large size is 1.5 times the small one in both directions.
CGSize unitLabelSize() { return ChartBuild::isLargeScreen() ? CGSizeMake(37.5, 12) : CGSizeMake(25, 8); }

}  // namespace

void QuvarelTool_Charts::unitLabelWithChartView(const std::shared_ptr<UIView>& chartView, const std::string& unit) {
    if (!chartView) return;
    auto label = replaceUnitLabel(chartView, unit);
    platform::makeConstraints(label, [&](platform::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(15);
        // The label's bottom edge meets the chart's top edge, so the text sits just above the
        // chart.
        make.bottom().equalTo(chartView, platform::LayoutAttribute::Top);
        make.size().equalTo(unitLabelSize());
    });
}

void QuvarelTool_Charts::barUnitLabelWithChartView(const std::shared_ptr<UIView>& chartView, const std::string& unit) {
    if (!chartView) return;
    auto label = replaceUnitLabel(chartView, unit);
    label->setTextAlignment(NSTextAlignmentCenter);
    platform::makeConstraints(label, [&](platform::ConstraintMaker& make) {
        // The label starts 5 points inside the chart's right edge and runs out past it, level with
        // the chart's bottom.
        make.left().equalTo(chartView, platform::LayoutAttribute::Right).offset(-5);
        make.bottom().equalToSuperview();
        make.size().equalTo(unitLabelSize());
    });
}
