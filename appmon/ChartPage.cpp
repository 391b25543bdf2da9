// A load sends the lead request and one request per section, all at once. Each
// load gets a number; the view models keep only their newest request's reply,
// so only the newest load's completions reload the table or show a message,
// while every completion of a pull still ends the refresh header. The lead
// request's status decides: 200 reloads, -1 refreshes the token (no reload, no
// retry), anything else says "请求失败"; other requests reload whatever their
// status, since their charts show the no-data texts themselves.
#include "appmon/ChartPage.h"

#include "app/Common.h"
#include "app/NotificationText.h"
#include "app/QVErrorTexts.h"
#include "app/QuvarelTool.h"
#include "app/SessionKeys.h"
#include "app/UIColorExtension.h"
#include "app/UIViewExtension.h"
#include "appmon/AppListTexts.h"
#include "charts/ChartsViewModels.h"
#include "charts/FoldableChartSections.h"
#include "charts/IntelligenceView.h"
#include "charts/OverView.h"
#include "charts/OverViewChartsCell.h"
#include "charts/QuvarelToolCharts.h"
#include "charts/StackedLines.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/kits/AnalyticsClient.h"
#include "platform/kits/PullToRefresh.h"
#include "platform/kits/SideDrawerController.h"
#include "platform/net/NSURLError.h"
#include "platform/ui/Layout.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UIScreen.h"

using platform::ui::smallOrLarge;

QV_REGISTER_CLASS(ChartPage, UIViewController, QV_METHOD("numberOfSectionsInTableView:", numberOfSectionsInTableView),
                  QV_METHOD("tableView:numberOfRowsInSection:", numberOfRowsInSection),
                  QV_METHOD("tableView:estimatedHeightForRowAtIndexPath:", estimatedHeightForRow),
                  QV_METHOD("tableView:heightForHeaderInSection:", heightForHeaderInSection),
                  QV_METHOD("tableView:estimatedHeightForHeaderInSection:", estimatedHeightForHeaderInSection),
                  QV_METHOD("tableView:heightForFooterInSection:", heightForFooterInSection),
                  QV_METHOD("tableView:viewForHeaderInSection:", viewForHeaderInSection),
                  QV_METHOD("tableView:viewForFooterInSection:", viewForFooterInSection),
                  QV_METHOD("tableView:cellForRowAtIndexPath:", cellForRowAtIndexPath))

namespace chart_page {

using UIColor_Extension::colorFromHexCode;

constexpr const char* kBackground = "#1d2e42";
constexpr const char* kChartCellId = "OverHostPerCell";
constexpr int64_t kSuccess = 200;
constexpr int64_t kExpiredToken = -1;
constexpr double kRowEstimate = 208;
constexpr double kSmallFooterHeight = 35;
// The table reaches 20 points above the page, under the grouped style's top gap.
constexpr double kTableTop = -20;
// The chart view inside the card; the right inset leaves room for data only.
constexpr double kChartTop = 50, kChartBottom = 5, kChartRightWithData = 15;
// The line builder's fixed arguments.
constexpr int64_t kLineCount = 8;
constexpr int64_t kLineTime = 86400000;

// A time or version text as the page keeps it: an empty time is no time.
std::optional<std::string> nonEmpty(std::optional<std::string> text) {
    if (text && text->empty()) return std::nullopt;
    return text;
}

bool isCancelled(const NSError& error) { return error.code() == NSURLErrorCancelled; }

}  // namespace chart_page

ChartPageDescription ChartPageDescription::forApplication(const char* pageName) {
    ChartPageDescription d;
    d.targetKey = QVKey::mobileAppId;
    d.versionKey = QVKey::versionId;
    d.timeKey = QVKey::AppDetailTimePeriod;
    d.fallbackTimeKey = QVKey::timePeriod;
    d.periodNotification = QVNotification::ChangeAppTimePeriod;
    d.versionNotification = QVNotification::ChangeVersion;
    d.pickerRowKey = QVKey::ChangeVersionIndexPath;
    d.pageName = pageName;
    return d;
}

