// Every search reads the copy afresh on the main thread; the results may change
// a row between the two card classes at any keystroke, so a row takes the shown
// cell only when it is of the class the row needs.
#include "appmon/QVAppListSearchViewController.h"

#include "app/SessionKeys.h"
#include "app/TargetScreenArguments.h"
#include "app/SearchScreenBar.h"
#include "app/UIColorExtension.h"
#include "app/UnreadCounts.h"
#include "appmon/AppListCardLook.h"
#include "appmon/AppListCardFill.h"
#include "appmon/AppListNoDataCell.h"
#include "appmon/AppListViewCell.h"
#include "appmon/KeyUrlListTexts.h"
#include "appmon/ListScreens.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/kits/AnalyticsClient.h"
#include "platform/kits/JsonLenient.h"
#include "platform/kits/SideDrawerController.h"
#include "platform/ui/Layout.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIScreen.h"

using platform::ui::smallOrLarge;

QV_REGISTER_CLASS(QVAppListSearchViewController, UIViewController,
                  QV_METHOD("numberOfSectionsInTableView:", numberOfSections),
                  QV_METHOD("tableView:numberOfRowsInSection:", numberOfRows),
                  QV_METHOD("tableView:heightForHeaderInSection:", heightForHeader),
                  QV_METHOD("tableView:viewForHeaderInSection:", viewForHeader),
                  QV_METHOD("tableView:cellForRowAtIndexPath:", cellForRow),
                  QV_METHOD("tableView:didSelectRowAtIndexPath:", didSelectRow),
                  QV_METHOD("scrollViewDidScroll:", scrollViewDidScroll),
                  QV_METHOD("searchBar:textDidChange:", textDidChange),
                  QV_METHOD("searchBarSearchButtonClicked:", searchButtonClicked),
                  QV_METHOD("didClickedCancelButton", didClickedCancelButton),
                  QV_METHOD("upReadAppCount", upReadAppCount))

namespace appSearch {

std::shared_ptr<UIColor> hex(const char* code) { return UIColor_Extension::colorFromHexCode(code); }
// A stored column read as an integer: NULL and text without a leading number read 0.
int64_t integerOf(const AppListSearchModel::Text& text) { return text ? platform::lenientInteger(*text) : 0; }

}  // namespace appSearch

std::shared_ptr<AppListSearchViewModel> QVAppListSearchViewController::searchVM() {
    return ListScreens::madeOnce(searchVM_);
}

// --- life cycle ---------------------------------------------------------------------

void QVAppListSearchViewController::viewDidLoadImpl() {
    UIViewController::viewDidLoadImpl();
    navigationItem()->setHidesBackButton(true);
    if (auto nav = navigationController()) nav->navigationBar()->translucent = false;
    view()->setBackgroundColor(appSearch::hex(ListScreens::kBackground));
    resultArray.clear();
    createSearchViews();
}

// The stack's back swipe is off while this screen shows and as it was otherwise.
void QVAppListSearchViewController::viewWillAppearImpl(bool animated) {
    UIViewController::viewWillAppearImpl(animated);
    AnalyticsClient::shared().beginLogPageView(AppSearchText::pageName);
    if (auto drawer = SideDrawer::drawerController(this)) {
        drawer->openDrawerGestureModeMask = SideDrawerOpenGestureModeNone;
    }
    if (auto nav = navigationController()) {
        popGestureWasEnabled_ = nav->interactivePopGestureRecognizer()->isEnabled();
        nav->interactivePopGestureRecognizer()->setEnabled(false);
    }
}

void QVAppListSearchViewController::viewWillDisappearImpl(bool animated) {
    UIViewController::viewWillDisappearImpl(animated);
    auto d = NSUserDefaults::standardUserDefaults();
    d->removeObjectForKey(QVKey::AppDetailTimePeriod);
    d->synchronize();
    AnalyticsClient::shared().endLogPageView(AppSearchText::pageName);
    searchBar->endEditing(true);
    if (auto nav = navigationController()) nav->interactivePopGestureRecognizer()->setEnabled(popGestureWasEnabled_);
}

void QVAppListSearchViewController::touchesBeganImpl(std::shared_ptr<UITouch>, std::shared_ptr<UIEvent>) {
    dismissKeyboard();
}

void QVAppListSearchViewController::dismissKeyboard() {
    searchBar->endEditing(true);
    view()->endEditing(true);
}

// --- views --------------------------------------------------------------------------

void QVAppListSearchViewController::createSearchViews() {
    searchBar = SearchScreenBar::install(*this, AppSearchText::cancel, QV_SEL("didClickedCancelButton"),
                                         AppSearchText::placeholder, self());

    tableView = UITableView::initWithFrame(view()->bounds(), UITableViewStylePlain);
    tableView->setDataSource(self());
    tableView->setDelegate(self());
    tableView->showsVerticalScrollIndicator = false;
    tableView->setBackgroundColor(appSearch::hex(ListScreens::kBackground));
    tableView->separatorStyle = UITableViewCellSeparatorStyleNone;
    tableView->registerClass(AppListViewCell::staticClass(), AppListViewCell::kReuseIdentifier);
    tableView->registerClass(AppListNoDataCell::staticClass(), AppListNoDataCell::kReuseIdentifier);
    tableView->rowHeight = UITableViewAutomaticDimension;
    tableView->estimatedRowHeight = 127;
    view()->addSubview(tableView);
    auto root = view();
    platform::makeConstraints(tableView, [&](platform::ConstraintMaker& make) { make.edges().equalTo(root); });

    noResultLabel = UIView::make<UILabel>(CGRectMake(0, 0, view()->bounds().size.width, 160));
    noResultLabel->setTextAlignment(NSTextAlignmentCenter);
    noResultLabel->setTextColor(appSearch::hex("#7c8fa7"));
    noResultLabel->setFont(UIFont::systemFontOfSize(smallOrLarge(14, 15)));

    noSearchView = UIView::initWithFrame(view()->bounds());
    noSearchView->setBackgroundColor(appSearch::hex(ListScreens::kBackground));
    view()->addSubview(noSearchView);
    platform::makeConstraints(noSearchView, [&](platform::ConstraintMaker& make) { make.edges().equalTo(root); });
}

