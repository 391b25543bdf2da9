/*
 * Shows the points as numbered cards under a count line and keeps them current. Loading the view
 * builds the table and the count line, then starts the first fetch; a pull on the table starts
 * later ones. Each fetch ends in one place, which shows the rows, renews an expired key and tries
 * again, or reports an error. The table then asks back for row counts and cards, which are read
 * from the view model. The id must be set before the view loads, because the view model takes it
 * when it is first made.
 */
#include "alarms/QVNWAlarmMonitorViewController.h"

#include "alarms/NetworkAlarmDetailTexts.h"
#include "alarms/NetworkAlarmPages.h"
#include "alarms/QVNWAlarmErrorMonitoringCell.h"
#include "alarms/QVNWAlarmMonitorViewModel.h"
#include "app/Common.h"
#include "app/Factory.h"
#include "app/ProgressOverlayQV.h"
#include "app/PromptView.h"
#include "app/QVErrorTexts.h"
#include "app/UIColorExtension.h"
#include "platform/foundation/Log.h"
#include "platform/kits/AnalyticsClient.h"
#include "platform/kits/PullToRefresh.h"
#include "platform/kits/SideDrawerController.h"
#include "platform/ui/Layout.h"
#include "platform/ui/UIScreen.h"

// Ties the table's data source and delegate selectors to the methods below, so each string has to
// keep its exact spelling, colons included.
QV_REGISTER_CLASS(QVNWAlarmMonitorViewController, UIViewController,
                  QV_METHOD("numberOfSectionsInTableView:", numberOfSections),
                  QV_METHOD("tableView:numberOfRowsInSection:", numberOfRows),
                  QV_METHOD("tableView:cellForRowAtIndexPath:", cellForRow),
                  QV_METHOD("tableView:didSelectRowAtIndexPath:", didSelectRow))

namespace {

using UIColor_Extension::colorFromHexCode;

constexpr int64_t kPointsSuccess = 200;
// Answered with one key renewal and one more fetch; see showOutcome.
constexpr int64_t kExpiredKey = -2;
constexpr double kCountTop = 12;
constexpr double kTableGap = 5;

// The value of each card line (1 to 9) for a row.
using LineValue = std::string (QVNWAlarmMonitorViewModel::*)(int64_t);
// Line n of a card is entry n - 1 here and in NWAlarmText::monitorCaptions, so both must keep the
// same order. The average speed has to stay sixth (index 5), because kSpeedLine is the line that
// some cards leave out. A missing entry would be a null member pointer, which must not be called.
constexpr LineValue kLineValues[QVNWAlarmMonitoringCardCell::kLines] = {
    &QVNWAlarmMonitorViewModel::timeForRow,         &QVNWAlarmMonitorViewModel::probIpForRow,
    &QVNWAlarmMonitorViewModel::cityNameForRow,     &QVNWAlarmMonitorViewModel::ispNameForRow,
    &QVNWAlarmMonitorViewModel::destIpForRow,       &QVNWAlarmMonitorViewModel::downloadSpeedAvgForRow,
    &QVNWAlarmMonitorViewModel::destCityNameForRow, &QVNWAlarmMonitorViewModel::destIspNameForRow,
    &QVNWAlarmMonitorViewModel::errorDetailForRow,
};

}  // namespace

std::shared_ptr<QVNWAlarmMonitorViewController> QVNWAlarmMonitorViewController::initWithId(int64_t timelineId,
                                                                                           bool isPerf) {
    auto page = std::make_shared<QVNWAlarmMonitorViewController>();
    page->Id = timelineId;
    page->isPerf = isPerf;
    return page;
}

// Id is copied at the first call; changing Id afterwards does not reach the view model.
std::shared_ptr<QVNWAlarmMonitorViewModel> QVNWAlarmMonitorViewController::alarmMonitorVM() {
    if (!alarmMonitorVM_) alarmMonitorVM_ = QVNWAlarmMonitorViewModel::initWithId(Id);
    return alarmMonitorVM_;
}

std::shared_ptr<UILabel> QVNWAlarmMonitorViewController::headLabel() {
    // Loading the view may build the line first.
    auto root = view();
    // This test has to follow view(): a first call from outside runs viewDidLoadImpl, which calls
    // tableView(), which calls this method again. Tested earlier, the outer call would go on to
    // add a second label.
    if (headLabel_) return headLabel_;
    headLabel_ = std::make_shared<UILabel>();
    headLabel_->setTextColor(NetworkAlarmPages::greyText());
    headLabel_->setFont(UIFont::systemFontOfSize(platform::ui::isSmallScreen() ? 14 : 15));
    headLabel_->setText(NWAlarmText::monitorCountPrefix + std::to_string(alarmMonitorVM()->rowNumber()));
    root->addSubview(headLabel_);
    platform::makeConstraints(headLabel_, [&](platform::ConstraintMaker& make) {
        make.top().equalTo(root).offset(kCountTop);
        make.centerX().equalTo(root);
    });
    return headLabel_;
}

