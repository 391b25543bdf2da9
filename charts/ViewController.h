// ViewController: a developer's screen that shows the built-in sample chart in
// the chart cell's look on the dark background. Nothing in the console opens it.
#pragma once

#include <memory>

#include "charts/ChartsViewModels.h"
#include "platform/kits/charts/LineChartView.h"
#include "platform/ui/UIViewController.h"

class ViewController : public UIViewController {
    QV_OBJECT(ViewController)
public:
    std::shared_ptr<GetChartsViewModel> vm;
    std::shared_ptr<LineChartView> chartView;

protected:
    // Dark view, the styled chart 50 below the top, 208 high and as wide as the
    // view, then the sample drawn into it as one plain line per series.
    void viewDidLoadImpl() override;
};
