// The drill-down chart: the gate decides, the screen shows and sends. One
// overlay on the screen's view, which only the newest load's reply hides (or
// leaving the screen, or a touch); a superseded reply is dropped by the view
// model's generation and shows nothing.
#include "netmon/DrillDownChart.h"

#include "app/Common.h"
#include "app/NetworkPageSupport.h"
#include "app/NotificationText.h"
#include "app/ProgressOverlayQV.h"
#include "app/QVErrorTexts.h"
#include "app/QuvarelConst.h"
#include "app/QuvarelTool.h"
#include "app/SessionKeys.h"
#include "app/UIColorExtension.h"
#include "charts/ChartBuildSupport.h"
#include "charts/OverViewChartsCell.h"
#include "charts/QuvarelToolCharts.h"
#include "netmon/QVNWBarChartsCell.h"
#include "netmon/QVNWChartTable.h"
#include "netmon/QVNWReplyStatus.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/kits/AnalyticsClient.h"
#include "platform/runtime/Runtime.h"
#include "platform/ui/Layout.h"
#include "platform/ui/UIScreen.h"

using platform::ui::smallOrLarge;

QV_REGISTER_CLASS(QVNWDrillDownChartViewController, UIViewController,
                  QV_METHOD("numberOfSectionsInTableView:", numberOfSectionsInTableView),
                  QV_METHOD("tableView:numberOfRowsInSection:", numberOfRowsInSection),
                  QV_METHOD("tableView:estimatedHeightForRowAtIndexPath:", estimatedHeightForRow),
                  QV_METHOD("tableView:heightForHeaderInSection:", heightForHeaderInSection),
                  QV_METHOD("tableView:heightForFooterInSection:", heightForFooterInSection),
                  QV_METHOD("tableView:viewForHeaderInSection:", viewForHeaderInSection),
                  QV_METHOD("tableView:viewForFooterInSection:", viewForFooterInSection),
                  QV_METHOD("tableView:cellForRowAtIndexPath:", cellForRowAtIndexPath))

namespace drill_down_chart {

using UIColor_Extension::colorFromHexCode;
using Action = QVNWDrillDownGate::Action;
using Row = QVNWDrillDownChartRow;

constexpr const char* kBackground = "#1d2e42";
constexpr int64_t kTransactionKind = 4;
constexpr int64_t kNoPermission = 300;
constexpr double kRowEstimate = 208, kHeaderHeight = 55;
constexpr double kChartTop = 50, kChartBottom = 5, kLineRightWithData = 15;
// The line builder's fixed arguments.
constexpr int64_t kLineCount = 8, kLineTime = 8;

// An id as the store holds it: a number goes out as a decimal integer.
std::optional<std::string> storedId(const char* key) {
    platform::PlistValue value = NSUserDefaults::standardUserDefaults()->objectForKey(key);
    if (auto* text = value.stringValue()) return *text;
    if (value.isNumber()) return std::to_string(value.toInteger(0));
    return std::nullopt;
}

void pinChart(const std::shared_ptr<UIView>& chart, const std::shared_ptr<UIView>& panel, double right) {
    platform::remakeConstraints(chart, [&](platform::ConstraintMaker& make) {
        make.edges().equalTo(panel).insets(UIEdgeInsetsMake(kChartTop, 0, kChartBottom, right));
    });
}

}  // namespace drill_down_chart

namespace ddc = drill_down_chart;

QVNWDrillDownChartViewController::~QVNWDrillDownChartViewController() {
    NSNotificationCenter::defaultCenter()->removeObserver(this);
}

const QVNWDrillDownChartRow* QVNWDrillDownChartViewController::row() const {
    if (!rowLooked_) {
        row_ = QVNWDrillDownRows::chart(class_getName(nativeClass()));
        rowLooked_ = true;
    }
    return row_;
}

