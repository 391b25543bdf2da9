// The task pages. Each page owns its list view model, its table and its load gate.
// Loads tag themselves (loads_) so that only the newest load hides the overlay;
// the view model applies only its newest reply's rows, so a load cancelled by a
// newer one, or an older reply arriving last, changes neither the rows nor the
// overlay. Pull-to-refresh shows no overlay and always ends. Everything runs on
// the main thread.
#include "netmon/QVNWTaskPages.h"

#include "app/Common.h"
#include "app/ProgressOverlayQV.h"
#include "app/PromptView.h"
#include "app/QVErrorTexts.h"
#include "app/QuvarelTool.h"
#include "app/SessionKeys.h"
#include "app/UIColorExtension.h"
#include "netmon/QVNWDetailContainers.h"
#include "netmon/QVNWTaskCardTable.h"
#include "netmon/QVNWTaskListCell.h"
#include "netmon/QVNWTaskListViewModels.h"
#include "netmon/QVNWTaskPageTexts.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/kits/AnalyticsClient.h"
#include "platform/kits/PullToRefresh.h"
#include "platform/ui/Layout.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIScreen.h"

QV_REGISTER_CLASS(QVNWTaskPage, UIViewController,
                  QV_METHOD("numberOfSectionsInTableView:", numberOfSections),
                  QV_METHOD("tableView:numberOfRowsInSection:", numberOfRows),
                  QV_METHOD("tableView:estimatedHeightForRowAtIndexPath:", estimatedHeightForRow),
                  QV_METHOD("tableView:cellForRowAtIndexPath:", cellForRow),
                  QV_METHOD("tableView:didSelectRowAtIndexPath:", didSelectRow))
QV_REGISTER_CLASS(QVNWPageViewController, QVNWTaskPage)
QV_REGISTER_CLASS(QVNWFileViewController, QVNWTaskPage)
QV_REGISTER_CLASS(QVNWPingViewController, QVNWTaskPage)
QV_REGISTER_CLASS(QVNWSMViewController, QVNWTaskPage)
QV_REGISTER_CLASS(QVNWAffairViewController, QVNWTaskPage)
QV_REGISTER_CLASS(QVNWRMPageViewController, QVNWTaskPage)
QV_REGISTER_CLASS(QVNWRMFileViewController, QVNWTaskPage)
QV_REGISTER_CLASS(QVNWRMPingViewController, QVNWTaskPage)
QV_REGISTER_CLASS(QVNWRMAffairViewController, QVNWTaskPage)

