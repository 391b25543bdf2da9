#include "appmon/PerformanceTreeViewController.h"

#include "app/UIColorExtension.h"
#include "platform/foundation/NumberText.h"

QV_REGISTER_CLASS(PerformanceTreeViewController, UIViewController)

std::shared_ptr<PerformanceTreeViewController> PerformanceTreeViewController::initWithName(
    std::string name, std::string value, std::string unit, double width, Arg mobileAppId, Arg baseonId,
    Arg timePeriod, Arg mobileAppVersionFilterId, std::string hostId, double treeWidth) {
    auto page = std::make_shared<PerformanceTreeViewController>();
    page->values_ = {std::move(name),     std::move(value),      std::move(unit),
                     width,               std::move(mobileAppId), std::move(baseonId),
                     std::move(timePeriod), std::move(mobileAppVersionFilterId), std::move(hostId),
                     treeWidth};
    return page;
}

void PerformanceTreeViewController::viewDidLoadImpl() {
    UIViewController::viewDidLoadImpl();
    view()->setBackgroundColor(UIColor_Extension::colorFromHexCode("#1d2e42"));
    setTitle(values_.name);
    const auto& v = values_;
    auto or_ = [](const Arg& a) { return a.value_or("-"); };
    text_ = UIView::make<UILabel>(CGRectMake(10, 10, view()->bounds().size.width - 20, 200));
    text_->setNumberOfLines(0);
    text_->setTextColor(UIColor_Extension::colorFromHexCode("#eef2f6"));
    text_->setText(v.value + v.unit + " host=" + v.hostId + " basis=" + or_(v.baseonId) +
                   " period=" + or_(v.timePeriod) + " version=" + or_(v.mobileAppVersionFilterId) +
                   " width=" + platform::numberDescription(v.width) +
                   " tree=" + platform::numberDescription(v.treeWidth));
    view()->addSubview(text_);
}
