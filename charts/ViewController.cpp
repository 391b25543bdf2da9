#include "charts/ViewController.h"

#include "app/UIColorExtension.h"
#include "charts/OverViewChartsCell.h"
#include "charts/SeriesLineData.h"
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
    chartView->setBackgroundColor(dark);
    chartView->setFrame(root->frame());
    platform::makeConstraints(chartView, [](platform::ConstraintMaker& make) {
        make.top().equalToSuperview().offset(50);
        make.left().equalToSuperview();
        make.right().equalToSuperview();
        make.height().equalTo(208);
    });

    vm = std::make_shared<GetChartsViewModel>();
    std::weak_ptr<ViewController> weak = std::static_pointer_cast<ViewController>(self());
    vm->getDataFromNetCompleteHandle([weak](const std::optional<NSError>& error) {
        auto me = weak.lock();
        if (!me || error) return;
        me->chartView->setData(SeriesLineData::plainLineData(me->vm->series(), me->vm->dateTimeFormat()));
    });
}
