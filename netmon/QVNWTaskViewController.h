// The network product's home "任务": a paged container of the nine task pages,
// one per task kind in kind order, with the drawer's menu button and its unread
// dot, a period picker that slides in from the right over a dimming cover, and
// the task search. Made by class name by the shell (the drawer's network row,
// and the home of network-only accounts) as the drawer's centre screen.
#pragma once

#include <memory>
#include <string>

#include "platform/kits/PagedContainerController.h"

class AlarmUnReadCountViewModel;
class QVNWAlarmCountViewModel;
class QVNWTaskTimeTableView;
class UIButton;
class UILabel;

// The container with the menu button, rebuilt on every will-appear.
class QVNWBaseTaskViewController : public PagedContainerController {
    QV_OBJECT(QVNWBaseTaskViewController)
public:
    // The dots of unread app alarms and of unread network alarms, in one place.
    std::shared_ptr<UILabel> label, label2;

    void addMenuItemToVC();

protected:
    void viewWillAppearImpl(bool animated) override;
};

class QVNWTaskViewController : public QVNWBaseTaskViewController {
    QV_OBJECT(QVNWTaskViewController)
public:
    QVNWTaskViewController();
    ~QVNWTaskViewController() override;

    // The last picked label; "" until the first pick.
    std::string networkTimePeriod;

    void displayTimeTableView(bool open);
    // Closes the picker if it is open and hides the cover.
    void hideCoverView();
    // The picker's delegate message: closes it, announces the label with the
    // shown tab, then stores it.
    void didSelectTimeIndex(std::string label);
    // Each fetch stores and announces only a count that arrived.
    void upReadCount();
    void nwUpReadCount();
    // Redraws both dots from the stored counts.
    void relodeUpRead();

    const std::shared_ptr<QVNWTaskTimeTableView>& timeTableView() const { return timeTableView_; }
    const std::shared_ptr<UIView>& coverView() const { return coverView_; }
    const std::shared_ptr<UIButton>& viewBtn() const { return viewBtn_; }
    const std::shared_ptr<UIButton>& searchViewBtn() const { return searchViewBtn_; }
    std::shared_ptr<AlarmUnReadCountViewModel> unReadVM();
    std::shared_ptr<QVNWAlarmCountViewModel> nwUnReadVM();

protected:
    void viewDidLoadImpl() override;
    void viewWillAppearImpl(bool animated) override;
    void viewDidAppearImpl(bool animated) override;

private:
    void addCoverView();
    void addTimeView();
    void addBarButtonItem();
    void timeButtonTapped();
    void searchButtonTapped();

    std::shared_ptr<QVNWTaskTimeTableView> timeTableView_;
    std::shared_ptr<UIView> coverView_;
    std::shared_ptr<UIButton> viewBtn_, searchViewBtn_;
    std::shared_ptr<AlarmUnReadCountViewModel> unReadVM_;
    std::shared_ptr<QVNWAlarmCountViewModel> nwUnReadVM_;
};
