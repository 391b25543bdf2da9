// Every fetch carries the page's metric, period, version and application; only
// the newest reply changes the hosts (the view model sees to it). A reply of
// status 200 always sets the empty state with the reload, so rows never show
// above "暂无数据" and an emptied list never shows nothing. A metric pick that
// fails is handled like any other fetch, and the strip goes back to the metric
// whose hosts are still shown.
#include "appmon/PerformanceViewController.h"

#include "app/Common.h"
#include "app/NetworkPageSupport.h"
#include "app/NotificationText.h"
#include "app/QVErrorTexts.h"
#include "app/QVTexts.h"
#include "app/QuvarelConst.h"
#include "app/QuvarelTool.h"
#include "app/SessionKeys.h"
#include "appmon/NetworkTexts.h"
#include "appmon/PerformanceTreeViewController.h"
#include "appmon/PerformanceViewCell.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/ui/Layout.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIScreen.h"

QV_REGISTER_CLASS(PerformanceViewController, NetworkTabPage,
                  QV_METHOD("numberOfSectionsInTableView:", numberOfSections),
                  QV_METHOD("tableView:numberOfRowsInSection:", numberOfRows),
                  QV_METHOD("tableView:cellForRowAtIndexPath:", cellForRow),
                  QV_METHOD("tableView:viewForHeaderInSection:", viewForHeader),
                  QV_METHOD("tableView:heightForHeaderInSection:", heightForHeader),
                  QV_METHOD("tableView:estimatedHeightForRowAtIndexPath:", estimatedHeightForRow),
                  QV_METHOD("tableView:didSelectRowAtIndexPath:", didSelectRow),
                  QV_METHOD("didSelectTitleIndex:", didSelectTitleIndex),
                  QV_METHOD("hideCoverView", hideCoverView))

using NetworkPage::hex;
using platform::ui::smallOrLarge;

namespace performance_list {

constexpr int64_t kStatusOK = 200;
constexpr int64_t kTokenExpired = -1;
constexpr double kMenuHeight = 176;

std::shared_ptr<UIImage> arrow(const char* name) {
    auto image = UIImage::imageNamed(name);
    return image ? image->imageWithRenderingMode(UIImageRenderingModeAlwaysTemplate) : nullptr;
}

}  // namespace performance_list

std::shared_ptr<PerformanceViewController> PerformanceViewController::initWithMobileAppId(Arg) {
    return std::make_shared<PerformanceViewController>();
}

std::shared_ptr<AppSelectFilterViewModel> PerformanceViewController::appSelectFilterVM() {
    if (!appSelectFilterVM_) appSelectFilterVM_ = AppSelectFilterViewModel::initWithMobileAppId(mobileAppId.value_or(""));
    return appSelectFilterVM_;
}

// --- life cycle ---------------------------------------------------------------------

void PerformanceViewController::viewDidLoadImpl() {
    UIViewController::viewDidLoadImpl();
    auto selection = NetworkPage::readSelection();
    mobileAppId = selection.mobileAppId;
    version = selection.version;
    timePeriod = selection.timePeriod;
    view()->setBackgroundColor(hex(NetworkPage::kBackground));
    tableView()->setHidden(false);
    addCoverView();
    addTitleView();
    initUserInterface();
    std::weak_ptr<PerformanceViewController> weak = std::static_pointer_cast<PerformanceViewController>(self());
    responseBtn()->addEventHandler(
        [weak](const std::shared_ptr<UIControl>&) {
            auto me = weak.lock();
            if (!me) return;
            const bool opening = me->titleTableView->isHidden();
            me->displayTitleTableView(opening);
            me->coverView->setHidden(!opening);
        },
        UIControlEventTouchUpInside);
    headView()->layer()->zPosition = 10;
    fetch(Trigger::Load);
}

const char* PerformanceViewController::pageName() const { return NetworkText::listPageName; }

