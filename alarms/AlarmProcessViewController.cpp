// The page loads in two parts that run side by side: the history (whose first
// completion alone hides the loading overlay, and which refreshes an expired
// token and asks once more) and the charts of the alarm's layout (each reply
// reloads the table). The view models keep only their newest request's reply,
// so overlapping loads (the first load and a pull) show the newest data; an
// older reply completes as cancelled, which shows nothing.
#include "alarms/AlarmProcessViewController.h"

#include "alarms/AlarmHeadCard.h"
#include "alarms/AlarmProcessViewCell.h"
#include "app/Common.h"
#include "app/Factory.h"
#include "app/ProgressOverlayQV.h"
#include "app/QVErrorTexts.h"
#include "app/QuvarelConst.h"
#include "app/QuvarelTool.h"
#include "app/UIColorExtension.h"
#include "app/UIViewExtension.h"
#include "charts/ChartsNetManager.h"
#include "charts/OverView.h"
#include "charts/OverViewChartsCell.h"
#include "charts/QuvarelToolCharts.h"
#include "charts/StackedLines.h"
#include "platform/foundation/NSBundle.h"
#include "platform/kits/AnalyticsClient.h"
#include "platform/kits/PullToRefresh.h"
#include "platform/kits/SideDrawerController.h"
#include "platform/net/NSURLError.h"
#include "platform/ui/Layout.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UIScreen.h"

using platform::ui::smallOrLarge;

QV_REGISTER_CLASS(AlarmProcessViewController, UIViewController,
                  QV_CLASS_METHOD(kAlarmPageFactory, pageWithAlarmArguments),
                  QV_METHOD("numberOfSectionsInTableView:", numberOfSectionsInTableView),
                  QV_METHOD("tableView:numberOfRowsInSection:", numberOfRowsInSection),
                  QV_METHOD("tableView:estimatedHeightForRowAtIndexPath:", estimatedHeightForRow),
                  QV_METHOD("tableView:heightForHeaderInSection:", heightForHeaderInSection),
                  QV_METHOD("tableView:heightForFooterInSection:", heightForFooterInSection),
                  QV_METHOD("tableView:viewForHeaderInSection:", viewForHeaderInSection),
                  QV_METHOD("tableView:viewForFooterInSection:", viewForFooterInSection),
                  QV_METHOD("tableView:cellForRowAtIndexPath:", cellForRowAtIndexPath),
                  QV_METHOD("tableView:didSelectRowAtIndexPath:", didSelectRowAtIndexPath))

namespace {

using UIColor_Extension::colorFromHexCode;
using ChartModel = AlarmProcessLayout::ChartModel;

constexpr const char* kPageName = "App警报详情";
constexpr const char* kNavigationTitle = "警报详情";
constexpr const char* kNoData = "暂无数据";
constexpr const char* kHistoryHeading = "alarmHistory";
constexpr const char* kChartCellId = "OverHostPerCell";
constexpr const char* kHistoryCellId = "processCell";

constexpr int64_t kAlarmReportSuccess = 0;
constexpr int64_t kExpiredToken = -1;
// Fold flags kept, one per section index; only the first three are used.
constexpr size_t kSectionNum = 10;
constexpr double kChartHeaderHeight = 55;
constexpr double kHistoryHeaderHeight = 60;
constexpr double kChartCardHeight = 208;
// The chart view inside the card; the right inset leaves room for data only.
constexpr double kChartTop = 50, kChartBottom = 5, kChartRightWithData = 15;
// The builders' fixed arguments of a line chart.
constexpr int64_t kLineCount = 8;
constexpr int64_t kLineTime = 86400000;

// A one-line label in `parent` whose font shrinks to fit.
std::shared_ptr<UILabel> addLabel(const std::shared_ptr<UIView>& parent, const char* colour, double fontSize,
                                  const std::string& text) {
    auto l = std::make_shared<UILabel>();
    l->setTextColor(colorFromHexCode(colour));
    l->setFont(UIFont::systemFontOfSize(fontSize));
    l->adjustsFontSizeToFitWidth = true;
    l->setText(text);
    parent->addSubview(l);
    return l;
}

bool isSilent(const NSError& error) {
    // A reply replaced by a newer request, and an alarm that has no chart to ask for.
    return error.code() == NSURLErrorCancelled || error.domain() == QVAppAlarmChartsViewModel::kNoChartDomain;
}

}  // namespace

// --- creation ----------------------------------------------------------------------------------

