// The home screen's list comes from three kinds of fetch: the first load (whose
// expired token is refreshed and the list fetched once more), a pull, and a
// period change. Only the newest fetch's reply changes the rows (the view model
// sees to it); every reply still ends the pull. Counts go through UnreadCounts,
// which stores and posts only a successful count, and the posts come back here
// to set the menu dots.
#include "appmon/ApplicationViewController.h"

#include <cstdlib>

#include "RVSAppAgent/RVSAppAgentHost.h"
#include "app/Factory.h"
#include "app/Common.h"
#include "app/QVErrorTexts.h"
#include "app/QuvarelConst.h"
#include "app/QuvarelTool.h"
#include "app/SessionKeys.h"
#include "app/TargetScreenArguments.h"
#include "app/UIColorExtension.h"
#include "app/UnreadCounts.h"
#include "appmon/AppListNoDataCell.h"
#include "appmon/AppListTexts.h"
#include "appmon/AppListViewCell.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/kits/AnalyticsClient.h"
#include "platform/kits/PullToRefresh.h"
#include "platform/kits/SideDrawerController.h"
#include "platform/runtime/Runtime.h"
#include "platform/ui/Layout.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIScreen.h"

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

constexpr int64_t kStatusOK = 200;
constexpr int64_t kTokenExpired = -1;
constexpr double kDropDownSeconds = 0.3;
const char* const kBackground = "#1d2e42";
const char* const kContainerClass = "ApplicationDetailViewController";
const char* const kSearchClass = "QVAppListSearchViewController";

// The ring's colour for each rating of the score.
const char* const kRatingColors[] = {"#76c0ab", "#dfcb56", "#eb694e"};

std::shared_ptr<NSUserDefaults> store() { return NSUserDefaults::standardUserDefaults(); }
double smallOr(double small, double other) { return platform::ui::isSmallScreen() ? small : other; }

std::string caption(const char* key) { return NSBundle::mainBundle().localizedStringForKey(key, ""); }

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
    view()->setBackgroundColor(UIColor_Extension::colorFromHexCode(appHome::kBackground));
    setTitle(AppListText::title);
    addCoverView();
    addTimeView();
    addBarButtonItem();
    QuvarelTool::addTapGestureRecognizeToVC(selfController());
    timePeriod = appHome::store()->stringForKey(QVKey::timePeriod);
    fetch(Load::First);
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

void ApplicationViewController::fetch(Load load) {
    std::weak_ptr<ApplicationViewController> weak = std::static_pointer_cast<ApplicationViewController>(self());
    appListVM()->getDataFromNetTimePeriod(timePeriod, [weak, load](const std::optional<NSError>& error) {
        if (auto me = weak.lock()) me->listArrived(load, error);
    });
}

void ApplicationViewController::listArrived(Load load, const std::optional<NSError>& error) {
    if (!QuvarelTool::isLogin()) {
        // The session ended while the list was on its way: the sign-in screen
        // shows its own notice, and this screen is gone.
    } else if (error) {
        // A reply that a newer fetch replaced says nothing.
        if (error->code() != NSURLErrorCancelled) Common::showErrorMsg(this, error->localizedDescription());
    } else if (appListVM()->status == appHome::kStatusOK) {
        tableView->reloadData();
        showProView();
    } else if (appListVM()->status == appHome::kTokenExpired) {
        tokenExpired(load);
    } else {
        Common::showErrorMsg(this, QVErrorText::requestFailed);
    }
    if (load == Load::Pull) {
        if (auto header = platform::RefreshHeader::of(tableView)) header->endRefreshing();
    }
}

// Only the first load fetches again after the refresh, once, and not when the
// refresh has signed the user out; a second expired token just refreshes again.
void ApplicationViewController::tokenExpired(Load load) {
    if (load != Load::First) {
        QuvarelTool::getTokenFromNetCompleteHandle([](const std::optional<NSError>&) {});
        return;
    }
    std::weak_ptr<ApplicationViewController> weak = std::static_pointer_cast<ApplicationViewController>(self());
    QuvarelTool::getTokenFromNetCompleteHandle([weak](const std::optional<NSError>&) {
        auto me = weak.lock();
        if (me && QuvarelTool::isLogin()) me->fetch(Load::AfterTokenRefresh);
    });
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
    fetch(Load::PeriodChange);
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
    tableView = UITableView::initWithFrame(view()->bounds(), UITableViewStylePlain);
    tableView->setDataSource(self());
    tableView->setDelegate(self());
    tableView->setTableFooterView(UIView::initWithFrame(CGRectZero));
    tableView->showsVerticalScrollIndicator = false;
    tableView->setBackgroundColor(UIColor_Extension::colorFromHexCode(appHome::kBackground));
    tableView->separatorStyle = UITableViewCellSeparatorStyleNone;
    tableView->registerClass(AppListViewCell::staticClass(), AppListViewCell::kReuseIdentifier);
    tableView->registerClass(AppListNoDataCell::staticClass(), AppListNoDataCell::kReuseIdentifier);
    tableView->rowHeight = UITableViewAutomaticDimension;
    tableView->estimatedRowHeight = appHome::smallOr(125, 128.5);
    view()->addSubview(tableView);
    auto root = view();
    platform::makeConstraints(tableView, [&](platform::ConstraintMaker& make) {
        make.left().equalTo(root);
        make.right().equalTo(root);
        make.bottom().equalTo(root);
        make.top().equalTo(root).offset(appHome::smallOr(7, 12));
    });
    addRefreshHeader();
}

