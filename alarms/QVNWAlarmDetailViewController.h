// One network alarm: a head card with the texts its opener passes, and a table
// with the trigger reason (section 0) and the timeline (section 1), which loads
// 20 entries a page on pull-up. A timeline row that allows it opens the entry's
// failing monitoring points. Openers create it by class name through
// kAlarmPageFactory with NetworkAlarmPageArguments; it marks nothing read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/NSIndexPath.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UIViewController.h"

class AlarmHeadCard;
class QVNWAlarmDetailViewModel;
class QVNWAlarmDetailCell;
struct NetworkAlarmPageArguments;

class QVNWAlarmDetailViewController : public UIViewController {
    QV_OBJECT(QVNWAlarmDetailViewController)
public:
    // Stores the six values; nothing is built or loaded before the view loads.
    static std::shared_ptr<QVNWAlarmDetailViewController> initWithTitleText(std::string titleText,
                                                                            std::string detailText,
                                                                            std::string headTitle,
                                                                            std::string timeText, int64_t alarmId,
                                                                            int64_t itemseq);
    // The factory message of the alarm routes; an absent head title reads "".
    static std::shared_ptr<UIViewController> pageWithAlarmArguments(Class, const NetworkAlarmPageArguments* arguments);

    std::string titleText, detailText, headTitle, timeText;
    int64_t alarmId = 0;
    int64_t itemseq = 0;

    // Each made on first read.
    std::shared_ptr<UIView> headView();
    std::shared_ptr<UITableView> tableView();
    std::shared_ptr<QVNWAlarmDetailViewModel> alarmDetailVM();

    // Table data source and delegate.
    int64_t numberOfSections(std::shared_ptr<UITableView> table);
    int64_t numberOfRows(std::shared_ptr<UITableView> table, int64_t section);
    double heightForHeader(std::shared_ptr<UITableView> table, int64_t section);
    double heightForFooter(std::shared_ptr<UITableView> table, int64_t section);
    std::shared_ptr<UITableViewCell> cellForRow(std::shared_ptr<UITableView> table, std::shared_ptr<NSIndexPath> path);
    void didSelectRow(std::shared_ptr<UITableView> table, std::shared_ptr<NSIndexPath> path);

protected:
    void viewDidLoadImpl() override;
    void viewWillAppearImpl(bool animated) override;
    void viewDidAppearImpl(bool animated) override;
    void viewWillDisappearImpl(bool animated) override;

private:
    void firstLoad();
    void pullDown();
    void pullUp();
    // Status -2: a new network key, then one more refresh, whose -2 is shown, not renewed.
    void renewKeyAndRefresh(bool fromPullDown);
    // What the table shows after a refresh's reply that arrived.
    void showRefreshStatus();
    void fillReasonCell(QVNWAlarmDetailCell& cell, const std::shared_ptr<NSIndexPath>& path);
    std::shared_ptr<UITableViewCell> timelineCell(const std::shared_ptr<UITableView>& table,
                                                  const std::shared_ptr<NSIndexPath>& path);
    void toggleShowMore();
    std::weak_ptr<QVNWAlarmDetailViewController> weakSelf();

    std::shared_ptr<AlarmHeadCard> headView_;
    std::shared_ptr<UITableView> tableView_;
    std::shared_ptr<QVNWAlarmDetailViewModel> alarmDetailVM_;
};
