// The network alarm detail page. Loads: the first load (with the overlay) and a
// pull-down both refresh page 1; status -2 renews the network key once and
// refreshes once more. A pull-up asks the view model for the next page, which
// answers "没有更多数据了" without a request once a page came back short; the
// footer then keeps its no-more-data state until a pull-down brings page 1.
// The view model voids replies that a refresh overtook, so a late page never
// lands after a refresh.
#include "alarms/QVNWAlarmDetailViewController.h"

#include "alarms/AlarmHeadCard.h"
#include "alarms/NetworkAlarmDetailTexts.h"
#include "alarms/NetworkAlarmPages.h"
#include "alarms/QVNWAlarmDetailCell.h"
#include "alarms/QVNWAlarmDetailTimelineCells.h"
#include "alarms/QVNWAlarmDetailViewModel.h"
#include "alarms/QVNWAlarmMonitorViewController.h"
#include "app/AlarmPageArguments.h"
#include "app/Common.h"
#include "app/Factory.h"
#include "app/ProgressOverlayQV.h"
#include "app/QVErrorTexts.h"
#include "app/QVNWAlarmModels.h"
#include "app/UIColorExtension.h"
#include "platform/foundation/Log.h"
#include "platform/kits/AnalyticsClient.h"
#include "platform/kits/PullToRefresh.h"
#include "platform/kits/SideDrawerController.h"
#include "platform/ui/Layout.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIScreen.h"

QV_REGISTER_CLASS(QVNWAlarmDetailViewController, UIViewController,
                  QV_CLASS_METHOD(kAlarmPageFactory, pageWithAlarmArguments),
                  QV_METHOD("numberOfSectionsInTableView:", numberOfSections),
                  QV_METHOD("tableView:numberOfRowsInSection:", numberOfRows),
                  QV_METHOD("tableView:heightForHeaderInSection:", heightForHeader),
                  QV_METHOD("tableView:heightForFooterInSection:", heightForFooter),
                  QV_METHOD("tableView:cellForRowAtIndexPath:", cellForRow),
                  QV_METHOD("tableView:didSelectRowAtIndexPath:", didSelectRow))

namespace {

using UIColor_Extension::colorFromHexCode;

constexpr int64_t kReasonSection = 0;
constexpr int64_t kTimelineSection = 1;
constexpr int64_t kPageSuccess = 200;
constexpr int64_t kExpiredNetworkKey = -2;
constexpr double kWhyLineSpacing = 7;
constexpr double kSectionHeader = 1;
constexpr double kReasonFooter = 12;
constexpr double kTimelineFooter = 1;

// The table's gap below the head card and its side insets.
struct DetailTableMetrics {
    double top, inset;
};

DetailTableMetrics detailTableMetrics() {
    if (platform::ui::isSmallScreen()) return {7, 7};
    return {12, 10};
}

// reason1 and reason2 on two lines, the one present alone, else the no-data text.
std::string performanceReason(const QVNWAlarmDetailViewModel& vm) {
    auto first = vm.reason1(), second = vm.reason2();
    if (first && second) return *first + "\n" + *second;
    if (first) return *first;
    if (second) return *second;
    return NWAlarmText::noData;
}

}  // namespace

std::shared_ptr<QVNWAlarmDetailViewController> QVNWAlarmDetailViewController::initWithTitleText(
    std::string titleText, std::string detailText, std::string headTitle, std::string timeText, int64_t alarmId,
    int64_t itemseq) {
    auto page = std::make_shared<QVNWAlarmDetailViewController>();
    page->titleText = std::move(titleText);
    page->detailText = std::move(detailText);
    page->headTitle = std::move(headTitle);
    page->timeText = std::move(timeText);
    page->alarmId = alarmId;
    page->itemseq = itemseq;
    return page;
}

std::shared_ptr<UIViewController> QVNWAlarmDetailViewController::pageWithAlarmArguments(
    Class, const NetworkAlarmPageArguments* arguments) {
    if (!arguments) return std::make_shared<QVNWAlarmDetailViewController>();
    return initWithTitleText(arguments->titleText, arguments->detailText, arguments->headTitle.value_or(""),
                             arguments->timeText, arguments->alarmId, arguments->itemseq);
}