std::shared_ptr<QVNWChartsIndicatorViewModel> QVNWDrillDownChartViewController::operatorsChartsVM() {
    if (!chartsVM_) chartsVM_ = std::make_shared<QVNWChartsIndicatorViewModel>();
    return chartsVM_;
}

// --- life cycle ----------------------------------------------------------------------------------

void QVNWDrillDownChartViewController::viewDidLoadImpl() {
    UIViewController::viewDidLoadImpl();
    view()->setBackgroundColor(ddc::colorFromHexCode(ddc::kBackground));
    edgesForExtendedLayout = UIRectEdgeNone;
    const ddc::Row* r = row();
    if (!r) {
        tableView()->setHidden(false);
        return;
    }
    gate_ = QVNWDrillDownGate(r->gate);
    readKeys(*r);
    const ddc::Action first =
        gate_.setUp(QVNWDetailPeriod::label(r->detail->periodKeys), startIndicator(r->indicator, taskSummaryType));
    initUserInterface(*r);
    tableView()->setHidden(false);
    if (r->indicatorStrip) addIndicatorStrip(*r);
    act(first);
}

void QVNWDrillDownChartViewController::addIndicatorStrip(const QVNWDrillDownChartRow& r) {
    std::weak_ptr<QVNWDrillDownChartViewController> weak =
        std::static_pointer_cast<QVNWDrillDownChartViewController>(self());
    // The transaction's detail lists a transaction's indicators.
    const int64_t kind = r.detail->readsKind ? taskSummaryType : ddc::kTransactionKind;
    indicatorStrip = QVNWDrillDownIndicatorStrip::addTo(view(), kind, r.gate.loadingTab, gate_.indicator(),
                                                        [weak](const std::string& name) {
                                                            if (auto me = weak.lock()) me->pickedOnStrip(name);
                                                        });
    auto root = view();
    auto band = indicatorStrip->indicatorHeadMarginView;
    platform::remakeConstraints(tableView(), [&](platform::ConstraintMaker& make) {
        // Flush with the band, as the other tables are with their view.
        make.top().equalTo(band, platform::LayoutAttribute::Bottom);
        make.left().equalTo(root);
        make.right().equalTo(root);
        make.bottom().equalTo(root);
    });
}

// A pick on the page's own strip loads at once.
void QVNWDrillDownChartViewController::pickedOnStrip(const std::string& name) {
    const ddc::Action action = gate_.indicatorPicked(name);
    act(action);
    if (operatorsHeaderView) operatorsHeaderView->titleLabel()->setText(headerTitle());
}

void QVNWDrillDownChartViewController::readKeys(const QVNWDrillDownChartRow& r) {
    taskId = ddc::storedId(r.detail->idKey);
    if (!r.detail->readsKind) return;
    taskSummaryType = NSUserDefaults::standardUserDefaults()->integerForKey(QVKey::TaskSummaryType);
    if (taskSummaryType == 4 || taskSummaryType == 8) pageSeq = ddc::storedId(QVKey::seqId);
}

void QVNWDrillDownChartViewController::observe(const std::string& name,
                                               void (QVNWDrillDownChartViewController::*handler)(const NSNotification&)) {
    std::weak_ptr<QVNWDrillDownChartViewController> weak =
        std::static_pointer_cast<QVNWDrillDownChartViewController>(self());
    NSNotificationCenter::defaultCenter()->addObserver(this, name, nullptr, [weak, handler](const NSNotification& n) {
        if (auto me = weak.lock()) ((*me).*handler)(n);
    });
}

void QVNWDrillDownChartViewController::initUserInterface(const QVNWDrillDownChartRow& r) {
    if (r.host == ddc::Row::Host::Segment) {
        observe(r.family.appear(), &QVNWDrillDownChartViewController::changeAppear);
        observe(r.family.disappear(), &QVNWDrillDownChartViewController::changeDisappear);
    }
    observe(r.detail->periodNotification, &QVNWDrillDownChartViewController::changePeriod);
    if (r.host == ddc::Row::Host::Segment && r.family.hasIndicator)
        observe(r.family.indicator(), &QVNWDrillDownChartViewController::changeIndicator);
    if (r.host == ddc::Row::Host::Segment)
        observe(r.family.segmentedIndex(), &QVNWDrillDownChartViewController::changeSegmentedIndex);
    observe(r.detail->showLoadingNotification, &QVNWDrillDownChartViewController::changeShowLoading);
}

