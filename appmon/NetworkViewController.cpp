#include "appmon/NetworkViewController.h"

#include "app/NetworkPageSupport.h"
#include "app/QVTexts.h"
#include "appmon/NetworkTexts.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/ui/Layout.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIScreen.h"

QV_REGISTER_CLASS(NetworkViewController, NetworkTabPage)

using NetworkPage::hex;
using platform::ui::smallOrLarge;

void NetworkViewController::viewDidLoadImpl() {
    UIViewController::viewDidLoadImpl();
    // The container shows its pages' titles on their tabs.
    setTitle(QVText::tabNetworkRequests);
    addPerOverView();
    std::weak_ptr<NetworkViewController> weak = std::static_pointer_cast<NetworkViewController>(self());
    segmentedControl()->addEventHandler(
        [weak](const std::shared_ptr<UIControl>& sender) {
            if (auto me = weak.lock())
                me->doSomethingInSegment(std::dynamic_pointer_cast<UISegmentedControl>(sender));
        },
        UIControlEventValueChanged);
    perVC->view()->setHidden(false);
    OverVC->view()->setHidden(true);
    segmentedControl()->setHidden(false);
    view()->setBackgroundColor(hex(NetworkPage::kBackground));
    headView()->layer()->zPosition = 10;
}

const char* NetworkViewController::pageName() const { return NetworkText::networkPageName; }

void NetworkViewController::addPerOverView() {
    perVC = PerformanceViewController::initWithMobileAppId(mobileAppId);
    place(perVC);
    OverVC = std::make_shared<OverviewViewController>();
    place(OverVC);
}

// Below the strip, to the page's other three edges; adding the view loads the page.
void NetworkViewController::place(const std::shared_ptr<UIViewController>& page) {
    auto root = view();
    auto strip = headView();
    auto shown = page->view();
    root->addSubview(shown);
    platform::makeConstraints(shown, [&](platform::ConstraintMaker& make) {
        make.left().equalTo(root);
        make.right().equalTo(root);
        make.bottom().equalTo(root);
        make.top().equalTo(strip, platform::LayoutAttribute::Bottom);
    });
}

std::shared_ptr<UIView> NetworkViewController::headView() {
    if (headView_) return headView_;
    headView_ = NetworkPage::addTopStrip(view(), NetworkPage::kBackground);
    return headView_;
}

std::shared_ptr<UISegmentedControl> NetworkViewController::segmentedControl() {
    if (segmentedControl_) return segmentedControl_;
    const auto& bundle = NSBundle::mainBundle();
    segmentedControl_ = UISegmentedControl::initWithItems({bundle.localizedStringForKey(NetworkText::listSegmentKey, ""),
                                                           bundle.localizedStringForKey(NetworkText::overviewSegmentKey, "")});
    segmentedControl_->setTitleTextAttributes(
        {UIFont::boldSystemFontOfSize(smallOrLarge(13, 14)), hex(NetworkPage::kWhite)}, UIControlStateSelected);
    segmentedControl_->setTitleTextAttributes(
        {UIFont::boldSystemFontOfSize(smallOrLarge(12, 13)), hex(NetworkPage::kGrey)}, UIControlStateNormal);
    segmentedControl_->setTintColor(hex(NetworkPage::kGrey));
    segmentedControl_->layer()->borderColor = hex(NetworkPage::kGrey);
    segmentedControl_->layer()->borderWidth = 0.5;
    segmentedControl_->layer()->cornerRadius = 3;
    segmentedControl_->setClipsToBounds(true);
    auto background = UIImage::imageNamed(NetworkText::segmentBackground);
    for (auto state : {UIControlStateNormal, UIControlStateHighlighted, UIControlStateSelected})
        segmentedControl_->setBackgroundImage(background, state, UIBarMetricsDefault);
    auto strip = headView();
    strip->addSubview(segmentedControl_);
    const double inset = smallOrLarge(14, 15);
    platform::makeConstraints(segmentedControl_, [&](platform::ConstraintMaker& make) {
        make.left().equalTo(strip).offset(inset);
        make.right().equalTo(strip).offset(-inset);
        make.top().equalTo(strip).offset(9);
        make.height().equalTo(27);
    });
    segmentedControl_->setSelectedSegmentIndex(0);
    return segmentedControl_;
}

void NetworkViewController::doSomethingInSegment(const std::shared_ptr<UISegmentedControl>& sender) {
    if (!sender) return;
    switch (sender->selectedSegmentIndex()) {
        case 0:
            perVC->view()->setHidden(false);
            OverVC->view()->setHidden(true);
            break;
        case 1:
            perVC->view()->setHidden(true);
            OverVC->view()->setHidden(false);
            break;
        default:
            break;
    }
}
