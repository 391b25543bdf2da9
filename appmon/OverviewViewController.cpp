// Both charts go out at once on every load; only section 0's reply status is
// tested (the lead request): 200 reloads, -1 refreshes the token, anything else
// says "请求失败". Section 1's reply reloads whatever its status. A reply that a
// newer request of the same chart replaced changes nothing.
#include "appmon/OverviewViewController.h"

#include "app/Common.h"
#include "app/NotificationText.h"
#include "app/QVErrorTexts.h"
#include "app/QuvarelTool.h"
#include "app/SessionKeys.h"
#include "app/UIViewExtension.h"
#include "appmon/NetworkTexts.h"
#include "charts/OverViewChartsCell.h"
#include "charts/QuvarelToolCharts.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/net/NSURLError.h"
#include "platform/ui/Layout.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UIScreen.h"

QV_REGISTER_CLASS(OverviewViewController, NetworkTabPage,
                  QV_METHOD("numberOfSectionsInTableView:", numberOfSections),
                  QV_METHOD("tableView:numberOfRowsInSection:", numberOfRows),
                  QV_METHOD("tableView:cellForRowAtIndexPath:", cellForRow),
                  QV_METHOD("tableView:viewForHeaderInSection:", viewForHeader),
                  QV_METHOD("tableView:viewForFooterInSection:", viewForFooter),
                  QV_METHOD("tableView:heightForHeaderInSection:", heightForHeader),
                  QV_METHOD("tableView:heightForFooterInSection:", heightForFooter),
                  QV_METHOD("tableView:estimatedHeightForRowAtIndexPath:", estimatedHeightForRow),
                  QV_METHOD("tableView:didSelectRowAtIndexPath:", didSelectRow))

using NetworkPage::hex;
using NetworkPage::smallOr;

namespace network_overview {

constexpr int64_t kStatusOK = 200;
constexpr int64_t kTokenExpired = -1;
constexpr const char* kChartCell = "OverHostPerCell";
constexpr int64_t kLineCount = 8;
constexpr int64_t kLineTime = 86400000;

}  // namespace network_overview

const char* OverviewViewController::pageName() const { return NetworkText::overviewPageName; }

std::shared_ptr<HostViewModel> OverviewViewController::hostPerVM() {
    if (!hostPerVM_) hostPerVM_ = HostViewModel::initWithChartsHostType(0);
    return hostPerVM_;
}

std::shared_ptr<HostViewModel> OverviewViewController::hostThrVM() {
    if (!hostThrVM_) hostThrVM_ = HostViewModel::initWithChartsHostType(1);
    return hostThrVM_;
}

void OverviewViewController::viewDidLoadImpl() {
    UIViewController::viewDidLoadImpl();
    view()->setBackgroundColor(hex(NetworkPage::kBackground));
    auto selection = NetworkPage::readSelection();
    mobileAppId = selection.mobileAppId;
    version = selection.version;
    timePeriod = selection.timePeriod;
    initUserInterface();
    tableView()->setHidden(false);
    fetch(false);
}

void OverviewViewController::initUserInterface() {
    std::weak_ptr<OverviewViewController> weak = std::static_pointer_cast<OverviewViewController>(self());
    auto centre = NSNotificationCenter::defaultCenter();
    centre->addObserver(this, QVNotification::ChangeAppTimePeriod, nullptr, [weak](const NSNotification& n) {
        if (auto me = weak.lock()) me->changeTimePeriod(NotificationText::of(n));
    });
    centre->addObserver(this, QVNotification::ChangeVersion, nullptr, [weak](const NSNotification& n) {
        if (auto me = weak.lock()) me->changeVersion(NotificationText::of(n));
    });
}

void OverviewViewController::changeTimePeriod(const Arg& period) {
    timePeriod = period;
    if (NetworkPage::periodResetsVersion()) version = std::string();
    fetch(false);
}

void OverviewViewController::changeVersion(const Arg& picked) {
    version = picked;
    fetch(false);
}

