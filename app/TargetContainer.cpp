// The shared container. Its view holds, above the pages and the menu bar, the
// cover and the time drop-down at the right edge (then whatever the kind's title
// opens); the navigation bar holds the back button, the kind's title and the
// time and alarm buttons. Everything runs on the main thread.
#include "app/TargetContainer.h"

#include "app/Factory.h"
#include "app/SlideInPanel.h"
#include "app/TargetScreenArguments.h"
#include "app/TimePickerTableView.h"
#include "app/UIColorExtension.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/ui/CALayer.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIScreen.h"

QV_REGISTER_CLASS(TargetContainer, PagedContainerController,
                  QV_METHOD("didSelectTimeIndex:", didSelectTimeIndex),
                  QV_METHOD("relodeUpRead", relodeUpRead), QV_METHOD("hideCoverView", hideCoverView),
                  QV_METHOD("displayTimeTableView:", displayTimeTableView))

namespace target_container {

// Counts from this one on show as "99+".
constexpr int64_t kBadgeCap = 99;

std::shared_ptr<UIColor> hex(const char* code) { return UIColor_Extension::colorFromHexCode(code); }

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
}

TargetContainer::~TargetContainer() { NSNotificationCenter::defaultCenter()->removeObserver(this); }

std::weak_ptr<TargetContainer> TargetContainer::weakSelf() {
    return std::static_pointer_cast<TargetContainer>(self());
}

void TargetContainer::viewDidLoadImpl() {
    PagedContainerController::viewDidLoadImpl();
    if (names().darkBackground) view()->setBackgroundColor(target_container::hex("#1d2e42"));
    Factory::addBlackItemToVC(selfController());
    edgesForExtendedLayout = UIRectEdgeNone;
    addCoverView();
    addTimeView();
    addTitle();
    addBarButtonItem();
    if (hasAlarmButton()) {
        std::weak_ptr<TargetContainer> weak = weakSelf();
        NSNotificationCenter::defaultCenter()->addObserver(this, names().count.notification,
                                                           hearsOwnCountOnly() ? self() : nullptr,
                                                           [weak](const NSNotification&) {
                                                               if (auto me = weak.lock()) me->relodeUpRead();
                                                           });
    }
}

void TargetContainer::viewWillAppearImpl(bool animated) {
    PagedContainerController::viewWillAppearImpl(animated);
    upReadCount();
    // Until a count of this target arrives the badge shows none: the stored
    // count may be another target's. Once one has, a failed fetch keeps it shown.
    if (label_ && !countKnown_) label_->setHidden(true);
}

void TargetContainer::addCoverView() {
    coverView_ = SlideInPanel::addCover(view(), self(), QV_SEL("hideCoverView"));
}

void TargetContainer::addTimeView() {
    timeTableView_ = names().makeTimePicker();
    timeTableView_->timeDelegate = self();
    const char* rowKey = startRowKey();
    timeTableView_->selectStoredRow(rowKey ? NSUserDefaults::standardUserDefaults()->integerForKey(rowKey) : 0);
    SlideInPanel::addPanel(view(), timeTableView_);
}

void TargetContainer::addBarButtonItem() {
    std::weak_ptr<TargetContainer> weak = weakSelf();
    timeButton_ = Factory::pictureButton("nav_time", 5);
    timeButton_->addEventHandler(
        [weak](const std::shared_ptr<UIControl>&) {
            if (auto me = weak.lock()) me->timeButtonTapped();
        },
        UIControlEventTouchUpInside);
    std::vector<std::shared_ptr<UIBarButtonItem>> items{UIBarButtonItem::fixedSpace(0),
                                                        UIBarButtonItem::initWithCustomView(timeButton_)};
    if (!hasAlarmButton()) {
        navigationItem()->setRightBarButtonItems(items);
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

    items.push_back(UIBarButtonItem::fixedSpace(platform::ui::isSmallScreen() ? 5 : 10));
    items.push_back(UIBarButtonItem::initWithCustomView(alarmButton_));
    navigationItem()->setRightBarButtonItems(items);
}

void TargetContainer::timeButtonTapped() {
    const bool open = timeTableView_->isHidden();
    displayTimeTableView(open);
    coverView_->setHidden(!open);
    foldTitlePanel();
}

void TargetContainer::alarmButtonTapped() {
    if (auto alarms = makeTargetScreen(names().alarmScreenClass, targetId, targetName)) {
        if (auto stack = navigationController()) stack->pushViewController(alarms, true);
    }
    hideCoverView();
}

void TargetContainer::hideCoverView() {
    if (!coverView_) return;
    foldTitlePanel();
    if (!timeTableView_->isHidden()) displayTimeTableView(false);
    coverView_->setHidden(true);
}

void TargetContainer::displayTimeTableView(bool open) {
    if (timeTableView_) SlideInPanel::display(view(), timeTableView_, open);
}

void TargetContainer::upReadCount() {
    if (!hasAlarmButton()) return;
    std::weak_ptr<TargetContainer> weak = weakSelf();
    fetchCount([weak](const std::optional<NSError>& error) {
        auto me = weak.lock();
        if (!me) return;
        ++me->countFetchesAnswered_;
        me->countKnown_ = me->countKnown_ || !error;
    });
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

void TargetContainer::didSelectTimeIndex(std::string label) {
    hideCoverView();
    timeChosen(label);
}
