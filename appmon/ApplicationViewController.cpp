// The home screen's list comes from three kinds of fetch: the first load (whose
// expired token is refreshed and the list fetched once more), a pull, and a
// period change. Only the newest fetch's reply changes the rows (the view model
// sees to it); every reply still ends the pull. Counts go through UnreadCounts,
// which stores and posts only a successful count, and the posts come back here
// to set the menu dots.
#include "appmon/ApplicationViewController.h"

#include "RVSAppAgent/RVSAppAgentHost.h"
#include "app/Common.h"
#include "app/Factory.h"
#include "app/QuvarelConst.h"
#include "app/QuvarelTool.h"
#include "app/SessionKeys.h"
#include "app/SlideInPanel.h"
#include "app/TargetScreenArguments.h"
#include "app/UIColorExtension.h"
#include "app/UnreadCounts.h"
#include "appmon/AppListCardFill.h"
#include "appmon/AppListNoDataCell.h"
#include "appmon/AppListTexts.h"
#include "appmon/AppListViewCell.h"
#include "appmon/ListScreens.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/kits/AnalyticsClient.h"
#include "platform/kits/SideDrawerController.h"
#include "platform/runtime/Runtime.h"
#include "platform/ui/Layout.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIScreen.h"

using platform::ui::smallOrLarge;

QV_REGISTER_CLASS(ApplicationViewController, QVBaseViewController,
                  QV_METHOD("numberOfSectionsInTableView:", numberOfSections),
                  QV_METHOD("tableView:numberOfRowsInSection:", numberOfRows),
                  QV_METHOD("tableView:heightForHeaderInSection:", heightForHeader),
                  QV_METHOD("tableView:viewForHeaderInSection:", viewForHeader),
                  QV_METHOD("tableView:cellForRowAtIndexPath:", cellForRow),
                  QV_METHOD("tableView:didSelectRowAtIndexPath:", didSelectRow),
                  QV_METHOD("didSelectTimeIndex:", didSelectTimeIndex),
                  QV_METHOD("hideCoverView", hideCoverView))

namespace appHome {

const char* const kSearchClass = "QVAppListSearchViewController";

std::shared_ptr<NSUserDefaults> store() { return NSUserDefaults::standardUserDefaults(); }

// A shown cell of the other class (a card whose application changed kind in a
// reload) is replaced by a cell of the class the row needs.
template <class Card>
std::shared_ptr<Card> cardFor(const std::shared_ptr<UITableView>& table, UITableViewCell* shown) {
    if (auto card = dynamic_cast<Card*>(shown)) return std::static_pointer_cast<Card>(card->self());
    return std::static_pointer_cast<Card>(table->dequeueReusableCellWithIdentifier(Card::kReuseIdentifier));
}

}  // namespace appHome

ApplicationViewController::~ApplicationViewController() { NSNotificationCenter::defaultCenter()->removeObserver(this); }

std::shared_ptr<AppListViewModel> ApplicationViewController::appListVM() {
    if (!appListVM_) appListVM_ = AppListViewModel::initWithTimePeriod(timePeriod);
    return appListVM_;
}

std::shared_ptr<AlarmUnReadCountViewModel> ApplicationViewController::unReadVM() {
    if (!unReadVM_) unReadVM_ = AlarmUnReadCountViewModel::initWithTargetId(0, 10);
    return unReadVM_;
}

std::shared_ptr<QVNWAlarmCountViewModel> ApplicationViewController::nwUnReadVM() {
    if (!nwUnReadVM_) nwUnReadVM_ = QVNWAlarmCountViewModel::initWithTaskId("");
    return nwUnReadVM_;
}

// --- life cycle ---------------------------------------------------------------------

