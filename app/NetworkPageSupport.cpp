#include "app/NetworkPageSupport.h"

#include "RVSAppAgent/RVSAppAgentHost.h"
#include "app/SessionKeys.h"
#include "app/SlideInPanel.h"
#include "app/UIColorExtension.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/kits/AnalyticsClient.h"
#include "platform/kits/PullToRefresh.h"
#include "platform/kits/SideDrawerController.h"
#include "platform/ui/Layout.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIScreen.h"

using platform::ui::smallOrLarge;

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

std::shared_ptr<UIView> addCover(const std::shared_ptr<UIView>& view, const std::shared_ptr<NSObject>& target,
                                 SEL action) {
    return SlideInPanel::addCover(view, target, action);
}

void foldDropDown(const std::shared_ptr<UIView>& dropDown, const std::shared_ptr<UIImageView>& indicator, bool show,
                  double width, double height, std::shared_ptr<UIImage> open, std::shared_ptr<UIImage> closed,
                  double top) {
    const CGRect target = CGRectMake(0, top, width, show ? height : -height);
    if (show) {
        dropDown->setHidden(false);
        indicator->setImage(std::move(open));
    }
    UIView::animateWithDuration(
        0.3, [dropDown, target] { dropDown->setFrame(target); },
        [dropDown, indicator, show, closed = std::move(closed)](bool) {
            if (show) return;
            dropDown->setHidden(true);
            indicator->setImage(closed);
        });
}

std::shared_ptr<ProgressOverlay> flashOverlay(const std::shared_ptr<UIView>& view,
                                              const std::shared_ptr<ProgressOverlay>& previous) {
    if (previous) previous->hide(false);
    auto overlay = ProgressOverlay::showHUDAddedTo(view, true);
    std::weak_ptr<ProgressOverlay> shown = overlay;
    rvs::RVSDispatchAsync(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [shown] {
        rvs::RVSDispatchSync(dispatch_get_main_queue(), [shown] {
            if (auto hud = shown.lock()) hud->hide(true);
        });
    });
    return overlay;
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
