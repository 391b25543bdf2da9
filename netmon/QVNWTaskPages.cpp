// The task pages on the shared card list page: each owns its list view model,
// made from its member's row at the first load. Everything runs on the main
// thread.
#include "netmon/QVNWTaskPages.h"

#include "app/PromptView.h"
#include "app/QuvarelTool.h"
#include "app/SessionKeys.h"
#include "app/UIColorExtension.h"
#include "netmon/QVNWDetailContainers.h"
#include "netmon/QVNWTaskCardTable.h"
#include "netmon/QVNWTaskListCell.h"
#include "netmon/QVNWTaskListViewModels.h"
#include "netmon/QVNWTaskPageTexts.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/ui/Layout.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIScreen.h"

QV_REGISTER_CLASS(QVNWTaskPage, QVNWCardListPage,
                  QV_METHOD("numberOfSectionsInTableView:", numberOfSections),
                  QV_METHOD("tableView:numberOfRowsInSection:", numberOfRows),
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

constexpr int64_t kTasksExpired = 400;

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

double QVNWTaskPage::estimatedRowHeight() { return QVNWTaskCardTable::estimatedRowHeight(); }

void QVNWTaskPage::viewDidLoadImpl() {
    QVNWCardListPage::viewDidLoadImpl();
    if (QuvarelTool::isNetWorkStatus()) {
        closed_ = true;
        noAuthorityProView_ = task_pages::prompt(view());
        noAuthorityProView_->promptLabel()->setText(QVNWTaskPageText::noNetworkProduct);
        view()->addSubview(noAuthorityProView_);
        platform::makeConstraints(noAuthorityProView_,
                                  [](platform::ConstraintMaker& make) { make.edges().equalToSuperview(); });
        return;
    }
    startListing(NSUserDefaults::standardUserDefaults()->stringForKey(QVKey::networkTimePeriod).value_or(""));
}

QVNWCardListPage::HandOffs QVNWTaskPage::handOffs() const {
    return {QVNotification::ChangeNetWorkTimePeriod, QVUserInfoKey::nwTimePeriod, QVUserInfoKey::nwWMPageIndex,
            QVNotification::ChangeShowLoading};
}

BaseViewModel& QVNWTaskPage::listViewModel() {
    if (!viewModel_) viewModel_ = member().makeViewModel(gate().startDate());
    return *viewModel_;
}

void QVNWTaskPage::sendLoad(const std::string& start, Completion done) {
    member().refresh(listViewModel(), start, std::move(done));
}

int64_t QVNWTaskPage::replyStatus() { return member().status(listViewModel()); }

bool QVNWTaskPage::listIsEmpty() {
    for (int64_t section = 0; section < member().sections; ++section) {
        if (member().rowCount(listViewModel(), section) != 0) return false;
    }
    return true;
}

const char* QVNWTaskPage::emptyPrompt() const { return QVNWTaskPageText::noTasks; }

bool QVNWTaskPage::showOwnStatus(int64_t status) {
    if (status != task_pages::kTasksExpired) return false;
    showFooter(QVNWTaskPageText::tasksExpired);
    tableView()->reloadData();
    return true;
}

// --- table --------------------------------------------------------------------------------------

bool QVNWTaskPage::inList(int64_t row, int64_t section) {
    if (!viewModel_ || section < 0 || section >= member().sections) return false;
    return row >= 0 && row < member().rowCount(*viewModel_, section);
}

int64_t QVNWTaskPage::numberOfSections(std::shared_ptr<UITableView>) { return member().sections; }

int64_t QVNWTaskPage::numberOfRows(std::shared_ptr<UITableView>, int64_t section) {
    if (!viewModel_ || section >= member().sections) return 0;
    return member().rowCount(*viewModel_, section);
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
    if (!path || !inList(path->row(), path->section())) return;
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
