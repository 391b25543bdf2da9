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
#include "netmon/QVNWCardListPage.h"
#include "platform/ui/UITableView.h"

class PromptView;
class QVNWTaskListCell;

// One row of the members table.
struct QVNWTaskPageMember {
    using RowText = std::function<std::string(const BaseViewModel&, int64_t row, int64_t section)>;

    int64_t kind = 0;  // also the tab index
    const char* title = "";
    const char* pageName = "";  // usage analytics
    const char* cellIdentifier = "";
    // The kind's lists, one a section; their looks, the captions and the container a
    // row opens come from QVNWTaskKinds::all()[kind].
    int64_t sections = 1;

    // The view model, through what every member's offers.
    std::function<std::shared_ptr<BaseViewModel>(const std::string& period)> makeViewModel;
    std::function<void(BaseViewModel&, const std::string& start, BaseViewModel::CompletionHandler)> refresh;
    std::function<int64_t(const BaseViewModel&)> status;
    std::function<int64_t(const BaseViewModel&, int64_t section)> rowCount;
    std::function<int64_t(const BaseViewModel&, int64_t row, int64_t section)> taskId;
    RowText taskName;
    std::vector<RowText> values;  // one per caption of the kind
    // The file page hides its overlay before it reports its end.
    bool hidesOverlayOnWillDisappear = false;
};

class QVNWTaskPage : public QVNWCardListPage {
    QV_OBJECT(QVNWTaskPage)
public:
    virtual const QVNWTaskPageMember& member() const;
    // 152 on screens 480 or 568 points high, else 160.5.
    static double estimatedRowHeight();

    // Null until the first load.
    const std::shared_ptr<BaseViewModel>& viewModel() const { return viewModel_; }
    // Null unless the account has no network product.
    const std::shared_ptr<PromptView>& noAuthorityProView() const { return noAuthorityProView_; }

    // --- table data source and delegate beyond the shared ones ---
    int64_t numberOfSections(std::shared_ptr<UITableView> table);
    int64_t numberOfRows(std::shared_ptr<UITableView> table, int64_t section);
    void didSelectRow(std::shared_ptr<UITableView> table, std::shared_ptr<NSIndexPath> path);

protected:
    void viewDidLoadImpl() override;

    const char* pageName() const override { return member().pageName; }
    const char* cellIdentifier() const override { return member().cellIdentifier; }
    HandOffs handOffs() const override;
    int64_t ownTabIndex() const override { return member().kind; }
    bool closed() const override { return closed_; }
    bool hidesOverlayOnWillDisappear() const override { return member().hidesOverlayOnWillDisappear; }
    BaseViewModel& listViewModel() override;
    void sendLoad(const std::string& start, Completion done) override;
    int64_t replyStatus() override;
    bool listIsEmpty() override;
    const char* emptyPrompt() const override;
    bool showOwnStatus(int64_t status) override;
    bool inList(int64_t row, int64_t section) override;
    void fillCell(QVNWTaskListCell& cell, int64_t row, int64_t section) override;

private:
    // The account has no network product: a notice, and nothing else ever.
    bool closed_ = false;
    std::shared_ptr<BaseViewModel> viewModel_;
    std::shared_ptr<PromptView> noAuthorityProView_;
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
