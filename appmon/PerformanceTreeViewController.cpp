// Two levels over one set of section flags: the host's charts and the picked
// URI's, each level with its own three view models, which keep their last
// replies while the other level shows. Loading and a pull test the first
// chart's status; after a pick every reply reloads, whatever its status. Only
// the newest load's replies reload or speak (the base sees to it), so a slow
// reply of a level left behind changes nothing on screen.
#include "appmon/PerformanceTreeViewController.h"

#include <algorithm>
#include <cmath>

#include "app/Factory.h"
#include "app/NetworkPageSupport.h"
#include "app/SessionKeys.h"
#include "appmon/AnalysisTexts.h"
#include "appmon/NetworkTexts.h"
#include "appmon/TreeTexts.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/ui/Layout.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIScreen.h"

QV_REGISTER_CLASS(PerformanceTreeViewController, ChartPage, QV_METHOD("hideCoverView", hideCoverView))

using NetworkPage::hex;
using platform::ui::smallOrLarge;

namespace performance_tree {

constexpr double kBarHeight = 44;
constexpr double kDropDownHeight = 155;
// The table reaches under the bar by this much.
constexpr double kTableUnderBar = 20;

std::shared_ptr<UIImage> indicator(const char* name) {
    auto image = UIImage::imageNamed(name);
    return image ? image->imageWithRenderingMode(UIImageRenderingModeAlwaysOriginal) : nullptr;
}

// The bar's width as laid out: nothing that is not finite, never past the row.
double barWidth(double width) {
    const double room = std::max(0.0, UIScreen::mainScreen()->bounds().size.width - 30);
    return std::isfinite(width) ? std::clamp(width, 0.0, room) : 0;
}

std::string valueWithUnit(const std::string& value, const std::string& unit) {
    return value.empty() ? std::string() : value + unit;
}

ChartPageDescription levelDescription(bool uriLevel) {
    using Setter = ChartPageSection::Setter;
    using Average = ChartPageSection::Average;
    namespace A = AnalysisText;
    auto d = ChartPageDescription{};
    d.pageName = TreeText::pageName;
    d.headerHeight = 55;
    d.footerHeight = 40;
    // The view models are the page's own, by level (viewModel).
    if (uriLevel) {
        d.sections = {{A::httpResponseParts, nullptr, Setter::StackedArea, A::unitSeconds, Average::None},
                      {TreeText::averageThroughput, nullptr, Setter::Line, A::unitPerMinute, Average::Chart},
                      {A::transferredData, nullptr, Setter::StackedArea, A::unitKilobytes, Average::Chart}};
    } else {
        d.sections = {{TreeText::slowestUris, nullptr, Setter::Line, A::unitSeconds, Average::Chart},
                      {TreeText::averageThroughput, nullptr, Setter::Line, A::unitPerMinute, Average::Chart},
                      // The error chart keeps the layout its cell gives it.
                      {TreeText::httpAndNetworkErrorRate, nullptr, Setter::StackedArea, A::unitPercent,
                       Average::Chart, false}};
    }
    return d;
}

}  // namespace performance_tree

std::shared_ptr<PerformanceTreeViewController> PerformanceTreeViewController::initWithName(
    std::string name, std::string value, std::string unit, double width, Arg mobileAppId, Arg baseonId,
    Arg timePeriod, Arg mobileAppVersionFilterId, std::string hostId, double treeWidth) {
    auto page = std::make_shared<PerformanceTreeViewController>();
    page->values_ = {std::move(name),       std::move(value),       std::move(unit),
                     width,                 std::move(mobileAppId), std::move(baseonId),
                     std::move(timePeriod), std::move(mobileAppVersionFilterId), std::move(hostId),
                     treeWidth};
    return page;
}

const ChartPageDescription& PerformanceTreeViewController::description() const {
    static const ChartPageDescription host = performance_tree::levelDescription(false);
    static const ChartPageDescription uri = performance_tree::levelDescription(true);
    return isChartsChildTree ? uri : host;
}

// --- view models --------------------------------------------------------------------

std::shared_ptr<ChartsTreeViewModel> PerformanceTreeViewController::uriVM() { return treeVM(0); }
std::shared_ptr<ChartsTreeViewModel> PerformanceTreeViewController::throughputVM() { return treeVM(1); }
std::shared_ptr<ChartsTreeViewModel> PerformanceTreeViewController::errorVM() { return treeVM(2); }
std::shared_ptr<ChartsChildTreeViewModel> PerformanceTreeViewController::performanceVM() { return childVM(0); }
std::shared_ptr<ChartsChildTreeViewModel> PerformanceTreeViewController::childThroughputVM() { return childVM(1); }
std::shared_ptr<ChartsChildTreeViewModel> PerformanceTreeViewController::uriByteVM() { return childVM(2); }

std::shared_ptr<ChartsTreeViewModel> PerformanceTreeViewController::treeVM(size_t type) {
    auto& slot = treeVMs_[type];
    if (!slot) slot = ChartsTreeViewModel::initWithChartsTreeType(type);
    return slot;
}

