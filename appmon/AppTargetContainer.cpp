// The application containers' title: the version button, and under it the version
// panel (a picture behind the version list). Everything runs on the main thread
// except the overlay flash, whose background task only hops back to the main queue.
#include "appmon/AppTargetContainer.h"

#include "RVSAppAgent/RVSAppAgentHost.h"
#include "app/AlarmViewModels.h"
#include "app/NotificationText.h"
#include "app/QuvarelConst.h"
#include "app/QuvarelTool.h"
#include "app/TimePickerTableView.h"
#include "app/UIColorExtension.h"
#include "appmon/VersionTableView.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/kits/ProgressOverlay.h"
#include "platform/ui/CALayer.h"
#include "platform/ui/Layout.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIScreen.h"

QV_REGISTER_CLASS(AppTargetContainer, TargetContainer, QV_METHOD("didSelectVersionIndex:", didSelectVersionIndex),
                  QV_METHOD("displayVersionTableView:", displayVersionTableView))

namespace app_target_container {

constexpr double kDropDownSeconds = 0.3;
constexpr double kVersionPanelHeight = 200;
constexpr int64_t kTitleWidthUnits = 15;

// The container whose selection keys stand; 0 when none does. A container
// released after a newer one has opened leaves the newer one's keys alone.
uint64_t gSelectionOwner = 0;
uint64_t gSelectionGenerations = 0;

const char* versionBackgroundImage() {
    const double height = platform::ui::mainScreenHeight();
    if (platform::ui::isSmallScreenHeight(height)) return "Version4";
    return height == 667 ? "Version6" : "Version6p";
}

}  // namespace app_target_container

AppTargetContainer::AppTargetContainer(const AppTargetContainerNames& names)
    : TargetContainer(names.target), appNames_(&names) {
    // A fresh container starts without an earlier one's choices, even those a
    // previous run left in the store.
    if (names.selectionOwnedWhileStacked) {
        selectionGeneration_ = app_target_container::gSelectionOwner = ++app_target_container::gSelectionGenerations;
        removeSelectionKeys();
    }
}

AppTargetContainer::~AppTargetContainer() { dropSelection(); }

std::weak_ptr<AppTargetContainer> AppTargetContainer::weakApp() {
    return std::static_pointer_cast<AppTargetContainer>(self());
}

void AppTargetContainer::fetchCount(BaseViewModel::CompletionHandler answered) {
    if (!unReadVM_) unReadVM_ = AlarmUnReadCountViewModel::initWithTargetId(targetId, appNames_->countType);
    UnreadCounts::refresh(unReadVM_, names().count, self(), std::move(answered));
}

// The stack sends this with no parent only to a screen that it pops (or drops),
// never to one that it covers.
void AppTargetContainer::willMoveToParentViewControllerImpl(std::shared_ptr<UIViewController> parent) {
    TargetContainer::willMoveToParentViewControllerImpl(parent);
    if (!parent) dropSelection();
}

void AppTargetContainer::dropSelection() {
    if (selectionGeneration_ == 0) return;
    if (selectionGeneration_ == app_target_container::gSelectionOwner) removeSelectionKeys();
    selectionGeneration_ = 0;
}

void AppTargetContainer::removeSelectionKeys() {
    auto store = NSUserDefaults::standardUserDefaults();
    store->removeObjectForKey(appNames_->versionKey);
    store->removeObjectForKey(names().rangeKey);
    store->synchronize();
}

void AppTargetContainer::addTitle() {
    addVersionView();
    addVersionBtn();
}

void AppTargetContainer::addVersionView() {
    const double width = view()->bounds().size.width;
    const double height = app_target_container::kVersionPanelHeight;
    versionView_ = UIView::initWithFrame(CGRectMake(width / 4, 0, width / 2, height));
    versionView_->layer()->cornerRadius = 3;
    versionView_->setClipsToBounds(true);
    view()->addSubview(versionView_);
    auto background = UIImageView::initWithImage(UIImage::imageNamed(app_target_container::versionBackgroundImage()));
    background->layer()->cornerRadius = 3;
    versionView_->addSubview(background);
    platform::makeConstraints(background, [](platform::ConstraintMaker& make) { make.edges().equalToSuperview(); });
    versionTalbeView_ = appNames_->makeVersionPicker(*this);
    versionView_->addSubview(versionTalbeView_);
    platform::makeConstraints(versionTalbeView_, [](platform::ConstraintMaker& make) {
        make.edges().equalToSuperview().insets(UIEdgeInsetsMake(10, 5.5, 5.5, 5.5));
    });
    versionTalbeView_->versionDelegate = self();
    versionView_->setHidden(true);
}

