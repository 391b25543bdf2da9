// The app alarm detail page: a header card with the alarm's texts, one or two
// foldable chart sections of the alarmed metric with the threshold as a limit
// line, and the alarm's history. Opened by the alarm lists and by alarm routing,
// which know it by class name (kAlarmPageFactory with AppAlarmPageArguments).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "alarms/AlarmProcessLayout.h"
#include "alarms/AlarmProcessViewModel.h"
#include "alarms/QVAppAlarmChartsViewModel.h"
#include "charts/FoldableChartSections.h"
#include "app/AlarmPageArguments.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UIViewController.h"

class AlarmHeadCard;
class NSError;
class OverView;

class AlarmProcessViewController : public UIViewController {
    QV_OBJECT(AlarmProcessViewController)
public:
    // Stores the values only; nothing is requested until the view loads.
    static std::shared_ptr<AlarmProcessViewController> initWithTitleText(
        const std::string& titleText, const std::string& detailText, const std::string& headTitle,
        const std::string& timeText, int64_t targetId, int64_t eventId, uint64_t type, int64_t metricid,
        int64_t targetType, int64_t targetParentId, int64_t timePeriod, const std::string& endTime,
        const std::string& threshold);
    // The class message of the openers.
    static std::shared_ptr<UIViewController> pageWithAlarmArguments(Class, const AppAlarmPageArguments* arguments);

    std::string titleText, detailText, headTitle, timeText;
    int64_t targetId = 0, eventId = 0;
    uint64_t type = 0;
    int64_t metricid = 0, targetType = 0, targetParentId = 0, timePeriod = 0;
    std::string endTime, threshold;

    // Made on first use; the history view model takes the target, event and type as they are then.
    std::shared_ptr<AlarmProcessViewModel> alarmProcessVM();
    std::shared_ptr<QVAppAlarmChartsViewModel> performanceVM();
    std::shared_ptr<QVAppAlarmChartsViewModel> errorVM();
    std::shared_ptr<QVAppAlarmChartsViewModel> urlPerformance();
    std::shared_ptr<QVAppAlarmChartsViewModel> urlError();
    std::shared_ptr<QVAppAlarmChartsViewModel> chartModel(AlarmProcessLayout::ChartModel model);

    // The header card and its labels: the strip's head title, then title, detail and time.
    std::shared_ptr<UIView> headView();
    std::shared_ptr<UILabel> headTitleLabel();
    std::shared_ptr<UILabel> titleLabel();
    std::shared_ptr<UILabel> detailLabel();
    std::shared_ptr<UILabel> timeLabel();
    std::shared_ptr<UITableView> tableView();

    // Fold flags by section index, true = folded; every chart section starts folded.
    bool isFolded(int64_t section) const;
    // Flips the fold of the button's section (its tag), reloads, and scrolls an
    // unfolded section's row to the middle.
    void buttonAction(const std::shared_ptr<UIButton>& button);

    // The table's answers.
    int64_t numberOfSectionsInTableView(std::shared_ptr<UITableView> table);
    int64_t numberOfRowsInSection(std::shared_ptr<UITableView> table, int64_t section);
    double estimatedHeightForRow(std::shared_ptr<UITableView> table, std::shared_ptr<NSIndexPath> path);
    double heightForHeaderInSection(std::shared_ptr<UITableView> table, int64_t section);
    double heightForFooterInSection(std::shared_ptr<UITableView> table, int64_t section);
    std::shared_ptr<UIView> viewForHeaderInSection(std::shared_ptr<UITableView> table, int64_t section);
    std::shared_ptr<UIView> viewForFooterInSection(std::shared_ptr<UITableView> table, int64_t section);
    std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(std::shared_ptr<UITableView> table,
                                                           std::shared_ptr<NSIndexPath> path);
    void didSelectRowAtIndexPath(std::shared_ptr<UITableView>, std::shared_ptr<NSIndexPath>) {}

    // The chart section header and footer built last.
    std::shared_ptr<UIButton> headBtn, tipsButton;
    std::shared_ptr<OverView> overView;
    std::shared_ptr<UIView> footView;

protected:
    void viewDidLoadImpl() override;
    void viewWillAppearImpl(bool animated) override;
    void viewDidAppearImpl(bool animated) override;
    void viewWillDisappearImpl(bool animated) override;

private:
    int64_t sectionCount() const;
    bool isChartSection(int64_t section) const;
    void requestCharts(const std::function<void(const std::optional<NSError>&)>& completion);
    void firstHistoryArrived(const std::optional<NSError>& error);
    void pulled();
    // After a history reply with an expired token: a new token, then the history once more.
    void refreshTokenThenRefetch(std::weak_ptr<AlarmProcessViewController> weak);
    void secondHistoryArrived(const std::optional<NSError>& error);
    void showFailure(const std::optional<NSError>& error);
    // What the header and footer buttons call to fold and unfold their section.
    FoldableChartSections::Toggle toggle();
    std::shared_ptr<UITableViewCell> chartCell(std::shared_ptr<UITableView> table,
                                               std::shared_ptr<NSIndexPath> path);
    std::shared_ptr<UITableViewCell> historyCell(std::shared_ptr<UITableView> table,
                                                 std::shared_ptr<NSIndexPath> path);

    std::shared_ptr<AlarmProcessViewModel> alarmProcessVM_;
    std::shared_ptr<QVAppAlarmChartsViewModel> performanceVM_, errorVM_, urlPerformance_, urlError_;
    std::shared_ptr<AlarmHeadCard> headView_;
    std::shared_ptr<UITableView> tableView_;
    FoldableChartSections folds_;
};