std::shared_ptr<AlarmProcessViewController> AlarmProcessViewController::initWithTitleText(
    const std::string& titleText, const std::string& detailText, const std::string& headTitle,
    const std::string& timeText, int64_t targetId, int64_t eventId, uint64_t type, int64_t metricid,
    int64_t targetType, int64_t targetParentId, int64_t timePeriod, const std::string& endTime,
    const std::string& threshold) {
    auto page = std::make_shared<AlarmProcessViewController>();
    page->titleText = titleText;
    page->detailText = detailText;
    page->headTitle = headTitle;
    page->timeText = timeText;
    page->targetId = targetId;
    page->eventId = eventId;
    page->type = type;
    page->metricid = metricid;
    page->targetType = targetType;
    page->targetParentId = targetParentId;
    page->timePeriod = timePeriod;
    page->endTime = endTime;
    page->threshold = threshold;
    return page;
}

std::shared_ptr<UIViewController> AlarmProcessViewController::pageWithAlarmArguments(Class,
                                                                                     const AppAlarmPageArguments* a) {
    if (!a) return std::make_shared<AlarmProcessViewController>();
    return initWithTitleText(a->titleText, a->detailText, a->headTitle, a->timeText, a->targetId, a->eventId, a->type,
                             a->metricId, a->targetType, a->targetParentId, a->timePeriod, a->endTime, a->threshold);
}

std::shared_ptr<AlarmProcessViewModel> AlarmProcessViewController::alarmProcessVM() {
    if (!alarmProcessVM_) alarmProcessVM_ = AlarmProcessViewModel::initWithTargetId(targetId, eventId, type);
    return alarmProcessVM_;
}

std::shared_ptr<QVAppAlarmChartsViewModel> AlarmProcessViewController::chartModel(ChartModel model) {
    auto& slot = model == ChartModel::Performance      ? performanceVM_
                 : model == ChartModel::Error          ? errorVM_
                 : model == ChartModel::UrlPerformance ? urlPerformance_
                                                       : urlError_;
    if (!slot) slot = QVAppAlarmChartsViewModel::initWithChartsAlarmType(static_cast<uint64_t>(model));
    return slot;
}

std::shared_ptr<QVAppAlarmChartsViewModel> AlarmProcessViewController::performanceVM() {
    return chartModel(ChartModel::Performance);
}
std::shared_ptr<QVAppAlarmChartsViewModel> AlarmProcessViewController::errorVM() { return chartModel(ChartModel::Error); }
std::shared_ptr<QVAppAlarmChartsViewModel> AlarmProcessViewController::urlPerformance() {
    return chartModel(ChartModel::UrlPerformance);
}
std::shared_ptr<QVAppAlarmChartsViewModel> AlarmProcessViewController::urlError() {
    return chartModel(ChartModel::UrlError);
}

// --- life cycle --------------------------------------------------------------------------------

void AlarmProcessViewController::viewDidLoadImpl() {
    UIViewController::viewDidLoadImpl();
    headView();
    tableView();
    setTitle(kNavigationTitle);
    Factory::addBlackItemToVC(selfController());
    view()->setBackgroundColor(colorFromHexCode("#1d2e42"));
    ProgressOverlay_QV::showMessage(QVErrorText::loading, view());

    // The first load holds the page until its completions have run.
    auto me = std::static_pointer_cast<AlarmProcessViewController>(self());
    alarmProcessVM()->refreshDataCompletionHandle(
        [me](const std::optional<NSError>& error) { me->firstHistoryArrived(error); });
    requestCharts([me](const std::optional<NSError>& error) {
        if (error) return me->showFailure(error);
        me->tableView()->reloadData();
    });
}

void AlarmProcessViewController::viewWillAppearImpl(bool animated) {
    UIViewController::viewWillAppearImpl(animated);
    AnalyticsClient::shared().beginLogPageView(kPageName);
}

void AlarmProcessViewController::viewDidAppearImpl(bool animated) {
    UIViewController::viewDidAppearImpl(animated);
    if (auto drawer = SideDrawer::drawerController(this)) drawer->openDrawerGestureModeMask = SideDrawerOpenGestureModeNone;
}

void AlarmProcessViewController::viewWillDisappearImpl(bool animated) {
    UIViewController::viewWillDisappearImpl(animated);
    AnalyticsClient::shared().endLogPageView(kPageName);
}

// --- loading -----------------------------------------------------------------------------------

void AlarmProcessViewController::requestCharts(const std::function<void(const std::optional<NSError>&)>& completion) {
    const std::string keyUrlId = std::to_string(targetId);
    const std::string appId = std::to_string(targetParentId);
    for (ChartModel model : AlarmProcessLayout::requestOrder(targetType, metricid)) {
        // A pair with no chart has no address to ask: nothing is sent.
        if (!ChartsNetManager::alarmChartFor(static_cast<uint64_t>(model), metricid, targetType)) continue;
        chartModel(model)->refreshDataWithMobileKeyUrlId(keyUrlId, appId, metricid, targetType, timePeriod, endTime,
                                                         completion);
    }
}