// As in headLabel(), the view is loaded before the member is tested, because viewDidLoadImpl
// itself builds the table.
std::shared_ptr<UITableView> QVNWAlarmMonitorViewController::tableView() {
    auto root = view();
    if (tableView_) return tableView_;
    // Offsets count to the right, so the right edge takes the negative inset: in a view 320 points
    // wide, an inset of 7 puts the table from 7 to 313, 306 points wide.
    const double inset = platform::ui::isSmallScreen() ? 7 : 10;
    tableView_ = NetworkAlarmPages::makeTable(UITableViewStylePlain, self());
    // Both card classes are registered although isPerf makes a page use just one. The identifiers
    // must match those in cellForRow.
    tableView_->registerClass(QVNWAlarmErrorMonitoringCell::staticClass(), "monitoringCell");
    tableView_->registerClass(QVNWAlarmErrorMonitoringNoIndicatorCell::staticClass(), "monitoringNoIndicatorCell");
    root->addSubview(tableView_);
    // The table's top hangs from the count line, so that label must already be in the same root
    // view when the constraints are made.
    auto count = headLabel();
    platform::makeConstraints(tableView_, [&](platform::ConstraintMaker& make) {
        make.top().equalTo(count, platform::LayoutAttribute::Bottom).offset(kTableGap);
        make.left().equalTo(root).offset(inset);
        make.right().equalTo(root).offset(-inset);
        make.bottom().equalTo(root);
    });

    // The page owns the table and the table's header keeps the handler, so a strong pointer here
    // would be a cycle that keeps the page alive.
    std::weak_ptr<QVNWAlarmMonitorViewController> weak =
        std::static_pointer_cast<QVNWAlarmMonitorViewController>(self());
    NetworkAlarmPages::addRefreshHeader(tableView_, [weak] {
        if (auto page = weak.lock()) page->pullDown();
    });
    return tableView_;
}

std::shared_ptr<PromptView> QVNWAlarmMonitorViewController::proView() {
    if (proView_) return proView_;
    auto table = tableView();
    // The size is read from the table once, when the prompt is first made. A call before the table
    // is laid out would fix the prompt at the size of that moment.
    proView_ = UIView::make<PromptView>(CGRectMake(0, 0, table->frame().size.width, table->frame().size.height));
    proView_->promptLabel()->setText(NWAlarmText::noMonitorPoints);
    return proView_;
}

// Sets only the count line's visibility and the footer; the caller reloads the rows.
void QVNWAlarmMonitorViewController::showProView() {
    auto table = tableView();
    if (alarmMonitorVM()->rowNumber() > 0) {
        headLabel()->setHidden(false);
        // A hidden, empty footer takes the place of the prompt that an earlier reply without
        // points may have left.
        auto empty = std::make_shared<UIView>();
        empty->setHidden(true);
        table->setTableFooterView(empty);
        return;
    }
    headLabel()->setHidden(true);
    auto prompt = proView();
    prompt->setHidden(false);
    table->setTableFooterView(prompt);
}

// --- life cycle -------------------------------------------------------------------

void QVNWAlarmMonitorViewController::viewDidLoadImpl() {
    UIViewController::viewDidLoadImpl();
    setTitle(NWAlarmText::monitorTitle);
    Factory::addBlackItemToVC(selfController());
    view()->setBackgroundColor(colorFromHexCode("#1d2e42"));
    // Called for its effect: it builds the table and, through it, the count line.
    tableView();
    // Hidden until a successful reply brings points; otherwise the line would show a count of 0
    // during the load.
    headLabel()->setHidden(true);
    ProgressOverlay_QV::showMessage(QVErrorText::loading, view());
    // Holds the page until the first load and its key renewal have run.
    auto page = std::static_pointer_cast<QVNWAlarmMonitorViewController>(self());
    alarmMonitorVM()->refreshDataCompletionHandle([page](const std::optional<NSError>& error) {
        // The overlay goes for every outcome, errors included. A fetch repeated after a key
        // renewal runs without it.
        ProgressOverlay_QV::hideHUDForView(page->view());
        page->showOutcome(error, false);
    });
}

