// The summary tab: a full load cancels the running requests, shows the overlay
// and sends the summary of the kind with four charts side by side; each reply
// reloads the whole table by itself, whose headers are rebuilt from the view
// models on every reload. Loads are tagged so that only the newest full load's
// summary hides the overlay; a pull sends the same requests without either.
#include "netmon/QVNWIntelligenceViewController.h"

#include <algorithm>
#include <array>

#include "app/Common.h"
#include "app/ProgressOverlayQV.h"
#include "app/QVErrorTexts.h"
#include "app/QuvarelTool.h"
#include "app/SessionKeys.h"
#include "app/UIColorExtension.h"
#include "charts/ChartBuildSupport.h"
#include "charts/OverViewChartsCell.h"
#include "charts/QuvarelToolCharts.h"
#include "netmon/QVNWBarChartsCell.h"
#include "netmon/QVNWDetailPeriod.h"
#include "netmon/QVNWLineChartsCell.h"
#include "netmon/QVNWSummaryTexts.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/kits/AnalyticsClient.h"
#include "platform/kits/PullToRefresh.h"
#include "platform/ui/Layout.h"
#include "platform/ui/UIScreen.h"

QV_REGISTER_CLASS(QVNWIntelligenceViewController, UIViewController,
                  QV_METHOD("numberOfSectionsInTableView:", numberOfSectionsInTableView),
                  QV_METHOD("tableView:numberOfRowsInSection:", numberOfRowsInSection),
                  QV_METHOD("tableView:estimatedHeightForRowAtIndexPath:", estimatedHeightForRow),
                  QV_METHOD("tableView:estimatedHeightForHeaderInSection:", estimatedHeightForHeaderInSection),
                  QV_METHOD("tableView:heightForFooterInSection:", heightForFooterInSection),
                  QV_METHOD("tableView:viewForHeaderInSection:", viewForHeaderInSection),
                  QV_METHOD("tableView:viewForFooterInSection:", viewForFooterInSection),
                  QV_METHOD("tableView:cellForRowAtIndexPath:", cellForRowAtIndexPath))

namespace {

using UIColor_Extension::colorFromHexCode;
namespace T = QVNWSummaryText;

constexpr const char* kBackground = "#1d2e42";
constexpr const char* kTopLineCellId = "IntelligenceTopLineChartsCell";
constexpr const char* kLineCellId = "IntelligenceLineChartsCell";
constexpr const char* kBarCellId = "IntelligenceBarChartsCell";
constexpr int64_t kSections = 3;
constexpr int64_t kOwnTabIndex = 0;
constexpr int64_t kSuccess = 200;
constexpr int64_t kExpiredNetworkKey = -2;
// showErrorCode's "网络连接失败" for a reply that says the service failed.
constexpr long kAnyFailure = 0;
// Chart kinds of the intelligence charts.
constexpr uint64_t kTotalChart = 0, kNetChart = 1, kContentChart = 2, kErrorChart = 3, kStreamNetChart = 5;
// The line builder's fixed arguments.
constexpr int64_t kLineCount = 8, kLineTime = 8;
constexpr double kRowEstimate = 213;
constexpr double kChartTop = 50, kChartBottom = 5, kLineRightWithData = 15;

double bySize(double large, double smallValue) { return platform::ui::isSmallScreen() ? smallValue : large; }

}  // namespace

QVNWIntelligenceViewController::~QVNWIntelligenceViewController() {
    NSNotificationCenter::defaultCenter()->removeObserver(this);
}

// --- view models ---------------------------------------------------------------------------------

std::shared_ptr<QVNWSummaryPageViewModel> QVNWIntelligenceViewController::summaryPageVM() {
    if (!summaryPageVM_) summaryPageVM_ = std::make_shared<QVNWSummaryPageViewModel>();
    return summaryPageVM_;
}

