#include "netmon/QVNWTaskViewController.h"

#include <iterator>

#include "app/AlarmViewModels.h"
#include "app/Factory.h"
#include "app/QuvarelTool.h"
#include "app/SessionKeys.h"
#include "app/SlideInPanel.h"
#include "app/UIColorExtension.h"
#include "app/UnreadCounts.h"
#include "netmon/QVNWSearchListViewController.h"
#include "netmon/QVNWTaskPageTexts.h"
#include "netmon/QVNWTaskTimeTableView.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/kits/SideDrawerController.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIScreen.h"

QV_REGISTER_CLASS(QVNWBaseTaskViewController, PagedContainerController)
QV_REGISTER_CLASS(QVNWTaskViewController, QVNWBaseTaskViewController,
                  QV_METHOD("didSelectTimeIndex:", didSelectTimeIndex), QV_METHOD("hideCoverView", hideCoverView),
                  QV_METHOD("displayTimeTableView:", displayTimeTableView),
                  QV_METHOD("relodeUpRead", relodeUpRead))

namespace task_browser {

// The pages in tab order: the tab index is the task kind.
constexpr const char* kPageClasses[] = {
    "QVNWPageViewController",   "QVNWFileViewController",   "QVNWPingViewController",
    "QVNWSMViewController",     "QVNWAffairViewController", "QVNWRMPageViewController",
    "QVNWRMFileViewController", "QVNWRMPingViewController", "QVNWRMAffairViewController"};
static_assert(std::size(kPageClasses) == std::size(QVNWTaskPageText::tabTitles));

constexpr const char* kTitle = "任务";
constexpr const char* kBackground = "#1d2e42";
// Per tab; the real-device kinds have the longer titles.
constexpr double kSmallWidths[] = {70, 70, 70, 75, 70, 95, 95, 95, 95};
constexpr double k667Widths[] = {68, 68, 68, 73, 68, 93, 93, 93, 93};
constexpr double kOtherWidths[] = {75, 75, 75, 80, 75, 100, 100, 100, 100};
static_assert(std::size(kSmallWidths) == std::size(kPageClasses));
// Every opening gesture of the drawer.
constexpr uint64_t kDrawerGestures = SideDrawerOpenGestureModeAll;

const double* itemWidths() {
    const double height = platform::ui::mainScreenHeight();
    if (platform::ui::isSmallScreenHeight(height)) return kSmallWidths;
    return height == 667 ? k667Widths : kOtherWidths;
}

}  // namespace task_browser

// --- the menu button ----------------------------------------------------------------

void QVNWBaseTaskViewController::viewWillAppearImpl(bool animated) {
    PagedContainerController::viewWillAppearImpl(animated);
    addMenuItemToVC();
}

void QVNWBaseTaskViewController::addMenuItemToVC() {
    auto dots = Factory::addMenuItemToVC(selfController());
    label = std::move(dots.app);
    label2 = std::move(dots.network);
}

// --- the browser --------------------------------------------------------------------

QVNWTaskViewController::QVNWTaskViewController() {
    const bool small = platform::ui::isSmallScreen();
    viewControllerClasses.assign(std::begin(task_browser::kPageClasses), std::end(task_browser::kPageClasses));
    titles.assign(std::begin(QVNWTaskPageText::tabTitles), std::end(QVNWTaskPageText::tabTitles));
    menuViewStyle = 1;
    menuHeight = 35;
    const double* widths = task_browser::itemWidths();
    itemsWidths.assign(widths, widths + std::size(task_browser::kPageClasses));
    titleSizeNormal = small ? 14 : 15;
    titleSizeSelected = small ? 15 : 16;
    titleColorNormal = UIColor_Extension::colorFromHexCode("#7c8fa7");
    titleColorSelected = UIColor_Extension::colorFromHexCode("#eef2f6");
    menuBGColor = UIColor_Extension::colorFromHexCode(task_browser::kBackground);
    otherGestureRecognizerSimultaneously = true;
}

QVNWTaskViewController::~QVNWTaskViewController() { NSNotificationCenter::defaultCenter()->removeObserver(this); }

void QVNWTaskViewController::viewDidLoadImpl() {
    QVNWBaseTaskViewController::viewDidLoadImpl();
    view()->setBackgroundColor(UIColor_Extension::colorFromHexCode(task_browser::kBackground));
    edgesForExtendedLayout = UIRectEdgeNone;
    setTitle(task_browser::kTitle);
    addCoverView();
    addTimeView();
    addBarButtonItem();
    // An account without the network product sees the buttons, which do nothing.
    const bool rights = !QuvarelTool::isNetWorkStatus();
    viewBtn_->setUserInteractionEnabled(rights);
    searchViewBtn_->setUserInteractionEnabled(rights);
    std::weak_ptr<QVNWTaskViewController> weak = std::static_pointer_cast<QVNWTaskViewController>(self());
    for (const char* name : {QVNotification::unReadCont, QVNotification::nwUnReadCont}) {
        NSNotificationCenter::defaultCenter()->addObserver(this, name, nullptr, [weak](const NSNotification&) {
            if (auto me = weak.lock()) me->relodeUpRead();
        });
    }
}