void QVNWAlarmMonitorViewController::viewWillAppearImpl(bool animated) {
    UIViewController::viewWillAppearImpl(animated);
    // Paired with endLogPageView in viewWillDisappearImpl; both calls must pass the same title.
    AnalyticsClient::shared().beginLogPageView(NWAlarmText::monitorTitle);
}

void QVNWAlarmMonitorViewController::viewDidAppearImpl(bool animated) {
    UIViewController::viewDidAppearImpl(animated);
    // Keeps a swipe on this page from opening the side drawer. The pointer is null when the page
    // is not inside a drawer.
    if (auto drawer = SideDrawer::drawerController(this)) drawer->openDrawerGestureModeMask = SideDrawerOpenGestureModeNone;
}

void QVNWAlarmMonitorViewController::viewWillDisappearImpl(bool animated) {
    UIViewController::viewWillDisappearImpl(animated);
    AnalyticsClient::shared().endLogPageView(NWAlarmText::monitorTitle);
}

// --- loads ------------------------------------------------------------------------

void QVNWAlarmMonitorViewController::showOutcome(const std::optional<NSError>& error, bool renewed) {
    // On a transport error the status is not read, since it may still be that of an earlier reply.
    if (error) return Common::showErrorCode(this, error->code());
    const int64_t status = alarmMonitorVM()->status;
    if (status == kPointsSuccess) {
        showProView();
        tableView()->reloadData();
        return;
    }
    // `renewed` limits this to one round: -2 renews the key and fetches again with true, and a
    // second -2 falls through to the error below.
    if (status == kExpiredKey && !renewed) {
        auto page = std::static_pointer_cast<QVNWAlarmMonitorViewController>(self());
        NetworkAlarmPages::renewKeyThen([page] {
            page->alarmMonitorVM()->refreshDataCompletionHandle(
                [page](const std::optional<NSError>& again) { page->showOutcome(again, true); });
        });
        return;
    }
    // Reached by any other status, and by -2 after a renewal. The user sees the message for code
    // 0, so the log line is where the real status appears.
    platform::logDebug("error = " + std::to_string(status));
    Common::showErrorCode(this, 0);
}

void QVNWAlarmMonitorViewController::pullDown() {
    // Held weakly, unlike in the first load: a page closed during a pull may be released, and the
    // reply then does nothing.
    std::weak_ptr<QVNWAlarmMonitorViewController> weak =
        std::static_pointer_cast<QVNWAlarmMonitorViewController>(self());
    alarmMonitorVM()->refreshDataCompletionHandle([weak](const std::optional<NSError>& error) {
        auto page = weak.lock();
        if (!page) return;
        page->showOutcome(error, false);
        // Runs after failures too, or the header would keep spinning.
        platform::RefreshHeader::of(page->tableView())->endRefreshing();
    });
}

// --- table ------------------------------------------------------------------------

int64_t QVNWAlarmMonitorViewController::numberOfSections(std::shared_ptr<UITableView>) { return 1; }

// reloadData leads here, so every successful load updates the count text without a separate call.
int64_t QVNWAlarmMonitorViewController::numberOfRows(std::shared_ptr<UITableView>, int64_t) {
    const int64_t rows = alarmMonitorVM()->rowNumber();
    // The count line always matches the list.
    headLabel()->setText(NWAlarmText::monitorCountPrefix + std::to_string(rows));
    return rows;
}

std::shared_ptr<UITableViewCell> QVNWAlarmMonitorViewController::cellForRow(std::shared_ptr<UITableView> table,
                                                                           std::shared_ptr<NSIndexPath> path) {
    std::shared_ptr<QVNWAlarmMonitoringCardCell> card;
    if (isPerf) card = shownCellOrNew<QVNWAlarmErrorMonitoringCell>(table, path, "monitoringCell");
    else card = shownCellOrNew<QVNWAlarmErrorMonitoringNoIndicatorCell>(table, path,
                                                                                     "monitoringNoIndicatorCell");
    // A missing path becomes row -1, which the range test below turns away; the card is then
    // returned without its texts being set.
    const int64_t row = path ? path->row() : -1;
    auto vm = alarmMonitorVM();
    if (row < 0 || row >= vm->rowNumber()) return card;
    card->titleLabel()->setText(std::to_string(row + 1));
    for (int line = 1; line <= QVNWAlarmMonitoringCardCell::kLines; ++line) {
        if (!card->hasLine(line)) continue;
        card->subtitleLb(line)->setText(NWAlarmText::monitorCaptions[line - 1]);
        card->valueLb(line)->setText(((*vm).*kLineValues[line - 1])(row));
    }
    return card;
}

void QVNWAlarmMonitorViewController::didSelectRow(std::shared_ptr<UITableView>, std::shared_ptr<NSIndexPath>) {}
