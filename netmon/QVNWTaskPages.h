// The nine tabs of the network task browser, one page design: a table of the
// account's tasks of one kind with their figures over the chosen period. The
// pages differ only by a row of the members table (QVNWTaskPageMember); each is a
// runtime class of its own name because the browser makes its tabs by class name.
// A page loads when its view loads, when a period pick names its tab, when it
// appears in a later minute (QVNWLoadGate) and on pull-to-refresh; a row tap opens
// the task's detail container.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/BaseViewModel.h"
#include "app/RequestGeneration.h"
#include "netmon/QVNWLoadGate.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UIViewController.h"

class NSNotification;
class PromptView;
class QVNWTaskListCell;

// One row of the members table.
struct QVNWTaskPageMember {
    using RowText = std::function<std::string(const BaseViewModel&, int64_t row, int64_t section)>;

    int64_t kind = 0;  // also the tab index
    const char* title = "";
    const char* pageName = "";  // usage analytics
    const char* cellIdentifier = "";
    int64_t sections = 1;
    // Per section (one-section members use index 0): the tag colour and the kind label.
    std::array<const char*, 2> colors{};
    std::array<const char*, 2> rowLabels{};
    std::vector<const char*> captions;

    // The view model, through what every member's offers.
    std::function<std::shared_ptr<BaseViewModel>(const std::string& period)> makeViewModel;
    std::function<void(BaseViewModel&, const std::string& start, BaseViewModel::CompletionHandler)> refresh;
    std::function<int64_t(const BaseViewModel&)> status;
    std::function<int64_t(const BaseViewModel&, int64_t section)> rowCount;
    std::function<int64_t(const BaseViewModel&, int64_t row, int64_t section)> taskId;
    RowText taskName;
    std::vector<RowText> values;  // one per caption

    // A transaction member opens the transaction container and writes
    // "taskAffairId" and "affairPageType"; the others open the task container
    // with their kind and write "taskDetailId" and "TaskSummaryType".
    bool opensTransaction = false;
    int64_t affairPageType = 0;
    // The file page hides its overlay before it reports its end.
    bool hidesOverlayOnWillDisappear = false;
};

class QVNWTaskPage : public UIViewController {
    QV_OBJECT(QVNWTaskPage)
public:
    ~QVNWTaskPage() override;

    virtual const QVNWTaskPageMember& member() const;
    // 152 on screens 480 or 568 points high, else 160.5.
    static double estimatedRowHeight();

    // The load: cancels the running request, shows the overlay, fetches the period now.
    void getDataFromNet();
    void pullToRefresh();
    // The table footer after a 200 reply: the empty-list prompt, or an empty hidden view.
    void showProView();

    std::shared_ptr<UITableView> tableView();
    const std::shared_ptr<BaseViewModel>& viewModel() const { return viewModel_; }
    const QVNWLoadGate& gate() const { return gate_; }
    // Null until made (the prompts on first use).
    const std::shared_ptr<PromptView>& proView() const { return proView_; }
    const std::shared_ptr<PromptView>& noAuthorityProView() const { return noAuthorityProView_; }

    // --- table data source and delegate ---
    int64_t numberOfSections(std::shared_ptr<UITableView> table);
    int64_t numberOfRows(std::shared_ptr<UITableView> table, int64_t section);
    double estimatedHeightForRow(std::shared_ptr<UITableView> table, std::shared_ptr<NSIndexPath> path);
    std::shared_ptr<UITableViewCell> cellForRow(std::shared_ptr<UITableView> table, std::shared_ptr<NSIndexPath> path);
    void didSelectRow(std::shared_ptr<UITableView> table, std::shared_ptr<NSIndexPath> path);

protected:
    void viewDidLoadImpl() override;
    void viewWillAppearImpl(bool animated) override;
    void viewDidAppearImpl(bool animated) override;
    void viewWillDisappearImpl(bool animated) override;
    void viewDidDisappearImpl(bool animated) override;
    void touchesBeganImpl(std::shared_ptr<UITouch> touch, std::shared_ptr<UIEvent> event) override;

private:
    void initUserInterface();
    void changeNetWorkTimePeriod(const NSNotification& note);
    void loadArrived(RequestGeneration::Tag tag, const std::optional<NSError>& error);
    void pullArrived(const std::optional<NSError>& error);
    // What a reply without a transport error shows, by the view model's status.
    void showStatus();
    void showFooter(const char* prompt);
    void hideOverlay();
    bool inRange(int64_t row, int64_t section) const;
    void fillCell(QVNWTaskListCell& cell, int64_t row, int64_t section);

    // The account has no network product: a notice, and nothing else ever.
    bool closed_ = false;
    QVNWLoadGate gate_;
    // Only the newest load's completion hides the overlay.
    RequestGeneration loads_;
    std::shared_ptr<BaseViewModel> viewModel_;
    std::shared_ptr<UITableView> tableView_;
    std::shared_ptr<PromptView> proView_, noAuthorityProView_;
};

#define QVNW_TASK_PAGE(Name)                                 \
    class Name : public QVNWTaskPage {                       \
        QV_OBJECT(Name)                                      \
    public:                                                  \
        const QVNWTaskPageMember& member() const override;   \
    };
QVNW_TASK_PAGE(QVNWPageViewController)
QVNW_TASK_PAGE(QVNWFileViewController)
QVNW_TASK_PAGE(QVNWPingViewController)
QVNW_TASK_PAGE(QVNWSMViewController)
QVNW_TASK_PAGE(QVNWAffairViewController)
QVNW_TASK_PAGE(QVNWRMPageViewController)
QVNW_TASK_PAGE(QVNWRMFileViewController)
QVNW_TASK_PAGE(QVNWRMPingViewController)
QVNW_TASK_PAGE(QVNWRMAffairViewController)
#undef QVNW_TASK_PAGE
