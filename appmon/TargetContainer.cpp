// The shared container. Its view holds, above the pages and the menu bar, the
// cover, the time drop-down at the right edge and the version panel under the
// title; the navigation bar holds the back button, the version button and the
// time and alarm buttons. Everything runs on the main thread except the overlay
// flash, whose background task only hops back to the main queue.
#include "appmon/TargetContainer.h"

#include "RVSAppAgent/RVSAppAgentHost.h"
#include "app/AlarmViewModels.h"
#include "app/Factory.h"
#include "app/NotificationText.h"
#include "app/QuvarelConst.h"
#include "app/QuvarelTool.h"
#include "app/SlideInPanel.h"
#include "app/TargetScreenArguments.h"
#include "app/UIColorExtension.h"
#include "appmon/TimeTableView.h"
#include "appmon/VersionTableView.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/kits/ProgressOverlay.h"
#include "platform/kits/SideDrawerController.h"
#include "platform/ui/CALayer.h"
#include "platform/ui/Layout.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIScreen.h"

QV_REGISTER_CLASS(TargetContainer, PagedContainerController,
                  QV_METHOD("didSelectTimeIndex:", didSelectTimeIndex),
                  QV_METHOD("didSelectVersionIndex:", didSelectVersionIndex),
                  QV_METHOD("relodeUpRead", relodeUpRead), QV_METHOD("hideCoverView", hideCoverView),
                  QV_METHOD("displayTimeTableView:", displayTimeTableView),
                  QV_METHOD("displayVersionTableView:", displayVersionTableView))

namespace target_container {

constexpr double kDropDownSeconds = 0.3;
constexpr double kVersionPanelHeight = 200;
constexpr int64_t kTitleWidthUnits = 15;
// Counts from this one on show as "99+".
constexpr int64_t kBadgeCap = 99;

// The container whose selection keys stand; 0 when none does. A container
// released after a newer one has opened leaves the newer one's keys alone.
uint64_t gSelectionOwner = 0;
uint64_t gSelectionGenerations = 0;

std::shared_ptr<UIColor> hex(const char* code) { return UIColor_Extension::colorFromHexCode(code); }

const char* versionBackgroundImage() {
    const double height = platform::ui::mainScreenHeight();
    if (platform::ui::isSmallScreenHeight(height)) return "Version4";
    return height == 667 ? "Version6" : "Version6p";
}

}  // namespace target_container

TargetContainer::TargetContainer(const TargetContainerNames& names) : names_(&names) {
    const bool small = platform::ui::isSmallScreen();
    viewControllerClasses = names.pageClasses;
    titles = names.titles;
    menuViewStyle = 1;
    menuItemWidth = names.menuItemWidth;
    menuHeight = 35;
    titleSizeNormal = small ? 14 : 15;
    titleSizeSelected = small ? 15 : 16;
    titleColorNormal = target_container::hex("#7c8fa7");
    titleColorSelected = target_container::hex("#eef2f6");
    menuBGColor = target_container::hex("#1d2e42");
    // A fresh container starts without an earlier one's choices, even those a
    // previous run left in the store.
    if (names.selectionOwnedWhileStacked) {
        selectionGeneration_ = target_container::gSelectionOwner = ++target_container::gSelectionGenerations;
        removeSelectionKeys();
    }
}

TargetContainer::~TargetContainer() {
    NSNotificationCenter::defaultCenter()->removeObserver(this);
    dropSelection();
}

std::weak_ptr<TargetContainer> TargetContainer::weakSelf() {
    return std::static_pointer_cast<TargetContainer>(self());
}

std::shared_ptr<AlarmUnReadCountViewModel> TargetContainer::unReadVM() {
    if (!unReadVM_) unReadVM_ = AlarmUnReadCountViewModel::initWithTargetId(targetId, names().countType);
    return unReadVM_;
}

std::shared_ptr<QVNWAlarmCountViewModel> TargetContainer::nwUnReadTaskVM() {
    if (!nwUnReadTaskVM_) nwUnReadTaskVM_ = QVNWAlarmCountViewModel::initWithTaskId(std::to_string(targetId));
    return nwUnReadTaskVM_;
}

