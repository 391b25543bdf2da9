// QVNWLineChartsCell: the time-series row of the network summary tab: a dark
// panel with a dashed separator near its top over one line-chart view in the
// console's chart look, its left axis free to start below 0.
#pragma once

#include <memory>

#include "platform/kits/charts/LineChartView.h"
#include "platform/ui/UITableViewCell.h"

class QVNWLineChartsCell : public UITableViewCell {
    QV_OBJECT(QVNWLineChartsCell)
public:
    // The panel: made on first read inside the content view ("#344355", 231
    // high, its top 5 above the row, so the row asks for 226), 7 points in from
    // each side on screens 480 or 568 high, 10 on the others.
    std::shared_ptr<UIView> chartsView();
    void setChartsView(std::shared_ptr<UIView> view) { chartsView_ = std::move(view); }
    // The separator: 20 below the panel's top, 7 (small screens) or 15 in from
    // its sides, 0.5 high.
    std::shared_ptr<UIView> dashLineView();
    void setDashLineView(std::shared_ptr<UIView> view) { dashLineView_ = std::move(view); }
    // The chart: made, pinned (top 50 under the separator, left 0, bottom 5,
    // right 15) and styled on first read only. It answers no chart callback.
    std::shared_ptr<LineChartView> chartView();
    void setChartView(std::shared_ptr<LineChartView> view) { chartView_ = std::move(view); }

protected:
    std::shared_ptr<NSObject> initWithStyleImpl(int64_t style, std::string reuseIdentifier) override;
    // Lays out the separator and draws it dashed (one dash layer however often).
    void drawRect(CGRect rect) override;

private:
    std::shared_ptr<UIView> chartsView_, dashLineView_;
    std::shared_ptr<LineChartView> chartView_;
};