std::shared_ptr<QVNWSummaryStreamViewModel> QVNWIntelligenceViewController::summaryStreamVM() {
    if (!summaryStreamVM_) summaryStreamVM_ = std::make_shared<QVNWSummaryStreamViewModel>();
    return summaryStreamVM_;
}

std::shared_ptr<QVNWChartsIndicatorViewModel> QVNWIntelligenceViewController::totalChartsVM() {
    if (!totalChartsVM_) totalChartsVM_ = std::make_shared<QVNWChartsIndicatorViewModel>();
    return totalChartsVM_;
}

std::shared_ptr<QVNWChartsIndicatorViewModel> QVNWIntelligenceViewController::netChartsVM() {
    if (!netChartsVM_) netChartsVM_ = std::make_shared<QVNWChartsIndicatorViewModel>();
    return netChartsVM_;
}

std::shared_ptr<QVNWChartsIndicatorViewModel> QVNWIntelligenceViewController::contentChartsVM() {
    if (!contentChartsVM_) contentChartsVM_ = std::make_shared<QVNWChartsIndicatorViewModel>();
    return contentChartsVM_;
}

std::shared_ptr<QVNWErrorChartsViewModel> QVNWIntelligenceViewController::errorChartsVM() {
    if (!errorChartsVM_) errorChartsVM_ = std::make_shared<QVNWErrorChartsViewModel>();
    return errorChartsVM_;
}

// --- life cycle ----------------------------------------------------------------------------------

void QVNWIntelligenceViewController::viewDidLoadImpl() {
    UIViewController::viewDidLoadImpl();
    view()->setBackgroundColor(colorFromHexCode(kBackground));
    edgesForExtendedLayout = UIRectEdgeNone;
    readKeys();
    initUserInterface();
    tableView()->setHidden(false);
    getDataFromNet();
}

void QVNWIntelligenceViewController::readKeys() {
    auto store = NSUserDefaults::standardUserDefaults();
    taskId = store->stringForKey(QVKey::taskDetailId);
    taskSummaryType = store->integerForKey(QVKey::TaskSummaryType);
    if (isAffairPage()) seqId = store->stringForKey(QVKey::seqId);
    gate_.start(QVNWDetailPeriod::label(QVNWDetailPeriod::Keys::TaskThenAffair));
}

void QVNWIntelligenceViewController::initUserInterface() {
    std::weak_ptr<QVNWIntelligenceViewController> weak =
        std::static_pointer_cast<QVNWIntelligenceViewController>(self());
    auto center = NSNotificationCenter::defaultCenter();
    center->addObserver(this, QVNotification::ChangeTaskDetailTimePeriod, nullptr,
                        [weak](const NSNotification& note) {
                            if (auto page = weak.lock()) page->changeTaskDetailTimePeriod(note);
                        });
    center->addObserver(this, QVNotification::ChangeTaskDetailShowLoading, nullptr, [weak](const NSNotification&) {
        if (auto page = weak.lock()) page->gate_.skipNextLoad();
    });
}

void QVNWIntelligenceViewController::changeTaskDetailTimePeriod(const NSNotification& note) {
    const auto& info = note.userInfo();
    auto label = info.find(QVUserInfoKey::taskDetailTimePeriod);
    auto index = info.find(QVUserInfoKey::taskDetailIndex);
    const std::string* text = label == info.end() ? nullptr : label->second.stringValue();
    const int64_t* picked = index == info.end() ? nullptr : index->second.integerValue();
    if (!text) return;
    if (gate_.periodPicked(*text, picked ? *picked : -1, kOwnTabIndex)) getDataFromNet();
}

void QVNWIntelligenceViewController::viewWillAppearImpl(bool animated) {
    UIViewController::viewWillAppearImpl(animated);
    AnalyticsClient::shared().beginLogPageView(T::pageName);
}

void QVNWIntelligenceViewController::viewDidAppearImpl(bool animated) {
    UIViewController::viewDidAppearImpl(animated);
    if (gate_.appeared()) getDataFromNet();
}