void QVNWDrillDownChartViewController::changeAppear(const NSNotification& note) {
    act(gate_.appeared(QVNWSegmentNumber::of(note)));
}

void QVNWDrillDownChartViewController::changeDisappear(const NSNotification& note) {
    act(gate_.disappeared(QVNWSegmentNumber::of(note)));
}

void QVNWDrillDownChartViewController::changeSegmentedIndex(const NSNotification& note) {
    act(gate_.segmentSelected(QVNWSegmentNumber::of(note)));
}

void QVNWDrillDownChartViewController::changeIndicator(const NSNotification& note) {
    auto name = NotificationText::of(note);
    if (!name) return;
    const ddc::Action action = gate_.indicatorPicked(*name);
    if (operatorsHeaderView) operatorsHeaderView->titleLabel()->setText(headerTitle());
    act(action);
}

void QVNWDrillDownChartViewController::changePeriod(const NSNotification& note) {
    const ddc::Row* r = row();
    const auto& info = note.userInfo();
    auto label = info.find(r->detail->periodLabelInfoKey);
    auto tab = info.find(r->detail->periodTabInfoKey);
    const std::string* text = label == info.end() ? nullptr : label->second.stringValue();
    if (!text) return;
    act(gate_.periodPicked(*text, tab == info.end() ? -1 : tab->second.toInteger(-1)));
}

void QVNWDrillDownChartViewController::changeShowLoading(const NSNotification&) { gate_.showLoading(); }

void QVNWDrillDownChartViewController::viewWillAppearImpl(bool animated) {
    UIViewController::viewWillAppearImpl(animated);
    if (const ddc::Row* r = row()) AnalyticsClient::shared().beginLogPageView(r->pageName);
}

// Only a page the pager hosts gets these; a container's child never does.
void QVNWDrillDownChartViewController::viewDidAppearImpl(bool animated) {
    UIViewController::viewDidAppearImpl(animated);
    const ddc::Row* r = row();
    if (r && r->host == ddc::Row::Host::Pager) act(gate_.appeared(r->gate.ownSegment));
}

void QVNWDrillDownChartViewController::viewWillDisappearImpl(bool animated) {
    UIViewController::viewWillDisappearImpl(animated);
    if (const ddc::Row* r = row()) AnalyticsClient::shared().endLogPageView(r->pageName);
}

void QVNWDrillDownChartViewController::viewDidDisappearImpl(bool animated) {
    UIViewController::viewDidDisappearImpl(animated);
    const ddc::Row* r = row();
    if (r && r->host == ddc::Row::Host::Pager) act(gate_.disappeared(r->gate.ownSegment));
}

void QVNWDrillDownChartViewController::touchesBeganImpl(std::shared_ptr<UITouch>, std::shared_ptr<UIEvent>) {
    act(gate_.touched());
}

void QVNWDrillDownChartViewController::act(QVNWDrillDownGate::Action action) {
    switch (action) {
        case ddc::Action::Load:
            getDataFromNet();
            break;
        case ddc::Action::HideOverlay:
            hideOverlay();
            break;
        case ddc::Action::None:
        case ddc::Action::RecordOnly:
            break;
    }
}

void QVNWDrillDownChartViewController::hideOverlay() { ProgressOverlay_QV::hideHUDForView(view()); }

// --- loading -------------------------------------------------------------------------------------

