// A chart cell's two views as the chart builders get them (a card holding a line
// chart view styled like the console's chart cell), and readers for what a build left.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/TransitionGuards.h"
#include "app/UIColorExtension.h"
#include "charts/ChartBuildSupport.h"
#include "platform/kits/charts/LineChartView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIScrollView.h"
#include "tests/kits/ChartTestSupport.h"

namespace charttest {

inline std::shared_ptr<UIColor> color(const std::string& text) { return UIColor_Extension::colorFromHexCode(text); }

struct ChartCell {
    std::shared_ptr<UIView> card = UIView::make<UIView>(CGRectMake(10, 0, 355, 208));
    std::shared_ptr<LineChartView> chart = UIView::make<LineChartView>(CGRectMake(0, 50, 340, 153));

    ChartCell() {
        card->addSubview(chart);
        chart->legendEnabled = false;
        chart->drawGridBackgroundEnabled = false;
        chart->rightAxis()->enabled = false;
        chart->xAxis()->labelPosition = XAxisLabelPositionBottom;
        chart->leftAxis()->setCustomAxisMin(0);
    }

    void layout() {
        card->setNeedsLayout();
        card->layoutIfNeeded();
        chart->setNeedsLayout();
        chart->layoutIfNeeded();
        if (auto s = strip()) {
            s->setNeedsLayout();
            s->layoutIfNeeded();
            for (const auto& item : items()) {
                item->setNeedsLayout();
                item->layoutIfNeeded();
            }
        }
    }

    static std::vector<std::shared_ptr<UIView>> tagged(const UIView& parent, int64_t tag) {
        std::vector<std::shared_ptr<UIView>> out;
        for (const auto& v : parent.subviews())
            if (v->tag() == tag) out.push_back(v);
        return out;
    }
    std::vector<std::shared_ptr<UIView>> strips() const { return tagged(*card, ChartBuild::kLegendStripTag); }
    std::shared_ptr<UIScrollView> strip() const {
        auto all = strips();
        return all.size() == 1 ? std::dynamic_pointer_cast<UIScrollView>(all[0]) : nullptr;
    }
    std::vector<std::shared_ptr<UIButton>> items() const {
        std::vector<std::shared_ptr<UIButton>> out;
        if (auto s = strip())
            for (const auto& v : s->subviews())
                if (auto b = std::dynamic_pointer_cast<UIButton>(v)) out.push_back(b);
        return out;
    }
    std::shared_ptr<UIView> swatch(size_t item) const { return items().at(item)->viewWithTag(ChartBuild::kLegendSwatchTag); }
    std::shared_ptr<UILabel> label(size_t item) const {
        return std::dynamic_pointer_cast<UILabel>(items().at(item)->viewWithTag(ChartBuild::kLegendLabelTag));
    }
    std::vector<std::string> itemNames() const {
        std::vector<std::string> out;
        for (size_t i = 0; i < items().size(); ++i) out.push_back(label(i)->text());
        return out;
    }
    bool swatchIs(size_t item, const std::string& text) const {
        return platform::ui::sameColor(swatch(item)->backgroundColor(), color(text));
    }
    // A tap well after the one before: the app's repeat guard lets it through.
    void tap(size_t item) const {
        ButtonRepeatGuard::resetState(items().at(item).get());
        items().at(item)->sendActionsForControlEvents(UIControlEventTouchUpInside);
    }

    std::vector<std::shared_ptr<UILabel>> unitLabels() const {
        std::vector<std::shared_ptr<UILabel>> out;
        for (const auto& v : tagged(*chart, ChartBuild::kUnitLabelTag)) out.push_back(std::dynamic_pointer_cast<UILabel>(v));
        return out;
    }

    std::vector<std::shared_ptr<LineChartDataSet>> sets() const {
        std::vector<std::shared_ptr<LineChartDataSet>> out;
        if (auto data = chart->data())
            for (const auto& s : data->dataSets()) out.push_back(std::dynamic_pointer_cast<LineChartDataSet>(s));
        return out;
    }
    std::vector<double> values(size_t set) const {
        std::vector<double> out;
        for (const auto& e : sets().at(set)->entries()) out.push_back(e->value);
        return out;
    }
    std::vector<int64_t> xIndexes(size_t set) const {
        std::vector<int64_t> out;
        for (const auto& e : sets().at(set)->entries()) out.push_back(e->xIndex);
        return out;
    }
};

}  // namespace charttest
