// The chart pages inside the application and key-URL containers: one grouped
// table with a collapsible section per chart, fed by chart view models, that
// follows the selection keys at load, two picker notifications and
// pull-to-refresh. A page is a ChartPageDescription plus what only it shows.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "charts/ChartsSeriesViewModel.h"
#include "charts/FoldableChartSections.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UIViewController.h"

class NSError;
class OverViewChartsCell;

// One section: its header title, its chart and how the chart is drawn.
struct ChartPageSection {
    enum class Setter { Line, StackedArea };
    // What the plain header's average label shows.
    enum class Average {
        None,   // always empty
        Chart,  // the view model's average followed by its unit; "N/A" as it is; empty before a reply
    };
    std::string title;
    // Makes the section's view model; the page keeps it for its life.
    std::function<std::shared_ptr<ChartsSeriesViewModel>()> makeViewModel;
    Setter setter = Setter::Line;
    std::string unit;
    Average average = Average::None;
    // The chart view is laid out again after drawing (right inset 15 with data, 0 without).
    bool relayoutChart = true;
};

// Everything a chart page varies by.
struct ChartPageDescription {
    // Read once, at load. An empty time text counts as none; the fallback key (if
    // any) is read when the time key holds none.
    const char* targetKey = nullptr;
    const char* versionKey = nullptr;
    const char* timeKey = nullptr;
    const char* fallbackTimeKey = nullptr;  // nullptr: none
    // Observed for the page's life: a new period (then the version is emptied when
    // the picker-row key reads 0 or is missing) and a new version.
    const char* periodNotification = nullptr;
    const char* versionNotification = nullptr;
    const char* pickerRowKey = nullptr;

    std::vector<ChartPageSection> sections;
    // The lead request, whose reply status decides between a reload, a token
    // refresh and a failure message: the page's own request (sendOwnLead) sent
    // before the charts, or else the chart of section 0.
    bool ownLeadRequest = false;

    enum class Header { Plain, Intelligence };
    Header header = Header::Plain;
    // A fixed header height; nullopt: the header's layout gives it, estimated at
    // the pair below (screens 480 or 568 high, others).
    std::optional<double> headerHeight = 55;
    double estimatedHeaderSmall = 0, estimatedHeaderLarge = 0;
    // Footer heights on screens taller than 568 points; 35 on the others.
    double footerHeight = 40;

    // Usage-analytics page name.
    const char* pageName = "";

    // The selection keys and notifications of the application pages ("mobileAppId",
    // "versionId", "AppDetailTimePeriod" else "timePeriod") and of the key-URL
    // pages ("mobileKeyUrlId", "keyVersionId", "keyTimePeriod", no fallback).
    static ChartPageDescription forApplication(const char* pageName);
    static ChartPageDescription forKeyUrl(const char* pageName);
};

// A section's view model factory: `factory(type)` of a chart view model class.
template <class VM>
std::function<std::shared_ptr<ChartsSeriesViewModel>()> chartOfType(std::shared_ptr<VM> (*factory)(uint64_t),
                                                                    uint64_t type) {
    return [factory, type] { return factory(type); };
}

class ChartPage : public UIViewController {
    QV_OBJECT(ChartPage)
public:
    ~ChartPage() override;

    // The selection as the page holds it: read at load, changed by the notifications.
    std::optional<std::string> targetId, version, timePeriod;

    // The section's view model, made on first use; nullptr past the sections.
    virtual std::shared_ptr<ChartsSeriesViewModel> viewModel(size_t section);
    template <class VM>
    std::shared_ptr<VM> viewModelAs(size_t section) {
        return std::dynamic_pointer_cast<VM>(viewModel(section));
    }
    std::shared_ptr<UITableView> tableView();
    // True while section s shows no chart row (every section starts closed).
    bool isClosed(int64_t section) const;
    // Opens or closes the button's section (its tag); opening scrolls its row to the middle.
    void buttonAction(const std::shared_ptr<UIButton>& button);
    // Sends the page's requests with its current values, as a picker change does.
    void reload();
    // The picker notifications, as posted.
    void changeTimePeriod(const std::optional<std::string>& period);
    void changeVersion(const std::optional<std::string>& versionId);

    // The header and footer built last.
    std::shared_ptr<UIButton> headBtn, tipsButton;
    std::shared_ptr<UIView> headerView, footView;

    // The table's answers.
    int64_t numberOfSectionsInTableView(std::shared_ptr<UITableView> table);
    int64_t numberOfRowsInSection(std::shared_ptr<UITableView> table, int64_t section);
    double estimatedHeightForRow(std::shared_ptr<UITableView> table, std::shared_ptr<NSIndexPath> path);
    // The description's fixed height, or UITableViewAutomaticDimension for the layout's.
    double heightForHeaderInSection(std::shared_ptr<UITableView> table, int64_t section);
    double estimatedHeightForHeaderInSection(std::shared_ptr<UITableView> table, int64_t section);
    double heightForFooterInSection(std::shared_ptr<UITableView> table, int64_t section);
    std::shared_ptr<UIView> viewForHeaderInSection(std::shared_ptr<UITableView> table, int64_t section);
    std::shared_ptr<UIView> viewForFooterInSection(std::shared_ptr<UITableView> table, int64_t section);
    std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(std::shared_ptr<UITableView> table,
                                                           std::shared_ptr<NSIndexPath> path);

protected:
    virtual const ChartPageDescription& description() const = 0;
    // The page's own lead request (when the description says it has one).
    virtual void sendOwnLead(BaseViewModel::CompletionHandler) {}
    // The status of the lead request's last kept reply.
    virtual int64_t leadStatus();
    // Sends section s's chart with the page's values; by default the stored-target
    // chart view models' refresh.
    virtual void sendChart(size_t section, BaseViewModel::CompletionHandler done);
    // The texts of an Intelligence header (the description's Plain headers are the base's).
    virtual void fillHeader(UIView&, size_t) {}

    void viewDidLoadImpl() override;
    void viewWillAppearImpl(bool animated) override;
    void viewDidAppearImpl(bool animated) override;
    void viewWillDisappearImpl(bool animated) override;

    // Sends the lead request and every chart; `pulled` ends the refresh header on
    // each completion and holds the page weakly, a load holds it until they have
    // run. Without the lead, every reply that comes without a transport error
    // reloads, whatever its status.
    void sendAll(bool pulled, bool withLead = true);

private:
    void readSelection();
    void observePickers();
    void addRefreshHeader();
    using Tail = std::function<void()>;
    void leadArrived(uint64_t load, const std::optional<NSError>& error);
    void chartArrived(uint64_t load, const std::optional<NSError>& error);
    bool isCurrentLoad(uint64_t load) const { return load == load_; }
    void showFailure(const std::optional<NSError>& error);
    std::shared_ptr<UIView> plainHeader(size_t section);
    void drawChart(OverViewChartsCell& cell, size_t section);

    std::vector<std::shared_ptr<ChartsSeriesViewModel>> viewModels_;
    FoldableChartSections folds_;
    std::shared_ptr<UITableView> tableView_;
    // The newest load: only its replies change what the page shows or says.
    uint64_t load_ = 0;
};