void ApplicationViewController::viewDidLoadImpl() {
    QVBaseViewController::viewDidLoadImpl();
    edgesForExtendedLayout = UIRectEdgeNone;
    addTable();
    view()->setBackgroundColor(UIColor_Extension::colorFromHexCode(ListScreens::kBackground));
    setTitle(AppListText::title);
    addCoverView();
    addTimeView();
    addBarButtonItem();
    QuvarelTool::addTapGestureRecognizeToVC(selfController());
    timePeriod = appHome::store()->stringForKey(QVKey::timePeriod);
    addListFetch();
    listFetch_->fetch(Load::First);
    for (const char* name : {QVNotification::unReadCont, QVNotification::nwUnReadCont}) {
        NSNotificationCenter::defaultCenter()->addObserver(this, name, nullptr,
                                                           [this](const NSNotification&) { relodeUpRead(); });
    }
}

void ApplicationViewController::viewWillAppearImpl(bool animated) {
    QVBaseViewController::viewWillAppearImpl(animated);
    AnalyticsClient::shared().beginLogPageView(AppListText::pageName);
    upReadCount();
    nwUpReadCount();
}

void ApplicationViewController::viewDidAppearImpl(bool animated) {
    QVBaseViewController::viewDidAppearImpl(animated);
    if (auto drawer = SideDrawer::drawerController(this)) {
        drawer->openDrawerGestureModeMask = SideDrawerOpenGestureModeAll;
    }
    appHome::store()->removeObjectForKey(QVKey::AppDetailTimePeriod);
    appHome::store()->synchronize();
}

void ApplicationViewController::viewWillDisappearImpl(bool animated) {
    QVBaseViewController::viewWillDisappearImpl(animated);
    AnalyticsClient::shared().endLogPageView(AppListText::pageName);
}

void ApplicationViewController::viewDidDisappearImpl(bool animated) {
    QVBaseViewController::viewDidDisappearImpl(animated);
    appHome::store()->removeObjectForKey(QVKey::versionName);
    appHome::store()->setInteger(0, QVKey::ChangeVersionIndexPath);
    appHome::store()->synchronize();
}

// --- the list -----------------------------------------------------------------------

// Only the first load fetches again after the refresh, once; a second expired
// token just refreshes again.
void ApplicationViewController::addListFetch() {
    listFetch_ = ListScreens::ListFetch::forScreen(
        *this, tableView,
        {[this](ListScreens::ListFetch::Completion arrived) {
             appListVM()->getDataFromNetTimePeriod(timePeriod, std::move(arrived));
         },
         [this] { return appListVM()->status; },
         [this] {
             tableView->reloadData();
             showProView();
         },
         Load::First});
}

void ApplicationViewController::didSelectTimeIndex(std::string label) {
    hideCoverView();
    timePeriod = QuvarelConst::timePeriodForIntime(label);
    if (timePeriod) {
        appHome::store()->setObject(*timePeriod, QVKey::timePeriod);
    } else {
        appHome::store()->removeObjectForKey(QVKey::timePeriod);
    }
    appHome::store()->synchronize();
    listFetch_->fetch(Load::PeriodChange);
    // One overlay per screen: a quick second change replaces the first's.
    if (progressHUD) progressHUD->hide(false);
    progressHUD = ProgressOverlay::showHUDAddedTo(view(), true);
    hideProgressSoon();
}

// The overlay goes after one hop through a background queue and back to the
// main queue, without waiting for the reply.
void ApplicationViewController::hideProgressSoon() {
    std::weak_ptr<ApplicationViewController> weak = std::static_pointer_cast<ApplicationViewController>(self());
    std::weak_ptr<ProgressOverlay> hud = progressHUD;
    rvs::RVSDispatchAsync(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [weak, hud] {
        rvs::RVSDispatchSync(dispatch_get_main_queue(), [weak, hud] {
            auto me = weak.lock();
            auto overlay = hud.lock();
            if (!me || !overlay || me->progressHUD != overlay) return;
            overlay->hide(true);
            me->progressHUD.reset();
        });
    });
}

