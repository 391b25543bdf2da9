// The first tab of a transaction's container ("事务页面"): the transaction's
// scripted pages with four figures each over the chosen period. A tap opens the
// page in the task container as a task of kind 4, or 8 for a real-device
// transaction. The container makes the tab by class name; the tab reads the
// transaction and the period from the user-defaults store and follows the
// container's period picker (QVNWLoadGate).
#pragma once

#include <cstdint>
#include <memory>

#include "netmon/QVNWCardListPage.h"

class QVNWAffairDetailViewModel;

// The transaction comes from "taskAffairId" and "affairPageType", the period
// from "AffairDetailTimePeriod", else "networkTimePeriod".
class QVNWAffairIntelligenceViewController : public QVNWCardListPage {
    QV_OBJECT(QVNWAffairIntelligenceViewController)
public:
    int64_t taskId() const { return taskId_; }
    int64_t affairPageType() const { return affairPageType_; }
    const std::shared_ptr<QVNWAffairDetailViewModel>& affairDetailListVM();

    // --- table data source and delegate beyond the shared ones ---
    int64_t numberOfRows(std::shared_ptr<UITableView> table, int64_t section);
    void didSelectRow(std::shared_ptr<UITableView> table, std::shared_ptr<NSIndexPath> path);

protected:
    void viewDidLoadImpl() override;

    const char* pageName() const override;
    const char* cellIdentifier() const override;
    HandOffs handOffs() const override;
    int64_t ownTabIndex() const override { return 0; }
    BaseViewModel& listViewModel() override;
    void sendLoad(const std::string& start, Completion done) override;
    int64_t replyStatus() override;
    bool listIsEmpty() override;
    const char* emptyPrompt() const override;
    bool inList(int64_t row, int64_t section) override;
    void fillCell(QVNWTaskListCell& cell, int64_t row, int64_t section) override;

private:
    int64_t taskId_ = 0;
    int64_t affairPageType_ = 0;
    std::shared_ptr<QVNWAffairDetailViewModel> affairDetailListVM_;
};