void TargetContainer::viewDidLoadImpl() {
    PagedContainerController::viewDidLoadImpl();
    if (names().darkBackground) view()->setBackgroundColor(target_container::hex("#1d2e42"));
    if (!names().versionButton) setTitle(targetName);
    view()->setExclusiveTouch(names().exclusiveTouch);
    Factory::addBlackItemToVC(selfController());
    edgesForExtendedLayout = UIRectEdgeNone;
    addCoverView();
    addTimeView();
    if (names().versionButton) {
        addVersionView();
        addVersionBtn();
    }
    addBarButtonItem();
    if (names().alarmButton) {
        std::weak_ptr<TargetContainer> weak = weakSelf();
        NSNotificationCenter::defaultCenter()->addObserver(this, names().count.notification,
                                                           names().ownCountOnly ? self() : nullptr,
                                                           [weak](const NSNotification&) {
                                                               if (auto me = weak.lock()) me->relodeUpRead();
                                                           });
    }
    if (names().loadedNotification) NSNotificationCenter::defaultCenter()->postNotificationName(names().loadedNotification);
}

void TargetContainer::viewWillAppearImpl(bool animated) {
    PagedContainerController::viewWillAppearImpl(animated);
    upReadCount();
    // Until a count of this target arrives the badge shows none: the stored
    // count may be another target's. Once one has, a failed fetch keeps it shown
    // where the names let it.
    if (label_ && (names().badgeHiddenEachAppearance || !countKnown_)) label_->setHidden(true);
}

void TargetContainer::viewDidAppearImpl(bool animated) {
    PagedContainerController::viewDidAppearImpl(animated);
    if (!names().drawerOffWhenShown) return;
    if (auto drawer = SideDrawer::drawerController(this)) drawer->openDrawerGestureModeMask = SideDrawerOpenGestureModeNone;
    if (const char* key = names().removedWhenShownKey) {
        auto store = NSUserDefaults::standardUserDefaults();
        store->removeObjectForKey(key);
        store->synchronize();
    }
}

// The stack sends this with no parent only to a screen that it pops (or drops),
// never to one that it covers.
void TargetContainer::willMoveToParentViewControllerImpl(std::shared_ptr<UIViewController> parent) {
    PagedContainerController::willMoveToParentViewControllerImpl(parent);
    if (!parent) dropSelection();
}

void TargetContainer::dropSelection() {
    if (selectionGeneration_ == 0) return;
    if (selectionGeneration_ == target_container::gSelectionOwner) removeSelectionKeys();
    selectionGeneration_ = 0;
}

void TargetContainer::removeSelectionKeys() {
    auto store = NSUserDefaults::standardUserDefaults();
    store->removeObjectForKey(names_->versionKey);
    store->removeObjectForKey(names_->rangeKey);
    store->synchronize();
}

void TargetContainer::addCoverView() {
    coverView_ = SlideInPanel::addCover(view(), self(), QV_SEL("hideCoverView"));
}

void TargetContainer::addTimeView() {
    timeTableView_ = names().makeTimePicker();
    timeTableView_->timeDelegate = self();
    auto store = NSUserDefaults::standardUserDefaults();
    const char* rowKey = names().startRowKey;
    if (rowKey && store->objectForKey(rowKey).isNull()) rowKey = names().startRowFallbackKey;
    timeTableView_->selectStoredRow(rowKey ? store->integerForKey(rowKey) : 0);
    SlideInPanel::addPanel(view(), timeTableView_);
}

void TargetContainer::addVersionView() {
    const double width = view()->bounds().size.width;
    versionView_ = UIView::initWithFrame(CGRectMake(width / 4, 0, width / 2, target_container::kVersionPanelHeight));
    versionView_->layer()->cornerRadius = 3;
    versionView_->setClipsToBounds(true);
    view()->addSubview(versionView_);
    auto background = UIImageView::initWithImage(UIImage::imageNamed(target_container::versionBackgroundImage()));
    background->layer()->cornerRadius = 3;
    versionView_->addSubview(background);
    platform::makeConstraints(background, [](platform::ConstraintMaker& make) { make.edges().equalToSuperview(); });
    versionTalbeView_ = names().makeVersionPicker(*this);
    versionView_->addSubview(versionTalbeView_);
    platform::makeConstraints(versionTalbeView_, [](platform::ConstraintMaker& make) {
        make.edges().equalToSuperview().insets(UIEdgeInsetsMake(10, 5.5, 5.5, 5.5));
    });
    versionTalbeView_->versionDelegate = self();
    versionView_->setHidden(true);
}