void AppTargetContainer::addVersionBtn() {
    versionButton_ = UIButton::buttonWithType(UIButtonTypeCustom);
    versionButton_->setFrame(CGRectMake(0, 0, UIScreen::mainScreen()->bounds().size.width - 130, 30));
    versionButton_->setTitle(QuvarelTool::stringAtIndexByCount(targetName, app_target_container::kTitleWidthUnits),
                             UIControlStateNormal);
    versionButton_->titleLabel()->setFont(UIFont::systemFontOfSize(platform::ui::isSmallScreen() ? 19 : 20));
    versionButton_->setTitleColor(UIColor_Extension::colorFromHexCode("#eef2f6"), UIControlStateNormal);
    versionButton_->setImage(UIImage::imageNamed("nav_xljt_up"), UIControlStateNormal);
    // The picture stands right of the title.
    const double imageWidth = versionButton_->imageView()->intrinsicContentSize().width;
    const double titleWidth = versionButton_->titleLabel()->intrinsicContentSize().width;
    versionButton_->titleEdgeInsets = UIEdgeInsetsMake(0, -imageWidth, 0, imageWidth);
    versionButton_->imageEdgeInsets = UIEdgeInsetsMake(0, titleWidth + 15, 0, -(titleWidth + 15));
    std::weak_ptr<AppTargetContainer> weak = weakApp();
    versionButton_->addEventHandler(
        [weak](const std::shared_ptr<UIControl>&) {
            if (auto me = weak.lock()) me->versionButtonTapped();
        },
        UIControlEventTouchUpInside);
    navigationItem()->setTitleView(versionButton_);
}

void AppTargetContainer::versionButtonTapped() {
    const bool open = versionView_->isHidden();
    displayVersionTableView(open);
    coverView()->setHidden(!open);
    // The versions do not dim the page.
    coverView()->setBackgroundColor(open ? UIColor::clearColor() : UIColor::blackColor());
    if (!timeTableView()->isHidden()) displayTimeTableView(false);
    versionButton_->setSelected(!versionButton_->isSelected());
}

void AppTargetContainer::foldTitlePanel() {
    versionButton_->setSelected(false);
    displayVersionTableView(false);
}

void AppTargetContainer::displayVersionTableView(bool open) {
    if (!versionView_) return;
    const double width = view()->bounds().size.width;
    const double height = open ? app_target_container::kVersionPanelHeight : -app_target_container::kVersionPanelHeight;
    if (open) versionView_->setHidden(false);
    std::weak_ptr<AppTargetContainer> weak = weakApp();
    UIView::animateWithDuration(
        app_target_container::kDropDownSeconds,
        [panel = versionView_, width, height] { panel->setFrame(CGRectMake(width / 4, 0, width / 2, height)); },
        [weak, open](bool) {
            auto me = weak.lock();
            // A panel opened again while it was folding stays open, its cover clear.
            if (!me || open || me->versionView_->frame().size.height > 0) return;
            me->versionView_->setHidden(true);
            me->coverView()->setBackgroundColor(UIColor::blackColor());
        });
    versionButton_->setImage(UIImage::imageNamed(open ? "nav_xljt_down" : "nav_xljt_up"), UIControlStateNormal);
}

void AppTargetContainer::didSelectVersionIndex(std::string versionId) {
    hideCoverView();
    announceThenStore(appNames_->versionNotification, appNames_->versionKey, versionId);
}

void AppTargetContainer::timeChosen(const std::string& label) {
    auto period = QuvarelConst::timePeriodForIntime(label);
    if (!period) return;
    timePeriod = *period;
    announceThenStore(names().rangeNotification, names().rangeKey, timePeriod);
}

// Observers read the new value from the object: the key still holds the old one.
void AppTargetContainer::announceThenStore(const char* notification, const char* key, const std::string& value) {
    NSNotificationCenter::defaultCenter()->postNotificationName(notification, NotificationText::withText(value));
    auto store = NSUserDefaults::standardUserDefaults();
    store->setObject(platform::PlistValue(value), key);
    store->synchronize();
    flashOverlay();
}

void AppTargetContainer::flashOverlay() {
    HUD_ = ProgressOverlay::showHUDAddedTo(view(), true);
    // Each flash hides its own overlay: a quicker second choice leaves none behind.
    std::weak_ptr<ProgressOverlay> shown = HUD_;
    rvs::RVSDispatchAsync(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [shown] {
        rvs::RVSDispatchSync(dispatch_get_main_queue(), [shown] {
            if (auto overlay = shown.lock()) overlay->hide(true);
        });
    });
}
