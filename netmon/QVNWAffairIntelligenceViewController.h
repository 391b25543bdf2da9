// The first tab of a transaction's container ("事务页面"): the transaction's
// scripted pages with four figures each over the chosen period. A tap opens the
// page in the task container as a task of kind 4, or 8 for a real-device
// transaction. The container makes the tab by class name; the tab reads the
// transaction and the period from the user-defaults store and follows the
// container's period picker (QVNWLoadGate).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "app/RequestGeneration.h"
#include "netmon/QVNWLoadGate.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UIViewController.h"

class NSNotification;
class PromptView;
class QVNWAffairDetailViewModel;
class QVNWTaskListCell;

class QVNWAffairIntelligenceViewController : public UIViewController {
    QV_OBJECT(QVNWAffairIntelligenceViewController)
public:
    ~QVNWAffairIntelligenceViewController() override;

    // The load: cancels the running request, shows the overlay, fetches the period now.
    void getDataFromNet();
    void pullToRefresh();
    // The table footer after a 200 reply: the "暂无数据" prompt, or an empty hidden view.
    void showProView();

    int64_t taskId() const { return taskId_; }
    int64_t affairPageType() const { return affairPageType_; }
    const QVNWLoadGate& gate() const { return gate_; }
    const std::shared_ptr<QVNWAffairDetailViewModel>& affairDetailListVM();
    std::shared_ptr<UITableView> tableView();
    const std::shared_ptr<PromptView>& proView() const { return proView_; }  // null until needed

    // --- table data source and delegate ---
    int64_t numberOfRows(std::shared_ptr<UITableView> table, int64_t section);
    double estimatedHeightForRow(std::shared_ptr<UITableView> table, std::shared_ptr<NSIndexPath> path);
    std::shared_ptr<UITableViewCell> cellForRow(std::shared_ptr<UITableView> table, std::shared_ptr<NSIndexPath> path);
    void didSelectRow(std::shared_ptr<UITableView> table, std::shared_ptr<NSIndexPath> path);

protected:
    void viewDidLoadImpl() override;
    void viewWillAppearImpl(bool animated) override;
    void viewDidAppearImpl(bool animated) override;
    void viewWillDisappearImpl(bool animated) override;
    void viewDidDisappearImpl(bool animated) override;
    void touchesBeganImpl(std::shared_ptr<UITouch> touch, std::shared_ptr<UIEvent> event) override;

private:
    void initUserInterface();
    void changeAffairDetailTimePeriod(const NSNotification& note);
    void loadArrived(RequestGeneration::Tag tag, const std::optional<NSError>& error);
    void pullArrived(const std::optional<NSError>& error);
    void showStatus();
    void hideOverlay();
    void configureCell(QVNWTaskListCell& cell, int64_t row);

    int64_t taskId_ = 0;
    int64_t affairPageType_ = 0;
    QVNWLoadGate gate_;
    // Only the newest load's completion hides the overlay.
    RequestGeneration loads_;
    std::shared_ptr<QVNWAffairDetailViewModel> affairDetailListVM_;
    std::shared_ptr<UITableView> tableView_;
    std::shared_ptr<PromptView> proView_;
};