std::weak_ptr<QVNWAlarmDetailViewController> QVNWAlarmDetailViewController::weakSelf() {
    return std::static_pointer_cast<QVNWAlarmDetailViewController>(self());
}

std::shared_ptr<QVNWAlarmDetailViewModel> QVNWAlarmDetailViewController::alarmDetailVM() {
    if (!alarmDetailVM_) alarmDetailVM_ = QVNWAlarmDetailViewModel::initWithAlarmId(alarmId, itemseq);
    return alarmDetailVM_;
}

// --- views ----------------------------------------------------------------------

std::shared_ptr<UIView> QVNWAlarmDetailViewController::headView() {
    // Loading the view may build the card first.
    auto root = view();
    if (headView_) return headView_;
    headView_ = AlarmHeadCard::cardWithTexts({headTitle, titleText, detailText, timeText});
    headView_->placeIn(root);
    return headView_;
}

std::shared_ptr<UITableView> QVNWAlarmDetailViewController::tableView() {
    auto root = view();
    if (tableView_) return tableView_;
    const auto m = detailTableMetrics();
    tableView_ = NetworkAlarmPages::makeTable(UITableViewStyleGrouped, self());
    tableView_->registerClass(QVNWAlarmDetailCell::staticClass(), "detailCell");
    tableView_->registerClass(QVNWAlarmDetailPerCell::staticClass(), "detailPerCell");
    tableView_->registerClass(QVNWAlarmDetailErrorCell::staticClass(), "detailErrorCell");
    root->addSubview(tableView_);
    auto head = headView();
    platform::makeConstraints(tableView_, [&](platform::ConstraintMaker& make) {
        make.top().equalTo(head, platform::LayoutAttribute::Bottom).offset(m.top);
        make.left().equalTo(root).offset(m.inset);
        make.right().equalTo(root).offset(-m.inset);
        make.bottom().equalTo(root);
    });

    auto weak = weakSelf();
    NetworkAlarmPages::addRefreshHeader(tableView_, [weak] {
        if (auto page = weak.lock()) page->pullDown();
    });
    auto more = platform::RefreshFooter::footerWithRefreshingBlock([weak] {
        if (auto page = weak.lock()) page->pullUp();
    });
    for (auto state : {platform::RefreshState::Idle, platform::RefreshState::Pulling, platform::RefreshState::Refreshing,
                       platform::RefreshState::NoMoreData}) {
        more->setTextColor(NetworkAlarmPages::greyText(), state);
    }
    // The footer's end state says what a further pull-up would answer.
    more->setTitle(QVErrorText::noMoreData, platform::RefreshState::NoMoreData);
    more->attachTo(tableView_);
    return tableView_;
}

// --- life cycle -------------------------------------------------------------------

void QVNWAlarmDetailViewController::viewDidLoadImpl() {
    UIViewController::viewDidLoadImpl();
    headView();
    setTitle(NWAlarmText::detailTitle);
    Factory::addBlackItemToVC(selfController());
    view()->setBackgroundColor(colorFromHexCode("#1d2e42"));
    tableView();
    firstLoad();
}

void QVNWAlarmDetailViewController::viewWillAppearImpl(bool animated) {
    UIViewController::viewWillAppearImpl(animated);
    AnalyticsClient::shared().beginLogPageView(NWAlarmText::detailPageName);
}

void QVNWAlarmDetailViewController::viewDidAppearImpl(bool animated) {
    UIViewController::viewDidAppearImpl(animated);
    if (auto drawer = SideDrawer::drawerController(this)) drawer->openDrawerGestureModeMask = SideDrawerOpenGestureModeNone;
}

void QVNWAlarmDetailViewController::viewWillDisappearImpl(bool animated) {
    UIViewController::viewWillDisappearImpl(animated);
    AnalyticsClient::shared().endLogPageView(NWAlarmText::detailPageName);
}

// --- loads ------------------------------------------------------------------------