void QVNWDrillDownChartViewController::getDataFromNet() {
    if (!row()) return;
    operatorsChartsVM()->cancelTask();
    ProgressOverlay_QV::showMessage(QVErrorText::loading, view());
    const auto tag = loads_.next();
    // The load keeps the screen until its reply has run.
    auto me = std::static_pointer_cast<QVNWDrillDownChartViewController>(self());
    send([me, tag](const std::optional<NSError>& error) {
        me->act(me->gate_.replied(me->loads_.isCurrent(tag)));
        me->loaded(error);
    });
}

void QVNWDrillDownChartViewController::pullToRefresh() {
    if (!row()) return;
    std::weak_ptr<QVNWDrillDownChartViewController> weak =
        std::static_pointer_cast<QVNWDrillDownChartViewController>(self());
    send([weak](const std::optional<NSError>& error) {
        auto me = weak.lock();
        if (!me) return;
        me->loaded(error);
        NetworkPage::endRefreshing(me->tableView());
    });
}

void QVNWDrillDownChartViewController::send(BaseViewModel::CompletionHandler done) {
    const ddc::Row& r = *row();
    auto vm = operatorsChartsVM();
    const std::string start = gate_.startTime();
    const uint64_t type = r.chartTypeFor(taskSummaryType);
    if (r.request == ddc::Row::Request::Ping)
        return vm->getDataFromNetWithPingChartsType(type, taskId, start, std::move(done));
    const std::string basedOn = QuvarelConst::netWorkBasedOnForInBaseOnName(gate_.indicator());
    if (r.request == ddc::Row::Request::PageForKind && (taskSummaryType == 4 || taskSummaryType == 8))
        return vm->getAffairDataFromNetWithAffairChartsType(type, taskId, pageSeq, basedOn, start, std::move(done));
    vm->getDataFromNetWithChartsType(type, taskId, basedOn, start, std::move(done));
}

void QVNWDrillDownChartViewController::loaded(const std::optional<NSError>& error) {
    // A cancelled load shows nothing.
    if (error) return Common::showErrorCode(this, error->code());
    const int64_t status = operatorsChartsVM()->status;
    // A chart without permission shows its reply's own empty text.
    if (status == ddc::kNoPermission) return tableView()->reloadData();
    QVNWReplyStatus::answer(this, status, [this] { tableView()->reloadData(); });
}

// --- table ---------------------------------------------------------------------------------------

std::string QVNWDrillDownChartViewController::headerTitle() const {
    const ddc::Row* r = row();
    return r ? r->title(gate_.indicator(), taskSummaryType) : "";
}

std::shared_ptr<UITableView> QVNWDrillDownChartViewController::tableView() {
    if (tableView_) return tableView_;
    folds_.reset(1);
    auto me = std::static_pointer_cast<QVNWDrillDownChartViewController>(self());
    std::weak_ptr<QVNWDrillDownChartViewController> weak = me;
    tableView_ = QVNWChartTable::make(me, [weak] {
        if (auto page = weak.lock()) page->pullToRefresh();
    });
    if (const ddc::Row* r = row())
        tableView_->registerClass(r->chart == ddc::Row::Chart::Lines ? OverViewChartsCell::staticClass()
                                                                     : QVNWBarChartsCell::staticClass(),
                                  r->cellIdentifier);
    return tableView_;
}

void QVNWDrillDownChartViewController::buttonAction(const std::shared_ptr<UIButton>& button) {
    folds_.toggle(button, *tableView(), false);
}

int64_t QVNWDrillDownChartViewController::numberOfSectionsInTableView(std::shared_ptr<UITableView>) {
    return row() ? 1 : 0;
}

int64_t QVNWDrillDownChartViewController::numberOfRowsInSection(std::shared_ptr<UITableView>, int64_t section) {
    return folds_.isFolded(section) ? 0 : 1;
}

double QVNWDrillDownChartViewController::estimatedHeightForRow(std::shared_ptr<UITableView>,
                                                               std::shared_ptr<NSIndexPath>) {
    return ddc::kRowEstimate;
}

double QVNWDrillDownChartViewController::heightForHeaderInSection(std::shared_ptr<UITableView>, int64_t) {
    return ddc::kHeaderHeight;
}

