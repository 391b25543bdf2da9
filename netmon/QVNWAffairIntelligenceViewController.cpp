// The page list on the shared card list page: the transaction's pages, each a
// card numbered from 1; a tap opens the page as a task.
#include "netmon/QVNWAffairIntelligenceViewController.h"

#include "app/SessionKeys.h"
#include "app/UIColorExtension.h"
#include "netmon/QVNWAffairDetailViewModel.h"
#include "netmon/QVNWDetailContainers.h"
#include "netmon/QVNWDetailPeriod.h"
#include "netmon/QVNWTaskListCell.h"
#include "netmon/QVNWTaskPageTexts.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/ui/UINavigationController.h"

QV_REGISTER_CLASS(QVNWAffairIntelligenceViewController, QVNWCardListPage,
                  QV_METHOD("tableView:numberOfRowsInSection:", numberOfRows),
                  QV_METHOD("tableView:didSelectRowAtIndexPath:", didSelectRow))

namespace affair_pages {

namespace T = QVNWTaskPageText;
using UIColor_Extension::colorFromHexCode;

constexpr const char* kCellIdentifier = "taskAffairDetailListCell";
constexpr const char* kPageName = "Network事务页面";
constexpr const char* kNoData = "暂无数据";
constexpr int64_t kPageKind = 4, kRealDevicePageKind = 8;

struct Look {
    const char* label;  // the row's 1-based number follows
    const char* colour;
};
constexpr Look kOrdinary{"事务页面", "#619495"};
constexpr Look kRealDevice{"真机事务页面", "#c89595"};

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
    namespace T = affair_pages::T;
    const auto& look = affairPageType_ == 1 ? affair_pages::kRealDevice : affair_pages::kOrdinary;
    auto colour = affair_pages::colorFromHexCode(look.colour);
    auto& vm = *affairDetailListVM();
    cell.taskMonitorNameLabel()->setText(std::string(look.label) + std::to_string(row + 1));
    cell.taskMonitorNameLabel()->setTextColor(colour);
    cell.colorLabel()->setBackgroundColor(colour);
    cell.titleLabel()->setText(vm.taskNameForRow(row));
    cell.subtitleLb1()->setText(T::totalDownload);
    cell.valueLb1()->setText(vm.taskTotalForRow(row));
    cell.subtitleLb2()->setText(T::firstPaint);
    cell.valueLb2()->setText(vm.taskFirstPaintForRow(row));
    cell.subtitleLb3()->setText(T::firstScreen);
    cell.valueLb3()->setText(vm.taskTsUserForRow(row));
    cell.subtitleLb4()->setText(T::availability);
    cell.valueLb4()->setText(vm.taskAvailabilityForRow(row));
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
