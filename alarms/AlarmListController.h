// The one design behind the five alarm lists (all applications, one application,
// one key URL, network, one network task): two sections of continuing and relieved alarms, unread
// marks, pull-to-refresh, a tap that marks the alarm read and opens its detail
// page, "全部已读" on the top-level lists, and the unread counts each list keeps
// current. The lists differ only by a row of the table kAlarmListTraits in the
// .cpp; the screen classes forward their life cycle here. The controller is the
// table's data source and delegate and holds its screen weakly.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "alarms/AlarmRows.h"
#include "app/RequestGeneration.h"
#include "platform/runtime/NSObject.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UIViewController.h"

class AlarmUnReadCountViewModel;
class PromptView;
class QVAppAlarmTableViewCell;
class QVNWAlarmCountViewModel;

enum class AlarmListKind { Account, Application, KeyUrl, Network, Task };

class AlarmListController : public NSObject {
    QV_OBJECT(AlarmListController)
public:
    static std::shared_ptr<AlarmListController> make(AlarmListKind kind, const std::shared_ptr<UIViewController>& screen,
                                                     int64_t targetId = 0, std::string targetName = "");
    ~AlarmListController() override;

    // --- the screen's life cycle ---
    void viewDidLoad();
    void viewWillAppear();
    void viewDidAppear();
    void viewWillDisappear();

    // --- operations ---
    void pullToRefresh();
    // Hides every unread mark at once and marks all read; a failure brings the marks back.
    void markAllRead();
    // The table's footer: the empty-list prompt when both sections are empty.
    void showProView();
    // The menu dots from the stored counts (top-level lists).
    void relodeUpRead();

    // --- table data source and delegate ---
    int64_t numberOfSections(std::shared_ptr<UITableView> table);
    int64_t numberOfRows(std::shared_ptr<UITableView> table, int64_t section);
    double estimatedHeightForRow(std::shared_ptr<UITableView> table, std::shared_ptr<NSIndexPath> path);
    std::shared_ptr<UIView> viewForHeader(std::shared_ptr<UITableView> table, int64_t section);
    double heightForHeader(std::shared_ptr<UITableView> table, int64_t section);
    std::shared_ptr<UITableViewCell> cellForRow(std::shared_ptr<UITableView> table, std::shared_ptr<NSIndexPath> path);
    void didSelectRow(std::shared_ptr<UITableView> table, std::shared_ptr<NSIndexPath> path);

    AlarmListKind kind() const { return kind_; }
    int64_t targetId() const { return targetId_; }
    const std::string& targetName() const { return targetName_; }
    AlarmRows& rows() { return *rows_; }
    std::shared_ptr<UITableView> tableView();
    bool isBtnClick() const { return isBtnClick_; }

    // A row of the differences table (defined with the table).
    struct Traits;

private:
    const Traits& traits() const;
    std::shared_ptr<UIViewController> screen() const { return screen_.lock(); }
    bool closedToAccount() const;
    void placeTable();
    void addBarButtonItem();
    void load(bool firstLoad);
    void listArrived(bool firstLoad, RequestGeneration::Tag tag, const std::optional<NSError>& error);
    void runCounts(unsigned which);
    void fillAlarmCell(QVAppAlarmTableViewCell& cell, int64_t row, int64_t section);
    std::shared_ptr<UIView> prompt(std::shared_ptr<PromptView>& view, const char* text);

    AlarmListKind kind_ = AlarmListKind::Account;
    std::weak_ptr<UIViewController> screen_;
    int64_t targetId_ = 0;
    std::string targetName_;
    std::shared_ptr<AlarmRows> rows_;
    bool isBtnClick_ = false;
    RequestGeneration listGeneration_;
    std::shared_ptr<UITableView> tableView_;
    std::shared_ptr<PromptView> proView_, noAuthorityProView_;
    std::shared_ptr<AlarmUnReadCountViewModel> unReadVM_, unReadTargetVM_;
    std::shared_ptr<QVNWAlarmCountViewModel> nwUnReadVM_;
};