void PerformanceViewController::initUserInterface() {
    std::weak_ptr<PerformanceViewController> weak = std::static_pointer_cast<PerformanceViewController>(self());
    auto centre = NSNotificationCenter::defaultCenter();
    centre->addObserver(this, QVNotification::ChangeAppTimePeriod, nullptr, [weak](const NSNotification& n) {
        if (auto me = weak.lock()) me->changeTimePeriod(NotificationText::of(n));
    });
    centre->addObserver(this, QVNotification::ChangeVersion, nullptr, [weak](const NSNotification& n) {
        if (auto me = weak.lock()) me->changeVersion(NotificationText::of(n));
    });
}

void PerformanceViewController::changeTimePeriod(const Arg& period) {
    timePeriod = period;
    if (NetworkPage::periodResetsVersion()) version = std::string();
    fetch(Trigger::PeriodChange);
}

void PerformanceViewController::changeVersion(const Arg& picked) {
    version = picked;
    fetch(Trigger::VersionChange);
}

// --- fetching -----------------------------------------------------------------------

void PerformanceViewController::fetch(Trigger trigger) {
    std::weak_ptr<PerformanceViewController> weak = std::static_pointer_cast<PerformanceViewController>(self());
    Arg basis = baseonId;
    appSelectFilterVM()->refreshDataFromNetWithBaseonId(
        basis, timePeriod, version, mobileAppId, [weak, trigger, basis](const std::optional<NSError>& error) {
            if (auto me = weak.lock()) me->arrived(trigger, basis, error);
        });
}

void PerformanceViewController::arrived(Trigger trigger, const Arg& basis, const std::optional<NSError>& error) {
    auto vm = appSelectFilterVM();
    const bool failed = error || vm->status != performance_list::kStatusOK;
    if (error) {
        // A reply that a newer fetch replaced says nothing and changes nothing.
        if (error->code() != NSURLErrorCancelled) Common::showErrorMsg(this, error->localizedDescription());
    } else if (!failed) {
        shownBaseonId_ = basis;
        showProView();
        tableView()->reloadData();
    } else if (vm->status == performance_list::kTokenExpired) {
        QuvarelTool::getTokenFromNetCompleteHandle([](const std::optional<NSError>&) {});
    } else {
        Common::showErrorMsg(this, QVErrorText::requestFailed);
    }
    const bool superseded = error && error->code() == NSURLErrorCancelled;
    if (trigger == Trigger::MetricPick && failed && !superseded) showMetric(shownBaseonId_);
    if (trigger == Trigger::Pull || trigger == Trigger::MetricPick) NetworkPage::endRefreshing(tableView());
    ++repliesArrived_;
}

// The strip, the menu's mark and the basis sent next all name `basis`.
void PerformanceViewController::showMetric(const Arg& basis) {
    baseonId = basis;
    const auto& titles = titleTableView->titleArray();
    for (size_t row = 0; row < titles.size(); ++row) {
        auto id = QuvarelConst::baseonIdForInBaseonName(titles[row]);
        if (basis ? id == basis : row == 0) {
            responseBtn()->setTitle(titles[row], UIControlStateNormal);
            titleTableView->selectRowAtIndexPath(NSIndexPath::indexPathForRow(static_cast<int64_t>(row), 0), false,
                                                 UITableViewScrollPositionNone);
            return;
        }
    }
}

void PerformanceViewController::showProView() {
    auto table = tableView();
    if (appSelectFilterVM()->rowNumber() != 0) {
        auto none = UIView::initWithFrame(CGRectZero);
        none->setHidden(true);
        table->setTableFooterView(none);
        return;
    }
    if (!proView) {
        proView = PromptView::init();
        proView->setFrame(CGRectMake(0, 0, table->bounds().size.width, table->bounds().size.height));
    }
    proView->promptLabel()->setText(NetworkText::noData);
    table->setTableFooterView(proView);
    proView->setHidden(false);
}

// --- the strip and the metric menu --------------------------------------------------

