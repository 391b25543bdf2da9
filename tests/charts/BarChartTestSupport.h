// A bar-chart cell for the builder and legend tests: the container with the
// chart inside, and readers for what the builders left in them.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/TransitionGuards.h"
#include "charts/QuvarelToolCharts.h"
#include "app/UIColorExtension.h"
#include "charts/BarChartParts.h"
#include "platform/kits/charts/HorizontalBarChartView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIScrollView.h"

namespace bartest {

struct Cell {
    std::shared_ptr<UIView> view;
    std::shared_ptr<HorizontalBarChartView> chart;
};

// Styled as the network bar cell styles its chart: no own legend, no description.
inline Cell makeCell() {
    Cell cell;
    cell.view = UIView::initWithFrame(CGRectMake(0, 0, 355, 208));
    cell.chart = UIView::make<HorizontalBarChartView>(CGRectMake(0, 50, 340, 153));
    cell.chart->legendEnabled = false;
    cell.chart->descriptionText = "";
    cell.chart->drawGridBackgroundEnabled = false;
    cell.view->addSubview(cell.chart);
    return cell;
}

inline std::shared_ptr<UIColor> palette(size_t i) {
    auto colors = QuvarelTool_Charts::colorArrays();
    return UIColor_Extension::colorFromHexCode(colors[i % colors.size()]);
}

// (row, value) of every entry of the data set, in list order.
inline std::vector<std::pair<int64_t, double>> rowValues(const ChartDataSet& set) {
    std::vector<std::pair<int64_t, double>> out;
    for (const auto& e : set.entries()) out.emplace_back(e->xIndex, e->value);
    return out;
}

inline std::vector<std::shared_ptr<UIView>> tagged(const UIView& parent, int64_t tag) {
    std::vector<std::shared_ptr<UIView>> out;
    for (const auto& v : parent.subviews())
        if (v->tag() == tag) out.push_back(v);
    return out;
}

inline std::shared_ptr<UIScrollView> strip(const Cell& cell) {
    auto strips = tagged(*cell.view, BarChartParts::kLegendStripTag);
    return strips.size() == 1 ? std::dynamic_pointer_cast<UIScrollView>(strips[0]) : nullptr;
}

inline std::vector<std::shared_ptr<UIButton>> items(const Cell& cell) {
    std::vector<std::shared_ptr<UIButton>> out;
    if (auto s = strip(cell))
        for (const auto& v : s->subviews())
            if (auto b = std::dynamic_pointer_cast<UIButton>(v)) out.push_back(b);
    return out;
}

// The swatch and the name label of a legend item.
inline std::shared_ptr<UIView> swatchOf(const std::shared_ptr<UIButton>& item) {
    for (const auto& v : item->subviews())
        if (std::dynamic_pointer_cast<UIButton>(v)) return v;
    return nullptr;
}
inline std::shared_ptr<UILabel> labelOf(const std::shared_ptr<UIButton>& item) {
    for (const auto& v : item->subviews())
        if (auto l = std::dynamic_pointer_cast<UILabel>(v)) return l;
    return nullptr;
}

inline std::shared_ptr<UILabel> unitLabel(const Cell& cell) {
    auto labels = tagged(*cell.chart, BarChartParts::kUnitLabelTag);
    return labels.size() == 1 ? std::dynamic_pointer_cast<UILabel>(labels[0]) : nullptr;
}

// A tap well after the one before: the app's repeat guard lets it through.
inline void tapItem(const std::shared_ptr<UIButton>& item) {
    ButtonRepeatGuard::resetState(item.get());
    item->sendActionsForControlEvents(UIControlEventTouchUpInside);
}

}  // namespace bartest