void QVNWAlarmDetailViewController::firstLoad() {
    ProgressOverlay_QV::showMessage(QVErrorText::loading, view());
    // Holds the page until the load and its key renewal have run.
    auto page = std::static_pointer_cast<QVNWAlarmDetailViewController>(self());
    alarmDetailVM()->refreshDataCompletionHandle([page](const std::optional<NSError>& error) {
        ProgressOverlay_QV::hideHUDForView(page->view());
        if (error) return Common::showErrorCode(page.get(), error->code());
        if (page->alarmDetailVM()->status == kExpiredNetworkKey) return page->renewKeyAndRefresh(false);
        page->showRefreshStatus();
    });
}

void QVNWAlarmDetailViewController::showRefreshStatus() {
    if (alarmDetailVM()->status == kPageSuccess) return tableView()->reloadData();
    platform::logDebug("error = " + std::to_string(alarmDetailVM()->status));
    Common::showErrorCode(this, 0);
}

void QVNWAlarmDetailViewController::renewKeyAndRefresh(bool fromPullDown) {
    auto page = std::static_pointer_cast<QVNWAlarmDetailViewController>(self());
    NetworkAlarmPages::renewKeyThen([page, fromPullDown] {
        page->alarmDetailVM()->refreshDataCompletionHandle([page, fromPullDown](const std::optional<NSError>& error) {
            if (error) return Common::showErrorCode(page.get(), error->code());
            page->showRefreshStatus();
            if (fromPullDown) platform::RefreshFooter::of(page->tableView())->resetNoMoreData();
        });
    });
}

void QVNWAlarmDetailViewController::pullDown() {
    auto weak = weakSelf();
    alarmDetailVM()->refreshDataCompletionHandle([weak](const std::optional<NSError>& error) {
        auto page = weak.lock();
        if (!page) return;
        auto table = page->tableView();
        if (error) {
            Common::showErrorCode(page.get(), error->code());
        } else {
            if (page->alarmDetailVM()->status == kExpiredNetworkKey) page->renewKeyAndRefresh(true);
            else page->showRefreshStatus();
            platform::RefreshFooter::of(table)->resetNoMoreData();
        }
        platform::RefreshHeader::of(table)->endRefreshing();
    });
}

void QVNWAlarmDetailViewController::pullUp() {
    auto weak = weakSelf();
    alarmDetailVM()->getMoreDataCompletionHandle([weak](const std::optional<NSError>& error) {
        auto page = weak.lock();
        if (!page) return;
        auto table = page->tableView();
        auto footer = platform::RefreshFooter::of(table);
        if (error) {
            Common::showErrorCode(page.get(), error->code());
        } else {
            table->reloadData();
            if (!page->alarmDetailVM()->isHasMore()) footer->endRefreshingWithNoMoreData();
        }
        footer->endRefreshing();
    });
}

// --- table ------------------------------------------------------------------------

int64_t QVNWAlarmDetailViewController::numberOfSections(std::shared_ptr<UITableView>) { return 2; }

int64_t QVNWAlarmDetailViewController::numberOfRows(std::shared_ptr<UITableView>, int64_t section) {
    return section == kReasonSection ? 1 : alarmDetailVM()->rowNumber();
}

double QVNWAlarmDetailViewController::heightForHeader(std::shared_ptr<UITableView>, int64_t) { return kSectionHeader; }

double QVNWAlarmDetailViewController::heightForFooter(std::shared_ptr<UITableView>, int64_t section) {
    return section == kReasonSection ? kReasonFooter : kTimelineFooter;
}

std::shared_ptr<UITableViewCell> QVNWAlarmDetailViewController::cellForRow(std::shared_ptr<UITableView> table,
                                                                          std::shared_ptr<NSIndexPath> path) {
    if (path && path->section() == kReasonSection) {
        auto cell = shownCellOrNew<QVNWAlarmDetailCell>(table, path, "detailCell");
        fillReasonCell(*cell, path);
        return cell;
    }
    return timelineCell(table, path);
}

