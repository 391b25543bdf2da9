// QVNWBarChartsCell: the bar-chart row of the network screens (the error types
// of the intelligence tab, the operator and province drill-downs): a dark card
// with one horizontal bar chart, styled once; the screens fill it through the
// chart kit's bar builders.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/kits/charts/HorizontalBarChartView.h"
#include "platform/ui/UITableViewCell.h"

class QVNWBarChartsCell : public UITableViewCell {
    QV_OBJECT(QVNWBarChartsCell)
public:
    // The card: made on first read inside the content view ("#344355", 208 high,
    // its top 5 above the row), 7 points in from each side on screens 480 or 568
    // high, 10 on the others.
    std::shared_ptr<UIView> chartsView();
    // The chart: made on first read, pinned in the card (top 40, left 0, bottom 5,
    // right 15) and styled: no legend, "暂无数据" in 16-point "#7c8fa7", one touch at
    // a time and exclusive, no highlighting, the category axis's 7-point labels at
    // the bars' base, only the right value axis drawn from 0 with dashed grid lines
    // and labels "###0.#####;".
    std::shared_ptr<HorizontalBarChartView> chartView();

protected:
    std::shared_ptr<NSObject> initWithStyleImpl(int64_t style, std::string reuseIdentifier) override;
    // The chart's selection messages (the cell is its delegate): debug lines only.
    void chartValueSelected(std::shared_ptr<NSObject> chartView, std::shared_ptr<NSObject> entry,
                            int64_t dataSetIndex, std::shared_ptr<NSObject> highlight);
    void chartValueNothingSelected(std::shared_ptr<NSObject> chartView);

private:
    std::shared_ptr<UIView> chartsView_;
    std::shared_ptr<HorizontalBarChartView> chartView_;
};