void AlarmProcessViewController::firstHistoryArrived(const std::optional<NSError>& error) {
    ProgressOverlay_QV::hideHUDForView(view());
    if (error) return showFailure(error);
    const int64_t status = alarmProcessVM()->status;
    if (status == kAlarmReportSuccess) return tableView()->reloadData();
    if (status == kExpiredToken) refreshTokenThenRefetch(std::static_pointer_cast<AlarmProcessViewController>(self()));
}

void AlarmProcessViewController::refreshTokenThenRefetch(std::weak_ptr<AlarmProcessViewController> weak) {
    QuvarelTool::getTokenFromNetCompleteHandle([weak](const std::optional<NSError>& error) {
        // A refresh that failed, or that has just signed the user out, asks for nothing more.
        if (error || !QuvarelTool::isLogin()) return;
        auto me = weak.lock();
        if (!me) return;
        me->alarmProcessVM()->refreshDataCompletionHandle([weak](const std::optional<NSError>& error) {
            if (auto page = weak.lock()) page->secondHistoryArrived(error);
        });
    });
}

void AlarmProcessViewController::secondHistoryArrived(const std::optional<NSError>& error) {
    if (error) return showFailure(error);
    if (alarmProcessVM()->status != kAlarmReportSuccess) return Common::showErrorMsg(this, QVErrorText::pullToRefresh);
    tableView()->reloadData();
}

void AlarmProcessViewController::pulled() {
    std::weak_ptr<AlarmProcessViewController> weak = std::static_pointer_cast<AlarmProcessViewController>(self());
    // The first reply ends the animation; the later ones still reload.
    auto endRefreshing = [weak] {
        auto me = weak.lock();
        if (!me) return;
        if (auto header = platform::RefreshHeader::of(me->tableView()); header && header->isRefreshing())
            header->endRefreshing();
    };
    alarmProcessVM()->refreshDataCompletionHandle([weak, endRefreshing](const std::optional<NSError>& error) {
        auto me = weak.lock();
        if (!me) return;
        const int64_t status = me->alarmProcessVM()->status;
        if (error) me->showFailure(error);
        else if (status == kAlarmReportSuccess) me->tableView()->reloadData();
        else if (status == kExpiredToken) me->refreshTokenThenRefetch(weak);
        endRefreshing();
    });
    requestCharts([weak, endRefreshing](const std::optional<NSError>& error) {
        auto me = weak.lock();
        if (!me) return;
        if (error) me->showFailure(error);
        else me->tableView()->reloadData();
        endRefreshing();
    });
}

void AlarmProcessViewController::showFailure(const std::optional<NSError>& error) {
    if (!error || isSilent(*error)) return;
    Common::showErrorMsg(this, error->localizedDescription());
}

// --- header card -------------------------------------------------------------------------------

std::shared_ptr<UIView> AlarmProcessViewController::headView() {
    // Loading the view may build the card first.
    auto root = view();
    if (headView_) return headView_;
    headView_ = AlarmHeadCard::cardWithTexts({headTitle, titleText, detailText, timeText});
    headView_->placeIn(root);
    return headView_;
}

std::shared_ptr<UILabel> AlarmProcessViewController::headTitleLabel() { return headView(), headView_->headTitleLabel; }
std::shared_ptr<UILabel> AlarmProcessViewController::titleLabel() { return headView(), headView_->titleLabel; }
std::shared_ptr<UILabel> AlarmProcessViewController::detailLabel() { return headView(), headView_->detailLabel; }
std::shared_ptr<UILabel> AlarmProcessViewController::timeLabel() { return headView(), headView_->timeLabel; }

// --- table -------------------------------------------------------------------------------------

