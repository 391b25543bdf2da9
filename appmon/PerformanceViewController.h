// The performance list ("性能列表"), the first page of the network requests tab:
// the hosts the selected application called, ranked by a metric chosen in the
// strip's drop-down, each with its value text and a bar relative to the first
// host's; a host opens its performance tree on the stack of the page the list
// sits in.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/NetworkPageSupport.h"
#include "app/PromptView.h"
#include "app/TitleTableView.h"
#include "appmon/AppSelectFilterViewModel.h"
#include "platform/kits/ProgressOverlay.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UITableView.h"

class PerformanceViewController : public NetworkTabPage {
    QV_OBJECT(PerformanceViewController)
public:
    using Arg = std::optional<std::string>;
    // The page takes its application from the store when it loads.
    static std::shared_ptr<PerformanceViewController> initWithMobileAppId(Arg mobileAppId);

    Arg mobileAppId, version, timePeriod;
    // The metric picked last; nullopt (response time) until one is picked.
    Arg baseonId;

    std::shared_ptr<AppSelectFilterViewModel> appSelectFilterVM();
    std::shared_ptr<UIView> headView();
    std::shared_ptr<UIButton> responseBtn();
    std::shared_ptr<UIImageView> arrowImageView;
    std::shared_ptr<TitleTableView> titleTableView;
    std::shared_ptr<UIView> coverView;
    std::shared_ptr<UITableView> tableView();
    std::shared_ptr<PromptView> proView;
    std::shared_ptr<ProgressOverlay> HUD;

    void addCoverView();
    void addTitleView();
    void initUserInterface();
    void displayTitleTableView(bool show);
    void hideCoverView();
    // From the drop-down: the picked metric's title.
    void didSelectTitleIndex(std::string title);
    // The footer: "暂无数据" under an empty list, nothing under hosts.
    void showProView();
    void changeTimePeriod(const Arg& period);
    void changeVersion(const Arg& version);
    // How many replies (or transport failures) have come back so far.
    size_t repliesArrived() const { return repliesArrived_; }
    // The bar of a host: its share of the first host's value over the screen.
    double barWidthForRow(int64_t row);

    // The table's data source and delegate: one section per host.
    int64_t numberOfSections(std::shared_ptr<UITableView> table);
    int64_t numberOfRows(std::shared_ptr<UITableView> table, int64_t section);
    std::shared_ptr<UITableViewCell> cellForRow(std::shared_ptr<UITableView> table, std::shared_ptr<NSIndexPath> path);
    std::shared_ptr<UIView> viewForHeader(std::shared_ptr<UITableView> table, int64_t section);
    double heightForHeader(std::shared_ptr<UITableView> table, int64_t section);
    double estimatedHeightForRow(std::shared_ptr<UITableView> table, std::shared_ptr<NSIndexPath> path);
    void didSelectRow(std::shared_ptr<UITableView> table, std::shared_ptr<NSIndexPath> path);

protected:
    void viewDidLoadImpl() override;
    const char* pageName() const override;

private:
    enum class Trigger { Load, PeriodChange, VersionChange, Pull, MetricPick };
    void fetch(Trigger trigger);
    void arrived(Trigger trigger, const Arg& basis, const std::optional<NSError>& error);
    void showMetric(const Arg& basis);

    std::shared_ptr<AppSelectFilterViewModel> appSelectFilterVM_;
    std::shared_ptr<UIView> headView_;
    std::shared_ptr<UIButton> responseBtn_;
    std::shared_ptr<UITableView> tableView_;
    // The basis of the hosts the list shows (those of the last reply of status 200).
    Arg shownBaseonId_;
    size_t repliesArrived_ = 0;
};
