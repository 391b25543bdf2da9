// Least pages of the detail containers' tabs until their own screens are built:
// each shows its tab's title. A page's screen, once built, takes its name off
// this list.
#include "app/UIColorExtension.h"
#include "platform/runtime/Runtime.h"
#include "platform/ui/Layout.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIViewController.h"

namespace {

class QVNWDetailStandInPage : public UIViewController {
    QV_OBJECT(QVNWDetailStandInPage)
protected:
    void viewDidLoadImpl() override {
        UIViewController::viewDidLoadImpl();
        view()->setBackgroundColor(UIColor_Extension::colorFromHexCode("#1d2e42"));
        auto label = UIView::make<UILabel>();
        label->setText(title());
        label->setTextColor(UIColor_Extension::colorFromHexCode("#eef2f6"));
        label->setTextAlignment(NSTextAlignmentCenter);
        view()->addSubview(label);
        platform::makeConstraints(label, [](platform::ConstraintMaker& make) { make.edges().equalToSuperview(); });
    }
};

}  // namespace

QV_REGISTER_CLASS(QVNWDetailStandInPage, UIViewController)

namespace {

const bool kStandInsRegistered = [] {
    for (const char* name :
         {"QVNWPingIntelligenceViewController"}) {
        if (objc_getClass(name)) continue;
        Class cls = objc_allocateClassPair(QVNWDetailStandInPage::staticClass(), name, 0);
        if (cls) objc_registerClassPair(cls);
    }
    return true;
}();

}  // namespace