namespace task_pages {

namespace T = QVNWTaskPageText;
using RowText = QVNWTaskPageMember::RowText;

constexpr const char* kBackground = "#1d2e42";
constexpr long kAnyFailure = 0;  // shows "网络连接失败"

// A figure operation of a view model, taking a row (one-section members) or a row and a section.
template <class VM>
RowText figure(std::string (VM::*op)(int64_t) const) {
    return [op](const BaseViewModel& vm, int64_t row, int64_t) { return (static_cast<const VM&>(vm).*op)(row); };
}
template <class VM>
RowText figure(std::string (VM::*op)(int64_t, int64_t) const) {
    return [op](const BaseViewModel& vm, int64_t row, int64_t section) {
        return (static_cast<const VM&>(vm).*op)(row, section);
    };
}

// What every member's view model offers alike; the figures, captions and looks come from the caller.
template <class VM>
QVNWTaskPageMember member(QVNWTaskPageMember m) {
    m.sections = VM::kSections;
    m.makeViewModel = [](const std::string& period) -> std::shared_ptr<BaseViewModel> {
        return VM::initWithStartDate(period);
    };
    m.refresh = [](BaseViewModel& vm, const std::string& start, BaseViewModel::CompletionHandler done) {
        static_cast<VM&>(vm).refreshDataWithStartDate(start, std::move(done));
    };
    m.status = [](const BaseViewModel& vm) { return static_cast<const VM&>(vm).status; };
    m.rowCount = [](const BaseViewModel& vm, int64_t section) -> int64_t {
        if (section < 0 || (VM::kSections == 2 && section > 1)) return 0;
        return static_cast<const VM&>(vm).rowCount(VM::kSections == 1 ? 0 : section);
    };
    m.taskId = [](const BaseViewModel& vm, int64_t row, int64_t section) {
        return static_cast<const VM&>(vm).taskIDForRow(row, section);
    };
    m.taskName = [](const BaseViewModel& vm, int64_t row, int64_t section) {
        return static_cast<const VM&>(vm).taskNameForRow(row, section);
    };
    return m;
}

template <class VM>
std::vector<RowText> pageFigures() {
    return {figure(&VM::taskTotalForRow), figure(&VM::taskFirstPaintForRow), figure(&VM::taskTsUserForRow),
            figure(&VM::taskAvailabilityForRow)};
}
template <class VM>
std::vector<RowText> fileFigures() {
    return {figure(&VM::taskTotalForRow), figure(&VM::taskTsConnectForRow), figure(&VM::taskRateDownloadForRow),
            figure(&VM::taskAvailabilityForRow)};
}
template <class VM>
std::vector<RowText> pingFigures() {
    return {figure(&VM::taskTotalForRow), figure(&VM::taskPacketLostForRow)};
}
template <class VM>
std::vector<RowText> transactionFigures() {
    return {figure(&VM::taskTotalForRow), figure(&VM::taskAvailabilityForRow)};
}

const std::vector<const char*> kPageCaptions = {T::totalDownload, T::firstPaint, T::firstScreen, T::availability};
const std::vector<const char*> kFileCaptions = {T::totalDownload, T::connect, T::downloadRate, T::availability};
const std::vector<const char*> kPingCaptions = {T::latency, T::packetLoss};
const std::vector<const char*> kStreamCaptions = {T::wait, T::buffer, T::rebuffer, T::availability};
const std::vector<const char*> kTransactionCaptions = {T::totalDownload, T::availability};

// The members table, in tab order.
const std::vector<QVNWTaskPageMember>& members() {
    static const std::vector<QVNWTaskPageMember> table = [] {
        std::vector<QVNWTaskPageMember> m;
        auto row = [](int64_t kind, const char* pageName, const char* cell, std::array<const char*, 2> colors,
                      std::array<const char*, 2> labels, std::vector<const char*> captions,
                      std::vector<RowText> values) {
            QVNWTaskPageMember r;
            r.kind = kind;
            r.title = T::tabTitles[kind];
            r.pageName = pageName;
            r.cellIdentifier = cell;
            r.colors = colors;
            r.rowLabels = labels;
            r.captions = std::move(captions);
            r.values = std::move(values);
            return r;
        };
        m.push_back(member<QVNWPageListViewModel>(row(0, T::pagePage, "taskPageListCell", {"#629562", "#969661"},
                                                      {T::fullPageRow, T::basePageRow}, kPageCaptions,
                                                      pageFigures<QVNWPageListViewModel>())));
        auto file = member<QVNWFileListViewModel>(row(1, T::filePage, "taskFileListCell", {"9493c6", nullptr},
                                                      {T::fileRow, nullptr}, kFileCaptions,
                                                      fileFigures<QVNWFileListViewModel>()));
        file.hidesOverlayOnWillDisappear = true;
        m.push_back(file);
        m.push_back(member<QVNWPingListViewModel>(row(2, T::pingPage, "taskPingListCell", {"#7196cd", nullptr},
                                                      {T::pingRow, nullptr}, kPingCaptions,
                                                      pingFigures<QVNWPingListViewModel>())));
        m.push_back(member<QVNWStreamListViewModel>(
            row(3, T::streamPage, "taskStreamListCell", {"#c494c1", nullptr}, {T::streamRow, nullptr},
                kStreamCaptions,
                {figure(&QVNWStreamListViewModel::taskTotalForRow), figure(&QVNWStreamListViewModel::taskBufferForRow),
                 figure(&QVNWStreamListViewModel::taskRebufferForRow),
                 figure(&QVNWStreamListViewModel::taskAvailabilityForRow)})));
        auto affair = member<QVNWAffairViewModel>(row(4, T::affairPage, "taskAffairListCell", {"#619495", nullptr},
                                                      {T::affairRow, nullptr}, kTransactionCaptions,
                                                      transactionFigures<QVNWAffairViewModel>()));
        affair.opensTransaction = true;
        m.push_back(affair);
        m.push_back(member<QVNWRMPageViewModel>(row(5, T::rmPagePage, "taskRMPageListCell", {"#eac95d", "#a28685"},
                                                    {T::rmFullPageRow, T::rmBasePageRow}, kPageCaptions,
                                                    pageFigures<QVNWRMPageViewModel>())));
        m.push_back(member<QVNWRMFileViewModel>(row(6, T::rmFilePage, "taskRMFileListCell", {"#9569aa", nullptr},
                                                    {T::rmFileRow, nullptr}, kFileCaptions,
                                                    fileFigures<QVNWRMFileViewModel>())));
        m.push_back(member<QVNWRMPingViewModel>(row(7, T::rmPingPage, "taskRMPingListCell", {"c89660", nullptr},
                                                    {T::rmPingRow, nullptr}, kPingCaptions,
                                                    pingFigures<QVNWRMPingViewModel>())));
        auto rmAffair = member<QVNWRMAffairViewModel>(row(8, T::rmAffairPage, "taskRMAffairListCell",
                                                          {"#c89595", nullptr}, {T::rmAffairRow, nullptr},
                                                          kTransactionCaptions,
                                                          transactionFigures<QVNWRMAffairViewModel>()));
        rmAffair.opensTransaction = true;
        rmAffair.affairPageType = 1;
        m.push_back(rmAffair);
        return m;
    }();
    return table;
}

std::shared_ptr<PromptView> prompt(const std::shared_ptr<UIView>& view) {
    auto notice = PromptView::init();
    CGSize size = view ? view->frame().size : CGSize{};
    notice->setFrame(CGRectMake(0, 0, size.width, size.height));
    return notice;
}

}  // namespace task_pages

