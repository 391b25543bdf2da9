// OverViewChartsCell: the chart row of the analysis, alarm and network pages: a
// dark card with one line-chart view in the console's fixed chart look.
#pragma once

#include <memory>

#include "platform/kits/charts/LineChartView.h"
#include "platform/ui/UITableViewCell.h"

class OverViewChartsCell : public UITableViewCell {
    QV_OBJECT(OverViewChartsCell)
public:
    // The card: made on first read inside the content view, 208 high, 7 points
    // in from each side on screens 480 or 568 high (10 otherwise), its top 5
    // above the row.
    std::shared_ptr<UIView> chartsView();
    void setChartsView(std::shared_ptr<UIView> view) { chartsView_ = std::move(view); }
    // The chart: made, pinned in the card (top 50, left 0, bottom 5, right 15) and
    // styled on first read only; later reads touch nothing.
    std::shared_ptr<LineChartView> chartView();
    void setChartView(std::shared_ptr<LineChartView> view) { chartView_ = std::move(view); }

    // The console's chart look (also the demo screen's): clear background, one
    // touch at a time, "暂无数据" in 16-point "#7c8fa7", no legend, no right axis,
    // dashed axes and grids, left axis from 0 with labels "###0.#####;".
    static void applyChartLook(LineChartView& chart, const std::shared_ptr<NSObject>& delegate);

    // What every chart row shares, also the network bar cell: clear backgrounds and
    // no selection look; the card made as chartsView() describes.
    static void prepareChartRow(UITableViewCell& cell);
    static std::shared_ptr<UIView> makeChartCard(const std::shared_ptr<UIView>& contentView);

protected:
    std::shared_ptr<NSObject> initWithStyleImpl(int64_t style, std::string reuseIdentifier) override;

private:
    std::shared_ptr<UIView> chartsView_;
    std::shared_ptr<LineChartView> chartView_;
};
