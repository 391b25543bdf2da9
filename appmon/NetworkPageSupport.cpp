#include "appmon/NetworkPageSupport.h"

#include "app/SessionKeys.h"
#include "app/UIColorExtension.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/kits/AnalyticsClient.h"
#include "platform/kits/PullToRefresh.h"
#include "platform/kits/SideDrawerController.h"
#include "platform/ui/Layout.h"
#include "platform/ui/UIScreen.h"

QV_REGISTER_CLASS(NetworkTabPage, UIViewController)

NetworkTabPage::~NetworkTabPage() { NSNotificationCenter::defaultCenter()->removeObserver(this); }

void NetworkTabPage::viewWillAppearImpl(bool animated) {
    UIViewController::viewWillAppearImpl(animated);
    AnalyticsClient::shared().beginLogPageView(pageName());
}

void NetworkTabPage::viewDidAppearImpl(bool animated) {
    UIViewController::viewDidAppearImpl(animated);
    if (auto drawer = SideDrawer::drawerController(this)) drawer->openDrawerGestureModeMask = SideDrawerOpenGestureModeNone;
}

void NetworkTabPage::viewWillDisappearImpl(bool animated) {
    UIViewController::viewWillDisappearImpl(animated);
    AnalyticsClient::shared().endLogPageView(pageName());
}

namespace NetworkPage {

double smallOr(double small, double other) { return platform::ui::isSmallScreen() ? small : other; }

std::shared_ptr<UIColor> hex(const char* code) { return UIColor_Extension::colorFromHexCode(code); }

Selection readSelection() {
    auto store = NSUserDefaults::standardUserDefaults();
    auto period = store->stringForKey(QVKey::AppDetailTimePeriod);
    if (!period) period = store->stringForKey(QVKey::timePeriod);
    return {store->stringForKey(QVKey::mobileAppId), store->stringForKey(QVKey::versionId), period};
}

bool periodResetsVersion() {
    return NSUserDefaults::standardUserDefaults()->integerForKey(QVKey::ChangeVersionIndexPath) == 0;
}

std::shared_ptr<UIView> addTopStrip(const std::shared_ptr<UIView>& view, const char* colour) {
    auto strip = std::make_shared<UIView>();
    strip->setBackgroundColor(hex(colour));
    view->addSubview(strip);
    platform::makeConstraints(strip, [&](platform::ConstraintMaker& make) {
        make.left().equalTo(view);
        make.right().equalTo(view);
        make.top().equalTo(view);
        make.height().equalTo(kStripHeight);
    });
    return strip;
}

void addGreyRefreshHeader(const std::shared_ptr<UIScrollView>& scrollView, std::function<void()> refresh) {
    auto header = platform::RefreshHeader::headerWithRefreshingBlock(std::move(refresh));
    auto grey = hex(kGrey);
    using platform::RefreshState;
    for (auto state : {RefreshState::Idle, RefreshState::Pulling, RefreshState::Refreshing, RefreshState::NoMoreData}) {
        header->setTextColor(grey, state);
    }
    header->stateLabel()->setTextColor(grey);
    header->lastUpdatedTimeLabel()->setTextColor(grey);
    header->attachTo(scrollView);
}

void endRefreshing(const std::shared_ptr<UIScrollView>& scrollView) {
    if (auto header = platform::RefreshHeader::of(scrollView)) header->endRefreshing();
}

}  // namespace NetworkPage