void OverviewViewController::fetch(bool pull) {
    std::weak_ptr<OverviewViewController> weak = std::static_pointer_cast<OverviewViewController>(self());
    int64_t section = 0;
    for (const auto& vm : {hostPerVM(), hostThrVM()}) {
        vm->refreshDataWithTimePeriod(timePeriod, version, mobileAppId,
                                      [weak, section, pull](const std::optional<NSError>& error) {
                                          if (auto me = weak.lock()) me->chartArrived(section, pull, error);
                                      });
        ++section;
    }
}

void OverviewViewController::chartArrived(int64_t section, bool pull, const std::optional<NSError>& error) {
    ++repliesArrived_;
    if (pull) NetworkPage::endRefreshing(tableView());
    if (error) {
        if (error->code() != NSURLErrorCancelled) Common::showErrorMsg(this, error->localizedDescription());
        return;
    }
    const int64_t status = hostPerVM()->status;
    if (section == 1 || status == network_overview::kStatusOK) {
        tableView()->reloadData();
    } else if (status == network_overview::kTokenExpired) {
        QuvarelTool::getTokenFromNetCompleteHandle([](const std::optional<NSError>&) {});
    } else {
        Common::showErrorMsg(this, QVErrorText::requestFailed);
    }
}

std::string OverviewViewController::averageText(ChartsSeriesViewModel& vm) {
    if (!vm.averageValue) return {};
    const std::string& average = *vm.averageValue;
    if (average.empty() || average == NetworkText::notAvailable) return average;
    return average + vm.tickUnit();
}

// --- the table ----------------------------------------------------------------------

std::shared_ptr<UITableView> OverviewViewController::tableView() {
    if (tableView_) return tableView_;
    tableView_ = UITableView::initWithFrame(view()->bounds(), UITableViewStyleGrouped);
    tableView_->setTableFooterView(UIView::initWithFrame(CGRectZero));
    tableView_->showsVerticalScrollIndicator = false;
    tableView_->setBackgroundColor(hex(NetworkPage::kBackground));
    tableView_->separatorStyle = UITableViewCellSeparatorStyleNone;
    tableView_->setDataSource(self());
    tableView_->setDelegate(self());
    auto root = view();
    root->addSubview(tableView_);
    platform::makeConstraints(tableView_,
                              [&](platform::ConstraintMaker& make) { make.edges().equalTo(root).insets(UIEdgeInsetsMake(-20, 0, 0, 0)); });
    std::weak_ptr<OverviewViewController> weak = std::static_pointer_cast<OverviewViewController>(self());
    NetworkPage::addGreyRefreshHeader(tableView_, [weak] {
        if (auto me = weak.lock()) me->fetch(true);
    });
    return tableView_;
}

void OverviewViewController::buttonAction(int64_t section) {
    if (section < 0 || section >= static_cast<int64_t>(deleteSecArr.size())) return;
    deleteSecArr[static_cast<size_t>(section)] = !deleteSecArr[static_cast<size_t>(section)];
    tableView()->reloadData();
    if (!deleteSecArr[static_cast<size_t>(section)]) {
        tableView()->scrollToRowAtIndexPath(NSIndexPath::indexPathForRow(0, section), UITableViewScrollPositionMiddle,
                                            false);
    }
}

int64_t OverviewViewController::numberOfSections(std::shared_ptr<UITableView>) {
    return static_cast<int64_t>(deleteSecArr.size());
}

int64_t OverviewViewController::numberOfRows(std::shared_ptr<UITableView>, int64_t section) {
    if (section < 0 || section >= static_cast<int64_t>(deleteSecArr.size())) return 0;
    return deleteSecArr[static_cast<size_t>(section)] ? 0 : 1;
}

std::shared_ptr<UIView> OverviewViewController::viewForHeader(std::shared_ptr<UITableView>, int64_t section) {
    std::weak_ptr<OverviewViewController> weak = std::static_pointer_cast<OverviewViewController>(self());
    headBtn = std::make_shared<UIButton>();
    headBtn->setTag(section);
    UIView_Extension::setWidth(*headBtn, UIScreen::mainScreen()->bounds().size.width);
    headBtn->addEventHandler(
        [weak, section](const std::shared_ptr<UIControl>&) {
            if (auto me = weak.lock()) me->buttonAction(section);
        },
        UIControlEventTouchUpInside);
    overView = OverView::init();
    overView->setBackgroundColor(hex(NetworkPage::kBackground));
    auto button = headBtn;
    button->addSubview(overView);
    platform::makeConstraints(overView, [&](platform::ConstraintMaker& make) { make.edges().equalTo(button); });
    const bool slowest = section == 0;
    overView->titleLabel()->setText(slowest ? NetworkText::slowestHosts : NetworkText::busiestHosts);
    overView->averageLabel()->setText(averageText(slowest ? *hostPerVM() : *hostThrVM()));
    headBtn->layer()->zPosition = 10;
    return headBtn;
}

