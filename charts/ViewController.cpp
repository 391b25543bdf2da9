/*
 * Shows a single line chart across the width of its view and fills it when the view model's
 * request completes. The chart is created, styled and laid out first, so the completion handler
 * finds it ready to draw into. After an error the handler draws nothing and the chart stays as it
 * was set up.
 */
#include "charts/ViewController.h"

#include "charts/QuvarelToolCharts.h"
#include "app/UIColorExtension.h"
#include "charts/OverViewChartsCell.h"
#include "platform/ui/Layout.h"

QV_REGISTER_CLASS(ViewController, UIViewController)

void ViewController::viewDidLoadImpl() {
    UIViewController::viewDidLoadImpl();
    auto dark = UIColor_Extension::colorFromHexCode("#1d2e42");
    auto root = view();
    root->setBackgroundColor(dark);

    chartView = std::make_shared<LineChartView>();
    root->addSubview(chartView);
    OverViewChartsCell::applyChartLook(*chartView, self());
    // Set after applyChartLook, so this background stands whatever that call chose.
    chartView->setBackgroundColor(dark);
    chartView->setFrame(root->frame());
    platform::makeConstraints(chartView, [](platform::ConstraintMaker& make) {
        make.top().equalToSuperview().offset(50);
        make.left().equalToSuperview();
        make.right().equalToSuperview();
        make.height().equalTo(208);
    });

    vm = std::make_shared<GetChartsViewModel>();
    // The handler holds the controller weakly, so a pending request doesn't keep a closed page
    // alive; once locked, it stays alive until drawing is done.
    std::weak_ptr<ViewController> weak = std::static_pointer_cast<ViewController>(self());
    vm->getDataFromNetCompleteHandle([weak](const std::optional<NSError>& error) {
        auto me = weak.lock();
        if (!me || error) return;
        // Drawn as a chart page draws its lines.
        auto& m = *me->vm;
        QuvarelTool_Charts::setDataWithView(me->view(), me->chartView, m.xAxisArray(), m.yPointArray(), m.xPointArray(),
                                     m.lineCount(), m.colorArray(), m.nameArray(), 0, 0, m.tickUnit(),
                                     m.dateTimeFormat(), m.yMinPoint(), m.yMaxPoint(), m.status);
    });
}
