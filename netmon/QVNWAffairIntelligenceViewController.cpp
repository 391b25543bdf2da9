// The page list on the shared card list page: the transaction's pages, each a
// card numbered from 1; a tap opens the page as a task.
#include "netmon/QVNWAffairIntelligenceViewController.h"

#include "app/SessionKeys.h"
#include "netmon/QVNWAffairDetailViewModel.h"
#include "netmon/QVNWDetailContainers.h"
#include "netmon/QVNWDetailPeriod.h"
#include "netmon/QVNWTaskKinds.h"
#include "netmon/QVNWTaskListCell.h"
#include "netmon/QVNWTaskPageTexts.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/ui/UINavigationController.h"

QV_REGISTER_CLASS(QVNWAffairIntelligenceViewController, QVNWCardListPage,
                  QV_METHOD("tableView:numberOfRowsInSection:", numberOfRows),
                  QV_METHOD("tableView:didSelectRowAtIndexPath:", didSelectRow))

namespace affair_pages {

constexpr const char* kCellIdentifier = "taskAffairDetailListCell";
constexpr const char* kPageName = "Network事务页面";
constexpr const char* kNoData = "暂无数据";
constexpr int64_t kPageKind = 4, kRealDevicePageKind = 8;

// The rows' labels; the row's 1-based number follows.
constexpr const char* kOrdinaryLabel = "事务页面";
constexpr const char* kRealDeviceLabel = "真机事务页面";

}  // namespace affair_pages

const std::shared_ptr<QVNWAffairDetailViewModel>& QVNWAffairIntelligenceViewController::affairDetailListVM() {
    if (!affairDetailListVM_) affairDetailListVM_ = std::make_shared<QVNWAffairDetailViewModel>();
    return affairDetailListVM_;
}

void QVNWAffairIntelligenceViewController::viewDidLoadImpl() {
    QVNWCardListPage::viewDidLoadImpl();
    auto store = NSUserDefaults::standardUserDefaults();
    taskId_ = store->integerForKey(QVKey::taskAffairId);
    affairPageType_ = store->integerForKey(QVKey::affairPageType);
    startListing(QVNWDetailPeriod::label(QVNWDetailPeriod::Keys::Affair));
}

const char* QVNWAffairIntelligenceViewController::pageName() const { return affair_pages::kPageName; }

const char* QVNWAffairIntelligenceViewController::cellIdentifier() const { return affair_pages::kCellIdentifier; }

QVNWCardListPage::HandOffs QVNWAffairIntelligenceViewController::handOffs() const {
    return {QVNotification::ChangeAffairDetailTimePeriod, QVUserInfoKey::affairDetailTimePeriod,
            QVUserInfoKey::affairDetailIndex, QVNotification::ChangeAffairShowLoading};
}

BaseViewModel& QVNWAffairIntelligenceViewController::listViewModel() { return *affairDetailListVM(); }

void QVNWAffairIntelligenceViewController::sendLoad(const std::string& start, Completion done) {
    affairDetailListVM()->getDataWithStartDate(start, taskId_, affairPageType_, std::move(done));
}

int64_t QVNWAffairIntelligenceViewController::replyStatus() { return affairDetailListVM()->status; }

bool QVNWAffairIntelligenceViewController::listIsEmpty() { return affairDetailListVM()->rowNumber() == 0; }

const char* QVNWAffairIntelligenceViewController::emptyPrompt() const { return affair_pages::kNoData; }

// --- table --------------------------------------------------------------------------------------

bool QVNWAffairIntelligenceViewController::inList(int64_t row, int64_t) {
    return row >= 0 && row < affairDetailListVM()->rowNumber();
}

int64_t QVNWAffairIntelligenceViewController::numberOfRows(std::shared_ptr<UITableView>, int64_t) {
    return affairDetailListVM()->rowNumber();
}

void QVNWAffairIntelligenceViewController::fillCell(QVNWTaskListCell& cell, int64_t row, int64_t) {
    // The transaction's pages show the page figures, tagged in the transaction kind's colour.
    const bool realDevice = affairPageType_ == 1;
    const int64_t kind = realDevice ? affair_pages::kRealDevicePageKind : affair_pages::kPageKind;
    const auto& transaction = QVNWTaskKinds::all()[static_cast<size_t>(kind)];
    const QVNWTaskKinds::Kind pages{transaction.kind,
                                    {{transaction.lists.front().colour, realDevice ? affair_pages::kRealDeviceLabel
                                                                                   : affair_pages::kOrdinaryLabel}},
                                    QVNWTaskKinds::Figures::Page, false, 0};
    auto& vm = *affairDetailListVM();
    using Figure = std::string (QVNWAffairDetailViewModel::*)(int64_t);
    static constexpr Figure kFigures[] = {&QVNWAffairDetailViewModel::taskTotalForRow,
                                          &QVNWAffairDetailViewModel::taskFirstPaintForRow,
                                          &QVNWAffairDetailViewModel::taskTsUserForRow,
                                          &QVNWAffairDetailViewModel::taskAvailabilityForRow};
    QVNWTaskKinds::fillCard(cell, pages, 0, row, vm.taskNameForRow(row),
                            [&](size_t column) { return (vm.*kFigures[column])(row); });
}

void QVNWAffairIntelligenceViewController::didSelectRow(std::shared_ptr<UITableView>,
                                                        std::shared_ptr<NSIndexPath> path) {
    auto& vm = *affairDetailListVM();
    if (!path || !inList(path->row(), 0)) return;
    const int64_t seq = vm.seqIDForRow(path->row());
    const int64_t kind = affairPageType_ != 0 ? affair_pages::kRealDevicePageKind : affair_pages::kPageKind;
    auto store = NSUserDefaults::standardUserDefaults();
    store->setInteger(taskId_, QVKey::taskDetailId);
    store->setInteger(seq, QVKey::seqId);
    auto detail = QVNWTaskDetailViewController::initWithTargetId(seq, vm.taskNameForRow(path->row()), kind);
    store->setInteger(kind, QVKey::TaskSummaryType);
    store->synchronize();
    if (auto nav = navigationController()) nav->pushViewController(detail, true);
}
