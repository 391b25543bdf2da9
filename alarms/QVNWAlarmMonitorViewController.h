// The failing monitoring points of one timeline entry of a network alarm: a
// count line and one card per point (with the average speed for a performance
// alarm), or "无错误监测点" when there are none. Read-only; pushed by the alarm
// detail page.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/foundation/NSError.h"
#include "platform/ui/NSIndexPath.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UIViewController.h"

class PromptView;
class QVNWAlarmMonitorViewModel;

class QVNWAlarmMonitorViewController : public UIViewController {
    QV_OBJECT(QVNWAlarmMonitorViewController)
public:
    // Stores both; nothing is loaded before the view loads.
    static std::shared_ptr<QVNWAlarmMonitorViewController> initWithId(int64_t timelineId, bool isPerf);

    int64_t Id = 0;
    bool isPerf = false;
    // Each made on first read.
    std::shared_ptr<UILabel> headLabel();
    std::shared_ptr<UITableView> tableView();
    std::shared_ptr<QVNWAlarmMonitorViewModel> alarmMonitorVM();
    std::shared_ptr<PromptView> proView();

    // The count line while there are points, else the empty prompt as the table's footer.
    void showProView();

    // Table data source and delegate.
    int64_t numberOfSections(std::shared_ptr<UITableView> table);
    int64_t numberOfRows(std::shared_ptr<UITableView> table, int64_t section);
    std::shared_ptr<UITableViewCell> cellForRow(std::shared_ptr<UITableView> table, std::shared_ptr<NSIndexPath> path);
    void didSelectRow(std::shared_ptr<UITableView> table, std::shared_ptr<NSIndexPath> path);

protected:
    void viewDidLoadImpl() override;
    void viewWillAppearImpl(bool animated) override;
    void viewDidAppearImpl(bool animated) override;
    void viewWillDisappearImpl(bool animated) override;

private:
    // What the page shows for a fetch's outcome; status -2 renews the network
    // key and fetches once more unless `renewed`.
    void showOutcome(const std::optional<NSError>& error, bool renewed);
    void pullDown();

    std::shared_ptr<UILabel> headLabel_;
    std::shared_ptr<UITableView> tableView_;
    std::shared_ptr<QVNWAlarmMonitorViewModel> alarmMonitorVM_;
    std::shared_ptr<PromptView> proView_;
};