#define QVNW_TASK_PAGE_MEMBER(Name, Kind) \
    const QVNWTaskPageMember& Name::member() const { return task_pages::members()[Kind]; }
QVNW_TASK_PAGE_MEMBER(QVNWPageViewController, 0)
QVNW_TASK_PAGE_MEMBER(QVNWFileViewController, 1)
QVNW_TASK_PAGE_MEMBER(QVNWPingViewController, 2)
QVNW_TASK_PAGE_MEMBER(QVNWSMViewController, 3)
QVNW_TASK_PAGE_MEMBER(QVNWAffairViewController, 4)
QVNW_TASK_PAGE_MEMBER(QVNWRMPageViewController, 5)
QVNW_TASK_PAGE_MEMBER(QVNWRMFileViewController, 6)
QVNW_TASK_PAGE_MEMBER(QVNWRMPingViewController, 7)
QVNW_TASK_PAGE_MEMBER(QVNWRMAffairViewController, 8)
#undef QVNW_TASK_PAGE_MEMBER

const QVNWTaskPageMember& QVNWTaskPage::member() const { return task_pages::members()[0]; }

QVNWTaskPage::~QVNWTaskPage() { NSNotificationCenter::defaultCenter()->removeObserver(this); }

double QVNWTaskPage::estimatedRowHeight() { return QVNWTaskCardTable::estimatedRowHeight(); }

// --- life cycle ---------------------------------------------------------------------------------

void QVNWTaskPage::viewDidLoadImpl() {
    UIViewController::viewDidLoadImpl();
    view()->setBackgroundColor(UIColor_Extension::colorFromHexCode(task_pages::kBackground));
    edgesForExtendedLayout = UIRectEdgeNone;
    if (QuvarelTool::isNetWorkStatus()) {
        closed_ = true;
        noAuthorityProView_ = task_pages::prompt(view());
        noAuthorityProView_->promptLabel()->setText(QVNWTaskPageText::noNetworkProduct);
        view()->addSubview(noAuthorityProView_);
        platform::makeConstraints(noAuthorityProView_,
                                  [](platform::ConstraintMaker& make) { make.edges().equalToSuperview(); });
        return;
    }
    gate_.start(NSUserDefaults::standardUserDefaults()->stringForKey(QVKey::networkTimePeriod).value_or(""));
    initUserInterface();
    auto table = tableView();
    view()->addSubview(table);
    platform::makeConstraints(table, [](platform::ConstraintMaker& make) { make.edges().equalToSuperview(); });
    getDataFromNet();
}

void QVNWTaskPage::initUserInterface() {
    std::weak_ptr<QVNWTaskPage> weak = std::static_pointer_cast<QVNWTaskPage>(self());
    auto center = NSNotificationCenter::defaultCenter();
    center->addObserver(this, QVNotification::ChangeNetWorkTimePeriod, nullptr, [weak](const NSNotification& note) {
        if (auto page = weak.lock()) page->changeNetWorkTimePeriod(note);
    });
    center->addObserver(this, QVNotification::ChangeShowLoading, nullptr, [weak](const NSNotification&) {
        if (auto page = weak.lock()) page->gate_.skipNextLoad();
    });
}