std::shared_ptr<UIView> PerformanceViewController::headView() {
    if (headView_) return headView_;
    headView_ = NetworkPage::addTopStrip(view(), "#28384b");
    const double fontSize = smallOrLarge(14, 15);
    const double inset = smallOrLarge(14, 15);
    auto caption = std::make_shared<UILabel>();
    caption->setText(NetworkText::sortCaption);
    caption->setTextColor(hex(NetworkPage::kGrey));
    caption->setFont(UIFont::systemFontOfSize(fontSize));
    headView_->addSubview(caption);
    auto strip = headView_;
    platform::makeConstraints(caption, [&](platform::ConstraintMaker& make) {
        make.left().equalTo(strip).offset(inset);
        make.centerY().equalTo(strip);
    });
    arrowImageView = std::make_shared<UIImageView>();
    arrowImageView->setImage(performance_list::arrow(NetworkText::closedImage));
    arrowImageView->setContentMode(UIViewContentModeScaleAspectFit);
    headView_->addSubview(arrowImageView);
    platform::makeConstraints(arrowImageView, [&](platform::ConstraintMaker& make) {
        make.right().equalTo(strip).offset(-inset);
        make.centerY().equalTo(strip);
        make.width().equalTo(20);
        make.height().equalTo(20);
    });
    return headView_;
}

std::shared_ptr<UIButton> PerformanceViewController::responseBtn() {
    if (responseBtn_) return responseBtn_;
    auto strip = headView();
    responseBtn_ = std::make_shared<UIButton>();
    responseBtn_->setTitle(std::string(QVText::baseResponseTime), UIControlStateNormal);
    responseBtn_->setTitleColor(hex(NetworkPage::kWhite), UIControlStateNormal);
    responseBtn_->titleLabel()->setFont(UIFont::systemFontOfSize(smallOrLarge(14, 15)));
    strip->addSubview(responseBtn_);
    platform::makeConstraints(responseBtn_, [&](platform::ConstraintMaker& make) { make.edges().equalTo(strip); });
    return responseBtn_;
}

void PerformanceViewController::addCoverView() {
    coverView = NetworkPage::addCover(view(), self(), QV_SEL("hideCoverView"));
}

void PerformanceViewController::addTitleView() {
    titleTableView = TitleTableView::init();
    titleTableView->titleDelegate = self();
    titleTableView->setFrame(CGRectMake(0, NetworkPage::kStripHeight, view()->bounds().size.width,
                                        performance_list::kMenuHeight));
    titleTableView->setHidden(true);
    view()->addSubview(titleTableView);
}

void PerformanceViewController::displayTitleTableView(bool show) {
    NetworkPage::foldDropDown(titleTableView, arrowImageView, show, view()->bounds().size.width,
                              performance_list::kMenuHeight, performance_list::arrow(NetworkText::openImage),
                              performance_list::arrow(NetworkText::closedImage));
}

void PerformanceViewController::hideCoverView() {
    if (!titleTableView->isHidden()) displayTitleTableView(false);
    coverView->setHidden(true);
}

void PerformanceViewController::didSelectTitleIndex(std::string title) {
    hideCoverView();
    responseBtn()->setTitle(title, UIControlStateNormal);
    baseonId = QuvarelConst::baseonIdForInBaseonName(title);
    fetch(Trigger::MetricPick);
    // One overlay per page: a quick second pick replaces the first's.
    HUD = NetworkPage::flashOverlay(view(), HUD);
}

// --- the host list ------------------------------------------------------------------