void QVNWIntelligenceViewController::viewWillDisappearImpl(bool animated) {
    UIViewController::viewWillDisappearImpl(animated);
    AnalyticsClient::shared().endLogPageView(T::pageName);
}

void QVNWIntelligenceViewController::viewDidDisappearImpl(bool animated) {
    UIViewController::viewDidDisappearImpl(animated);
    hideOverlay();
}

void QVNWIntelligenceViewController::touchesBeganImpl(std::shared_ptr<UITouch>, std::shared_ptr<UIEvent>) {
    hideOverlay();
}

void QVNWIntelligenceViewController::hideOverlay() { ProgressOverlay_QV::hideHUDForView(view()); }

// --- loading -------------------------------------------------------------------------------------

void QVNWIntelligenceViewController::getDataFromNet() {
    (isStream() ? std::static_pointer_cast<BaseViewModel>(summaryStreamVM())
                : std::static_pointer_cast<BaseViewModel>(summaryPageVM()))
        ->cancelTask();
    totalChartsVM()->cancelTask();
    netChartsVM()->cancelTask();
    contentChartsVM()->cancelTask();
    errorChartsVM()->cancelTask();
    ProgressOverlay_QV::showMessage(QVErrorText::loading, view());
    const auto tag = loads_.next();
    // The load keeps the tab until its completions have run.
    auto me = std::static_pointer_cast<QVNWIntelligenceViewController>(self());
    const bool sent = sendSummary([me, tag](const std::optional<NSError>& error) {
        if (me->loads_.isCurrent(tag)) me->hideOverlay();
        me->summaryArrived(error);
    });
    if (!sent) hideOverlay();
    sendCharts([me]() -> BaseViewModel::CompletionHandler {
        return [me](const std::optional<NSError>& error) { me->chartArrived(error); };
    });
}

void QVNWIntelligenceViewController::pullToRefresh() {
    std::weak_ptr<QVNWIntelligenceViewController> weak =
        std::static_pointer_cast<QVNWIntelligenceViewController>(self());
    auto done = [weak](bool summary) -> BaseViewModel::CompletionHandler {
        return [weak, summary](const std::optional<NSError>& error) {
            auto page = weak.lock();
            if (!page) return;
            if (summary) page->summaryArrived(error);
            else page->chartArrived(error);
            page->endRefreshing();
        };
    };
    sendSummary(done(true));
    sendCharts([&] { return done(false); });
}

bool QVNWIntelligenceViewController::sendSummary(BaseViewModel::CompletionHandler done) {
    const std::string start = gate_.startTime();
    switch (taskSummaryType) {
        case 0:
        case 1:
        case 5:
        case 6:
            summaryPageVM()->getDataWithStartDate(start, taskId, taskSummaryType, std::move(done));
            return true;
        case 3:
            summaryStreamVM()->getDataWithStartDate(start, taskId, taskSummaryType, std::move(done));
            return true;
        case 4:
        case 8:
            summaryPageVM()->getAffairDataWithStartDate(start, taskId, seqId, taskSummaryType == 8 ? 1 : 0,
                                                        std::move(done));
            return true;
        default:
            return false;
    }
}

void QVNWIntelligenceViewController::sendCharts(const std::function<BaseViewModel::CompletionHandler()>& done) {
    const std::string start = gate_.startTime();
    if (isAffairPage()) {
        totalChartsVM()->getAffairInteDataFromNetWithAffairChartsType(kTotalChart, taskId, seqId, start, done());
        netChartsVM()->getAffairInteDataFromNetWithAffairChartsType(kNetChart, taskId, seqId, start, done());
        contentChartsVM()->getAffairInteDataFromNetWithAffairChartsType(kContentChart, taskId, seqId, start, done());
        errorChartsVM()->getAffairInteDataFromNetWithAffairChartsType(kErrorChart, taskId, seqId, start, done());
        return;
    }
    totalChartsVM()->getInteDataFromNetWithChartsType(kTotalChart, taskId, start, done());
    netChartsVM()->getInteDataFromNetWithChartsType(isStream() ? kStreamNetChart : kNetChart, taskId, start, done());
    if (!isStream()) contentChartsVM()->getInteDataFromNetWithChartsType(kContentChart, taskId, start, done());
    errorChartsVM()->getInteDataFromNetWithChartsType(kErrorChart, taskId, start, done());
}