void QVNWTaskPage::viewWillAppearImpl(bool animated) {
    UIViewController::viewWillAppearImpl(animated);
    AnalyticsClient::shared().beginLogPageView(member().pageName);
}

void QVNWTaskPage::viewDidAppearImpl(bool animated) {
    UIViewController::viewDidAppearImpl(animated);
    if (!closed_ && gate_.appeared()) getDataFromNet();
}

void QVNWTaskPage::viewWillDisappearImpl(bool animated) {
    UIViewController::viewWillDisappearImpl(animated);
    if (member().hidesOverlayOnWillDisappear) hideOverlay();
    AnalyticsClient::shared().endLogPageView(member().pageName);
}

void QVNWTaskPage::viewDidDisappearImpl(bool animated) {
    UIViewController::viewDidDisappearImpl(animated);
    hideOverlay();
}

void QVNWTaskPage::touchesBeganImpl(std::shared_ptr<UITouch>, std::shared_ptr<UIEvent>) { hideOverlay(); }

void QVNWTaskPage::hideOverlay() { ProgressOverlay_QV::hideHUDForView(view()); }

void QVNWTaskPage::changeNetWorkTimePeriod(const NSNotification& note) {
    const auto& info = note.userInfo();
    auto label = info.find(QVUserInfoKey::nwTimePeriod);
    auto index = info.find(QVUserInfoKey::nwWMPageIndex);
    const std::string* text = label == info.end() ? nullptr : label->second.stringValue();
    const int64_t* picked = index == info.end() ? nullptr : index->second.integerValue();
    if (!text) return;
    if (gate_.periodPicked(*text, picked ? *picked : -1, member().kind)) getDataFromNet();
}

// --- loading ------------------------------------------------------------------------------------

void QVNWTaskPage::getDataFromNet() {
    if (closed_) return;
    if (!viewModel_) viewModel_ = member().makeViewModel(gate_.startDate());
    viewModel_->cancelTask();
    ProgressOverlay_QV::showMessage(QVErrorText::loading, view());
    auto tag = loads_.next();
    // The load keeps the page until its completion has run.
    auto me = std::static_pointer_cast<QVNWTaskPage>(self());
    member().refresh(*viewModel_, gate_.startTime(),
                     [me, tag](const std::optional<NSError>& error) { me->loadArrived(tag, error); });
}

void QVNWTaskPage::loadArrived(RequestGeneration::Tag tag, const std::optional<NSError>& error) {
    // A load that a newer one replaced leaves the newer one's overlay and rows alone.
    if (!loads_.isCurrent(tag)) return;
    hideOverlay();
    if (error) return Common::showErrorCode(this, error->code());
    showStatus();
}

void QVNWTaskPage::pullToRefresh() {
    if (closed_) return;
    if (!viewModel_) viewModel_ = member().makeViewModel(gate_.startDate());
    std::weak_ptr<QVNWTaskPage> weak = std::static_pointer_cast<QVNWTaskPage>(self());
    member().refresh(*viewModel_, gate_.startTime(), [weak](const std::optional<NSError>& error) {
        if (auto page = weak.lock()) page->pullArrived(error);
    });
}

void QVNWTaskPage::pullArrived(const std::optional<NSError>& error) {
    if (error) Common::showErrorCode(this, error->code());
    else showStatus();
    if (auto header = platform::RefreshHeader::of(tableView())) header->endRefreshing();
}

void QVNWTaskPage::showStatus() {
    switch (member().status(*viewModel_)) {
        case 200:
            showProView();
            tableView()->reloadData();
            break;
        case 400:
            showFooter(QVNWTaskPageText::tasksExpired);
            tableView()->reloadData();
            break;
        case -2:
            QuvarelTool::getAuthKeyFromNetCompleteHandle([](const auto&) {});
            break;
        default:
            Common::showErrorCode(this, task_pages::kAnyFailure);
    }
}

void QVNWTaskPage::showFooter(const char* text) {
    if (!proView_) proView_ = task_pages::prompt(view());
    proView_->promptLabel()->setText(text);
    proView_->setHidden(false);
    tableView()->setTableFooterView(proView_);
}

