// The overview ("应用网络请求概览"), the second page of the network requests tab:
// the response time of the five slowest hosts and the throughput of the five
// busiest, each in a collapsible section whose header carries the chart's
// average. It reads its selection at load, follows the version and range
// notifications whether shown or not, and fetches again on a pull.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "appmon/NetworkPageSupport.h"
#include "charts/ChartsViewModels.h"
#include "charts/OverView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UITableView.h"

class OverviewViewController : public NetworkTabPage {
    QV_OBJECT(OverviewViewController)
public:
    using Arg = std::optional<std::string>;
    Arg mobileAppId, version, timePeriod;

    // Section 0's chart (the slowest hosts; its status decides what a reply
    // does) and section 1's (the busiest).
    std::shared_ptr<HostViewModel> hostPerVM();
    std::shared_ptr<HostViewModel> hostThrVM();
    // One flag per section, true while it is closed; all closed at first.
    std::vector<bool> deleteSecArr{true, true};
    std::shared_ptr<UITableView> tableView();
    // The header and footer built last.
    std::shared_ptr<UIButton> headBtn;
    std::shared_ptr<OverView> overView;
    std::shared_ptr<UIView> footView;
    std::shared_ptr<UIButton> tipsButton;

    void initUserInterface();
    void changeTimePeriod(const Arg& period);
    void changeVersion(const Arg& version);
    // Opens or closes the section of the sender's tag.
    void buttonAction(int64_t section);
    // The text of a section's average label: empty before a reply, "" and
    // "N/A" as they are, else the average with the chart's tick unit.
    static std::string averageText(ChartsSeriesViewModel& vm);
    // How many chart replies (or transport failures) have come back so far.
    size_t repliesArrived() const { return repliesArrived_; }

    int64_t numberOfSections(std::shared_ptr<UITableView> table);
    int64_t numberOfRows(std::shared_ptr<UITableView> table, int64_t section);
    std::shared_ptr<UITableViewCell> cellForRow(std::shared_ptr<UITableView> table, std::shared_ptr<NSIndexPath> path);
    std::shared_ptr<UIView> viewForHeader(std::shared_ptr<UITableView> table, int64_t section);
    std::shared_ptr<UIView> viewForFooter(std::shared_ptr<UITableView> table, int64_t section);
    double heightForHeader(std::shared_ptr<UITableView> table, int64_t section);
    double heightForFooter(std::shared_ptr<UITableView> table, int64_t section);
    double estimatedHeightForRow(std::shared_ptr<UITableView> table, std::shared_ptr<NSIndexPath> path);
    void didSelectRow(std::shared_ptr<UITableView> table, std::shared_ptr<NSIndexPath> path);

protected:
    void viewDidLoadImpl() override;
    const char* pageName() const override;

private:
    void fetch(bool pull);
    void chartArrived(int64_t section, bool pull, const std::optional<NSError>& error);
    std::shared_ptr<HostViewModel> hostPerVM_, hostThrVM_;
    std::shared_ptr<UITableView> tableView_;
    size_t repliesArrived_ = 0;
};