std::shared_ptr<UITableView> AlarmProcessViewController::tableView() {
    if (tableView_) return tableView_;
    folds_.reset(kSectionNum);
    tableView_ = UITableView::initWithFrame(CGRectZero, UITableViewStyleGrouped);
    tableView_->setDataSource(self());
    tableView_->setDelegate(self());
    auto footer = std::make_shared<UIView>();
    footer->layer()->cornerRadius = 3;
    footer->setClipsToBounds(true);
    tableView_->setTableFooterView(footer);
    tableView_->layer()->cornerRadius = 3;
    tableView_->setClipsToBounds(true);
    tableView_->setBackgroundColor(UIColor::clearColor());
    tableView_->showsVerticalScrollIndicator = false;
    tableView_->separatorStyle = UITableViewCellSeparatorStyleNone;
    // Rows take the height their content's layout gives.
    tableView_->rowHeight = UITableViewAutomaticDimension;
    tableView_->registerClass(AlarmProcessViewCell::staticClass(), kHistoryCellId);
    tableView_->registerClass(OverViewChartsCell::staticClass(), kChartCellId);

    auto card = headView();
    view()->addSubview(tableView_);
    const double side = smallOrLarge(7, 15);
    platform::makeConstraints(tableView_, [&](platform::ConstraintMaker& make) {
        make.top().equalTo(card, platform::LayoutAttribute::Bottom).offset(smallOrLarge(7, 12));
        make.left().equalTo(view()).offset(side);
        make.right().equalTo(view()).offset(-side);
        make.bottom().equalTo(view());
    });

    std::weak_ptr<AlarmProcessViewController> weak = std::static_pointer_cast<AlarmProcessViewController>(self());
    auto header = platform::RefreshHeader::headerWithRefreshingBlock([weak] {
        if (auto me = weak.lock()) me->pulled();
    });
    header->stateLabel()->setTextColor(colorFromHexCode("#7c8fa7"));
    header->lastUpdatedTimeLabel()->setTextColor(colorFromHexCode("#7c8fa7"));
    header->attachTo(tableView_);
    return tableView_;
}

int64_t AlarmProcessViewController::sectionCount() const {
    return AlarmProcessLayout::sectionCount(targetType, metricid);
}

bool AlarmProcessViewController::isChartSection(int64_t section) const {
    return section >= 0 && section < sectionCount() - 1;
}

bool AlarmProcessViewController::isFolded(int64_t section) const { return folds_.isFolded(section); }

void AlarmProcessViewController::buttonAction(const std::shared_ptr<UIButton>& button) {
    folds_.toggle(button, *tableView(), button && isChartSection(button->tag()));
}

FoldableChartSections::Toggle AlarmProcessViewController::toggle() {
    return FoldableChartSections::calling(std::static_pointer_cast<AlarmProcessViewController>(self()));
}

int64_t AlarmProcessViewController::numberOfSectionsInTableView(std::shared_ptr<UITableView>) { return sectionCount(); }

int64_t AlarmProcessViewController::numberOfRowsInSection(std::shared_ptr<UITableView>, int64_t section) {
    if (isChartSection(section)) return isFolded(section) ? 0 : 1;
    return alarmProcessVM()->rowNumber();
}

double AlarmProcessViewController::estimatedHeightForRow(std::shared_ptr<UITableView>, std::shared_ptr<NSIndexPath>) {
    return UITableViewAutomaticDimension;
}

double AlarmProcessViewController::heightForHeaderInSection(std::shared_ptr<UITableView>, int64_t section) {
    return isChartSection(section) ? kChartHeaderHeight : kHistoryHeaderHeight;
}

double AlarmProcessViewController::heightForFooterInSection(std::shared_ptr<UITableView>, int64_t) {
    return smallOrLarge(35, 40);
}

std::shared_ptr<UIView> AlarmProcessViewController::viewForHeaderInSection(std::shared_ptr<UITableView>,
                                                                           int64_t section) {
    if (!isChartSection(section)) {
        auto plain = std::make_shared<UIView>();
        plain->setBackgroundColor(colorFromHexCode("#29394c"));
        auto heading = addLabel(plain, "#eef2f6", smallOrLarge(13, 14),
                                NSBundle::mainBundle().localizedStringForKey(kHistoryHeading, "", ""));
        platform::makeConstraints(heading, [&](platform::ConstraintMaker& make) {
            make.left().equalTo(plain).offset(smallOrLarge(7, 15));
            make.centerY().equalTo(plain);
        });
        return plain;
    }
    overView = OverView::init();
    overView->setBackgroundColor(colorFromHexCode("#1d2e42"));
    auto edge = overView->titleEdgeView();
    platform::remakeConstraints(edge, [&](platform::ConstraintMaker& make) {
        make.top().left().right().equalTo(overView);
        make.height().equalTo(kChartHeaderHeight);
    });
    headBtn = FoldableChartSections::headerButton(section, overView, toggle());
    overView->titleLabel()->setText(AlarmProcessLayout::sectionTitle(targetType, metricid, section));
    return headBtn;
}

std::shared_ptr<UIView> AlarmProcessViewController::viewForFooterInSection(std::shared_ptr<UITableView>,
                                                                           int64_t section) {
    auto footer = folds_.footer(section, 0, smallOrLarge(32, 35), toggle());
    footView = footer.view;
    tipsButton = footer.button;
    // The history keeps its footer height as an empty gap.
    if (!isChartSection(section)) return nullptr;
    return footView;
}

