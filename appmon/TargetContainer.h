// The paged container of one monitored target (an application, a key URL, a
// network task or transaction): tabs of analysis pages, the target's name as the
// version button in the title (or as the title), a time drop-down and an alarm
// button with the target's unread badge. One implementation serves every runtime
// class; a names table tells them apart, so that they behave the same wherever
// their tables agree. Choices are announced
// first and stored after, and the pages follow them; the container never talks
// to its pages.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/UnreadCounts.h"
#include "platform/kits/PagedContainerController.h"

class AlarmUnReadCountViewModel;
class QVNWAlarmCountViewModel;
class ProgressOverlay;
class TimePickerTableView;
class UIButton;
class UILabel;
class VersionPickerTableView;
class TargetContainer;

// Everything in which the containers differ. The fields with defaults are where
// the network containers differ from the app ones; the defaults are the app's.
struct TargetContainerNames {
    std::vector<std::string> pageClasses;  // in tab order
    std::vector<std::string> titles;
    const char* versionKey;           // the chosen version's identifier
    const char* versionNotification;  // a version choice (object: the identifier as text)
    const char* rangeKey;             // the chosen range in milliseconds
    const char* rangeNotification;    // a time choice, heard by the version picker
    UnreadCounts::Slot count;         // where the target's unread count is kept and announced
    uint64_t countType;               // the counter's target type
    bool darkBackground;              // the root view gets the menu's colour
    // The stored row the time drop-down opens on; nullptr: always the first row.
    const char* startRowKey;
    const char* alarmScreenClass;  // made through kTargetScreenFactory
    // The selection keys belong to the container while it is stacked: removed
    // when it opens, when it is popped and when it is released.
    bool selectionOwnedWhileStacked;
    std::function<std::shared_ptr<TimePickerTableView>()> makeTimePicker;
    std::function<std::shared_ptr<VersionPickerTableView>(const TargetContainer&)> makeVersionPicker;

    double menuItemWidth = 100;
    // false: no version button or panel; the title is the target's name.
    bool versionButton = true;
    // The counter: the network one (the id as decimal text), else the app one of countType.
    bool countsNetworkAlarms = false;
    // false: no alarm button, no badge and no count fetch; only the time button.
    bool alarmButton = true;
    // The badge hears only the counts this container posts itself.
    bool ownCountOnly = false;
    // The badge is hidden at every appearance until the new count arrives, not
    // only until the first.
    bool badgeHiddenEachAppearance = false;
    // Where the drop-down's first row is stored when startRowKey holds none.
    const char* startRowFallbackKey = nullptr;
    // A time choice keeps its label, is posted under rangeNotification with no
    // object and these user-info keys (the label, the index of the page in view),
    // then stored as the label under rangeKey. nullptr: the app way, a range in
    // milliseconds as the object, then the overlay flash.
    const char* periodLabelInfoKey = nullptr;
    const char* periodIndexInfoKey = nullptr;
    // Posted (no object) once the view has loaded, telling the screens beneath to
    // skip their next reload.
    const char* loadedNotification = nullptr;
    // Each appearance turns the drawer's open gestures off, then removes this key when set.
    bool drawerOffWhenShown = false;
    const char* removedWhenShownKey = nullptr;
    // The view takes touches only when no other view is tracking one.
    bool exclusiveTouch = false;
};

class TargetContainer : public PagedContainerController {
    QV_OBJECT(TargetContainer)
public:
    ~TargetContainer() override;

    int64_t targetId = 0;
    std::string targetName;
    // The application that owns a key URL; set by the opener before the push.
    int64_t mobileAppId = 0;
    // The last chosen range in milliseconds (the network containers: its label);
    // "" until the first time choice.
    std::string timePeriod;

    // Picker delegate messages: a time label of the time table, a version
    // identifier ("" for all versions) of the version list.
    void didSelectTimeIndex(std::string label);
    void didSelectVersionIndex(std::string versionId);
    // Fetches the target's unread count; a success stores and announces it.
    void upReadCount();
    // Count fetches whose reply (or failure) has come back.
    size_t countFetchesAnswered() const { return countFetchesAnswered_; }
    // Redraws the badge from the stored count: hidden below 1, "99+" from 99. A
    // stored count of another target changes nothing.
    void relodeUpRead();
    void hideCoverView();
    void displayTimeTableView(bool open);
    void displayVersionTableView(bool open);

    // What the screen is built of, for its owner's tests and walks.
    const std::shared_ptr<UIView>& coverView() const { return coverView_; }
    const std::shared_ptr<TimePickerTableView>& timeTableView() const { return timeTableView_; }
    const std::shared_ptr<VersionPickerTableView>& versionTalbeView() const { return versionTalbeView_; }
    const std::shared_ptr<UIView>& versionView() const { return versionView_; }
    const std::shared_ptr<UIButton>& versionButton() const { return versionButton_; }
    const std::shared_ptr<UIButton>& timeButton() const { return timeButton_; }
    const std::shared_ptr<UIButton>& alarmButton() const { return alarmButton_; }
    const std::shared_ptr<UILabel>& badge() const { return label_; }
    const std::shared_ptr<ProgressOverlay>& HUD() const { return HUD_; }

protected:
    // Applies the paged-container settings of `names`, which outlive the container.
    explicit TargetContainer(const TargetContainerNames& names);
    const TargetContainerNames& names() const { return *names_; }

    void viewDidLoadImpl() override;
    void viewWillAppearImpl(bool animated) override;
    void viewDidAppearImpl(bool animated) override;
    void willMoveToParentViewControllerImpl(std::shared_ptr<UIViewController> parent) override;

private:
    void addCoverView();
    void addTimeView();
    void addVersionView();
    void addVersionBtn();
    void addBarButtonItem();
    void timeButtonTapped();
    void versionButtonTapped();
    void alarmButtonTapped();
    // A choice: posts `notification` with the value, then stores it under `key`, then the overlay flash.
    void announceThenStore(const char* notification, const char* key, const std::string& value);
    // Shows the overlay and hides it once the main queue has finished its current work.
    void flashOverlay();
    // Removes the selection keys when this container owns them and no newer one does.
    void dropSelection();
    void removeSelectionKeys();
    std::shared_ptr<AlarmUnReadCountViewModel> unReadVM();
    std::shared_ptr<QVNWAlarmCountViewModel> nwUnReadTaskVM();
    std::weak_ptr<TargetContainer> weakSelf();

    const TargetContainerNames* names_ = nullptr;
    uint64_t selectionGeneration_ = 0;  // 0: owns no selection keys
    // A count of this target has arrived: a failed fetch later keeps the badge.
    bool countKnown_ = false;
    size_t countFetchesAnswered_ = 0;
    std::shared_ptr<ProgressOverlay> HUD_;
    std::shared_ptr<TimePickerTableView> timeTableView_;
    std::shared_ptr<VersionPickerTableView> versionTalbeView_;
    std::shared_ptr<UIView> coverView_;
    std::shared_ptr<AlarmUnReadCountViewModel> unReadVM_;
    std::shared_ptr<QVNWAlarmCountViewModel> nwUnReadTaskVM_;
    std::shared_ptr<UIButton> versionButton_;
    std::shared_ptr<UIView> versionView_;
    std::shared_ptr<UIButton> timeButton_;
    std::shared_ptr<UIButton> alarmButton_;
    std::shared_ptr<UILabel> label_;
};