void QVAppListSearchViewController::didClickedCancelButton() {
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

// --- searching ----------------------------------------------------------------------

void QVAppListSearchViewController::textDidChange(std::shared_ptr<UISearchBar>, std::string text) {
    if (text.empty()) {
        // The last results stay behind the cover.
        noSearchView->setHidden(false);
        return;
    }
    noSearchView->setHidden(true);
    beginSearching();
}

void QVAppListSearchViewController::searchButtonClicked(std::shared_ptr<UISearchBar>) {
    dismissKeyboard();
    beginSearching();
}

void QVAppListSearchViewController::beginSearching() {
    resultArray.clear();
    const std::string text = searchBar->text();
    if (text.empty()) noSearchView->setHidden(false);
    searchVM()->searchStr = text;
    if (auto found = searchVM()->seachAppList()) {
        for (auto& app : *found) {
            if (app) resultArray.push_back(std::move(app));
        }
    }
    if (resultArray.empty()) {
        noResultLabel->setText(AppSearchText::noResult);
        tableView->setTableFooterView(noResultLabel);
    } else {
        tableView->setTableFooterView(nullptr);
    }
    tableView->reloadData();
}

void QVAppListSearchViewController::scrollViewDidScroll(std::shared_ptr<UIScrollView> scrollView) {
    if (scrollView == tableView) dismissKeyboard();
}

// --- the table ----------------------------------------------------------------------

std::shared_ptr<AppListSearchModel> QVAppListSearchViewController::resultAt(int64_t row) const {
    if (row < 0 || row >= static_cast<int64_t>(resultArray.size())) return nullptr;
    return resultArray[static_cast<size_t>(row)];
}

int64_t QVAppListSearchViewController::numberOfSections(std::shared_ptr<UITableView>) {
    return static_cast<int64_t>(resultArray.size());
}

int64_t QVAppListSearchViewController::numberOfRows(std::shared_ptr<UITableView>, int64_t) { return 1; }

double QVAppListSearchViewController::heightForHeader(std::shared_ptr<UITableView>, int64_t section) {
    return section == 0 ? 0 : 12;
}

std::shared_ptr<UIView> QVAppListSearchViewController::viewForHeader(std::shared_ptr<UITableView>, int64_t) {
    return ListScreens::cardGap();
}

std::shared_ptr<UITableViewCell> QVAppListSearchViewController::cellForRow(std::shared_ptr<UITableView> table,
                                                                           std::shared_ptr<NSIndexPath> path) {
    auto app = resultAt(path->section());
    if (!app || appSearch::integerOf(app->dataStatus) == 0) {
        auto card = shownCellOrNew<AppListNoDataCell>(table, path, AppListNoDataCell::kReuseIdentifier);
        AppListCardFill::fill(*card, app ? app->mobileAppName.value_or("") : "");
        return card;
    }
    auto card = shownCellOrNew<AppListViewCell>(table, path, AppListViewCell::kReuseIdentifier);
    // The stored metric texts show as stored.
    AppListCardFill::fill(*card, {.name = app->mobileAppName.value_or(""),
                                  .responseTime = app->responseTime.value_or(""),
                                  .crashPercent = app->crashPercent.value_or(""),
                                  .httpErrorPercent = app->httpErrorPercent.value_or(""),
                                  .networkErrorPercent = app->networkErrorPercent.value_or(""),
                                  .score = app->score,
                                  .rating = appSearch::integerOf(app->status)});
    return card;
}

void QVAppListSearchViewController::didSelectRow(std::shared_ptr<UITableView>, std::shared_ptr<NSIndexPath> path) {
    auto app = resultAt(path->section());
    if (!app || appSearch::integerOf(app->dataStatus) == 0) return;
    const int64_t id = appSearch::integerOf(app->mobileAppId);
    auto container = makeTargetScreen(ListScreens::kApplicationContainerClass, id, app->mobileAppName.value_or(""));
    unReadAppVM = AlarmUnReadCountViewModel::initWithTargetId(id, 1);
    upReadAppCount();
    auto d = NSUserDefaults::standardUserDefaults();
    d->setInteger(id, QVKey::mobileAppId);
    d->removeObjectForKey(QVKey::versionId);
    d->synchronize();
    if (container && navigationController()) navigationController()->pushViewController(container, true);
}

void QVAppListSearchViewController::upReadAppCount() {
    if (unReadAppVM) UnreadCounts::refresh(unReadAppVM, UnreadCounts::kApplication, self());
}
