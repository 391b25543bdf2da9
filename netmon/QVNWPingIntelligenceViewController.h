// The first tab ("情报汇总") of a Ping task's detail (kinds 2 and 7): one
// folding section, "网络指标", headed by the task's latency and packet loss over
// the chosen period, over the latency chart.
#pragma once

#include <cstdint>
#include <memory>

#include "netmon/QVNWChartsIndicatorViewModel.h"
#include "netmon/QVNWSummaryTab.h"
#include "netmon/QVNWSummaryViewModels.h"

// The period comes from "TaskDetailTimePeriod", else "networkTimePeriod".
class QVNWPingIntelligenceViewController : public QVNWSummaryTab {
    QV_OBJECT(QVNWPingIntelligenceViewController)
public:
    std::shared_ptr<QVNWSummaryPingViewModel> summaryPingVM();
    std::shared_ptr<QVNWChartsIndicatorViewModel> delayChartsVM();

    // The table's answers beyond the shared ones: the chart row while unfolded.
    int64_t numberOfRowsInSection(std::shared_ptr<UITableView> table, int64_t section);
    double estimatedHeightForRow(std::shared_ptr<UITableView> table, std::shared_ptr<NSIndexPath> path);
    std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(std::shared_ptr<UITableView> table,
                                                           std::shared_ptr<NSIndexPath> path);

protected:
    int64_t sectionCount() const override { return 1; }
    QVNWDetailPeriod::Keys periodKeys() const override { return QVNWDetailPeriod::Keys::Task; }
    void registerCells(UITableView& table) override;
    void cancelRequests() override;
    bool sendSummary(const std::string& start, Completion done) override;
    void sendCharts(const std::string& start, const std::function<Completion()>& done) override;
    int64_t summaryStatus() override;
    void fillHeader(QVNWIntelligenceView& header, int64_t section) override;

private:
    std::shared_ptr<QVNWSummaryPingViewModel> summaryPingVM_;
    std::shared_ptr<QVNWChartsIndicatorViewModel> delayChartsVM_;
};