std::shared_ptr<ChartsChildTreeViewModel> PerformanceTreeViewController::childVM(size_t type) {
    auto& slot = childVMs_[type];
    if (!slot) slot = ChartsChildTreeViewModel::initWithChartsChildTreeType(type);
    return slot;
}

std::shared_ptr<ChartsSeriesViewModel> PerformanceTreeViewController::viewModel(size_t section) {
    if (section >= 3) return nullptr;
    if (isChartsChildTree) return childVM(section);
    return treeVM(section);
}

void PerformanceTreeViewController::sendChart(size_t section, BaseViewModel::CompletionHandler done) {
    std::weak_ptr<PerformanceTreeViewController> weak =
        std::static_pointer_cast<PerformanceTreeViewController>(self());
    auto counted = [weak, done = std::move(done)](const std::optional<NSError>& error) {
        if (auto me = weak.lock()) ++me->repliesArrived_;
        if (done) done(error);
    };
    const auto& v = values_;
    if (isChartsChildTree) {
        if (auto vm = std::dynamic_pointer_cast<ChartsChildTreeViewModel>(viewModel(section)))
            vm->refreshDataWithTimePeriod(v.timePeriod, v.mobileAppVersionFilterId, v.baseonId, v.hostId, uriId,
                                          v.mobileAppId, std::move(counted));
    } else if (auto vm = std::dynamic_pointer_cast<ChartsTreeViewModel>(viewModel(section))) {
        vm->refreshDataWithTimePeriod(v.timePeriod, v.mobileAppVersionFilterId, v.baseonId, v.hostId, v.mobileAppId,
                                      std::move(counted));
    }
}

// --- loading ------------------------------------------------------------------------

void PerformanceTreeViewController::viewDidLoadImpl() {
    // Not the base's loading: this page reads no selection key and hears no picker.
    UIViewController::viewDidLoadImpl();
    addHeadBar();
    auto table = tableView();
    auto root = view();
    auto bar = headBtn;
    platform::remakeConstraints(table, [&](platform::ConstraintMaker& make) {
        make.top().equalTo(bar, platform::LayoutAttribute::Bottom).offset(-performance_tree::kTableUnderBar);
        make.left().equalTo(root);
        make.right().equalTo(root);
        make.bottom().equalTo(root);
    });
    table->setHidden(false);
    Factory::addBlackItemToVC(std::static_pointer_cast<UIViewController>(self()));

    tipsBtnImageView = std::make_shared<UIImageView>();
    tipsBtnImageView->setImage(performance_tree::indicator(NetworkText::closedImage));
    tipsBtnImageView->setContentMode(UIViewContentModeScaleAspectFit);
    bar->addSubview(tipsBtnImageView);
    platform::makeConstraints(tipsBtnImageView, [&](platform::ConstraintMaker& make) {
        make.right().equalTo(bar).offset(-18);
        make.centerY().equalTo(bar);
        make.width().equalTo(20);
        make.height().equalTo(20);
    });
    tipsBtnImageView->layer()->zPosition = 10;

    scheduleView = std::make_shared<UIView>();
    scheduleView->setBackgroundColor(hex("4a5a6f"));
    scheduleView->layer()->cornerRadius = 3;
    scheduleView->setClipsToBounds(true);
    // Taps on the bar reach the header bar.
    scheduleView->setUserInteractionEnabled(false);
    bar->addSubview(scheduleView);
    layOutBar(smallOrLarge(14, 15), values_.width);

    const double fontSize = smallOrLarge(14, 15);
    valueLabel = std::make_shared<UILabel>();
    valueLabel->setTextColor(hex("eef2f6"));
    valueLabel->adjustsFontSizeToFitWidth = true;
    valueLabel->setFont(UIFont::systemFontOfSize(fontSize));
    valueLabel->setText(performance_tree::valueWithUnit(values_.value, values_.unit));
    bar->addSubview(valueLabel);
    platform::makeConstraints(valueLabel, [&](platform::ConstraintMaker& make) {
        make.right().equalTo(bar).offset(-smallOrLarge(58, 60));
        make.centerY().equalTo(bar);
    });

    nameLabel = std::make_shared<UILabel>();
    nameLabel->setTextColor(hex(NetworkPage::kWhite));
    nameLabel->setText(values_.name);
    nameLabel->lineBreakMode = NSLineBreakByTruncatingMiddle;
    nameLabel->setFont(UIFont::systemFontOfSize(fontSize));
    bar->addSubview(nameLabel);
    const double nameWidth = std::max(0.0, UIScreen::mainScreen()->bounds().size.width - 180);
    platform::makeConstraints(nameLabel, [&](platform::ConstraintMaker& make) {
        make.left().equalTo(bar).offset(smallOrLarge(21, 30));
        make.centerY().equalTo(bar);
        make.width().equalTo(nameWidth);
    });

    if (auto stack = navigationController()) stack->setNavigationBarHidden(false);
    root->setBackgroundColor(hex(NetworkPage::kBackground));
    setTitle(TreeText::title);

    addCoverView();
    addTreeView();
    std::weak_ptr<PerformanceTreeViewController> weak =
        std::static_pointer_cast<PerformanceTreeViewController>(self());
    bar->addEventHandler(
        [weak](const std::shared_ptr<UIControl>&) {
            if (auto me = weak.lock()) me->headBarTapped();
        },
        UIControlEventTouchUpInside);
    // Above the table, the cover and the drop-down folding up behind it.
    bar->layer()->zPosition = 10;
    initUserInterface();
    isChartsChildTree = false;
    reload();
}

