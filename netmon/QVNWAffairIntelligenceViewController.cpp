// Loads tag themselves (loads_): a load cancelled by a newer one, or an older
// reply arriving last, leaves the newer load's overlay alone, and the view model
// applies only its newest reply. Touching the tab or leaving it hides the
// overlay. Pull-to-refresh shows no overlay and always ends.
#include "netmon/QVNWAffairIntelligenceViewController.h"

#include "app/Common.h"
#include "app/ProgressOverlayQV.h"
#include "app/PromptView.h"
#include "app/QVErrorTexts.h"
#include "app/QuvarelTool.h"
#include "app/SessionKeys.h"
#include "app/UIColorExtension.h"
#include "netmon/QVNWAffairDetailViewModel.h"
#include "netmon/QVNWDetailContainers.h"
#include "netmon/QVNWDetailPeriod.h"
#include "netmon/QVNWTaskCardTable.h"
#include "netmon/QVNWTaskListCell.h"
#include "netmon/QVNWTaskPageTexts.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/kits/AnalyticsClient.h"
#include "platform/kits/PullToRefresh.h"
#include "platform/ui/Layout.h"
#include "platform/ui/UINavigationController.h"

QV_REGISTER_CLASS(QVNWAffairIntelligenceViewController, UIViewController,
                  QV_METHOD("tableView:numberOfRowsInSection:", numberOfRows),
                  QV_METHOD("tableView:estimatedHeightForRowAtIndexPath:", estimatedHeightForRow),
                  QV_METHOD("tableView:cellForRowAtIndexPath:", cellForRow),
                  QV_METHOD("tableView:didSelectRowAtIndexPath:", didSelectRow))

namespace affair_pages {

namespace T = QVNWTaskPageText;
using UIColor_Extension::colorFromHexCode;

constexpr const char* kCellIdentifier = "taskAffairDetailListCell";
constexpr const char* kPageName = "Network事务页面";
constexpr const char* kNoData = "暂无数据";
constexpr const char* kBackground = "#1d2e42";
constexpr int64_t kOwnTab = 0;
constexpr long kAnyFailure = 0;  // shows "网络连接失败"
constexpr int64_t kPageKind = 4, kRealDevicePageKind = 8;

struct Look {
    const char* label;  // the row's 1-based number follows
    const char* colour;
};
constexpr Look kOrdinary{"事务页面", "#619495"};
constexpr Look kRealDevice{"真机事务页面", "#c89595"};

}  // namespace affair_pages

QVNWAffairIntelligenceViewController::~QVNWAffairIntelligenceViewController() {
    NSNotificationCenter::defaultCenter()->removeObserver(this);
}

const std::shared_ptr<QVNWAffairDetailViewModel>& QVNWAffairIntelligenceViewController::affairDetailListVM() {
    if (!affairDetailListVM_) affairDetailListVM_ = std::make_shared<QVNWAffairDetailViewModel>();
    return affairDetailListVM_;
}

// --- life cycle ---------------------------------------------------------------------------------

void QVNWAffairIntelligenceViewController::viewDidLoadImpl() {
    UIViewController::viewDidLoadImpl();
    view()->setBackgroundColor(affair_pages::colorFromHexCode(affair_pages::kBackground));
    edgesForExtendedLayout = UIRectEdgeNone;
    auto store = NSUserDefaults::standardUserDefaults();
    taskId_ = store->integerForKey(QVKey::taskAffairId);
    affairPageType_ = store->integerForKey(QVKey::affairPageType);
    gate_.start(QVNWDetailPeriod::label(QVNWDetailPeriod::Keys::Affair));
    initUserInterface();
    auto table = tableView();
    view()->addSubview(table);
    platform::makeConstraints(table, [](platform::ConstraintMaker& make) { make.edges().equalToSuperview(); });
    getDataFromNet();
}

void QVNWAffairIntelligenceViewController::initUserInterface() {
    std::weak_ptr<QVNWAffairIntelligenceViewController> weak =
        std::static_pointer_cast<QVNWAffairIntelligenceViewController>(self());
    auto center = NSNotificationCenter::defaultCenter();
    center->addObserver(this, QVNotification::ChangeAffairDetailTimePeriod, nullptr,
                        [weak](const NSNotification& note) {
                            if (auto page = weak.lock()) page->changeAffairDetailTimePeriod(note);
                        });
    center->addObserver(this, QVNotification::ChangeAffairShowLoading, nullptr, [weak](const NSNotification&) {
        if (auto page = weak.lock()) page->gate_.skipNextLoad();
    });
}

void QVNWAffairIntelligenceViewController::viewWillAppearImpl(bool animated) {
    UIViewController::viewWillAppearImpl(animated);
    AnalyticsClient::shared().beginLogPageView(affair_pages::kPageName);
}

void QVNWAffairIntelligenceViewController::viewDidAppearImpl(bool animated) {
    UIViewController::viewDidAppearImpl(animated);
    if (gate_.appeared()) getDataFromNet();
}

void QVNWAffairIntelligenceViewController::viewWillDisappearImpl(bool animated) {
    UIViewController::viewWillDisappearImpl(animated);
    AnalyticsClient::shared().endLogPageView(affair_pages::kPageName);
}

void QVNWAffairIntelligenceViewController::viewDidDisappearImpl(bool animated) {
    UIViewController::viewDidDisappearImpl(animated);
    hideOverlay();
}