int64_t QVNWIntelligenceViewController::summaryStatus() {
    return isStream() ? summaryStreamVM()->status : summaryPageVM()->status;
}

void QVNWIntelligenceViewController::summaryArrived(const std::optional<NSError>& error) {
    if (error) return Common::showErrorCode(this, error->code());
    const int64_t status = summaryStatus();
    if (status == kSuccess) return tableView()->reloadData();
    // A new key is fetched; the user reloads by pulling or picking a period.
    if (status == kExpiredNetworkKey) return QuvarelTool::getAuthKeyFromNetCompleteHandle([](const auto&) {});
    Common::showErrorCode(this, kAnyFailure);
}

// The chart builders show the status's own empty text; a chart's status is not tested here.
void QVNWIntelligenceViewController::chartArrived(const std::optional<NSError>& error) {
    if (error) return Common::showErrorCode(this, error->code());
    tableView()->reloadData();
}

void QVNWIntelligenceViewController::endRefreshing() {
    if (auto header = platform::RefreshHeader::of(tableView()); header && header->isRefreshing())
        header->endRefreshing();
}

// --- table ---------------------------------------------------------------------------------------

std::shared_ptr<UITableView> QVNWIntelligenceViewController::tableView() {
    if (tableView_) return tableView_;
    folds_.reset(kSections);
    tableView_ = UITableView::initWithFrame(CGRectZero, UITableViewStyleGrouped);
    view()->addSubview(tableView_);
    platform::makeConstraints(tableView_, [&](platform::ConstraintMaker& make) {
        // Flush with the page: our grouped table leaves no top gap to pull the table up over.
        make.edges().equalTo(view());
    });
    tableView_->setTableFooterView(std::make_shared<UIView>());
    tableView_->showsVerticalScrollIndicator = false;
    tableView_->setBackgroundColor(colorFromHexCode(kBackground));
    tableView_->separatorStyle = UITableViewCellSeparatorStyleNone;
    tableView_->rowHeight = UITableViewAutomaticDimension;
    auto me = std::static_pointer_cast<QVNWIntelligenceViewController>(self());
    tableView_->setDataSource(me);
    tableView_->setDelegate(me);
    tableView_->registerClass(OverViewChartsCell::staticClass(), kTopLineCellId);
    tableView_->registerClass(QVNWLineChartsCell::staticClass(), kLineCellId);
    tableView_->registerClass(QVNWBarChartsCell::staticClass(), kBarCellId);
    std::weak_ptr<QVNWIntelligenceViewController> weak = me;
    auto header = platform::RefreshHeader::headerWithRefreshingBlock([weak] {
        if (auto page = weak.lock()) page->pullToRefresh();
    });
    header->stateLabel()->setTextColor(colorFromHexCode("#7c8fa7"));
    header->lastUpdatedTimeLabel()->setTextColor(colorFromHexCode("#7c8fa7"));
    header->attachTo(tableView_);
    return tableView_;
}

void QVNWIntelligenceViewController::buttonAction(const std::shared_ptr<UIButton>& button) {
    folds_.toggle(button, *tableView());
}

int64_t QVNWIntelligenceViewController::numberOfSectionsInTableView(std::shared_ptr<UITableView>) {
    return kSections;
}