// --- rows --------------------------------------------------------------------------------------

std::shared_ptr<UITableViewCell> AlarmProcessViewController::cellForRowAtIndexPath(std::shared_ptr<UITableView> table,
                                                                                  std::shared_ptr<NSIndexPath> path) {
    if (!path) return nullptr;
    // Every row of a chart section is a chart, drawn empty where the pair has none.
    if (isChartSection(path->section())) return chartCell(table, path);
    return historyCell(table, path);
}

std::shared_ptr<UITableViewCell> AlarmProcessViewController::chartCell(std::shared_ptr<UITableView> table,
                                                                      std::shared_ptr<NSIndexPath> path) {
    auto cell = shownCellOrNew<OverViewChartsCell>(table, path, kChartCellId);
    auto content = cell->contentView();
    auto card = cell->chartsView();
    platform::remakeConstraints(card, [&](platform::ConstraintMaker& make) {
        make.left().right().equalTo(content);
        make.top().equalTo(content).offset(-5);
        make.bottom().equalTo(content);
        make.height().equalTo(kChartCardHeight);
    });
    auto chart = cell->chartView();
    namespace Q = QuvarelTool_Charts;
    if (auto row = AlarmProcessLayout::chartRow(targetType, metricid, path->section())) {
        auto& vm = *chartModel(row->model);
        const auto limit = AlarmProcessLayout::limitOf(*row, threshold);
        if (row->area && limit) {
            Q::setAreaDataAlarmDrawFilledWithView(card, chart, vm.xAxisArray(), vm.colorArray(), vm.nameArray(),
                                                  row->unit, vm.dateTimeFormat(), vm.stackedLines(), vm.status, limit);
        } else if (row->area) {
            Q::setAreaDataDrawFilledWithView(card, chart, vm.xAxisArray(), vm.colorArray(), vm.nameArray(), row->unit,
                                             vm.dateTimeFormat(), vm.stackedLines(), vm.status);
        } else if (limit) {
            Q::setDataAlarmWithView(card, chart, vm.xAxisArray(), vm.yPointArray(), vm.xPointArray(), vm.lineCount(),
                                    vm.colorArray(), vm.nameArray(), kLineCount, kLineTime, row->unit,
                                    vm.dateTimeFormat(), vm.yMinPoint(), vm.yMaxPoint(), vm.status, limit);
        } else {
            Q::setDataWithView(card, chart, vm.xAxisArray(), vm.yPointArray(), vm.xPointArray(), vm.lineCount(),
                               vm.colorArray(), vm.nameArray(), kLineCount, kLineTime, row->unit, vm.dateTimeFormat(),
                               vm.yMinPoint(), vm.yMaxPoint(), vm.status);
        }
    } else {
        chart->setData(nullptr);
        chart->leftAxis()->removeAllLimitLines();
        chart->noDataText = kNoData;
        Q::unitLabelWithChartView(chart, "");
        chart->notifyDataSetChanged();
    }
    const double right = chart->hasDrawableData() ? kChartRightWithData : 0;
    platform::remakeConstraints(chart, [&](platform::ConstraintMaker& make) {
        make.edges().equalTo(card).insets(UIEdgeInsetsMake(kChartTop, 0, kChartBottom, right));
    });
    return cell;
}

std::shared_ptr<UITableViewCell> AlarmProcessViewController::historyCell(std::shared_ptr<UITableView> table,
                                                                        std::shared_ptr<NSIndexPath> path) {
    auto cell = shownCellOrNew<AlarmProcessViewCell>(table, path, kHistoryCellId);
    auto& vm = *alarmProcessVM();
    const int64_t r = path->row();
    AlarmProcessLayout::StepTexts step;
    step.notify = vm.notifyForRow(r);
    step.incident = QuvarelConst::incidentStr(step.notify).value_or("");
    step.target = vm.targetNameForRow(r);
    step.metric = QuvarelConst::thresholdForMetricId(vm.metricIdForRow(r)).value_or("");
    step.type = QuvarelConst::eventTypeStr(vm.eventTypeForRow(r)).value_or("");
    step.level = QuvarelConst::eventLevelStr(vm.eventLevelForRow(r)).value_or("");
    step.threshold = vm.thresholdForRow(r);
    step.unit = vm.unitForRow(r);
    cell->showStep(vm.beginTimeForRow(r), AlarmProcessLayout::stepTitle(step), step.notify, vm.eventLevelForRow(r));
    return cell;
}
