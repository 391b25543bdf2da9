// A full load cancels the running requests, shows the overlay and sends the
// tab's summary with its charts side by side; each reply reloads the whole
// table by itself, whose headers are rebuilt from the view models on every
// reload. Loads are tagged so that only the newest full load's summary hides
// the overlay; a pull sends the same requests without either. Main thread only.
#include "netmon/QVNWSummaryTab.h"

#include "app/Common.h"
#include "app/ProgressOverlayQV.h"
#include "app/QVErrorTexts.h"
#include "app/SessionKeys.h"
#include "app/UIColorExtension.h"
#include "charts/QuvarelToolCharts.h"
#include "netmon/QVNWChartTable.h"
#include "netmon/QVNWReplyStatus.h"
#include "netmon/QVNWSummaryTexts.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/kits/AnalyticsClient.h"
#include "platform/kits/PullToRefresh.h"
#include "platform/ui/Layout.h"
#include "platform/ui/UIScreen.h"

using platform::ui::smallOrLarge;

QV_REGISTER_CLASS(QVNWSummaryTab, UIViewController,
                  QV_METHOD("numberOfSectionsInTableView:", numberOfSectionsInTableView),
                  QV_METHOD("tableView:estimatedHeightForHeaderInSection:", estimatedHeightForHeaderInSection),
                  QV_METHOD("tableView:heightForFooterInSection:", heightForFooterInSection),
                  QV_METHOD("tableView:viewForHeaderInSection:", viewForHeaderInSection),
                  QV_METHOD("tableView:viewForFooterInSection:", viewForFooterInSection))

namespace {

using UIColor_Extension::colorFromHexCode;

constexpr const char* kBackground = "#1d2e42";
constexpr int64_t kOwnTabIndex = 0;
// The line builder's fixed arguments.
constexpr int64_t kLineCount = 8, kLineTime = 8;
constexpr double kChartTop = 50, kChartBottom = 5;

}  // namespace

QVNWSummaryTab::~QVNWSummaryTab() { NSNotificationCenter::defaultCenter()->removeObserver(this); }

// --- life cycle ----------------------------------------------------------------------------------

void QVNWSummaryTab::viewDidLoadImpl() {
    UIViewController::viewDidLoadImpl();
    view()->setBackgroundColor(colorFromHexCode(kBackground));
    edgesForExtendedLayout = UIRectEdgeNone;
    auto store = NSUserDefaults::standardUserDefaults();
    taskId = store->stringForKey(QVKey::taskDetailId);
    taskSummaryType = store->integerForKey(QVKey::TaskSummaryType);
    readMoreKeys();
    gate_.start(QVNWDetailPeriod::label(periodKeys()));
    initUserInterface();
    tableView()->setHidden(false);
    getDataFromNet();
}

void QVNWSummaryTab::initUserInterface() {
    std::weak_ptr<QVNWSummaryTab> weak = std::static_pointer_cast<QVNWSummaryTab>(self());
    auto center = NSNotificationCenter::defaultCenter();
    center->addObserver(this, QVNotification::ChangeTaskDetailTimePeriod, nullptr,
                        [weak](const NSNotification& note) {
                            if (auto page = weak.lock()) page->changeTaskDetailTimePeriod(note);
                        });
    center->addObserver(this, QVNotification::ChangeTaskDetailShowLoading, nullptr, [weak](const NSNotification&) {
        if (auto page = weak.lock()) page->gate_.skipNextLoad();
    });
}

void QVNWSummaryTab::changeTaskDetailTimePeriod(const NSNotification& note) {
    const auto& info = note.userInfo();
    auto label = info.find(QVUserInfoKey::taskDetailTimePeriod);
    auto index = info.find(QVUserInfoKey::taskDetailIndex);
    const std::string* text = label == info.end() ? nullptr : label->second.stringValue();
    const int64_t* picked = index == info.end() ? nullptr : index->second.integerValue();
    if (!text) return;
    if (gate_.periodPicked(*text, picked ? *picked : -1, kOwnTabIndex)) getDataFromNet();
}

void QVNWSummaryTab::viewWillAppearImpl(bool animated) {
    UIViewController::viewWillAppearImpl(animated);
    AnalyticsClient::shared().beginLogPageView(QVNWSummaryText::pageName);
}

void QVNWSummaryTab::viewDidAppearImpl(bool animated) {
    UIViewController::viewDidAppearImpl(animated);
    if (gate_.appeared()) getDataFromNet();
}

void QVNWSummaryTab::viewWillDisappearImpl(bool animated) {
    UIViewController::viewWillDisappearImpl(animated);
    AnalyticsClient::shared().endLogPageView(QVNWSummaryText::pageName);
}

void QVNWSummaryTab::viewDidDisappearImpl(bool animated) {
    UIViewController::viewDidDisappearImpl(animated);
    hideOverlay();
}

void QVNWSummaryTab::touchesBeganImpl(std::shared_ptr<UITouch>, std::shared_ptr<UIEvent>) { hideOverlay(); }

void QVNWSummaryTab::hideOverlay() { ProgressOverlay_QV::hideHUDForView(view()); }

// --- loading -------------------------------------------------------------------------------------