void ApplicationViewController::showProView() {
    const bool empty = appListVM()->rowNumber() == 0;
    if (empty && !proView) {
        proView = PromptView::init();
        proView->setFrame(view()->bounds());
        proView->promptLabel()->setText(AppListText::emptyPrompt);
        view()->insertSubview(proView, view()->subviews().size());
        // Under the cover and the drop-down, which stay on top.
        if (coverView) view()->bringSubviewToFront(coverView);
        if (timeTableView) view()->bringSubviewToFront(timeTableView);
    }
    if (proView) proView->setHidden(!empty);
    tableView->setHidden(empty);
    viewBtn->setUserInteractionEnabled(!empty);
    searchViewBtn->setUserInteractionEnabled(!empty);
}

// --- the table ----------------------------------------------------------------------

void ApplicationViewController::addTable() {
    tableView = ListScreens::addCardTable(*this);
    tableView->registerClass(AppListViewCell::staticClass(), AppListViewCell::kReuseIdentifier);
    tableView->registerClass(AppListNoDataCell::staticClass(), AppListNoDataCell::kReuseIdentifier);
    tableView->estimatedRowHeight = smallOrLarge(125, 128.5);
    addRefreshHeader();
}

void ApplicationViewController::addRefreshHeader() {
    std::weak_ptr<ApplicationViewController> weak = std::static_pointer_cast<ApplicationViewController>(self());
    ListScreens::addRefreshHeader(tableView, [weak] {
        auto me = weak.lock();
        if (!me) return;
        me->listFetch_->fetch(Load::Pull);
        me->upReadCount();
        me->nwUpReadCount();
    });
}

int64_t ApplicationViewController::numberOfSections(std::shared_ptr<UITableView>) { return appListVM()->rowNumber(); }

int64_t ApplicationViewController::numberOfRows(std::shared_ptr<UITableView>, int64_t) { return 1; }

double ApplicationViewController::heightForHeader(std::shared_ptr<UITableView>, int64_t section) {
    return section == 0 ? 0 : smallOrLarge(7, 12);
}

std::shared_ptr<UIView> ApplicationViewController::viewForHeader(std::shared_ptr<UITableView>, int64_t) {
    return ListScreens::cardGap();
}

std::shared_ptr<UITableViewCell> ApplicationViewController::cellForRow(std::shared_ptr<UITableView> table,
                                                                        std::shared_ptr<NSIndexPath> path) {
    const int64_t row = path->section();
    auto shown = table->cellForRowAtIndexPath(path);
    if (appListVM()->dataStatusForRow(row) == 0) return fillNoDataCard(shown.get(), row);
    return fillDataCard(shown.get(), row);
}

std::shared_ptr<UITableViewCell> ApplicationViewController::fillNoDataCard(UITableViewCell* shown, int64_t row) {
    auto card = appHome::cardFor<AppListNoDataCell>(tableView, shown);
    AppListCardFill::fill(*card, appListVM()->appNameForRow(row));
    return card;
}

std::shared_ptr<UITableViewCell> ApplicationViewController::fillDataCard(UITableViewCell* shown, int64_t row) {
    auto vm = appListVM();
    auto card = appHome::cardFor<AppListViewCell>(tableView, shown);
    if (row == 0) {
        appHome::store()->setInteger(vm->mobileAppIdForRow(0), QVKey::mobileAppId);
        appHome::store()->synchronize();
    }
    const std::string score = vm->scoreForRow(row);
    AppListCardFill::fill(*card, {.name = vm->appNameForRow(row),
                                  .responseTime = vm->responseTimeForRow(row),
                                  .crashPercent = vm->crashPercentForRow(row),
                                  .httpErrorPercent = vm->httpErrorPercentForRow(row),
                                  .networkErrorPercent = vm->networkErrorPercentForRow(row),
                                  .score = score == AppListText::notAvailable ? std::nullopt
                                                                             : std::optional<std::string>(score),
                                  .rating = vm->statusForRow(row)});
    return card;
}

