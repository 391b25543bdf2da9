// The body every first tab ("情报汇总") of the task container shares, Ping's
// and the other kinds': folding chart sections headed by summary figures, one
// summary and its charts loaded side by side, the period and loading hand-offs
// of the container, pull-to-refresh and the loading overlay. A tab adds its
// view models, its sections' rows and what its headers say.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/BaseViewModel.h"
#include "app/RequestGeneration.h"
#include "charts/FoldableChartSections.h"
#include "netmon/QVNWChartsIndicatorViewModel.h"
#include "netmon/QVNWDetailPeriod.h"
#include "netmon/QVNWIntelligenceView.h"
#include "netmon/QVNWLoadGate.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/kits/charts/ChartViewBase.h"
#include "platform/kits/charts/LineChartView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UIViewController.h"

// Reads its task from the keys the opener wrote ("taskDetailId",
// "TaskSummaryType"); loads at view load, at a period pick naming tab 0 and at
// an appearance in a new minute (unless the task's alarm list asked to skip
// one). A full load cancels the running requests and shows one overlay, which
// only the newest load's summary hides (at once for a kind without one); a
// touch or a disappearance hides it too. A pull sends the same requests without
// either, and the first completion ends the refresh.
class QVNWSummaryTab : public UIViewController {
    QV_OBJECT(QVNWSummaryTab)
public:
    ~QVNWSummaryTab() override;

    // As the keys held them; nullopt when absent.
    std::optional<std::string> taskId;
    int64_t taskSummaryType = 0;
    const QVNWLoadGate& gate() const { return gate_; }

    std::shared_ptr<UITableView> tableView();
    bool isFolded(int64_t section) const { return folds_.isFolded(section); }
    // Folds or unfolds the button's section (its tag); unfolding scrolls its row 0 to the middle.
    void buttonAction(const std::shared_ptr<UIButton>& button);
    void getDataFromNet();
    void pullToRefresh();

    // The section header and footer built last.
    std::shared_ptr<UIButton> headBtn, tipsButton;
    std::shared_ptr<QVNWIntelligenceView> intelligenceView;
    std::shared_ptr<UIView> footView;

    // The table's answers common to the tabs.
    int64_t numberOfSectionsInTableView(std::shared_ptr<UITableView> table);
    double estimatedHeightForHeaderInSection(std::shared_ptr<UITableView> table, int64_t section);
    double heightForFooterInSection(std::shared_ptr<UITableView> table, int64_t section);
    // Null outside the sections.
    std::shared_ptr<UIView> viewForHeaderInSection(std::shared_ptr<UITableView> table, int64_t section);
    std::shared_ptr<UIView> viewForFooterInSection(std::shared_ptr<UITableView> table, int64_t section);

protected:
    using Completion = BaseViewModel::CompletionHandler;

    void viewDidLoadImpl() override;
    void viewWillAppearImpl(bool animated) override;
    void viewDidAppearImpl(bool animated) override;
    void viewWillDisappearImpl(bool animated) override;
    void viewDidDisappearImpl(bool animated) override;
    void touchesBeganImpl(std::shared_ptr<UITouch> touch, std::shared_ptr<UIEvent> event) override;

    // --- what a tab adds ---
    virtual int64_t sectionCount() const = 0;
    // The keys the tab's period comes from.
    virtual QVNWDetailPeriod::Keys periodKeys() const = 0;
    // Keys beyond the task and its kind, read before the first load.
    virtual void readMoreKeys() {}
    virtual void registerCells(UITableView& table) = 0;
    virtual void cancelRequests() = 0;
    // Sends the summary with the period's start now; false when the kind has none.
    virtual bool sendSummary(const std::string& start, Completion done) = 0;
    // Sends every chart, each with its own completion from `done`.
    virtual void sendCharts(const std::string& start, const std::function<Completion()>& done) = 0;
    virtual int64_t summaryStatus() = 0;
    virtual void fillHeader(QVNWIntelligenceView& header, int64_t section) = 0;

    // Draws a line chart row from `vm` and pins its chart, `rightWithData`
    // from the panel's right while it holds data, flush otherwise.
    template <class Cell>
    static void drawLine(Cell& cell, QVNWChartsIndicatorViewModel& vm, double rightWithData) {
        drawLine(cell.chartsView(), cell.chartView(), vm, rightWithData);
    }
    static void drawLine(const std::shared_ptr<UIView>& panel, const std::shared_ptr<LineChartView>& chart,
                         QVNWChartsIndicatorViewModel& vm, double rightWithData);
    // Pins a drawn chart in its panel: 50 below its top, 5 above its bottom,
    // `rightWithData` from its right while it holds data, flush otherwise.
    static void pinChart(const std::shared_ptr<UIView>& panel, const std::shared_ptr<ChartViewBase>& chart,
                         double rightWithData);

private:
    void initUserInterface();
    void changeTaskDetailTimePeriod(const NSNotification& note);
    void hideOverlay();
    void summaryArrived(const std::optional<NSError>& error);
    void chartArrived(const std::optional<NSError>& error);
    void endRefreshing();

    QVNWLoadGate gate_;
    FoldableChartSections folds_;
    RequestGeneration loads_;
    std::shared_ptr<UITableView> tableView_;
};