void TargetContainer::addVersionBtn() {
    versionButton_ = UIButton::buttonWithType(UIButtonTypeCustom);
    versionButton_->setFrame(CGRectMake(0, 0, UIScreen::mainScreen()->bounds().size.width - 130, 30));
    versionButton_->setTitle(QuvarelTool::stringAtIndexByCount(targetName, target_container::kTitleWidthUnits),
                             UIControlStateNormal);
    versionButton_->titleLabel()->setFont(UIFont::systemFontOfSize(platform::ui::isSmallScreen() ? 19 : 20));
    versionButton_->setTitleColor(target_container::hex("#eef2f6"), UIControlStateNormal);
    versionButton_->setImage(UIImage::imageNamed("nav_xljt_up"), UIControlStateNormal);
    // The picture stands right of the title.
    const double imageWidth = versionButton_->imageView()->intrinsicContentSize().width;
    const double titleWidth = versionButton_->titleLabel()->intrinsicContentSize().width;
    versionButton_->titleEdgeInsets = UIEdgeInsetsMake(0, -imageWidth, 0, imageWidth);
    versionButton_->imageEdgeInsets = UIEdgeInsetsMake(0, titleWidth + 15, 0, -(titleWidth + 15));
    std::weak_ptr<TargetContainer> weak = weakSelf();
    versionButton_->addEventHandler(
        [weak](const std::shared_ptr<UIControl>&) {
            if (auto me = weak.lock()) me->versionButtonTapped();
        },
        UIControlEventTouchUpInside);
    navigationItem()->setTitleView(versionButton_);
}

void TargetContainer::addBarButtonItem() {
    std::weak_ptr<TargetContainer> weak = weakSelf();
    timeButton_ = Factory::pictureButton("nav_time", 5);
    timeButton_->addEventHandler(
        [weak](const std::shared_ptr<UIControl>&) {
            if (auto me = weak.lock()) me->timeButtonTapped();
        },
        UIControlEventTouchUpInside);
    if (!names().alarmButton) {
        navigationItem()->setRightBarButtonItems(
            {UIBarButtonItem::fixedSpace(0), UIBarButtonItem::initWithCustomView(timeButton_)});
        return;
    }
    alarmButton_ = Factory::pictureButton("leftbar_alarm", 0);
    alarmButton_->addEventHandler(
        [weak](const std::shared_ptr<UIControl>&) {
            if (auto me = weak.lock()) me->alarmButtonTapped();
        },
        UIControlEventTouchUpInside);

    label_ = UIView::make<UILabel>(CGRectMake(15, -5, 17, 17));
    label_->layer()->cornerRadius = 8.5;
    label_->setClipsToBounds(true);
    label_->setBackgroundColor(target_container::hex("ec3a3a"));
    label_->setFont(UIFont::systemFontOfSize(8));
    label_->setTextColor(target_container::hex("eef2f6"));
    label_->setTextAlignment(NSTextAlignmentCenter);
    label_->setUserInteractionEnabled(false);
    label_->setHidden(true);
    alarmButton_->addSubview(label_);

    navigationItem()->setRightBarButtonItems(
        {UIBarButtonItem::fixedSpace(0), UIBarButtonItem::initWithCustomView(timeButton_),
         UIBarButtonItem::fixedSpace(platform::ui::isSmallScreen() ? 5 : 10),
         UIBarButtonItem::initWithCustomView(alarmButton_)});
}

void TargetContainer::timeButtonTapped() {
    const bool open = timeTableView_->isHidden();
    displayTimeTableView(open);
    coverView_->setHidden(!open);
    if (!versionButton_) return;
    versionButton_->setSelected(false);
    displayVersionTableView(false);
}

void TargetContainer::versionButtonTapped() {
    const bool open = versionView_->isHidden();
    displayVersionTableView(open);
    coverView_->setHidden(!open);
    // The versions do not dim the page.
    coverView_->setBackgroundColor(open ? UIColor::clearColor() : UIColor::blackColor());
    if (!timeTableView_->isHidden()) displayTimeTableView(false);
    versionButton_->setSelected(!versionButton_->isSelected());
}

void TargetContainer::alarmButtonTapped() {
    if (auto alarms = makeTargetScreen(names().alarmScreenClass, targetId, targetName)) {
        if (auto stack = navigationController()) stack->pushViewController(alarms, true);
    }
    hideCoverView();
}

