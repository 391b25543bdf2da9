// Everything runs on the main thread. Each search cancels the running one; the
// cancelled one's completion finds its tag stale and leaves the newer search's
// overlay and the table alone.
#include "netmon/QVNWSearchListViewController.h"

#include <cstddef>

#include "app/Common.h"
#include "app/ProgressOverlayQV.h"
#include "app/PromptView.h"
#include "app/QVErrorTexts.h"
#include "app/QuvarelConst.h"
#include "app/SessionKeys.h"
#include "app/SearchScreenBar.h"
#include "app/UIColorExtension.h"
#include "netmon/QVNWDetailContainers.h"
#include "netmon/QVNWReplyStatus.h"
#include "netmon/QVNWSearchViewModel.h"
#include "netmon/QVNWTaskCardTable.h"
#include "netmon/QVNWTaskKinds.h"
#include "netmon/QVNWTaskListCell.h"
#include "netmon/QVNWTaskPageTexts.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/kits/AnalyticsClient.h"
#include "platform/kits/SideDrawerController.h"
#include "platform/ui/Layout.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UINavigationController.h"

QV_REGISTER_CLASS(QVNWSearchListViewController, UIViewController,
                  QV_METHOD("numberOfSectionsInTableView:", numberOfSections),
                  QV_METHOD("tableView:numberOfRowsInSection:", numberOfRows),
                  QV_METHOD("tableView:estimatedHeightForRowAtIndexPath:", estimatedHeightForRow),
                  QV_METHOD("tableView:cellForRowAtIndexPath:", cellForRow),
                  QV_METHOD("tableView:didSelectRowAtIndexPath:", didSelectRow),
                  QV_METHOD("scrollViewDidScroll:", scrollViewDidScroll),
                  QV_METHOD("searchBar:textDidChange:", textDidChange),
                  QV_METHOD("searchBarSearchButtonClicked:", searchButtonClicked),
                  QV_METHOD("didClickedCancelButton", didClickedCancelButton))

