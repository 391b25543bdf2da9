// Every reply of the list, the one fetched after a token refresh included, is
// read the same way: a failure keeps the rows of the last good reply, and only
// the newest fetch's reply changes them (the view model sees to it).
#include "appmon/KeyUrlListViewController.h"

#include "app/SessionKeys.h"
#include "app/TargetScreenArguments.h"
#include "app/UIColorExtension.h"
#include "app/UnreadCounts.h"
#include "appmon/AppListCardLook.h"
#include "appmon/DetailContainers.h"
#include "appmon/KeyUrlListTexts.h"
#include "appmon/KeyUrlListViewCell.h"
#include "appmon/ListScreens.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/kits/AnalyticsClient.h"
#include "platform/kits/SideDrawerController.h"
#include "platform/ui/Layout.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIScreen.h"

using platform::ui::smallOrLarge;

QV_REGISTER_CLASS(KeyUrlListViewController, QVBaseViewController,
                  QV_METHOD("numberOfSectionsInTableView:", numberOfSections),
                  QV_METHOD("tableView:numberOfRowsInSection:", numberOfRows),
                  QV_METHOD("tableView:heightForHeaderInSection:", heightForHeader),
                  QV_METHOD("tableView:viewForHeaderInSection:", viewForHeader),
                  QV_METHOD("tableView:cellForRowAtIndexPath:", cellForRow),
                  QV_METHOD("tableView:didSelectRowAtIndexPath:", didSelectRow),
                  QV_METHOD("upReadKeyCount", upReadKeyCount))

namespace keyUrlList {

std::shared_ptr<NSUserDefaults> store() { return NSUserDefaults::standardUserDefaults(); }
std::string caption(const char* key) { return NSBundle::mainBundle().localizedStringForKey(key, ""); }

}  // namespace keyUrlList

std::shared_ptr<KeyUrlListViewModel> KeyUrlListViewController::keyUrlListVM() {
    return ListScreens::madeOnce(keyUrlListVM_);
}

// --- life cycle ---------------------------------------------------------------------

void KeyUrlListViewController::viewDidLoadImpl() {
    QVBaseViewController::viewDidLoadImpl();
    setTitle(KeyUrlListText::title);
    addTable();
    edgesForExtendedLayout = UIRectEdgeNone;
    view()->setBackgroundColor(UIColor_Extension::colorFromHexCode(ListScreens::kBackground));
    addListFetch();
    listFetch_->fetch(Load::First);
}

void KeyUrlListViewController::viewWillAppearImpl(bool animated) {
    QVBaseViewController::viewWillAppearImpl(animated);
    AnalyticsClient::shared().beginLogPageView(KeyUrlListText::pageName);
}

// Each time the list comes into view, the application and the key-URL version
// chosen in a container are forgotten.
void KeyUrlListViewController::viewDidAppearImpl(bool animated) {
    QVBaseViewController::viewDidAppearImpl(animated);
    if (auto drawer = SideDrawer::drawerController(this)) {
        drawer->openDrawerGestureModeMask = SideDrawerOpenGestureModeAll;
    }
    auto d = keyUrlList::store();
    d->removeObjectForKey(QVKey::mobileAppId);
    d->removeObjectForKey(QVKey::keyUrlVersionName);
    d->removeObjectForKey(QVKey::ChangeKeyUrlVersionIndexPath);
    d->synchronize();
}

void KeyUrlListViewController::viewWillDisappearImpl(bool animated) {
    QVBaseViewController::viewWillDisappearImpl(animated);
    AnalyticsClient::shared().endLogPageView(KeyUrlListText::pageName);
}

// --- the list -----------------------------------------------------------------------

// Only a pull fetches again after the refresh, once.
void KeyUrlListViewController::addListFetch() {
    listFetch_ = ListScreens::ListFetch::forScreen(
        *this, tableView,
        {[this](ListScreens::ListFetch::Completion arrived) {
             keyUrlListVM()->refreshDataCompletionHandle(std::move(arrived));
         },
         [this] { return keyUrlListVM()->status; },
         [this] {
             tableView->reloadData();
             showProView();
         },
         Load::Pull});
}