void TargetContainer::hideCoverView() {
    if (!coverView_) return;
    if (versionButton_) versionButton_->setSelected(false);
    if (!timeTableView_->isHidden()) displayTimeTableView(false);
    displayVersionTableView(false);
    coverView_->setHidden(true);
}

void TargetContainer::displayTimeTableView(bool open) {
    if (timeTableView_) SlideInPanel::display(view(), timeTableView_, open);
}

void TargetContainer::displayVersionTableView(bool open) {
    if (!versionView_) return;
    const double width = view()->bounds().size.width;
    const double height = open ? target_container::kVersionPanelHeight : -target_container::kVersionPanelHeight;
    if (open) versionView_->setHidden(false);
    std::weak_ptr<TargetContainer> weak = weakSelf();
    UIView::animateWithDuration(
        target_container::kDropDownSeconds,
        [panel = versionView_, width, height] { panel->setFrame(CGRectMake(width / 4, 0, width / 2, height)); },
        [weak, open](bool) {
            auto me = weak.lock();
            // A panel opened again while it was folding stays open, its cover clear.
            if (!me || open || me->versionView_->frame().size.height > 0) return;
            me->versionView_->setHidden(true);
            me->coverView_->setBackgroundColor(UIColor::blackColor());
        });
    versionButton_->setImage(UIImage::imageNamed(open ? "nav_xljt_down" : "nav_xljt_up"), UIControlStateNormal);
}

void TargetContainer::upReadCount() {
    if (!names().alarmButton) return;
    std::weak_ptr<TargetContainer> weak = weakSelf();
    auto answered = [weak](const std::optional<NSError>& error) {
        auto me = weak.lock();
        if (!me) return;
        ++me->countFetchesAnswered_;
        me->countKnown_ = me->countKnown_ || !error;
    };
    if (names().countsNetworkAlarms)
        UnreadCounts::refresh(nwUnReadTaskVM(), names().count, self(), answered);
    else
        UnreadCounts::refresh(unReadVM(), names().count, self(), answered);
}

void TargetContainer::relodeUpRead() {
    if (!label_) return;
    // The stored count may be another target's, from a late reply of a screen
    // opened before this one: the badge then stays as it is.
    const auto stored = UnreadCounts::storedCountFor(names().count, std::to_string(targetId));
    if (!stored) return;
    const int64_t count = *stored;
    const int64_t cap = target_container::kBadgeCap;
    label_->setText(count < cap ? std::to_string(count) : std::to_string(cap) + "+");
    label_->setHidden(count < 1);
}

void TargetContainer::didSelectVersionIndex(std::string versionId) {
    hideCoverView();
    announceThenStore(names().versionNotification, names().versionKey, versionId);
}

void TargetContainer::didSelectTimeIndex(std::string label) {
    hideCoverView();
    if (names().periodLabelInfoKey) {
        timePeriod = label;
        // Observers take the label from the user info: the key still holds the old one.
        NSNotificationCenter::defaultCenter()->postNotificationName(
            names().rangeNotification, nullptr,
            platform::PlistDictionary{{names().periodLabelInfoKey, label},
                                      {names().periodIndexInfoKey, static_cast<int64_t>(selectedIndex())}});
        auto store = NSUserDefaults::standardUserDefaults();
        store->setObject(platform::PlistValue(label), names().rangeKey);
        store->synchronize();
        return;
    }
    auto period = QuvarelConst::timePeriodForIntime(label);
    if (!period) return;
    timePeriod = *period;
    announceThenStore(names().rangeNotification, names().rangeKey, timePeriod);
}

// Observers read the new value from the object: the key still holds the old one.
void TargetContainer::announceThenStore(const char* notification, const char* key, const std::string& value) {
    NSNotificationCenter::defaultCenter()->postNotificationName(notification, NotificationText::withText(value));
    auto store = NSUserDefaults::standardUserDefaults();
    store->setObject(platform::PlistValue(value), key);
    store->synchronize();
    flashOverlay();
}

void TargetContainer::flashOverlay() {
    HUD_ = ProgressOverlay::showHUDAddedTo(view(), true);
    // Each flash hides its own overlay: a quicker second choice leaves none behind.
    std::weak_ptr<ProgressOverlay> shown = HUD_;
    rvs::RVSDispatchAsync(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [shown] {
        rvs::RVSDispatchSync(dispatch_get_main_queue(), [shown] {
            if (auto overlay = shown.lock()) overlay->hide(true);
        });
    });
}