int64_t QVNWIntelligenceViewController::numberOfRowsInSection(std::shared_ptr<UITableView>, int64_t section) {
    if (isFolded(section)) return 0;
    switch (section) {
        case 0: return 2;
        case 1: return isStream() ? 1 : 2;
        default: return 1;
    }
}

double QVNWIntelligenceViewController::estimatedHeightForRow(std::shared_ptr<UITableView>,
                                                             std::shared_ptr<NSIndexPath> path) {
    return path && !isFolded(path->section()) ? kRowEstimate : 0;
}

double QVNWIntelligenceViewController::estimatedHeightForHeaderInSection(std::shared_ptr<UITableView>, int64_t) {
    return bySize(130, 126);
}

double QVNWIntelligenceViewController::heightForFooterInSection(std::shared_ptr<UITableView>, int64_t) {
    return bySize(45, 35);
}

std::shared_ptr<UIView> QVNWIntelligenceViewController::viewForHeaderInSection(std::shared_ptr<UITableView>,
                                                                               int64_t section) {
    if (section < 0 || section >= kSections) return nullptr;
    intelligenceView = QVNWIntelligenceView::init();
    intelligenceView->setBackgroundColor(colorFromHexCode(kBackground));
    headBtn = FoldableChartSections::headerButton(
        section, intelligenceView,
        FoldableChartSections::calling(std::static_pointer_cast<QVNWIntelligenceViewController>(self())));
    fillHeader(*intelligenceView, section);
    return headBtn;
}

namespace {

void setColumns(QVNWIntelligenceView& header, const std::array<const char*, 3>& captions,
                const std::array<std::string, 3>& figures) {
    header.subtitleLb1()->setText(captions[0]);
    header.subtitleLb2()->setText(captions[1]);
    header.subtitleLb3()->setText(captions[2]);
    header.valueLb1()->setText(figures[0]);
    header.valueLb2()->setText(figures[1]);
    header.valueLb3()->setText(figures[2]);
}

}  // namespace

void QVNWIntelligenceViewController::fillHeader(QVNWIntelligenceView& header, int64_t section) {
    const int64_t kind = taskSummaryType;
    const bool pageLike = kind == 0 || kind == 1 || kind == 4 || kind == 5 || kind == 6 || kind == 8;
    if (!pageLike && !isStream()) return;
    if (section == 2) return fillErrorHeader(header);
    if (isStream()) {
        auto vm = summaryStreamVM();
        if (section == 0) {
            header.titleLabel()->setText(T::networkFigures);
            setColumns(header, {T::dns, T::tcpConnect, T::firstPacket},
                       {vm->summaryDNSTime(), vm->summaryConnectTime(), vm->summaryFirstPacketTime()});
        } else {
            header.titleLabel()->setText(T::playbackFigures);
            setColumns(header, {T::fluency, T::firstRun, T::playInFiveS},
                       {vm->summaryFluency(), vm->summaryFirstRun(), vm->summaryPlayInFiveS()});
        }
        return;
    }
    auto vm = summaryPageVM();
    if (section == 0) {
        header.titleLabel()->setText(T::networkFigures);
        setColumns(header, {T::dns, T::connect, T::firstPacket},
                   {vm->summaryDNSTime(), vm->summaryConnectTime(), vm->summaryFirstPacketTime()});
    } else {
        header.titleLabel()->setText(T::contentFigures);
        setColumns(header, {T::totalBytes, T::pageObjects, T::downloadRate},
                   {vm->summaryTotalByte(), vm->summaryPageObjectCount(), vm->summaryDownloadRate()});
    }
}

