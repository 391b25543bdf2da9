// The chart template of the network drill-downs: one folding section whose row
// draws one chart of the task's measurements, following its container's
// notifications (or, hosted by the pager, its own appearance) and the detail
// container's period and show-loading posts. Each drill-down chart class is a
// one-line subclass; its row (QVNWDrillDownRows::chart of the class's name)
// says everything that differs.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/RequestGeneration.h"
#include "charts/FoldableChartSections.h"
#include "charts/OverView.h"
#include "netmon/DrillDownIndicatorStrip.h"
#include "netmon/DrillDownRow.h"
#include "netmon/QVNWChartsIndicatorViewModel.h"
#include "netmon/QVNWLoadGate.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UIViewController.h"

class NSNotification;

class QVNWDrillDownChartViewController : public UIViewController {
    QV_OBJECT(QVNWDrillDownChartViewController)
public:
    ~QVNWDrillDownChartViewController() override;

    // The row of this screen's class; nullptr for a class without one (the
    // template itself), which then shows an empty table and loads nothing.
    const QVNWDrillDownChartRow* row() const;

    // As the keys held them at load; ids stored as numbers read as decimal integers.
    std::optional<std::string> taskId, pageSeq;
    int64_t taskSummaryType = 0;
    const QVNWDrillDownGate& gate() const { return gate_; }

    std::shared_ptr<QVNWChartsIndicatorViewModel> operatorsChartsVM();
    std::shared_ptr<UITableView> tableView();
    bool isFolded() const { return folds_.isFolded(0); }
    void buttonAction(const std::shared_ptr<UIButton>& button);
    // One load: cancels the running one, shows the overlay, requests.
    void getDataFromNet();
    // The pull-to-refresh load: no cancelling, no overlay.
    void pullToRefresh();
    // The section's title now.
    std::string headerTitle() const;

    // A region page's own indicator strip; nullptr for the other screens.
    std::shared_ptr<QVNWDrillDownIndicatorStrip> indicatorStrip;

    // The header and footer built last.
    std::shared_ptr<UIButton> headBtn, tipsButton;
    std::shared_ptr<OverView> operatorsHeaderView;
    std::shared_ptr<UIView> footView;

    int64_t numberOfSectionsInTableView(std::shared_ptr<UITableView> table);
    int64_t numberOfRowsInSection(std::shared_ptr<UITableView> table, int64_t section);
    double estimatedHeightForRow(std::shared_ptr<UITableView> table, std::shared_ptr<NSIndexPath> path);
    double heightForHeaderInSection(std::shared_ptr<UITableView> table, int64_t section);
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

    // What the gate answered; for variants that raise events of their own.
    void act(QVNWDrillDownGate::Action action);
    QVNWDrillDownGate& mutableGate() { return gate_; }

private:
    void readKeys(const QVNWDrillDownChartRow& row);
    void addIndicatorStrip(const QVNWDrillDownChartRow& row);
    void pickedOnStrip(const std::string& name);
    void initUserInterface(const QVNWDrillDownChartRow& row);
    void observe(const std::string& name, void (QVNWDrillDownChartViewController::*handler)(const NSNotification&));
    void changeAppear(const NSNotification& note);
    void changeDisappear(const NSNotification& note);
    void changeSegmentedIndex(const NSNotification& note);
    void changeIndicator(const NSNotification& note);
    void changePeriod(const NSNotification& note);
    void changeShowLoading(const NSNotification& note);
    void hideOverlay();
    void send(BaseViewModel::CompletionHandler done);
    void loaded(const std::optional<NSError>& error);
    std::shared_ptr<UITableViewCell> chartCell(const std::shared_ptr<UITableView>& table,
                                               const std::shared_ptr<NSIndexPath>& path);
    std::shared_ptr<UITableViewCell> lineCell(const std::shared_ptr<UITableView>& table,
                                              const std::shared_ptr<NSIndexPath>& path);

    QVNWDrillDownGate gate_{{}};
    FoldableChartSections folds_;
    RequestGeneration loads_;
    std::shared_ptr<QVNWChartsIndicatorViewModel> chartsVM_;
    std::shared_ptr<UITableView> tableView_;
    mutable const QVNWDrillDownChartRow* row_ = nullptr;
    mutable bool rowLooked_ = false;
};

// One drill-down chart class over the template, registered in this image.
#define QVNW_DRILL_DOWN_CHART(Name)                         \
    class Name : public QVNWDrillDownChartViewController { \
        QV_OBJECT(Name)                                     \
    };                                                      \
    QV_REGISTER_CLASS(Name, QVNWDrillDownChartViewController)