void QVNWAlarmDetailViewController::fillReasonCell(QVNWAlarmDetailCell& cell, const std::shared_ptr<NSIndexPath>& path) {
    auto vm = alarmDetailVM();
    cell.titleLabel->setText(NWAlarmText::reasonTitle);
    cell.indexPath = path;
    // The explanation: the group for a performance alarm, the error types for
    // an error alarm; each read settles the reason model's show-more flag.
    std::optional<std::string> why;
    if (vm->isPerf()) {
        cell.detailLabel->setText(performanceReason(*vm));
        auto groupBy = vm->groupBy();
        auto group = vm->gName();
        if (groupBy && *groupBy != NWAlarmText::notGrouped && group && !group->empty()) {
            why = NWAlarmText::whyPrefix + *groupBy + NWAlarmText::whyInfix + *group;
        }
    } else {
        cell.detailLabel->setText(vm->reason().value_or(NWAlarmText::noData));
        auto types = vm->errorTypes();
        if (types && !types->empty()) why = *types;
    }
    if (why) {
        NSAttributedString text(*why);
        text.setLineSpacing(kWhyLineSpacing);
        cell.whyLabel->setAttributedText(text);
    } else {
        cell.whyLabel->setText("");
    }
    cell.whyLabel->setHidden(!why);
    // With nothing to unfold there is no button.
    cell.setModel(why ? vm->reasonModel : nullptr);
    if (!cell.showMoreTextBlock) {
        auto weak = weakSelf();
        cell.showMoreTextBlock = [weak](const std::shared_ptr<NSIndexPath>&) {
            if (auto page = weak.lock()) page->toggleShowMore();
        };
    }
}

void QVNWAlarmDetailViewController::toggleShowMore() {
    auto reason = alarmDetailVM()->reasonModel;
    if (!reason) return;
    reason->setIsShowMoreText(!reason->isShowMoreText());
    auto table = tableView();
    table->reloadData();
    table->scrollToRowAtIndexPath(NSIndexPath::indexPathForRow(0, kReasonSection), UITableViewScrollPositionTop, false);
}

std::shared_ptr<UITableViewCell> QVNWAlarmDetailViewController::timelineCell(const std::shared_ptr<UITableView>& table,
                                                                             const std::shared_ptr<NSIndexPath>& path) {
    auto vm = alarmDetailVM();
    std::shared_ptr<QVNWAlarmDetailTimelineCell> cell;
    std::shared_ptr<QVNWAlarmDetailPerCell> perf;
    std::shared_ptr<QVNWAlarmDetailErrorCell> failure;
    if (vm->isPerf()) cell = perf = shownCellOrNew<QVNWAlarmDetailPerCell>(table, path, "detailPerCell");
    else cell = failure = shownCellOrNew<QVNWAlarmDetailErrorCell>(table, path, "detailErrorCell");
    const int64_t row = path ? path->row() : -1;
    if (row < 0 || row >= vm->rowNumber()) return cell;

    const std::string name = vm->nameForRow(row);
    cell->vittaLabel->setBackgroundColor(colorFromHexCode(name == NWAlarmText::normal ? "#76c0ab" : "#eb694e"));
    cell->timeLabel->setText(vm->ctimeForRow(row));
    cell->titleLabel->setText(name);
    if (perf) {
        perf->usabLabel->setText(vm->avalPercentForRow(row));
    } else {
        failure->countLabel->setText(vm->datapointErrorForRow(row));
        failure->surveyLabel->setText(vm->datapointTotalForRow(row));
        failure->occupyLabel->setText(vm->errorPercentForRow(row));
    }
    const bool opens = vm->canNextForRow(row);
    cell->detailImageView->setImage(opens ? UIImage::imageNamed(NWAlarmText::arrowImage) : nullptr);
    cell->detailImageView->setHidden(!opens);
    cell->setUserInteractionEnabled(opens);
    cell->lineView->setHidden(row == vm->rowNumber() - 1);
    return cell;
}

void QVNWAlarmDetailViewController::didSelectRow(std::shared_ptr<UITableView>, std::shared_ptr<NSIndexPath> path) {
    auto vm = alarmDetailVM();
    if (!path || path->section() != kTimelineSection || !vm->canNextForRow(path->row())) return;
    auto points = QVNWAlarmMonitorViewController::initWithId(vm->IdForRow(path->row()), vm->isPerf());
    if (auto stack = navigationController()) stack->pushViewController(points, true);
}