void ApplicationViewController::addRefreshHeader() {
    std::weak_ptr<ApplicationViewController> weak = std::static_pointer_cast<ApplicationViewController>(self());
    auto header = platform::RefreshHeader::headerWithRefreshingBlock([weak] {
        auto me = weak.lock();
        if (!me) return;
        me->fetch(Load::Pull);
        me->upReadCount();
        me->nwUpReadCount();
    });
    auto grey = UIColor_Extension::colorFromHexCode("#7c8fa7");
    using platform::RefreshState;
    for (auto state : {RefreshState::Idle, RefreshState::Pulling, RefreshState::Refreshing, RefreshState::NoMoreData}) {
        header->setTextColor(grey, state);
    }
    header->stateLabel()->setTextColor(grey);
    header->lastUpdatedTimeLabel()->setTextColor(grey);
    header->attachTo(tableView);
}

int64_t ApplicationViewController::numberOfSections(std::shared_ptr<UITableView>) { return appListVM()->rowNumber(); }

int64_t ApplicationViewController::numberOfRows(std::shared_ptr<UITableView>, int64_t) { return 1; }

double ApplicationViewController::heightForHeader(std::shared_ptr<UITableView>, int64_t section) {
    return section == 0 ? 0 : appHome::smallOr(7, 12);
}

std::shared_ptr<UIView> ApplicationViewController::viewForHeader(std::shared_ptr<UITableView>, int64_t) {
    auto gap = std::make_shared<UIView>();
    gap->setBackgroundColor(UIColor::clearColor());
    return gap;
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
    card->appNameLabel()->setText(appListVM()->appNameForRow(row));
    card->detailLabel()->setText(AppListText::noDataDetail);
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
    card->appNameLabel()->setText(vm->appNameForRow(row));
    card->responseTimeLb()->setText(vm->responseTimeForRow(row));
    card->crashPercentLb()->setText(vm->crashPercentForRow(row));
    card->httpErrorPercentLb()->setText(vm->httpErrorPercentForRow(row));
    card->networkErrorPercentLb()->setText(vm->networkErrorPercentForRow(row));
    card->scoreLabel()->setText(score);
    card->responseTime()->setText(appHome::caption("responseTime"));
    card->crashPercent()->setText(appHome::caption("crashPercent"));
    card->httpErrorPercent()->setText(appHome::caption("httpErrorPercent"));
    card->networkErrorPercent()->setText(appHome::caption("networkErrorPercent"));
    auto ring = card->progressView();
    const bool rated = score != AppListText::notAvailable;
    ring->setProgressValue(rated ? std::strtod(score.c_str(), nullptr) / 100 : 0);
    const int64_t rating = vm->statusForRow(row);
    if (rating >= 0 && rating < static_cast<int64_t>(std::size(appHome::kRatingColors))) {
        ring->setProgressColor(UIColor_Extension::colorFromHexCode(appHome::kRatingColors[rating]));
    }
    // Set on every fill: a reused card whose ring was hidden shows it again.
    ring->setHidden(!rated);
    return card;
}

void ApplicationViewController::didSelectRow(std::shared_ptr<UITableView>, std::shared_ptr<NSIndexPath> path) {
    auto vm = appListVM();
    const int64_t row = path->section();
    if (!vm->appListDataModelForRowInAppList(row) || vm->dataStatusForRow(row) == 0) return;
    const int64_t id = vm->mobileAppIdForRow(row);
    auto container = makeTargetScreen(appHome::kContainerClass, id, vm->appNameForRow(row));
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
                                              UIBarButtonItem::fixedSpace(appHome::smallOr(5, 10)),
                                              UIBarButtonItem::initWithCustomView(searchViewBtn)});
}

void ApplicationViewController::showSearchingViewController() {
    Class search = objc_getClass(appHome::kSearchClass);
    auto screen = search ? std::dynamic_pointer_cast<UIViewController>(NSObject::newInstance(search)) : nullptr;
    if (screen && navigationController()) navigationController()->pushViewController(screen, true);
}

void ApplicationViewController::addCoverView() {
    coverView = UIView::initWithFrame(view()->bounds());
    coverView->setBackgroundColor(UIColor::blackColor());
    coverView->setAlpha(0.7);
    coverView->setHidden(true);
    coverView->addGestureRecognizer(
        UIGestureRecognizer::initWithTarget<UITapGestureRecognizer>(self(), QV_SEL("hideCoverView")));
    view()->addSubview(coverView);
}

CGRect ApplicationViewController::timeViewFrame(bool shown) const {
    CGRect bounds = const_cast<ApplicationViewController*>(this)->view()->bounds();
    const double width = appHome::smallOr(200, 230);
    const double x = shown ? bounds.size.width - width : bounds.size.width;
    return CGRectMake(x, 0, width, bounds.size.height);
}

void ApplicationViewController::addTimeView() {
    timeTableView = TimeTableView::initWithTimeList();
    timeTableView->selectStoredRow(appHome::store()->integerForKey(QVKey::ChangeAppListIndexPath));
    timeTableView->timeDelegate = self();
    timeTableView->setFrame(timeViewFrame(true));
    timeTableView->setHidden(true);
    view()->addSubview(timeTableView);
}

void ApplicationViewController::displayTimeTableView(bool show) {
    auto picker = timeTableView;
    const CGRect target = timeViewFrame(show);
    if (show) picker->setHidden(false);
    UIView::animateWithDuration(
        appHome::kDropDownSeconds, [picker, target] { picker->setFrame(target); },
        [picker, show](bool) {
            if (!show) picker->setHidden(true);
        });
}

void ApplicationViewController::hideCoverView() {
    if (!timeTableView->isHidden()) displayTimeTableView(false);
    coverView->setHidden(true);
}