ChartPageDescription ChartPageDescription::forKeyUrl(const char* pageName) {
    ChartPageDescription d;
    d.targetKey = QVKey::mobileKeyUrlId;
    d.versionKey = QVKey::keyVersionId;
    d.timeKey = QVKey::keyTimePeriod;
    d.fallbackTimeKey = nullptr;
    d.periodNotification = QVNotification::ChangeKeyUrlVersionTimePeriod;
    d.versionNotification = QVNotification::ChangeKeyVersion;
    d.pickerRowKey = QVKey::ChangeKeyUrlVersionIndexPath;
    d.pageName = pageName;
    return d;
}

ChartPage::~ChartPage() { NSNotificationCenter::defaultCenter()->removeObserver(this); }

// --- life cycle --------------------------------------------------------------------------------

void ChartPage::viewDidLoadImpl() {
    UIViewController::viewDidLoadImpl();
    view()->setBackgroundColor(chart_page::colorFromHexCode(chart_page::kBackground));
    readSelection();
    observePickers();
    tableView()->setHidden(false);
    sendAll(false);
}

void ChartPage::viewWillAppearImpl(bool animated) {
    UIViewController::viewWillAppearImpl(animated);
    AnalyticsClient::shared().beginLogPageView(description().pageName);
}

void ChartPage::viewDidAppearImpl(bool animated) {
    UIViewController::viewDidAppearImpl(animated);
    if (auto drawer = SideDrawer::drawerController(this))
        drawer->openDrawerGestureModeMask = SideDrawerOpenGestureModeNone;
}

void ChartPage::viewWillDisappearImpl(bool animated) {
    UIViewController::viewWillDisappearImpl(animated);
    AnalyticsClient::shared().endLogPageView(description().pageName);
}

void ChartPage::readSelection() {
    const auto& d = description();
    auto store = NSUserDefaults::standardUserDefaults();
    targetId = store->stringForKey(d.targetKey);
    version = store->stringForKey(d.versionKey);
    timePeriod = chart_page::nonEmpty(store->stringForKey(d.timeKey));
    if (!timePeriod && d.fallbackTimeKey) timePeriod = chart_page::nonEmpty(store->stringForKey(d.fallbackTimeKey));
}

void ChartPage::observePickers() {
    const auto& d = description();
    std::weak_ptr<ChartPage> weak = std::static_pointer_cast<ChartPage>(self());
    auto center = NSNotificationCenter::defaultCenter();
    center->addObserver(this, d.periodNotification, nullptr, [weak](const NSNotification& n) {
        if (auto me = weak.lock()) me->changeTimePeriod(NotificationText::of(n));
    });
    center->addObserver(this, d.versionNotification, nullptr, [weak](const NSNotification& n) {
        if (auto me = weak.lock()) me->changeVersion(NotificationText::of(n));
    });
}

void ChartPage::changeTimePeriod(const std::optional<std::string>& period) {
    timePeriod = chart_page::nonEmpty(period);
    // Row 0 of the version picker is every version; a missing row reads 0 too.
    if (NSUserDefaults::standardUserDefaults()->integerForKey(description().pickerRowKey) == 0) version = "";
    reload();
}

void ChartPage::changeVersion(const std::optional<std::string>& versionId) {
    version = versionId;
    reload();
}

void ChartPage::reload() { sendAll(false); }

// --- requests ----------------------------------------------------------------------------------

std::shared_ptr<ChartsSeriesViewModel> ChartPage::viewModel(size_t section) {
    const auto& sections = description().sections;
    if (section >= sections.size()) return nullptr;
    if (viewModels_.size() < sections.size()) viewModels_.resize(sections.size());
    auto& slot = viewModels_[section];
    if (!slot && sections[section].makeViewModel) slot = sections[section].makeViewModel();
    return slot;
}

int64_t ChartPage::leadStatus() {
    auto lead = viewModel(0);
    return lead ? lead->status : 0;
}

void ChartPage::sendChart(size_t section, BaseViewModel::CompletionHandler done) {
    if (auto vm = viewModelAs<ChartsStoredTargetViewModel>(section))
        vm->refreshDataWithTimePeriod(timePeriod, version, targetId, std::move(done));
}