void ApplicationViewController::didSelectRow(std::shared_ptr<UITableView>, std::shared_ptr<NSIndexPath> path) {
    auto vm = appListVM();
    const int64_t row = path->section();
    if (!vm->appListDataModelForRowInAppList(row) || vm->dataStatusForRow(row) == 0) return;
    const int64_t id = vm->mobileAppIdForRow(row);
    auto container = makeTargetScreen(ListScreens::kApplicationContainerClass, id, vm->appNameForRow(row));
    unReadAppVM = AlarmUnReadCountViewModel::initWithTargetId(id, 1);
    upReadAppCount();
    auto d = appHome::store();
    d->setInteger(id, QVKey::mobileAppId);
    d->removeObjectForKey(QVKey::versionId);
    if (timePeriod) {
        d->setObject(*timePeriod, QVKey::timePeriod);
    } else {
        d->removeObjectForKey(QVKey::timePeriod);
    }
    d->synchronize();
    if (container && navigationController()) navigationController()->pushViewController(container, true);
}

// --- unread counts ------------------------------------------------------------------

void ApplicationViewController::upReadCount() { UnreadCounts::refresh(unReadVM(), UnreadCounts::kAccountApp, self()); }

void ApplicationViewController::nwUpReadCount() {
    UnreadCounts::refresh(nwUnReadVM(), UnreadCounts::kAccountNetwork, self());
}

void ApplicationViewController::upReadAppCount() {
    if (unReadAppVM) UnreadCounts::refresh(unReadAppVM, UnreadCounts::kApplication, self());
}

void ApplicationViewController::relodeUpRead() { refreshDots(); }

// --- bar buttons, cover and the time drop-down ---------------------------------------

void ApplicationViewController::addBarButtonItem() {
    std::weak_ptr<ApplicationViewController> weak = std::static_pointer_cast<ApplicationViewController>(self());
    viewBtn = Factory::pictureButton("nav_time", 5);
    viewBtn->addEventHandler(
        [weak](const std::shared_ptr<UIControl>&) {
            auto me = weak.lock();
            if (!me) return;
            const bool opening = me->timeTableView->isHidden();
            me->displayTimeTableView(opening);
            me->coverView->setHidden(!opening);
        },
        UIControlEventTouchUpInside);
    searchViewBtn = Factory::pictureButton("search4", 0);
    searchViewBtn->addEventHandler(
        [weak](const std::shared_ptr<UIControl>&) {
            if (auto me = weak.lock()) me->showSearchingViewController();
        },
        UIControlEventTouchUpInside);
    navigationItem()->setRightBarButtonItems({UIBarButtonItem::fixedSpace(0),
                                              UIBarButtonItem::initWithCustomView(viewBtn),
                                              UIBarButtonItem::fixedSpace(smallOrLarge(5, 10)),
                                              UIBarButtonItem::initWithCustomView(searchViewBtn)});
}

void ApplicationViewController::showSearchingViewController() {
    Class search = objc_getClass(appHome::kSearchClass);
    auto screen = search ? std::dynamic_pointer_cast<UIViewController>(NSObject::newInstance(search)) : nullptr;
    if (screen && navigationController()) navigationController()->pushViewController(screen, true);
}

void ApplicationViewController::addCoverView() {
    coverView = SlideInPanel::addCover(view(), self(), QV_SEL("hideCoverView"));
}

void ApplicationViewController::addTimeView() {
    timeTableView = TimeTableView::initWithTimeList();
    timeTableView->selectStoredRow(appHome::store()->integerForKey(QVKey::ChangeAppListIndexPath));
    timeTableView->timeDelegate = self();
    SlideInPanel::addPanel(view(), timeTableView);
}

void ApplicationViewController::displayTimeTableView(bool show) { SlideInPanel::display(view(), timeTableView, show); }

void ApplicationViewController::hideCoverView() {
    if (!timeTableView->isHidden()) displayTimeTableView(false);
    coverView->setHidden(true);
}
