// The applications home screen ("应用"): one card per monitored application over
// the chosen time range, a time drop-down and search on the bar, pull to refresh,
// the menu's unread dots; a tap opens the application's container. The drawer
// makes it by class name as the root of its centre stack.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/AlarmViewModels.h"
#include "app/PromptView.h"
#include "app/QVBaseViewController.h"
#include "appmon/AppListViewModel.h"
#include "appmon/ListScreens.h"
#include "appmon/TimeTableView.h"
#include "platform/kits/ProgressOverlay.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UITableView.h"

class ApplicationViewController : public QVBaseViewController {
    QV_OBJECT(ApplicationViewController)
public:
    ~ApplicationViewController() override;

    // The chosen range in milliseconds as text; nullopt until one is chosen after launch.
    std::optional<std::string> timePeriod;

    std::shared_ptr<AppListViewModel> appListVM();
    std::shared_ptr<AlarmUnReadCountViewModel> unReadVM();  // the account's app alarms
    std::shared_ptr<QVNWAlarmCountViewModel> nwUnReadVM();  // the account's network alarms
    std::shared_ptr<AlarmUnReadCountViewModel> unReadAppVM;  // the tapped application's

    std::shared_ptr<UITableView> tableView;
    std::shared_ptr<UIView> coverView;
    std::shared_ptr<TimeTableView> timeTableView;
    std::shared_ptr<PromptView> proView;
    std::shared_ptr<UIButton> viewBtn;        // the time button
    std::shared_ptr<UIButton> searchViewBtn;  // the search button
    std::shared_ptr<ProgressOverlay> progressHUD;  // shown for a moment after a period change

    // From the drop-down: the chosen range's label.
    void didSelectTimeIndex(std::string label);
    // The prompt in place of the table when the list is empty; the bar buttons off then.
    void showProView();
    // Both menu dots from the stored counts.
    void relodeUpRead();
    void addCoverView();
    void addTimeView();
    void addBarButtonItem();
    void hideCoverView();
    void displayTimeTableView(bool show);
    void showSearchingViewController();
    void upReadCount();
    void nwUpReadCount();
    void upReadAppCount();

    // The table's data source and delegate.
    int64_t numberOfSections(std::shared_ptr<UITableView> table);
    int64_t numberOfRows(std::shared_ptr<UITableView> table, int64_t section);
    double heightForHeader(std::shared_ptr<UITableView> table, int64_t section);
    std::shared_ptr<UIView> viewForHeader(std::shared_ptr<UITableView> table, int64_t section);
    std::shared_ptr<UITableViewCell> cellForRow(std::shared_ptr<UITableView> table, std::shared_ptr<NSIndexPath> path);
    void didSelectRow(std::shared_ptr<UITableView> table, std::shared_ptr<NSIndexPath> path);

protected:
    void viewDidLoadImpl() override;
    void viewWillAppearImpl(bool animated) override;
    void viewDidAppearImpl(bool animated) override;
    void viewWillDisappearImpl(bool animated) override;
    void viewDidDisappearImpl(bool animated) override;

private:
    using Load = ListScreens::Load;
    void addListFetch();
    void addTable();
    void addRefreshHeader();
    void hideProgressSoon();
    std::shared_ptr<UITableViewCell> fillNoDataCard(UITableViewCell* shown, int64_t row);
    std::shared_ptr<UITableViewCell> fillDataCard(UITableViewCell* shown, int64_t row);

    std::shared_ptr<ListScreens::ListFetch> listFetch_;
    std::shared_ptr<AppListViewModel> appListVM_;
    std::shared_ptr<AlarmUnReadCountViewModel> unReadVM_;
    std::shared_ptr<QVNWAlarmCountViewModel> nwUnReadVM_;
};