// Only the columns of the error types there are: none gives the no-data text alone.
void QVNWIntelligenceViewController::fillErrorHeader(QVNWIntelligenceView& header) {
    header.titleLabel()->setText(T::topErrors);
    auto vm = errorChartsVM();
    const int64_t n = vm->errorTypeNumber();
    if (n == 0) return header.noDataLabel()->setText(T::noData);
    const std::shared_ptr<UILabel> captions[] = {header.subtitleLb1(), n > 1 ? header.subtitleLb2() : nullptr,
                                                 n > 2 ? header.subtitleLb3() : nullptr};
    const std::shared_ptr<UILabel> figures[] = {header.valueLb1(), header.valueLb2(), header.valueLb3()};
    for (int64_t i = 0; i < std::min<int64_t>(n, 3); ++i) {
        captions[i]->setText(vm->summaryErrorNameWithNumber(i).value_or(""));
        figures[i]->setText(vm->summaryErrorOccupyWithNumber(i));
    }
}

std::shared_ptr<UIView> QVNWIntelligenceViewController::viewForFooterInSection(std::shared_ptr<UITableView>,
                                                                               int64_t section) {
    auto footer = folds_.footer(
        section, bySize(10, 7), bySize(35, 32),
        FoldableChartSections::calling(std::static_pointer_cast<QVNWIntelligenceViewController>(self())));
    footView = footer.view;
    tipsButton = footer.button;
    return footView;
}

std::shared_ptr<UITableViewCell> QVNWIntelligenceViewController::cellForRowAtIndexPath(
    std::shared_ptr<UITableView> table, std::shared_ptr<NSIndexPath> path) {
    if (!path) return nullptr;
    if (path->section() == 2) return errorCell(table, path);
    return lineCell(table, path, path->row() == 0);
}

namespace {

template <class Cell>
void drawLine(Cell& cell, QVNWChartsIndicatorViewModel& vm) {
    auto chart = cell.chartView();
    auto panel = cell.chartsView();
    QuvarelTool_Charts::setDataWithView(panel, chart, vm.xAxisArray(), vm.yPointArray(), vm.xPointArray(),
                                        vm.lineCount(), {}, vm.nameArray(), kLineCount, kLineTime, vm.tickUnit(),
                                        vm.dateTimeFormat(), vm.yMinPoint(), vm.yMaxPoint(), vm.status);
    const double right = chart->hasDrawableData() ? kLineRightWithData : 0;
    platform::remakeConstraints(chart, [&](platform::ConstraintMaker& make) {
        make.edges().equalTo(panel).insets(UIEdgeInsetsMake(kChartTop, 0, kChartBottom, right));
    });
}

}  // namespace

std::shared_ptr<UITableViewCell> QVNWIntelligenceViewController::lineCell(const std::shared_ptr<UITableView>& table,
                                                                         const std::shared_ptr<NSIndexPath>& path,
                                                                         bool total) {
    if (total) {
        auto cell = shownCellOrNew<OverViewChartsCell>(table, path, kTopLineCellId);
        drawLine(*cell, *totalChartsVM());
        return cell;
    }
    auto cell = shownCellOrNew<QVNWLineChartsCell>(table, path, kLineCellId);
    drawLine(*cell, path->section() == 0 ? *netChartsVM() : *contentChartsVM());
    return cell;
}

std::shared_ptr<UITableViewCell> QVNWIntelligenceViewController::errorCell(const std::shared_ptr<UITableView>& table,
                                                                          const std::shared_ptr<NSIndexPath>& path) {
    auto cell = shownCellOrNew<QVNWBarChartsCell>(table, path, kBarCellId);
    auto chart = cell->chartView();
    auto panel = cell->chartsView();
    auto vm = errorChartsVM();
    QuvarelTool_Charts::setStackedBarDataWithView(panel, chart, vm->yPointArray(), vm->xPointArray(), vm->lineCount(),
                                                  vm->nameArray(), vm->tickUnit(), vm->status);
    const double right = chart->hasDrawableData() ? (ChartBuild::isLargeScreen() ? 32.5 : 20) : 0;
    platform::remakeConstraints(chart, [&](platform::ConstraintMaker& make) {
        make.edges().equalTo(panel).insets(UIEdgeInsetsMake(kChartTop, 0, kChartBottom, right));
    });
    return cell;
}
