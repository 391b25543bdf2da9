// The first tab ("情报汇总") of a network task's detail for every kind but Ping:
// three folding sections (network figures, content or playback figures, the
// top error types), each headed by its summary figures over its charts.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/RequestGeneration.h"
#include "charts/FoldableChartSections.h"
#include "netmon/QVNWChartsIndicatorViewModel.h"
#include "netmon/QVNWErrorChartsViewModel.h"
#include "netmon/QVNWIntelligenceView.h"
#include "netmon/QVNWLoadGate.h"
#include "netmon/QVNWSummaryViewModels.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UIViewController.h"

// Reads its task from the keys the opener wrote ("taskDetailId",
// "TaskSummaryType", for kinds 4 and 8 "seqId"); loads the summary of its kind
// and four charts at view load, at a period pick naming tab 0 and at an
// appearance in a new minute (unless the task's alarm list asked to skip one).
// A full load shows one overlay, which only the newest load's summary hides (at
// once for a kind without one); a touch or a disappearance hides it too.
class QVNWIntelligenceViewController : public UIViewController {
    QV_OBJECT(QVNWIntelligenceViewController)
public:
    ~QVNWIntelligenceViewController() override;

    // As the keys held them; nullopt when absent.
    std::optional<std::string> taskId, seqId;
    int64_t taskSummaryType = 0;
    const QVNWLoadGate& gate() const { return gate_; }

    std::shared_ptr<QVNWSummaryPageViewModel> summaryPageVM();
    std::shared_ptr<QVNWSummaryStreamViewModel> summaryStreamVM();
    std::shared_ptr<QVNWChartsIndicatorViewModel> totalChartsVM();
    std::shared_ptr<QVNWChartsIndicatorViewModel> netChartsVM();
    std::shared_ptr<QVNWChartsIndicatorViewModel> contentChartsVM();
    std::shared_ptr<QVNWErrorChartsViewModel> errorChartsVM();

    std::shared_ptr<UITableView> tableView();
    bool isFolded(int64_t section) const { return folds_.isFolded(section); }
    // Folds or unfolds the button's section (its tag); unfolding scrolls its row 0 to the middle.
    void buttonAction(const std::shared_ptr<UIButton>& button);
    // The full load: cancels the running requests, shows the overlay, sends all.
    void getDataFromNet();
    // The pull-to-refresh load: no cancelling, no overlay; the first completion ends the refresh.
    void pullToRefresh();

    // The section header and footer built last.
    std::shared_ptr<UIButton> headBtn, tipsButton;
    std::shared_ptr<QVNWIntelligenceView> intelligenceView;
    std::shared_ptr<UIView> footView;

    // The table's answers.
    int64_t numberOfSectionsInTableView(std::shared_ptr<UITableView> table);
    int64_t numberOfRowsInSection(std::shared_ptr<UITableView> table, int64_t section);
    double estimatedHeightForRow(std::shared_ptr<UITableView> table, std::shared_ptr<NSIndexPath> path);
    double estimatedHeightForHeaderInSection(std::shared_ptr<UITableView> table, int64_t section);
    double heightForFooterInSection(std::shared_ptr<UITableView> table, int64_t section);
    std::shared_ptr<UIView> viewForHeaderInSection(std::shared_ptr<UITableView> table, int64_t section);
    std::shared_ptr<UIView> viewForFooterInSection(std::shared_ptr<UITableView> table, int64_t section);
    std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(std::shared_ptr<UITableView> table,
                                                           std::shared_ptr<NSIndexPath> path);

protected:
    void viewDidLoadImpl() override;
    void viewWillAppearImpl(bool animated) override;
    void viewDidAppearImpl(bool animated) override;
    void viewWillDisappearImpl(bool animated) override;
    void viewDidDisappearImpl(bool animated) override;
    void touchesBeganImpl(std::shared_ptr<UITouch> touch, std::shared_ptr<UIEvent> event) override;

private:
    bool isStream() const { return taskSummaryType == 3; }
    bool isAffairPage() const { return taskSummaryType == 4 || taskSummaryType == 8; }
    void readKeys();
    void initUserInterface();
    void changeTaskDetailTimePeriod(const NSNotification& note);
    void hideOverlay();
    // Sends the summary and the charts with the period's start now; false when
    // the kind has no summary request.
    bool sendSummary(BaseViewModel::CompletionHandler done);
    void sendCharts(const std::function<BaseViewModel::CompletionHandler()>& done);
    int64_t summaryStatus();
    void summaryArrived(const std::optional<NSError>& error);
    void chartArrived(const std::optional<NSError>& error);
    void endRefreshing();
    void fillHeader(QVNWIntelligenceView& header, int64_t section);
    void fillErrorHeader(QVNWIntelligenceView& header);
    std::shared_ptr<UITableViewCell> lineCell(const std::shared_ptr<UITableView>& table,
                                              const std::shared_ptr<NSIndexPath>& path, bool total);
    std::shared_ptr<UITableViewCell> errorCell(const std::shared_ptr<UITableView>& table,
                                               const std::shared_ptr<NSIndexPath>& path);

    QVNWLoadGate gate_;
    FoldableChartSections folds_;
    RequestGeneration loads_;
    std::shared_ptr<QVNWSummaryPageViewModel> summaryPageVM_;
    std::shared_ptr<QVNWSummaryStreamViewModel> summaryStreamVM_;
    std::shared_ptr<QVNWChartsIndicatorViewModel> totalChartsVM_, netChartsVM_, contentChartsVM_;
    std::shared_ptr<QVNWErrorChartsViewModel> errorChartsVM_;
    std::shared_ptr<UITableView> tableView_;
};