void PerformanceTreeViewController::addHeadBar() {
    headBtn = UIButton::buttonWithType<UIButton>(UIButtonTypeCustom);
    headBtn->setBackgroundColor(hex("#28384b"));
    auto root = view();
    root->addSubview(headBtn);
    platform::makeConstraints(headBtn, [&](platform::ConstraintMaker& make) {
        make.left().equalTo(root);
        make.top().equalTo(root);
        make.right().equalTo(root);
        make.height().equalTo(performance_tree::kBarHeight);
    });
}

void PerformanceTreeViewController::layOutBar(double inset, double width) {
    auto bar = headBtn;
    const double shown = performance_tree::barWidth(width);
    platform::remakeConstraints(scheduleView, [&](platform::ConstraintMaker& make) {
        make.left().equalTo(bar).offset(inset);
        make.centerY().equalTo(bar);
        make.height().equalTo(32);
        make.width().equalTo(shown);
    });
}

void PerformanceTreeViewController::initUserInterface() {
    std::weak_ptr<PerformanceTreeViewController> weak =
        std::static_pointer_cast<PerformanceTreeViewController>(self());
    // Only this page's drop-down: an earlier page's, kept alive by its pending
    // reply, must not disable this bar.
    NSNotificationCenter::defaultCenter()->addObserver(
        this, QVNotification::uriRowCount, perTreeTableView, [weak](const NSNotification& n) {
            if (auto me = weak.lock()) me->changeUriRowCount(PerformanceTreeTableView::rowCountOf(n));
        });
}

void PerformanceTreeViewController::changeUriRowCount(int64_t count) {
    if (count != 0) return;
    tipsBtnImageView->setHidden(true);
    headBtn->setUserInteractionEnabled(false);
}

// --- the drop-down ------------------------------------------------------------------

void PerformanceTreeViewController::addCoverView() {
    coverView = NetworkPage::addCover(view(), self(), QV_SEL("hideCoverView"));
}

void PerformanceTreeViewController::addTreeView() {
    auto host = std::make_shared<AppSelectFilterUriDataModel>();
    host->name = values_.name;
    host->unit = values_.unit;
    host->value = values_.value;
    const auto& v = values_;
    perTreeTableView = PerformanceTreeTableView::initWithMobileAppId(
        v.mobileAppId, v.baseonId, v.timePeriod, v.mobileAppVersionFilterId, v.hostId, host, v.treeWidth);
    perTreeTableView->treeDelegate =
        std::static_pointer_cast<PerformanceTreeTableViewDelegate>(
            std::static_pointer_cast<PerformanceTreeViewController>(self()));
    perTreeTableView->setFrame(CGRectMake(0, performance_tree::kBarHeight, view()->bounds().size.width,
                                          performance_tree::kDropDownHeight));
    perTreeTableView->setHidden(true);
    view()->addSubview(perTreeTableView);
}

void PerformanceTreeViewController::headBarTapped() {
    const bool opening = perTreeTableView->isHidden();
    displayTreeTableView(opening);
    coverView->setHidden(!opening);
}

void PerformanceTreeViewController::displayTreeTableView(bool show) {
    NetworkPage::foldDropDown(perTreeTableView, tipsBtnImageView, show, view()->bounds().size.width,
                              performance_tree::kDropDownHeight, performance_tree::indicator(NetworkText::openImage),
                              performance_tree::indicator(NetworkText::closedImage));
}

void PerformanceTreeViewController::hideCoverView() {
    if (!perTreeTableView->isHidden()) displayTreeTableView(false);
    coverView->setHidden(true);
}

// --- a pick -------------------------------------------------------------------------

void PerformanceTreeViewController::didSelectTreeIndexWithName(const std::string& name, const std::string& value,
                                                               const std::string& unit, double width,
                                                               const std::string& pickedUriId, bool hostRow) {
    hideCoverView();
    nameLabel->setText(name);
    valueLabel->setText(performance_tree::valueWithUnit(value, unit));
    layOutBar(15, width);
    uriId = pickedUriId;
    // The level's titles and charts show with its first reply, not before.
    isChartsChildTree = !hostRow;
    sendAll(false, false);
    // One overlay per page: a quick second pick replaces the first's.
    HUD = NetworkPage::flashOverlay(view(), HUD);
}