std::shared_ptr<UIView> OverviewViewController::viewForFooter(std::shared_ptr<UITableView>, int64_t section) {
    std::weak_ptr<OverviewViewController> weak = std::static_pointer_cast<OverviewViewController>(self());
    footView = std::make_shared<UIView>();
    tipsButton = std::make_shared<UIButton>();
    tipsButton->setTag(section);
    tipsButton->setBackgroundColor(hex("#344355"));
    tipsButton->layer()->cornerRadius = 3;
    tipsButton->setClipsToBounds(true);
    tipsButton->setUserInteractionEnabled(true);
    tipsButton->addEventHandler(
        [weak, section](const std::shared_ptr<UIControl>&) {
            if (auto me = weak.lock()) me->buttonAction(section);
        },
        UIControlEventTouchUpInside);
    const bool closed = numberOfRows(tableView(), section) == 0;
    if (closed) {
        tipsButton->setImage(UIImage::imageNamed(NetworkText::closedImage), UIControlStateNormal);
        tipsButton->setImage(UIImage::imageNamed(NetworkText::openImage), UIControlStateSelected);
    } else {
        tipsButton->setImage(UIImage::imageNamed(NetworkText::openImage), UIControlStateNormal);
    }
    auto foot = footView;
    foot->addSubview(tipsButton);
    const double side = smallOr(7, 10);
    platform::makeConstraints(tipsButton, [&](platform::ConstraintMaker& make) {
        make.top().equalTo(foot).offset(-5);
        make.left().equalTo(foot).offset(side);
        make.right().equalTo(foot).offset(-side);
        make.height().equalTo(smallOr(32, 35));
    });
    return footView;
}

double OverviewViewController::heightForHeader(std::shared_ptr<UITableView>, int64_t) { return 55; }

double OverviewViewController::heightForFooter(std::shared_ptr<UITableView>, int64_t) { return smallOr(35, 40); }

double OverviewViewController::estimatedHeightForRow(std::shared_ptr<UITableView>, std::shared_ptr<NSIndexPath>) {
    return 208;
}

void OverviewViewController::didSelectRow(std::shared_ptr<UITableView>, std::shared_ptr<NSIndexPath>) {}

std::shared_ptr<UITableViewCell> OverviewViewController::cellForRow(std::shared_ptr<UITableView> table,
                                                                     std::shared_ptr<NSIndexPath> path) {
    auto cell = shownCellOrNew<OverViewChartsCell>(table, path, network_overview::kChartCell);
    auto card = cell->chartsView();
    auto chart = cell->chartView();
    namespace Q = QuvarelTool_Charts;
    if (path->section() == 0) {
        auto& vm = *hostPerVM();
        Q::setDataWithView(card, chart, vm.xAxisArray(), vm.yPointArray(), vm.xPointArray(), vm.lineCount(),
                           vm.colorArray(), vm.nameArray(), network_overview::kLineCount, network_overview::kLineTime,
                           NetworkText::secondsUnit, vm.dateTimeFormat(), vm.yMinPoint(), vm.yMaxPoint(), vm.status);
    } else {
        auto& vm = *hostThrVM();
        Q::setAreaDataDrawFilledWithView(card, chart, vm.xAxisArray(), vm.colorArray(), vm.nameArray(),
                                         NetworkText::rpmUnit, vm.dateTimeFormat(), vm.stackedLines(), vm.status);
    }
    const double right = chart->hasDrawableData() ? 15 : 0;
    platform::remakeConstraints(chart, [&](platform::ConstraintMaker& make) {
        make.edges().equalTo(card).insets(UIEdgeInsetsMake(50, 0, 5, right));
    });
    return cell;
}
