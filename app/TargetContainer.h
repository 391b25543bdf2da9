// The paged container of one monitored target (an application, a key URL, a
// network task or transaction), shared by both products: tabs of analysis pages,
// a time drop-down and an alarm button with the target's unread badge. A names
// table gives the pages, keys and pickers; each product's kind fills in the rest
// (appmon/AppTargetContainer.h: the version drop-down under the title;
// netmon/QVNWDetailContainers.h: the name as the title, periods by label).
// Choices are announced first and stored after, and the pages follow them; the
// container never talks to its pages.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/BaseViewModel.h"
#include "app/UnreadCounts.h"
#include "platform/kits/PagedContainerController.h"

class TimePickerTableView;
class UIButton;
class UILabel;

// What both products' containers name.
struct TargetContainerNames {
    std::vector<std::string> pageClasses;  // in tab order
    std::vector<std::string> titles;
    const char* rangeKey;             // the chosen range (the kind says in what form)
    const char* rangeNotification;    // a time choice
    UnreadCounts::Slot count;         // where the target's unread count is kept and announced
    bool darkBackground;              // the root view gets the menu's colour
    // The stored row the time drop-down opens on; nullptr: always the first row.
    const char* startRowKey;
    const char* alarmScreenClass;  // made through kTargetScreenFactory
    std::function<std::shared_ptr<TimePickerTableView>()> makeTimePicker;
    double menuItemWidth = 100;
};

// Only its kinds are made.
class TargetContainer : public PagedContainerController {
    QV_OBJECT(TargetContainer)
public:
    ~TargetContainer() override;

    int64_t targetId = 0;
    std::string targetName;
    // The last chosen range as the kind keeps it; "" until the first time choice.
    std::string timePeriod;

    // The time table's delegate message: the picked label.
    void didSelectTimeIndex(std::string label);
    // Fetches the target's unread count; a success stores and announces it.
    void upReadCount();
    // Count fetches whose reply (or failure) has come back.
    size_t countFetchesAnswered() const { return countFetchesAnswered_; }
    // Redraws the badge from the stored count: hidden below 1, "99+" from 99. A
    // stored count of another target changes nothing.
    void relodeUpRead();
    void hideCoverView();
    void displayTimeTableView(bool open);

    // What the screen is built of, for its owner's tests and walks.
    const std::shared_ptr<UIView>& coverView() const { return coverView_; }
    const std::shared_ptr<TimePickerTableView>& timeTableView() const { return timeTableView_; }
    const std::shared_ptr<UIButton>& timeButton() const { return timeButton_; }
    const std::shared_ptr<UIButton>& alarmButton() const { return alarmButton_; }
    const std::shared_ptr<UILabel>& badge() const { return label_; }

protected:
    // Applies the paged-container settings of `names`, which outlive the container.
    explicit TargetContainer(const TargetContainerNames& names);
    const TargetContainerNames& names() const { return *names_; }
    std::weak_ptr<TargetContainer> weakSelf();

    void viewDidLoadImpl() override;
    void viewWillAppearImpl(bool animated) override;

    // What the kinds fill in.
    // The title of the navigation bar and what it opens; called once the time
    // drop-down is in place, before the bar buttons.
    virtual void addTitle() = 0;
    // Folds what the title opened; the time button and the cover call it.
    virtual void foldTitlePanel() {}
    // Keeps and announces a picked time label; the drop-down is already folding.
    virtual void timeChosen(const std::string& label) = 0;
    // Fetches the target's count through the kind's counter; `answered` gets its error.
    virtual void fetchCount(BaseViewModel::CompletionHandler answered) = 0;
    // false: no alarm button, no badge and no count fetch; only the time button.
    virtual bool hasAlarmButton() const { return true; }
    // true: the badge hears only the counts this container posts itself.
    virtual bool hearsOwnCountOnly() const { return false; }
    // The stored row the time drop-down opens on; nullptr: the first row.
    virtual const char* startRowKey() const { return names_->startRowKey; }

private:
    void addCoverView();
    void addTimeView();
    void addBarButtonItem();
    void timeButtonTapped();
    void alarmButtonTapped();

    const TargetContainerNames* names_ = nullptr;
    // A count of this target has arrived: a failed fetch later keeps the badge.
    bool countKnown_ = false;
    size_t countFetchesAnswered_ = 0;
    std::shared_ptr<TimePickerTableView> timeTableView_;
    std::shared_ptr<UIView> coverView_;
    std::shared_ptr<UIButton> timeButton_;
    std::shared_ptr<UIButton> alarmButton_;
    std::shared_ptr<UILabel> label_;
};