void KeyUrlListViewController::showProView() {
    const bool empty = keyUrlListVM()->rowNumber() == 0;
    if (empty && !proView) {
        proView = PromptView::init();
        proView->setFrame(view()->bounds());
        proView->promptLabel()->setText(KeyUrlListText::emptyPrompt);
        view()->addSubview(proView);
        auto root = view();
        platform::makeConstraints(proView, [&](platform::ConstraintMaker& make) { make.edges().equalTo(root); });
    }
    if (proView) proView->setHidden(!empty);
    tableView->setHidden(empty);
}

// --- the table ----------------------------------------------------------------------

void KeyUrlListViewController::addTable() {
    tableView = ListScreens::addCardTable(*this);
    tableView->registerClass(KeyUrlListViewCell::staticClass(), KeyUrlListViewCell::kReuseIdentifier);
    tableView->estimatedRowHeight = 60;
    addRefreshHeader();
}

void KeyUrlListViewController::addRefreshHeader() {
    std::weak_ptr<KeyUrlListViewController> weak = std::static_pointer_cast<KeyUrlListViewController>(self());
    ListScreens::addRefreshHeader(tableView, [weak] {
        if (auto me = weak.lock()) me->listFetch_->fetch(Load::Pull);
    });
}

int64_t KeyUrlListViewController::numberOfSections(std::shared_ptr<UITableView>) { return keyUrlListVM()->rowNumber(); }

int64_t KeyUrlListViewController::numberOfRows(std::shared_ptr<UITableView>, int64_t) { return 1; }

double KeyUrlListViewController::heightForHeader(std::shared_ptr<UITableView>, int64_t) {
    return smallOrLarge(7, 12);
}

std::shared_ptr<UIView> KeyUrlListViewController::viewForHeader(std::shared_ptr<UITableView>, int64_t) {
    return ListScreens::cardGap();
}

std::shared_ptr<UITableViewCell> KeyUrlListViewController::cellForRow(std::shared_ptr<UITableView> table,
                                                                       std::shared_ptr<NSIndexPath> path) {
    auto cell = std::static_pointer_cast<KeyUrlListViewCell>(
        table->dequeueReusableCellWithIdentifier(KeyUrlListViewCell::kReuseIdentifier));
    auto vm = keyUrlListVM();
    const int64_t row = path->section();
    if (row < 0 || row >= vm->rowNumber()) return cell;
    cell->appNameLabel()->setText(vm->keyUrlNameForRow(row) + "   (" + vm->appNameForRow(row) + ")");
    cell->urlNameLabel()->setText(vm->keyUrlForRow(row));
    cell->responseTimeLb()->setText(vm->responseTimeForRow(row));
    cell->throughputLb()->setText(vm->throughputForRow(row));
    cell->httpErrorRateLb()->setText(vm->httpErrorRateForRow(row));
    cell->networkErrorRateLb()->setText(vm->networkErrorRateForRow(row));
    cell->responseTime()->setText(keyUrlList::caption("keyUrlResponseTime"));
    cell->throughput()->setText(keyUrlList::caption("keyUrlThroughput"));
    cell->httpErrorRate()->setText(keyUrlList::caption("keyUrlHttpErrorRate"));
    cell->networkErrorRate()->setText(keyUrlList::caption("keyUrlnetworkErrorRate"));
    return cell;
}

void KeyUrlListViewController::didSelectRow(std::shared_ptr<UITableView>, std::shared_ptr<NSIndexPath> path) {
    auto vm = keyUrlListVM();
    const int64_t row = path->section();
    if (!vm->keyUrlListDataModelForRowInAppList(row)) return;
    const int64_t id = vm->targetIdForRow(row);
    const int64_t appId = vm->mobileAppIdForRow(row);
    auto container = makeTargetScreen(ListScreens::kKeyUrlContainerClass, id, vm->keyUrlNameForRow(row));
    if (auto keyUrlContainer = std::dynamic_pointer_cast<KeyUrlListDetailViewController>(container)) {
        keyUrlContainer->setMobileAppId(appId);
    }
    unReadKeyVM = AlarmUnReadCountViewModel::initWithTargetId(id, 2);
    upReadKeyCount();
    auto d = keyUrlList::store();
    d->setInteger(id, QVKey::mobileKeyUrlId);
    d->setInteger(appId, QVKey::mobileAppId);
    d->synchronize();
    if (container && navigationController()) navigationController()->pushViewController(container, true);
}

void KeyUrlListViewController::upReadKeyCount() {
    if (unReadKeyVM) UnreadCounts::refresh(unReadKeyVM, UnreadCounts::kKeyUrl, self());
}
