// The two detail containers a task row opens, both the network kind of the
// shared target container: a task's (QVNWTaskDetailViewController, also one page
// of a transaction, kinds 4 and 8) and a transaction's (QVNWAffairDetailViewController).
// Four tabs each, the target's name as the title, a time drop-down of the
// network ranges and, except for one page of a transaction, an alarm button with
// the target's unread badge. The pages take their task and period from the
// shared keys and follow the period picks and show-loading posts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/TargetContainer.h"

class QVNWAlarmCountViewModel;

// What the network containers name beyond the shared names.
struct QVNWContainerNames {
    TargetContainerNames target;  // rangeKey holds the period's label
    // false: no alarm button, no badge and no count fetch; only the time button.
    bool alarmButton = true;
    // Where the drop-down's first row is stored when target.startRowKey holds none.
    const char* startRowFallbackKey = nullptr;
    // A time choice keeps its label, is posted under target.rangeNotification with
    // no object and these user-info keys (the label, the index of the page in
    // view), then stored as the label under target.rangeKey.
    const char* periodLabelInfoKey;
    const char* periodIndexInfoKey;
    // Posted (no object) once the view has loaded, telling the screens beneath to
    // skip their next reload.
    const char* loadedNotification;
    // A key removed from the store at each appearance; nullptr: none.
    const char* removedWhenShownKey = nullptr;
};

// What both network containers share: the target's name as the title, the view
// taking touches only when no other view is tracking one, the network alarm
// counter (the id as decimal text) whose posts only its own badge hears, the
// badge hidden at every appearance until the new count arrives, and the drawer's
// open gestures off while it is shown.
class QVNWTargetContainer : public TargetContainer {
    QV_OBJECT(QVNWTargetContainer)
protected:
    // `names` outlive the container.
    explicit QVNWTargetContainer(const QVNWContainerNames& names);

    void viewDidLoadImpl() override;
    void viewWillAppearImpl(bool animated) override;
    void viewDidAppearImpl(bool animated) override;
    void addTitle() override;
    void timeChosen(const std::string& label) override;
    void fetchCount(BaseViewModel::CompletionHandler answered) override;
    bool hasAlarmButton() const override { return nwNames_->alarmButton; }
    bool hearsOwnCountOnly() const override { return true; }
    const char* startRowKey() const override;

private:
    const QVNWContainerNames* nwNames_ = nullptr;
    std::shared_ptr<QVNWAlarmCountViewModel> nwUnReadTaskVM_;
};

class QVNWTaskDetailViewController : public QVNWTargetContainer {
    QV_OBJECT(QVNWTaskDetailViewController)
public:
    // `summaryType` is the task kind, 0 to 8; it chooses the pages and buttons.
    explicit QVNWTaskDetailViewController(int64_t summaryType = 0);
    static std::shared_ptr<QVNWTaskDetailViewController> initWithTargetId(int64_t targetId, std::string targetName,
                                                                          int64_t summaryType);
    int64_t taskSummaryType() const { return summaryType_; }

private:
    int64_t summaryType_ = 0;
};

class QVNWAffairDetailViewController : public QVNWTargetContainer {
    QV_OBJECT(QVNWAffairDetailViewController)
public:
    QVNWAffairDetailViewController();
    static std::shared_ptr<QVNWAffairDetailViewController> initWithTargetId(int64_t targetId, std::string targetName);
};
