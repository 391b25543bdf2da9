// The task pages on the shared card list page: each owns its list view model,
// made from its member's row at the first load. Everything runs on the main
// thread.
#include "netmon/QVNWTaskPages.h"

#include "app/PromptView.h"
#include "app/QuvarelTool.h"
#include "app/SessionKeys.h"
#include "netmon/QVNWTaskCardTable.h"
#include "netmon/QVNWTaskKinds.h"
#include "netmon/QVNWTaskListCell.h"
#include "netmon/QVNWTaskListViewModels.h"
#include "netmon/QVNWTaskPageTexts.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/ui/Layout.h"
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

// The members table, in tab order.
const std::vector<QVNWTaskPageMember>& members() {
    static const std::vector<QVNWTaskPageMember> table = [] {
        std::vector<QVNWTaskPageMember> m;
        auto row = [](int64_t kind, const char* pageName, const char* cell, std::vector<RowText> values) {
            QVNWTaskPageMember r;
            r.kind = kind;
            r.title = T::tabTitles[kind];
            r.pageName = pageName;
            r.cellIdentifier = cell;
            r.values = std::move(values);
            return r;
        };
        m.push_back(member<QVNWPageListViewModel>(row(0, T::pagePage, "taskPageListCell",
                                                      pageFigures<QVNWPageListViewModel>())));
        auto file = member<QVNWFileListViewModel>(row(1, T::filePage, "taskFileListCell",
                                                      fileFigures<QVNWFileListViewModel>()));
        file.hidesOverlayOnWillDisappear = true;
        m.push_back(file);
        m.push_back(member<QVNWPingListViewModel>(row(2, T::pingPage, "taskPingListCell",
                                                      pingFigures<QVNWPingListViewModel>())));
        m.push_back(member<QVNWStreamListViewModel>(
            row(3, T::streamPage, "taskStreamListCell",
                {figure(&QVNWStreamListViewModel::taskTotalForRow), figure(&QVNWStreamListViewModel::taskBufferForRow),
                 figure(&QVNWStreamListViewModel::taskRebufferForRow),
                 figure(&QVNWStreamListViewModel::taskAvailabilityForRow)})));
        m.push_back(member<QVNWAffairViewModel>(row(4, T::affairPage, "taskAffairListCell",
                                                    transactionFigures<QVNWAffairViewModel>())));
        m.push_back(member<QVNWRMPageViewModel>(row(5, T::rmPagePage, "taskRMPageListCell",
                                                    pageFigures<QVNWRMPageViewModel>())));
        m.push_back(member<QVNWRMFileViewModel>(row(6, T::rmFilePage, "taskRMFileListCell",
                                                    fileFigures<QVNWRMFileViewModel>())));
        m.push_back(member<QVNWRMPingViewModel>(row(7, T::rmPingPage, "taskRMPingListCell",
                                                    pingFigures<QVNWRMPingViewModel>())));
        m.push_back(member<QVNWRMAffairViewModel>(row(8, T::rmAffairPage, "taskRMAffairListCell",
                                                      transactionFigures<QVNWRMAffairViewModel>())));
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
    const size_t list = m.sections == 2 ? static_cast<size_t>(section) : 0;
    QVNWTaskKinds::fillCard(cell, QVNWTaskKinds::all()[static_cast<size_t>(m.kind)], list, row,
                            m.taskName(*viewModel_, row, section),
                            [&](size_t column) { return m.values.at(column)(*viewModel_, row, section); });
}

void QVNWTaskPage::didSelectRow(std::shared_ptr<UITableView>, std::shared_ptr<NSIndexPath> path) {
    if (!path || !inList(path->row(), path->section())) return;
    const auto& m = member();
    QVNWTaskKinds::open(*this, QVNWTaskKinds::all()[static_cast<size_t>(m.kind)],
                        m.taskId(*viewModel_, path->row(), path->section()),
                        m.taskName(*viewModel_, path->row(), path->section()));
}