// The two counts run side by side.
void QVNWTaskViewController::viewWillAppearImpl(bool animated) {
    QVNWBaseTaskViewController::viewWillAppearImpl(animated);
    upReadCount();
    nwUpReadCount();
}

// Detail screens opened from here start again from the home period.
void QVNWTaskViewController::viewDidAppearImpl(bool animated) {
    QVNWBaseTaskViewController::viewDidAppearImpl(animated);
    if (auto drawer = SideDrawer::drawerController(this)) drawer->openDrawerGestureModeMask = task_browser::kDrawerGestures;
    auto store = NSUserDefaults::standardUserDefaults();
    store->removeObjectForKey(QVKey::AffairDetailTimePeriod);
    store->removeObjectForKey(QVKey::ChangeAffairDetailListIndexPath);
    store->removeObjectForKey(QVKey::TaskDetailTimePeriod);
    store->synchronize();
}

void QVNWTaskViewController::addCoverView() {
    coverView_ = SlideInPanel::addCover(view(), self(), QV_SEL("hideCoverView"));
}

void QVNWTaskViewController::addTimeView() {
    timeTableView_ = QVNWTaskTimeTableView::initWithTimeList();
    timeTableView_->selectStoredRow(NSUserDefaults::standardUserDefaults()->integerForKey(QVKey::ChangeTaskListIndexPath));
    timeTableView_->timeDelegate = self();
    SlideInPanel::addPanel(view(), timeTableView_);
}

void QVNWTaskViewController::addBarButtonItem() {
    std::weak_ptr<QVNWTaskViewController> weak = std::static_pointer_cast<QVNWTaskViewController>(self());
    viewBtn_ = Factory::pictureButton("nav_time", 5);
    viewBtn_->addEventHandler(
        [weak](const std::shared_ptr<UIControl>&) {
            if (auto me = weak.lock()) me->timeButtonTapped();
        },
        UIControlEventTouchUpInside);
    searchViewBtn_ = Factory::pictureButton("search4", 0);
    searchViewBtn_->addEventHandler(
        [weak](const std::shared_ptr<UIControl>&) {
            if (auto me = weak.lock()) me->searchButtonTapped();
        },
        UIControlEventTouchUpInside);
    navigationItem()->setRightBarButtonItems(
        {UIBarButtonItem::fixedSpace(0), UIBarButtonItem::initWithCustomView(viewBtn_),
         UIBarButtonItem::fixedSpace(platform::ui::isSmallScreen() ? 5 : 10),
         UIBarButtonItem::initWithCustomView(searchViewBtn_)});
}

void QVNWTaskViewController::timeButtonTapped() {
    const bool open = timeTableView_->isHidden();
    displayTimeTableView(open);
    coverView_->setHidden(!open);
}

void QVNWTaskViewController::searchButtonTapped() {
    if (auto stack = navigationController()) stack->pushViewController(std::make_shared<QVNWSearchListViewController>(), true);
}

void QVNWTaskViewController::displayTimeTableView(bool open) { SlideInPanel::display(view(), timeTableView_, open); }

void QVNWTaskViewController::hideCoverView() {
    if (!coverView_) return;
    if (!timeTableView_->isHidden()) displayTimeTableView(false);
    coverView_->setHidden(true);
}

// Receivers take the label from the announcement: the store still holds the old one.
void QVNWTaskViewController::didSelectTimeIndex(std::string picked) {
    hideCoverView();
    networkTimePeriod = picked;
    NSNotificationCenter::defaultCenter()->postNotificationName(
        QVNotification::ChangeNetWorkTimePeriod, nullptr,
        {{QVUserInfoKey::nwTimePeriod, picked}, {QVUserInfoKey::nwWMPageIndex, static_cast<int64_t>(selectedIndex())}});
    auto store = NSUserDefaults::standardUserDefaults();
    store->setObject(platform::PlistValue(picked), QVKey::networkTimePeriod);
    store->synchronize();
}

std::shared_ptr<AlarmUnReadCountViewModel> QVNWTaskViewController::unReadVM() {
    // Every application's alarms.
    if (!unReadVM_) unReadVM_ = AlarmUnReadCountViewModel::initWithTargetId(0, 10);
    return unReadVM_;
}

std::shared_ptr<QVNWAlarmCountViewModel> QVNWTaskViewController::nwUnReadVM() {
    if (!nwUnReadVM_) nwUnReadVM_ = QVNWAlarmCountViewModel::initWithTaskId("");
    return nwUnReadVM_;
}

void QVNWTaskViewController::upReadCount() { UnreadCounts::refresh(unReadVM(), UnreadCounts::kAccountApp, self()); }

void QVNWTaskViewController::nwUpReadCount() {
    UnreadCounts::refresh(nwUnReadVM(), UnreadCounts::kAccountNetwork, self());
}

void QVNWTaskViewController::relodeUpRead() {
    Factory::showDot(label, QVKey::unReadCont);
    Factory::showDot(label2, QVKey::nwUnReadCont);
}