void QVNWTaskPage::showProView() {
    bool empty = true;
    for (int64_t section = 0; section < member().sections; ++section) {
        empty = empty && member().rowCount(*viewModel_, section) == 0;
    }
    if (empty) return showFooter(QVNWTaskPageText::noTasks);
    auto none = std::make_shared<UIView>();
    none->setHidden(true);
    tableView()->setTableFooterView(none);
}

// --- table --------------------------------------------------------------------------------------

std::shared_ptr<UITableView> QVNWTaskPage::tableView() {
    if (tableView_) return tableView_;
    std::weak_ptr<QVNWTaskPage> weak = std::static_pointer_cast<QVNWTaskPage>(self());
    tableView_ = QVNWTaskCardTable::make(self(), member().cellIdentifier, [weak] {
        if (auto page = weak.lock()) page->pullToRefresh();
    });
    return tableView_;
}

bool QVNWTaskPage::inRange(int64_t row, int64_t section) const {
    if (!viewModel_ || section < 0 || section >= member().sections) return false;
    return row >= 0 && row < member().rowCount(*viewModel_, section);
}

int64_t QVNWTaskPage::numberOfSections(std::shared_ptr<UITableView>) { return member().sections; }

int64_t QVNWTaskPage::numberOfRows(std::shared_ptr<UITableView>, int64_t section) {
    if (!viewModel_ || section >= member().sections) return 0;
    return member().rowCount(*viewModel_, section);
}

double QVNWTaskPage::estimatedHeightForRow(std::shared_ptr<UITableView>, std::shared_ptr<NSIndexPath>) {
    return estimatedRowHeight();
}

std::shared_ptr<UITableViewCell> QVNWTaskPage::cellForRow(std::shared_ptr<UITableView> table,
                                                          std::shared_ptr<NSIndexPath> path) {
    auto cell = shownCellOrNew<QVNWTaskListCell>(table, path, member().cellIdentifier);
    if (path && inRange(path->row(), path->section())) fillCell(*cell, path->row(), path->section());
    return cell;
}

void QVNWTaskPage::fillCell(QVNWTaskListCell& cell, int64_t row, int64_t section) {
    const auto& m = member();
    const size_t look = m.sections == 2 ? static_cast<size_t>(section) : 0;
    auto colour = UIColor_Extension::colorFromHexCode(m.colors[look]);
    cell.colorLabel()->setBackgroundColor(colour);
    cell.taskMonitorNameLabel()->setText(std::string(m.rowLabels[look]) + std::to_string(row + 1));
    cell.taskMonitorNameLabel()->setTextColor(colour);
    cell.titleLabel()->setText(m.taskName(*viewModel_, row, section));
    using Getter = std::shared_ptr<UILabel> (QVNWTaskListCell::*)();
    static constexpr Getter kCaptions[] = {&QVNWTaskListCell::subtitleLb1, &QVNWTaskListCell::subtitleLb2,
                                           &QVNWTaskListCell::subtitleLb3, &QVNWTaskListCell::subtitleLb4};
    static constexpr Getter kValues[] = {&QVNWTaskListCell::valueLb1, &QVNWTaskListCell::valueLb2,
                                         &QVNWTaskListCell::valueLb3, &QVNWTaskListCell::valueLb4};
    for (size_t k = 0; k < m.captions.size() && k < 4; ++k) {
        (cell.*kCaptions[k])()->setText(m.captions[k]);
        (cell.*kValues[k])()->setText(m.values[k](*viewModel_, row, section));
    }
}

void QVNWTaskPage::didSelectRow(std::shared_ptr<UITableView>, std::shared_ptr<NSIndexPath> path) {
    if (!path || !inRange(path->row(), path->section())) return;
    const auto& m = member();
    const int64_t id = m.taskId(*viewModel_, path->row(), path->section());
    std::string name = m.taskName(*viewModel_, path->row(), path->section());
    auto store = NSUserDefaults::standardUserDefaults();
    std::shared_ptr<UIViewController> detail;
    if (m.opensTransaction) {
        detail = QVNWAffairDetailViewController::initWithTargetId(id, std::move(name));
        store->setInteger(id, QVKey::taskAffairId);
        store->setInteger(m.affairPageType, QVKey::affairPageType);
    } else {
        detail = QVNWTaskDetailViewController::initWithTargetId(id, std::move(name), m.kind);
        store->setInteger(id, QVKey::taskDetailId);
        store->setInteger(m.kind, QVKey::TaskSummaryType);
    }
    store->synchronize();
    if (auto nav = navigationController()) nav->pushViewController(detail, true);
}
