// The first tab ("情报汇总") of a network task's detail for every kind but Ping:
// three folding sections (network figures, content or playback figures, the
// top error types), each headed by its summary figures over its charts.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "netmon/QVNWChartsIndicatorViewModel.h"
#include "netmon/QVNWErrorChartsViewModel.h"
#include "netmon/QVNWSummaryTab.h"
#include "netmon/QVNWSummaryViewModels.h"

// For kinds 4 and 8 also reads "seqId"; the period comes from
// "TaskDetailTimePeriod", "AffairDetailTimePeriod" or "networkTimePeriod". A
// kind without a summary request hides its overlay at once.
class QVNWIntelligenceViewController : public QVNWSummaryTab {
    QV_OBJECT(QVNWIntelligenceViewController)
public:
    // As the key held it; nullopt when absent.
    std::optional<std::string> seqId;

    std::shared_ptr<QVNWSummaryPageViewModel> summaryPageVM();
    std::shared_ptr<QVNWSummaryStreamViewModel> summaryStreamVM();
    std::shared_ptr<QVNWChartsIndicatorViewModel> totalChartsVM();
    std::shared_ptr<QVNWChartsIndicatorViewModel> netChartsVM();
    std::shared_ptr<QVNWChartsIndicatorViewModel> contentChartsVM();
    std::shared_ptr<QVNWErrorChartsViewModel> errorChartsVM();

    // The table's answers beyond the shared ones.
    int64_t numberOfRowsInSection(std::shared_ptr<UITableView> table, int64_t section);
    double estimatedHeightForRow(std::shared_ptr<UITableView> table, std::shared_ptr<NSIndexPath> path);
    std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(std::shared_ptr<UITableView> table,
                                                           std::shared_ptr<NSIndexPath> path);

protected:
    int64_t sectionCount() const override { return 3; }
    QVNWDetailPeriod::Keys periodKeys() const override { return QVNWDetailPeriod::Keys::TaskThenAffair; }
    void readMoreKeys() override;
    void registerCells(UITableView& table) override;
    void cancelRequests() override;
    bool sendSummary(const std::string& start, Completion done) override;
    void sendCharts(const std::string& start, const std::function<Completion()>& done) override;
    int64_t summaryStatus() override;
    void fillHeader(QVNWIntelligenceView& header, int64_t section) override;

private:
    bool isStream() const { return taskSummaryType == 3; }
    bool isAffairPage() const { return taskSummaryType == 4 || taskSummaryType == 8; }
    void fillErrorHeader(QVNWIntelligenceView& header);
    std::shared_ptr<UITableViewCell> lineCell(const std::shared_ptr<UITableView>& table,
                                              const std::shared_ptr<NSIndexPath>& path, bool total);
    std::shared_ptr<UITableViewCell> errorCell(const std::shared_ptr<UITableView>& table,
                                               const std::shared_ptr<NSIndexPath>& path);

    std::shared_ptr<QVNWSummaryPageViewModel> summaryPageVM_;
    std::shared_ptr<QVNWSummaryStreamViewModel> summaryStreamVM_;
    std::shared_ptr<QVNWChartsIndicatorViewModel> totalChartsVM_, netChartsVM_, contentChartsVM_;
    std::shared_ptr<QVNWErrorChartsViewModel> errorChartsVM_;
};