void ChartPage::sendAll(bool pulled, bool withLead) {
    const uint64_t load = ++load_;
    auto me = std::static_pointer_cast<ChartPage>(self());
    std::weak_ptr<ChartPage> weak = me;
    // A load's completions hold the page until they have run; a pull's do not.
    auto completion = [me, weak, pulled, load](bool lead) -> BaseViewModel::CompletionHandler {
        return [kept = pulled ? nullptr : me, weak, pulled, load, lead](const std::optional<NSError>& error) {
            auto page = weak.lock();
            if (!page) return;
            if (lead)
                page->leadArrived(load, error);
            else
                page->chartArrived(load, error);
            if (!pulled) return;
            if (auto header = platform::RefreshHeader::of(page->tableView()); header && header->isRefreshing())
                header->endRefreshing();
        };
    };
    const auto& d = description();
    if (withLead && d.ownLeadRequest) sendOwnLead(completion(true));
    for (size_t s = 0; s < d.sections.size(); ++s)
        sendChart(s, completion(withLead && !d.ownLeadRequest && s == 0));
}

void ChartPage::leadArrived(uint64_t load, const std::optional<NSError>& error) {
    if (!isCurrentLoad(load)) return;
    if (error) return showFailure(error);
    const int64_t status = leadStatus();
    if (status == chart_page::kSuccess) return tableView()->reloadData();
    if (status == chart_page::kExpiredToken)
        return QuvarelTool::getTokenFromNetCompleteHandle([](const std::optional<NSError>&) {});
    Common::showErrorMsg(this, QVErrorText::requestFailed);
}

void ChartPage::chartArrived(uint64_t load, const std::optional<NSError>& error) {
    if (!isCurrentLoad(load)) return;
    if (error) return showFailure(error);
    tableView()->reloadData();
}

void ChartPage::showFailure(const std::optional<NSError>& error) {
    if (!error || chart_page::isCancelled(*error)) return;
    Common::showErrorMsg(this, error->localizedDescription());
}

// --- table -------------------------------------------------------------------------------------

std::shared_ptr<UITableView> ChartPage::tableView() {
    if (tableView_) return tableView_;
    folds_.reset(description().sections.size());
    tableView_ = UITableView::initWithFrame(CGRectZero, UITableViewStyleGrouped);
    view()->addSubview(tableView_);
    platform::makeConstraints(tableView_, [&](platform::ConstraintMaker& make) {
        make.edges().equalTo(view()).insets(UIEdgeInsetsMake(chart_page::kTableTop, 0, 0, 0));
    });
    tableView_->setTableFooterView(std::make_shared<UIView>());
    tableView_->showsVerticalScrollIndicator = false;
    tableView_->setBackgroundColor(chart_page::colorFromHexCode(chart_page::kBackground));
    tableView_->separatorStyle = UITableViewCellSeparatorStyleNone;
    // Rows take the height their cell's layout gives.
    tableView_->rowHeight = UITableViewAutomaticDimension;
    tableView_->setDataSource(self());
    tableView_->setDelegate(self());
    addRefreshHeader();
    return tableView_;
}

void ChartPage::addRefreshHeader() {
    std::weak_ptr<ChartPage> weak = std::static_pointer_cast<ChartPage>(self());
    auto header = platform::RefreshHeader::headerWithRefreshingBlock([weak] {
        if (auto me = weak.lock()) me->sendAll(true);
    });
    header->stateLabel()->setTextColor(chart_page::colorFromHexCode("#7c8fa7"));
    header->lastUpdatedTimeLabel()->setTextColor(chart_page::colorFromHexCode("#7c8fa7"));
    header->attachTo(tableView_);
}

bool ChartPage::isClosed(int64_t section) const { return folds_.isFolded(section); }

void ChartPage::buttonAction(const std::shared_ptr<UIButton>& button) { folds_.toggle(button, *tableView()); }

int64_t ChartPage::numberOfSectionsInTableView(std::shared_ptr<UITableView>) {
    return static_cast<int64_t>(description().sections.size());
}

int64_t ChartPage::numberOfRowsInSection(std::shared_ptr<UITableView>, int64_t section) {
    return isClosed(section) ? 0 : 1;
}

double ChartPage::estimatedHeightForRow(std::shared_ptr<UITableView>, std::shared_ptr<NSIndexPath>) {
    return chart_page::kRowEstimate;
}