void QVNWSummaryTab::getDataFromNet() {
    cancelRequests();
    ProgressOverlay_QV::showMessage(QVErrorText::loading, view());
    const auto tag = loads_.next();
    // The load keeps the tab until its completions have run.
    auto me = std::static_pointer_cast<QVNWSummaryTab>(self());
    const bool sent = sendSummary(gate_.startTime(), [me, tag](const std::optional<NSError>& error) {
        if (me->loads_.isCurrent(tag)) me->hideOverlay();
        me->summaryArrived(error);
    });
    if (!sent) hideOverlay();
    sendCharts(gate_.startTime(), [me]() -> Completion {
        return [me](const std::optional<NSError>& error) { me->chartArrived(error); };
    });
}

void QVNWSummaryTab::pullToRefresh() {
    std::weak_ptr<QVNWSummaryTab> weak = std::static_pointer_cast<QVNWSummaryTab>(self());
    auto done = [weak](bool summary) -> Completion {
        return [weak, summary](const std::optional<NSError>& error) {
            auto page = weak.lock();
            if (!page) return;
            if (summary) page->summaryArrived(error);
            else page->chartArrived(error);
            page->endRefreshing();
        };
    };
    sendSummary(gate_.startTime(), done(true));
    sendCharts(gate_.startTime(), [&] { return done(false); });
}

void QVNWSummaryTab::summaryArrived(const std::optional<NSError>& error) {
    if (error) return Common::showErrorCode(this, error->code());
    // After a new key the user reloads by pulling or picking a period.
    QVNWReplyStatus::answer(this, summaryStatus(), [this] { tableView()->reloadData(); });
}

// The chart builders show the status's own empty text; a chart's status is not tested here.
void QVNWSummaryTab::chartArrived(const std::optional<NSError>& error) {
    if (error) return Common::showErrorCode(this, error->code());
    tableView()->reloadData();
}

void QVNWSummaryTab::endRefreshing() {
    if (auto header = platform::RefreshHeader::of(tableView()); header && header->isRefreshing())
        header->endRefreshing();
}

// --- table ---------------------------------------------------------------------------------------

std::shared_ptr<UITableView> QVNWSummaryTab::tableView() {
    if (tableView_) return tableView_;
    folds_.reset(static_cast<size_t>(sectionCount()));
    auto me = std::static_pointer_cast<QVNWSummaryTab>(self());
    std::weak_ptr<QVNWSummaryTab> weak = me;
    tableView_ = QVNWChartTable::make(me, [weak] {
        if (auto page = weak.lock()) page->pullToRefresh();
    });
    registerCells(*tableView_);
    return tableView_;
}

void QVNWSummaryTab::buttonAction(const std::shared_ptr<UIButton>& button) { folds_.toggle(button, *tableView()); }

int64_t QVNWSummaryTab::numberOfSectionsInTableView(std::shared_ptr<UITableView>) { return sectionCount(); }

double QVNWSummaryTab::estimatedHeightForHeaderInSection(std::shared_ptr<UITableView>, int64_t) {
    return smallOrLarge(126, 130);
}

double QVNWSummaryTab::heightForFooterInSection(std::shared_ptr<UITableView>, int64_t) { return smallOrLarge(35, 45); }

std::shared_ptr<UIView> QVNWSummaryTab::viewForHeaderInSection(std::shared_ptr<UITableView>, int64_t section) {
    if (section < 0 || section >= sectionCount()) return nullptr;
    intelligenceView = QVNWIntelligenceView::init();
    intelligenceView->setBackgroundColor(colorFromHexCode(kBackground));
    headBtn = FoldableChartSections::headerButton(
        section, intelligenceView, FoldableChartSections::calling(std::static_pointer_cast<QVNWSummaryTab>(self())));
    fillHeader(*intelligenceView, section);
    return headBtn;
}

std::shared_ptr<UIView> QVNWSummaryTab::viewForFooterInSection(std::shared_ptr<UITableView>, int64_t section) {
    auto footer = folds_.footer(section, smallOrLarge(7, 10), smallOrLarge(32, 35),
                                FoldableChartSections::calling(std::static_pointer_cast<QVNWSummaryTab>(self())));
    footView = footer.view;
    tipsButton = footer.button;
    return footView;
}

void QVNWSummaryTab::drawLine(const std::shared_ptr<UIView>& panel, const std::shared_ptr<LineChartView>& chart,
                              QVNWChartsIndicatorViewModel& vm, double rightWithData) {
    QuvarelTool_Charts::setDataWithView(panel, chart, vm.xAxisArray(), vm.yPointArray(), vm.xPointArray(),
                                        vm.lineCount(), {}, vm.nameArray(), kLineCount, kLineTime, vm.tickUnit(),
                                        vm.dateTimeFormat(), vm.yMinPoint(), vm.yMaxPoint(), vm.status);
    pinChart(panel, chart, rightWithData);
}

void QVNWSummaryTab::pinChart(const std::shared_ptr<UIView>& panel, const std::shared_ptr<ChartViewBase>& chart,
                              double rightWithData) {
    const double right = chart->hasDrawableData() ? rightWithData : 0;
    platform::remakeConstraints(chart, [&](platform::ConstraintMaker& make) {
        make.edges().equalTo(panel).insets(UIEdgeInsetsMake(kChartTop, 0, kChartBottom, right));
    });
}
