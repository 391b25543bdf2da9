// The performance tree of one host ("网络请求图表及子列表"): a header bar with the
// host's name, value and bar, the drop-down of its URIs under it, and three
// collapsible chart sections showing either the whole host or the URI picked
// last. Its selection comes only from its initializer and its drop-down.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "appmon/ChartPage.h"
#include "appmon/PerformanceTreeTableView.h"
#include "charts/ChartsViewModels.h"
#include "platform/kits/ProgressOverlay.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UILabel.h"

class PerformanceTreeViewController : public ChartPage, public PerformanceTreeTableViewDelegate {
    QV_OBJECT(PerformanceTreeViewController)
public:
    using Arg = std::optional<std::string>;
    // What the performance list hands over, kept as given.
    struct Values {
        std::string name, value, unit;
        double width = 0;
        Arg mobileAppId, baseonId, timePeriod, mobileAppVersionFilterId;
        std::string hostId;
        double treeWidth = 0;
        bool operator==(const Values&) const = default;
    };

    // Stores the ten values and does nothing else.
    static std::shared_ptr<PerformanceTreeViewController> initWithName(
        std::string name, std::string value, std::string unit, double width, Arg mobileAppId, Arg baseonId,
        Arg timePeriod, Arg mobileAppVersionFilterId, std::string hostId, double treeWidth);

    const Values& values() const { return values_; }
    // The identifier of the row picked last (nullopt before the first pick).
    Arg uriId;
    // False: the host's charts; true: the picked URI's.
    bool isChartsChildTree = false;

    // Host level, types 0, 1, 2; URI level, types 0, 1, 2: made on first use,
    // kept for the page's life.
    std::shared_ptr<ChartsTreeViewModel> uriVM(), throughputVM(), errorVM();
    std::shared_ptr<ChartsChildTreeViewModel> performanceVM(), childThroughputVM(), uriByteVM();
    // The current level's view model of a section.
    std::shared_ptr<ChartsSeriesViewModel> viewModel(size_t section) override;

    // The header bar and its contents. (ChartPage::headBtn is the section header
    // built last.)
    std::shared_ptr<UIButton> headBtn;
    std::shared_ptr<UILabel> nameLabel, valueLabel;
    std::shared_ptr<UIView> scheduleView;
    std::shared_ptr<UIImageView> tipsBtnImageView;
    std::shared_ptr<UIView> coverView;
    std::shared_ptr<PerformanceTreeTableView> perTreeTableView;
    // The overlay a pick shows for a moment.
    std::shared_ptr<ProgressOverlay> HUD;

    void addCoverView();
    void addTreeView();
    void initUserInterface();
    void displayTreeTableView(bool show);
    void hideCoverView();
    // The header bar's tap: opens or closes the drop-down.
    void headBarTapped();
    // A count of 0 from the page's own drop-down: the bar opens nothing any more.
    void changeUriRowCount(int64_t count);
    // How many chart replies (or failures) have come back.
    size_t repliesArrived() const { return repliesArrived_; }

    void didSelectTreeIndexWithName(const std::string& name, const std::string& value, const std::string& unit,
                                    double width, const std::string& uriId, bool hostRow) override;

protected:
    const ChartPageDescription& description() const override;
    void sendChart(size_t section, BaseViewModel::CompletionHandler done) override;
    void viewDidLoadImpl() override;

private:
    void addHeadBar();
    void layOutBar(double inset, double width);
    // The level's view model of that type (0 to 2), made on first use.
    std::shared_ptr<ChartsTreeViewModel> treeVM(size_t type);
    std::shared_ptr<ChartsChildTreeViewModel> childVM(size_t type);

    Values values_;
    std::shared_ptr<ChartsTreeViewModel> treeVMs_[3];
    std::shared_ptr<ChartsChildTreeViewModel> childVMs_[3];
    size_t repliesArrived_ = 0;
};