double ChartPage::heightForHeaderInSection(std::shared_ptr<UITableView>, int64_t) {
    return description().headerHeight.value_or(UITableViewAutomaticDimension);
}

double ChartPage::estimatedHeightForHeaderInSection(std::shared_ptr<UITableView>, int64_t) {
    const auto& d = description();
    if (d.headerHeight) return *d.headerHeight;
    return smallOrLarge(d.estimatedHeaderSmall, d.estimatedHeaderLarge);
}

double ChartPage::heightForFooterInSection(std::shared_ptr<UITableView>, int64_t) {
    return smallOrLarge(chart_page::kSmallFooterHeight, description().footerHeight);
}

std::shared_ptr<UIView> ChartPage::viewForHeaderInSection(std::shared_ptr<UITableView>, int64_t section) {
    if (section < 0 || size_t(section) >= description().sections.size()) return nullptr;
    if (description().header == ChartPageDescription::Header::Intelligence) {
        headerView = IntelligenceView::init();
        headerView->setBackgroundColor(chart_page::colorFromHexCode(chart_page::kBackground));
        fillHeader(*headerView, size_t(section));
    } else {
        headerView = plainHeader(size_t(section));
    }
    headBtn = FoldableChartSections::headerButton(section, headerView, FoldableChartSections::calling(
                                                                           std::static_pointer_cast<ChartPage>(self())));
    return headBtn;
}

std::shared_ptr<UIView> ChartPage::plainHeader(size_t section) {
    auto header = OverView::init();
    header->setBackgroundColor(chart_page::colorFromHexCode(chart_page::kBackground));
    const auto& row = description().sections[section];
    header->titleLabel()->setText(row.title);
    std::string average;
    if (row.average == ChartPageSection::Average::Chart) {
        auto vm = viewModel(section);
        const auto& value = vm->averageValue;
        if (value && *value == AppListText::notAvailable)
            average = *value;
        else if (value && !value->empty())
            average = *value + vm->tickUnit();
    }
    header->averageLabel()->setText(average);
    return header;
}

std::shared_ptr<UIView> ChartPage::viewForFooterInSection(std::shared_ptr<UITableView>, int64_t section) {
    auto footer = folds_.footer(section, smallOrLarge(7, 10), smallOrLarge(32, 35),
                                FoldableChartSections::calling(std::static_pointer_cast<ChartPage>(self())));
    footView = footer.view;
    tipsButton = footer.button;
    return footView;
}

// --- rows --------------------------------------------------------------------------------------

std::shared_ptr<UITableViewCell> ChartPage::cellForRowAtIndexPath(std::shared_ptr<UITableView> table,
                                                                  std::shared_ptr<NSIndexPath> path) {
    auto cell = shownCellOrNew<OverViewChartsCell>(table, path, chart_page::kChartCellId);
    if (path && path->section() >= 0) drawChart(*cell, size_t(path->section()));
    return cell;
}

void ChartPage::drawChart(OverViewChartsCell& cell, size_t section) {
    auto vm = viewModel(section);
    if (!vm) return;
    const auto& row = description().sections[section];
    auto card = cell.chartsView();
    auto chart = cell.chartView();
    namespace Q = QuvarelTool_Charts;
    if (row.setter == ChartPageSection::Setter::StackedArea) {
        Q::setAreaDataDrawFilledWithView(card, chart, vm->xAxisArray(), vm->colorArray(), vm->nameArray(), row.unit,
                                         vm->dateTimeFormat(), vm->stackedLines(), vm->status);
    } else {
        Q::setDataWithView(card, chart, vm->xAxisArray(), vm->yPointArray(), vm->xPointArray(), vm->lineCount(),
                           vm->colorArray(), vm->nameArray(), chart_page::kLineCount, chart_page::kLineTime, row.unit,
                           vm->dateTimeFormat(), vm->yMinPoint(), vm->yMaxPoint(), vm->status);
    }
    if (!row.relayoutChart) return;
    const double right = chart->hasDrawableData() ? chart_page::kChartRightWithData : 0;
    platform::remakeConstraints(chart, [&](platform::ConstraintMaker& make) {
        make.edges().equalTo(card).insets(UIEdgeInsetsMake(chart_page::kChartTop, 0, chart_page::kChartBottom, right));
    });
}