double QVNWDrillDownChartViewController::heightForFooterInSection(std::shared_ptr<UITableView>, int64_t) {
    return smallOrLarge(35, 45);
}

std::shared_ptr<UIView> QVNWDrillDownChartViewController::viewForHeaderInSection(std::shared_ptr<UITableView>,
                                                                                 int64_t section) {
    operatorsHeaderView = OverView::init();
    operatorsHeaderView->setBackgroundColor(ddc::colorFromHexCode(ddc::kBackground));
    if (section == 0) operatorsHeaderView->titleLabel()->setText(headerTitle());
    headBtn = FoldableChartSections::headerButton(
        section, operatorsHeaderView,
        FoldableChartSections::calling(std::static_pointer_cast<QVNWDrillDownChartViewController>(self())));
    return headBtn;
}

std::shared_ptr<UIView> QVNWDrillDownChartViewController::viewForFooterInSection(std::shared_ptr<UITableView>,
                                                                                 int64_t section) {
    auto footer = folds_.footer(
        section, smallOrLarge(7, 10), smallOrLarge(32, 35),
        FoldableChartSections::calling(std::static_pointer_cast<QVNWDrillDownChartViewController>(self())));
    footView = footer.view;
    tipsButton = footer.button;
    return footView;
}

std::shared_ptr<UITableViewCell> QVNWDrillDownChartViewController::cellForRowAtIndexPath(
    std::shared_ptr<UITableView> table, std::shared_ptr<NSIndexPath> path) {
    if (!path || !row()) return nullptr;
    return chartCell(table, path);
}

std::shared_ptr<UITableViewCell> QVNWDrillDownChartViewController::chartCell(const std::shared_ptr<UITableView>& table,
                                                                            const std::shared_ptr<NSIndexPath>& path) {
    const ddc::Row& r = *row();
    if (r.chart == ddc::Row::Chart::Lines) return lineCell(table, path);
    auto cell = shownCellOrNew<QVNWBarChartsCell>(table, path, r.cellIdentifier);
    auto chart = cell->chartView();
    auto panel = cell->chartsView();
    auto vm = operatorsChartsVM();
    if (r.chart == ddc::Row::Chart::GroupedBars)
        QuvarelTool_Charts::setMultipleBarDataWithView(panel, chart, vm->yAxisArray(), vm->yPointArray(),
                                                       vm->xPointArray(), vm->lineCount(), vm->nameArray(),
                                                       vm->tickUnit(), vm->status);
    else
        QuvarelTool_Charts::setBarDataWithView(panel, chart, vm->yPointArray(), vm->xPointArray(), vm->lineCount(),
                                               vm->nameArray(), vm->tickUnit(), vm->status);
    ddc::pinChart(chart, panel, chart->hasDrawableData() ? (ChartBuild::isLargeScreen() ? 32.5 : 20) : 0);
    return cell;
}

std::shared_ptr<UITableViewCell> QVNWDrillDownChartViewController::lineCell(const std::shared_ptr<UITableView>& table,
                                                                           const std::shared_ptr<NSIndexPath>& path) {
    auto cell = shownCellOrNew<OverViewChartsCell>(table, path, row()->cellIdentifier);
    auto chart = cell->chartView();
    auto panel = cell->chartsView();
    auto vm = operatorsChartsVM();
    QuvarelTool_Charts::setDataWithView(panel, chart, vm->xAxisArray(), vm->yPointArray(), vm->xPointArray(),
                                        vm->lineCount(), {}, vm->nameArray(), ddc::kLineCount, ddc::kLineTime,
                                        vm->tickUnit(), vm->dateTimeFormat(), vm->yMinPoint(), vm->yMaxPoint(),
                                        vm->status);
    // The same on every screen, unlike the bars.
    ddc::pinChart(chart, panel, chart->hasDrawableData() ? ddc::kLineRightWithData : 0);
    return cell;
}