void QVNWAffairIntelligenceViewController::touchesBeganImpl(std::shared_ptr<UITouch>, std::shared_ptr<UIEvent>) {
    hideOverlay();
}

void QVNWAffairIntelligenceViewController::hideOverlay() { ProgressOverlay_QV::hideHUDForView(view()); }

void QVNWAffairIntelligenceViewController::changeAffairDetailTimePeriod(const NSNotification& note) {
    const auto& info = note.userInfo();
    auto label = info.find(QVUserInfoKey::affairDetailTimePeriod);
    auto index = info.find(QVUserInfoKey::affairDetailIndex);
    const std::string* text = label == info.end() ? nullptr : label->second.stringValue();
    const int64_t* picked = index == info.end() ? nullptr : index->second.integerValue();
    if (!text) return;
    if (gate_.periodPicked(*text, picked ? *picked : -1, affair_pages::kOwnTab)) getDataFromNet();
}

// --- loading ------------------------------------------------------------------------------------

void QVNWAffairIntelligenceViewController::getDataFromNet() {
    auto vm = affairDetailListVM();
    vm->cancelTask();
    ProgressOverlay_QV::showMessage(QVErrorText::loading, view());
    auto tag = loads_.next();
    // The load keeps the tab until its completion has run.
    auto me = std::static_pointer_cast<QVNWAffairIntelligenceViewController>(self());
    vm->getDataWithStartDate(gate_.startTime(), taskId_, affairPageType_,
                             [me, tag](const std::optional<NSError>& error) { me->loadArrived(tag, error); });
}

void QVNWAffairIntelligenceViewController::loadArrived(RequestGeneration::Tag tag, const std::optional<NSError>& error) {
    if (!loads_.isCurrent(tag)) return;
    hideOverlay();
    if (error) return Common::showErrorCode(this, error->code());
    showStatus();
}

void QVNWAffairIntelligenceViewController::pullToRefresh() {
    std::weak_ptr<QVNWAffairIntelligenceViewController> weak =
        std::static_pointer_cast<QVNWAffairIntelligenceViewController>(self());
    affairDetailListVM()->getDataWithStartDate(gate_.startTime(), taskId_, affairPageType_,
                                               [weak](const std::optional<NSError>& error) {
                                                   if (auto page = weak.lock()) page->pullArrived(error);
                                               });
}

void QVNWAffairIntelligenceViewController::pullArrived(const std::optional<NSError>& error) {
    if (error) Common::showErrorCode(this, error->code());
    else showStatus();
    if (auto header = platform::RefreshHeader::of(tableView())) header->endRefreshing();
}

void QVNWAffairIntelligenceViewController::showStatus() {
    switch (affairDetailListVM()->status) {
        case 200:
            showProView();
            tableView()->reloadData();
            break;
        case -2:
            // As the ping and summary tabs do for an expired network key.
            QuvarelTool::getAuthKeyFromNetCompleteHandle([](const auto&) {});
            break;
        default:
            Common::showErrorCode(this, affair_pages::kAnyFailure);
    }
}

void QVNWAffairIntelligenceViewController::showProView() {
    if (affairDetailListVM()->rowNumber() != 0) {
        auto none = std::make_shared<UIView>();
        none->setHidden(true);
        tableView()->setTableFooterView(none);
        return;
    }
    if (!proView_) {
        proView_ = PromptView::init();
        CGSize size = view()->frame().size;
        proView_->setFrame(CGRectMake(0, 0, size.width, size.height));
        proView_->promptLabel()->setText(affair_pages::kNoData);
    }
    proView_->setHidden(false);
    tableView()->setTableFooterView(proView_);
}

// --- table --------------------------------------------------------------------------------------

std::shared_ptr<UITableView> QVNWAffairIntelligenceViewController::tableView() {
    if (tableView_) return tableView_;
    std::weak_ptr<QVNWAffairIntelligenceViewController> weak =
        std::static_pointer_cast<QVNWAffairIntelligenceViewController>(self());
    tableView_ = QVNWTaskCardTable::make(self(), affair_pages::kCellIdentifier, [weak] {
        if (auto page = weak.lock()) page->pullToRefresh();
    });
    return tableView_;
}

int64_t QVNWAffairIntelligenceViewController::numberOfRows(std::shared_ptr<UITableView>, int64_t) {
    return affairDetailListVM()->rowNumber();
}

double QVNWAffairIntelligenceViewController::estimatedHeightForRow(std::shared_ptr<UITableView>,
                                                                   std::shared_ptr<NSIndexPath>) {
    return QVNWTaskCardTable::estimatedRowHeight();
}

std::shared_ptr<UITableViewCell> QVNWAffairIntelligenceViewController::cellForRow(std::shared_ptr<UITableView> table,
                                                                                  std::shared_ptr<NSIndexPath> path) {
    auto cell = shownCellOrNew<QVNWTaskListCell>(table, path, affair_pages::kCellIdentifier);
    if (path && path->row() >= 0 && path->row() < affairDetailListVM()->rowNumber()) configureCell(*cell, path->row());
    return cell;
}

void QVNWAffairIntelligenceViewController::configureCell(QVNWTaskListCell& cell, int64_t row) {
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
    if (!path || path->row() < 0 || path->row() >= vm.rowNumber()) return;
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
