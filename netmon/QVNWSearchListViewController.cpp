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
#include "app/QuvarelTool.h"
#include "app/SessionKeys.h"
#include "app/SearchScreenBar.h"
#include "app/UIColorExtension.h"
#include "netmon/QVNWDetailContainers.h"
#include "netmon/QVNWSearchViewModel.h"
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
#include "platform/ui/UIScreen.h"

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
constexpr long kAnyFailure = 0;  // shows "网络连接失败"

// The captions and figures of a kind of task, in column order.
struct LabelSet {
    struct Column {
        const char* caption;
        Figure figure;
    };
    std::vector<Column> columns;
};
const LabelSet kPage{{{T::totalDownload, &QVNWSearchViewModel::taskTotalForRow},
                      {T::firstPaint, &QVNWSearchViewModel::taskFirstPaintForRow},
                      {T::firstScreen, &QVNWSearchViewModel::taskTsUserForRow},
                      {T::availability, &QVNWSearchViewModel::taskAvailabilityForRow}}};
const LabelSet kFile{{{T::totalDownload, &QVNWSearchViewModel::taskTotalForRow},
                      {T::connect, &QVNWSearchViewModel::taskTsConnectForRow},
                      {T::downloadRate, &QVNWSearchViewModel::taskRateDownloadForRow},
                      {T::availability, &QVNWSearchViewModel::taskAvailabilityForRow}}};
const LabelSet kPing{{{T::latency, &QVNWSearchViewModel::taskTotalForRow},
                      {T::packetLoss, &QVNWSearchViewModel::taskPacketLostForRow}}};
const LabelSet kStream{{{T::wait, &QVNWSearchViewModel::taskTotalForRow},
                        {T::buffer, &QVNWSearchViewModel::taskBufferForRow},
                        {T::rebuffer, &QVNWSearchViewModel::taskRebufferForRow},
                        {T::availability, &QVNWSearchViewModel::taskAvailabilityForRow}}};
const LabelSet kTran{{{T::totalDownload, &QVNWSearchViewModel::taskTotalForRow},
                      {T::availability, &QVNWSearchViewModel::taskAvailabilityForRow}}};

struct Section {
    const char* colour;
    const char* rowLabel;
    const LabelSet* labels;
    // A task row opens the task container with `kind`; a transaction row the
    // transaction container with "affairPageType" `affairPageType`.
    bool transaction;
    int64_t kind;
    int64_t affairPageType;
};
// In the view model's section order.
const Section kSections[] = {
    {"#629562", T::fullPageRow, &kPage, false, 0, 0},   {"#969661", T::basePageRow, &kPage, false, 0, 0},
    {"#9493c6", T::fileRow, &kFile, false, 1, 0},       {"#7196cd", T::pingRow, &kPing, false, 2, 0},
    {"#c494c1", T::streamRow, &kStream, false, 3, 0},   {"#619495", T::affairRow, &kTran, true, 0, 0},
    {"#eac95d", T::rmFullPageRow, &kPage, false, 5, 0}, {"#a28685", T::rmBasePageRow, &kPage, false, 5, 0},
    {"#9569aa", T::rmFileRow, &kFile, false, 6, 0},     {"#c89660", T::rmPingRow, &kPing, false, 7, 0},
    {"#c89595", T::rmAffairRow, &kTran, true, 0, 1},
};
static_assert(std::size(kSections) == QVNWSearchViewModel::kSections);

std::shared_ptr<UIColor> hex(const char* code) { return UIColor_Extension::colorFromHexCode(code); }
double sized(double small, double other) { return platform::ui::isSmallScreen() ? small : other; }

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
    auto vm = searchVM();
    if (vm->status == 200) {
        bool empty = true;
        for (int64_t s = 0; s < QVNWSearchViewModel::kSections; ++s) empty = empty && vm->rowCount(s) == 0;
        if (empty) {
            proView()->setHidden(false);
        } else {
            if (proView_) proView_->setHidden(true);
            tableView()->setHidden(false);
        }
        tableView()->reloadData();
    } else if (vm->status == -2) {
        QuvarelTool::getAuthKeyFromNetCompleteHandle([](const std::optional<NSError>&) {});
    } else {
        Common::showErrorCode(this, task_search::kAnyFailure);
    }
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
    return task_search::sized(152.0, 160.5);
}

std::shared_ptr<UITableViewCell> QVNWSearchListViewController::cellForRow(std::shared_ptr<UITableView> table,
                                                                          std::shared_ptr<NSIndexPath> path) {
    auto cell = shownCellOrNew<QVNWTaskListCell>(table, path, task_search::kCellIdentifier);
    if (path && inRange(path->row(), path->section())) configureCell(*cell, path->row(), path->section());
    return cell;
}

void QVNWSearchListViewController::configureCell(QVNWTaskListCell& cell, int64_t row, int64_t section) {
    const auto& look = task_search::kSections[static_cast<size_t>(section)];
    auto colour = task_search::hex(look.colour);
    cell.colorLabel()->setBackgroundColor(colour);
    cell.taskMonitorNameLabel()->setTextColor(colour);
    cell.taskMonitorNameLabel()->setText(std::string(look.rowLabel) + std::to_string(row + 1));
    auto vm = searchVM();
    cell.titleLabel()->setText(vm->taskNameForRow(row, section).value_or(""));
    using Getter = std::shared_ptr<UILabel> (QVNWTaskListCell::*)();
    static constexpr Getter kCaptions[] = {&QVNWTaskListCell::subtitleLb1, &QVNWTaskListCell::subtitleLb2,
                                           &QVNWTaskListCell::subtitleLb3, &QVNWTaskListCell::subtitleLb4};
    static constexpr Getter kValues[] = {&QVNWTaskListCell::valueLb1, &QVNWTaskListCell::valueLb2,
                                         &QVNWTaskListCell::valueLb3, &QVNWTaskListCell::valueLb4};
    const auto& columns = look.labels->columns;
    for (size_t k = 0; k < columns.size() && k < std::size(kCaptions); ++k) {
        (cell.*kCaptions[k])()->setText(columns[k].caption);
        (cell.*kValues[k])()->setText(((*vm).*columns[k].figure)(row, section).value_or(""));
    }
}

void QVNWSearchListViewController::didSelectRow(std::shared_ptr<UITableView>, std::shared_ptr<NSIndexPath> path) {
    if (!path || !inRange(path->row(), path->section())) return;
    const auto& look = task_search::kSections[static_cast<size_t>(path->section())];
    auto vm = searchVM();
    const int64_t id = vm->taskIDForRow(path->row(), path->section());
    std::string name = vm->taskNameForRow(path->row(), path->section()).value_or("");
    // A push loads the container's first page before this screen hears it will go,
    // so the periods a detail left behind go now, not only on disappearing.
    task_search::removeDetailPeriods();
    auto store = NSUserDefaults::standardUserDefaults();
    std::shared_ptr<UIViewController> detail;
    if (look.transaction) {
        detail = QVNWAffairDetailViewController::initWithTargetId(id, std::move(name));
        store->setInteger(id, QVKey::taskAffairId);
        store->setInteger(look.affairPageType, QVKey::affairPageType);
    } else {
        detail = QVNWTaskDetailViewController::initWithTargetId(id, std::move(name), look.kind);
        store->setInteger(id, QVKey::taskDetailId);
        store->setInteger(look.kind, QVKey::TaskSummaryType);
    }
    store->synchronize();
    if (auto nav = navigationController()) nav->pushViewController(detail, true);
}