std::shared_ptr<UITableView> PerformanceViewController::tableView() {
    if (tableView_) return tableView_;
    auto strip = headView();
    tableView_ = UITableView::initWithFrame(view()->bounds(), UITableViewStylePlain);
    tableView_->setDataSource(self());
    tableView_->setDelegate(self());
    tableView_->setTableFooterView(UIView::initWithFrame(CGRectZero));
    tableView_->showsVerticalScrollIndicator = false;
    tableView_->setBackgroundColor(hex(NetworkPage::kBackground));
    tableView_->separatorStyle = UITableViewCellSeparatorStyleNone;
    tableView_->registerClass(PerformanceViewCell::staticClass(), PerformanceViewCell::kReuseIdentifier);
    auto root = view();
    root->addSubview(tableView_);
    platform::makeConstraints(tableView_, [&](platform::ConstraintMaker& make) {
        make.top().equalTo(strip, platform::LayoutAttribute::Bottom).offset(smallOrLarge(7, 12));
        make.left().equalTo(root);
        make.right().equalTo(root);
        make.bottom().equalTo(root);
    });
    std::weak_ptr<PerformanceViewController> weak = std::static_pointer_cast<PerformanceViewController>(self());
    NetworkPage::addGreyRefreshHeader(tableView_, [weak] {
        if (auto me = weak.lock()) me->fetch(Trigger::Pull);
    });
    return tableView_;
}

int64_t PerformanceViewController::numberOfSections(std::shared_ptr<UITableView>) {
    return appSelectFilterVM()->rowNumber();
}

int64_t PerformanceViewController::numberOfRows(std::shared_ptr<UITableView>, int64_t) { return 1; }

std::shared_ptr<UIView> PerformanceViewController::viewForHeader(std::shared_ptr<UITableView>, int64_t) {
    auto gap = std::make_shared<UIView>();
    gap->setBackgroundColor(UIColor::clearColor());
    return gap;
}

double PerformanceViewController::heightForHeader(std::shared_ptr<UITableView>, int64_t section) {
    return section == 0 ? 0 : smallOrLarge(7, 12);
}

double PerformanceViewController::estimatedHeightForRow(std::shared_ptr<UITableView>, std::shared_ptr<NSIndexPath>) {
    return 44;
}

double PerformanceViewController::barWidthForRow(int64_t row) {
    auto vm = appSelectFilterVM();
    return performanceBarWidth(vm->valueForRow(0), vm->valueForRow(row), UIScreen::mainScreen()->bounds().size.width,
                               PerformanceViewCell::barRoom());
}

std::shared_ptr<UITableViewCell> PerformanceViewController::cellForRow(std::shared_ptr<UITableView> table,
                                                                        std::shared_ptr<NSIndexPath> path) {
    const int64_t host = path->section();
    auto cell = shownCellOrNew<PerformanceViewCell>(table, path, PerformanceViewCell::kReuseIdentifier);
    auto vm = appSelectFilterVM();
    cell->nameLabel()->setText(vm->nameForRow(host));
    const std::string value = vm->valueForRow(host);
    cell->valueLabel()->setText(value.empty() ? std::string() : value + vm->unitForRow(host));
    cell->setBarWidth(barWidthForRow(host));
    return cell;
}

void PerformanceViewController::didSelectRow(std::shared_ptr<UITableView>, std::shared_ptr<NSIndexPath> path) {
    const int64_t host = path->section();
    auto vm = appSelectFilterVM();
    if (host < 0 || host >= vm->rowNumber()) return;
    auto tree = PerformanceTreeViewController::initWithName(
        vm->nameForRow(host), vm->valueForRow(host), vm->unitForRow(host), barWidthForRow(host), mobileAppId, baseonId,
        timePeriod, version, vm->hostIdForRow(host), std::strtof(vm->valueForRow(0).c_str(), nullptr));
    // The list is no child of the page it sits in: the responder chain from its
    // place in that page's view finds the controller whose stack takes the tree.
    for (auto responder = view()->superview() ? view()->superview()->nextResponder() : nullptr; responder;
         responder = responder->nextResponder()) {
        if (auto owner = std::dynamic_pointer_cast<UIViewController>(responder)) {
            if (auto stack = owner->navigationController()) stack->pushViewController(tree, true);
            return;
        }
    }
}