namespace task_search {

namespace T = QVNWTaskPageText;
using Figure = std::optional<std::string> (QVNWSearchViewModel::*)(int64_t, int64_t) const;

constexpr const char* kBackground = "#1d2e42";
constexpr const char* kPageName = "Network搜索";
constexpr const char* kPlaceholder = "搜索";
constexpr const char* kCancel = "取消";
constexpr const char* kNoResult = "没有找到相关结果";
constexpr const char* kDefaultPeriod = "最近30分钟";
constexpr const char* kCellIdentifier = "taskPageListCell";
constexpr const char* kRegisteredIdentifier = "taskSearchListCell";

// The figures of a family, in the kinds' caption order.
const std::vector<Figure>& figures(QVNWTaskKinds::Figures family) {
    using V = QVNWSearchViewModel;
    static const std::vector<Figure> page{&V::taskTotalForRow, &V::taskFirstPaintForRow, &V::taskTsUserForRow,
                                          &V::taskAvailabilityForRow};
    static const std::vector<Figure> file{&V::taskTotalForRow, &V::taskTsConnectForRow, &V::taskRateDownloadForRow,
                                          &V::taskAvailabilityForRow};
    static const std::vector<Figure> ping{&V::taskTotalForRow, &V::taskPacketLostForRow};
    static const std::vector<Figure> stream{&V::taskTotalForRow, &V::taskBufferForRow, &V::taskRebufferForRow,
                                            &V::taskAvailabilityForRow};
    static const std::vector<Figure> transaction{&V::taskTotalForRow, &V::taskAvailabilityForRow};
    switch (family) {
        case QVNWTaskKinds::Figures::Page: return page;
        case QVNWTaskKinds::Figures::File: return file;
        case QVNWTaskKinds::Figures::Ping: return ping;
        case QVNWTaskKinds::Figures::Stream: return stream;
        case QVNWTaskKinds::Figures::Transaction: return transaction;
    }
    return page;
}

// A section of the view model: a list of a kind, in the kinds' order.
struct Section {
    const QVNWTaskKinds::Kind* kind;
    size_t list;
};
const std::vector<Section>& sections() {
    static const std::vector<Section> all = [] {
        std::vector<Section> s;
        for (const auto& kind : QVNWTaskKinds::all()) {
            for (size_t list = 0; list < kind.lists.size(); ++list) s.push_back({&kind, list});
        }
        return s;
    }();
    return all;
}

std::shared_ptr<UIColor> hex(const char* code) { return UIColor_Extension::colorFromHexCode(code); }

std::string trimmed(const std::string& text) {
    const char* blanks = " \t\n\r\v\f";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// What the detail screens opened from here read: theirs start again from the home period.
void removeDetailPeriods() {
    auto store = NSUserDefaults::standardUserDefaults();
    store->removeObjectForKey(QVKey::AffairDetailTimePeriod);
    store->removeObjectForKey(QVKey::ChangeAffairDetailListIndexPath);
    store->removeObjectForKey(QVKey::TaskDetailTimePeriod);
    store->synchronize();
}

}  // namespace task_search

// --- life cycle ---------------------------------------------------------------------

void QVNWSearchListViewController::viewDidLoadImpl() {
    UIViewController::viewDidLoadImpl();
    navigationItem()->setHidesBackButton(true);
    if (auto nav = navigationController()) nav->navigationBar()->translucent = false;
    view()->setBackgroundColor(task_search::hex(task_search::kBackground));
    isCanHideHud = true;
    // The task pages under this screen skip their next reload.
    NSNotificationCenter::defaultCenter()->postNotificationName(QVNotification::ChangeShowLoading);
    createSearchViews();
}

// The stack's back swipe is off while this screen shows and as it was otherwise.
void QVNWSearchListViewController::viewWillAppearImpl(bool animated) {
    UIViewController::viewWillAppearImpl(animated);
    AnalyticsClient::shared().beginLogPageView(task_search::kPageName);
    if (auto drawer = SideDrawer::drawerController(this)) {
        drawer->openDrawerGestureModeMask = SideDrawerOpenGestureModeNone;
    }
    if (auto nav = navigationController()) {
        popGestureWasEnabled_ = nav->interactivePopGestureRecognizer()->isEnabled();
        nav->interactivePopGestureRecognizer()->setEnabled(false);
    }
}

void QVNWSearchListViewController::viewWillDisappearImpl(bool animated) {
    UIViewController::viewWillDisappearImpl(animated);
    task_search::removeDetailPeriods();
    AnalyticsClient::shared().endLogPageView(task_search::kPageName);
    searchBar->endEditing(true);
    if (auto nav = navigationController()) nav->interactivePopGestureRecognizer()->setEnabled(popGestureWasEnabled_);
}

void QVNWSearchListViewController::touchesBeganImpl(std::shared_ptr<UITouch>, std::shared_ptr<UIEvent>) {
    ProgressOverlay_QV::hideHUDForView(view());
    isCanHideHud = false;
    searchBar->endEditing(true);
}

void QVNWSearchListViewController::scrollViewDidScroll(std::shared_ptr<UIScrollView> scrollView) {
    if (scrollView == tableView_) searchBar->searchField()->resignFirstResponder();
}

// --- views --------------------------------------------------------------------------

void QVNWSearchListViewController::createSearchViews() {
    searchBar = SearchScreenBar::install(*this, task_search::kCancel, QV_SEL("didClickedCancelButton"),
                                         task_search::kPlaceholder, self());

    tableView();
    noSearchView = UIView::initWithFrame(view()->bounds());
    noSearchView->setBackgroundColor(task_search::hex(task_search::kBackground));
    view()->addSubview(noSearchView);
}

std::shared_ptr<UITableView> QVNWSearchListViewController::tableView() {
    if (tableView_) return tableView_;
    tableView_ = UITableView::initWithFrame(CGRectZero, UITableViewStylePlain);
    tableView_->setDelegate(self());
    tableView_->setDataSource(self());
    tableView_->registerClass(QVNWTaskListCell::staticClass(), task_search::kRegisteredIdentifier);
    tableView_->setTableFooterView(std::make_shared<UIView>());
    tableView_->showsVerticalScrollIndicator = false;
    tableView_->setBackgroundColor(task_search::hex(task_search::kBackground));
    tableView_->separatorStyle = UITableViewCellSeparatorStyleNone;
    tableView_->rowHeight = UITableViewAutomaticDimension;
    view()->addSubview(tableView_);
    auto root = view();
    platform::makeConstraints(tableView_, [&](platform::ConstraintMaker& make) { make.edges().equalTo(root); });
    return tableView_;
}

std::shared_ptr<PromptView> QVNWSearchListViewController::proView() {
    if (proView_) return proView_;
    proView_ = PromptView::init();
    proView_->promptLabel()->setText(task_search::kNoResult);
    view()->addSubview(proView_);
    auto root = view();
    platform::makeConstraints(proView_, [&](platform::ConstraintMaker& make) { make.edges().equalTo(root); });
    return proView_;
}

std::shared_ptr<QVNWSearchViewModel> QVNWSearchListViewController::searchVM() {
    if (!searchVM_) searchVM_ = std::make_shared<QVNWSearchViewModel>();
    return searchVM_;
}

void QVNWSearchListViewController::didClickedCancelButton() {
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

// --- searching ----------------------------------------------------------------------

// Typing sends nothing: only the Search key does.
void QVNWSearchListViewController::textDidChange(std::shared_ptr<UISearchBar>, std::string) {
    noSearchView->setHidden(false);
    tableView()->setHidden(true);
}

void QVNWSearchListViewController::searchButtonClicked(std::shared_ptr<UISearchBar>) {
    noSearchView->setHidden(true);
    searchBar->searchField()->resignFirstResponder();
    beginSearching();
}

void QVNWSearchListViewController::beginSearching() {
    if (searchBar->text().empty()) noSearchView->setHidden(false);
    const std::string query = task_search::trimmed(searchBar->text());
    auto stored = NSUserDefaults::standardUserDefaults()->stringForKey(QVKey::networkTimePeriod);
    const std::string start = QuvarelConst::netWorkTimePeriodForIntime(stored ? *stored : task_search::kDefaultPeriod);
    searchVM()->cancelTask();
    ProgressOverlay_QV::showMessage(QVErrorText::loading, view());
    // This search's overlay is up again whatever a touch hid before: its reply takes it away.
    isCanHideHud = true;
    auto tag = searches_.next();
    // The search keeps the screen until its completion has run.
    auto me = std::static_pointer_cast<QVNWSearchListViewController>(self());
    searchVM()->getDataWithStartDate(start, query,
                                     [me, tag](const std::optional<NSError>& error) { me->searchArrived(tag, error); });
}

void QVNWSearchListViewController::searchArrived(RequestGeneration::Tag tag, const std::optional<NSError>& error) {
    if (!searches_.isCurrent(tag)) return;
    // An overlay a touch has hidden stays hidden; hiding again would take another's.
    if (isCanHideHud) ProgressOverlay_QV::hideHUDForView(view());
    isCanHideHud = true;
    if (error) return Common::showErrorCode(this, error->code());
    QVNWReplyStatus::answer(this, searchVM()->status, [this] { showResults(); });
}

void QVNWSearchListViewController::showResults() {
    auto vm = searchVM();
    bool empty = true;
    for (int64_t s = 0; s < QVNWSearchViewModel::kSections; ++s) empty = empty && vm->rowCount(s) == 0;
    if (empty) {
        proView()->setHidden(false);
    } else {
        if (proView_) proView_->setHidden(true);
        tableView()->setHidden(false);
    }
    tableView()->reloadData();
}

// --- the table ----------------------------------------------------------------------

bool QVNWSearchListViewController::inRange(int64_t row, int64_t section) {
    return section >= 0 && section < QVNWSearchViewModel::kSections && row >= 0 && row < searchVM()->rowCount(section);
}

int64_t QVNWSearchListViewController::numberOfSections(std::shared_ptr<UITableView>) {
    return QVNWSearchViewModel::kSections;
}

int64_t QVNWSearchListViewController::numberOfRows(std::shared_ptr<UITableView>, int64_t section) {
    if (section < 0 || section >= QVNWSearchViewModel::kSections) return 0;
    return searchVM()->rowCount(section);
}

double QVNWSearchListViewController::estimatedHeightForRow(std::shared_ptr<UITableView>, std::shared_ptr<NSIndexPath>) {
    return QVNWTaskCardTable::estimatedRowHeight();
}

std::shared_ptr<UITableViewCell> QVNWSearchListViewController::cellForRow(std::shared_ptr<UITableView> table,
                                                                          std::shared_ptr<NSIndexPath> path) {
    auto cell = shownCellOrNew<QVNWTaskListCell>(table, path, task_search::kCellIdentifier);
    if (path && inRange(path->row(), path->section())) configureCell(*cell, path->row(), path->section());
    return cell;
}

void QVNWSearchListViewController::configureCell(QVNWTaskListCell& cell, int64_t row, int64_t section) {
    const auto& in = task_search::sections().at(static_cast<size_t>(section));
    auto vm = searchVM();
    const auto& values = task_search::figures(in.kind->figures);
    QVNWTaskKinds::fillCard(cell, *in.kind, in.list, row, vm->taskNameForRow(row, section).value_or(""),
                            [&](size_t column) { return ((*vm).*values.at(column))(row, section).value_or(""); });
}

void QVNWSearchListViewController::didSelectRow(std::shared_ptr<UITableView>, std::shared_ptr<NSIndexPath> path) {
    if (!path || !inRange(path->row(), path->section())) return;
    const auto& in = task_search::sections().at(static_cast<size_t>(path->section()));
    auto vm = searchVM();
    const int64_t id = vm->taskIDForRow(path->row(), path->section());
    std::string name = vm->taskNameForRow(path->row(), path->section()).value_or("");
    // A push loads the container's first page before this screen hears it will go,
    // so the periods a detail left behind go now, not only on disappearing.
    task_search::removeDetailPeriods();
    QVNWTaskKinds::open(*this, *in.kind, id, std::move(name));
}
