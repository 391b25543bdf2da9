// The body of the network pages that list cards (QVNWTaskListCell) over a
// period, the task browser's nine tabs and a transaction's page list: the load
// and its overlay, pull-to-refresh, the period and loading hand-offs of the
// page's container, the empty-list prompt and the replies' statuses. A page
// adds its view model, its hand-off names and its cards.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/BaseViewModel.h"
#include "app/RequestGeneration.h"
#include "netmon/QVNWLoadGate.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UIViewController.h"

class NSNotification;
class PromptView;
class QVNWTaskListCell;

// A load cancels the running request and shows the overlay; only the newest
// load's completion hides it or shows its reply, so a load cancelled by a newer
// one, or an older reply arriving last, leaves the newer one's overlay alone. A
// touch or a disappearance hides the overlay. A pull shows none and always
// ends. A reply without a transport error shows by its status: 200 the cards
// (or the empty-list prompt when there are none), -2 a new network key (no new
// fetch), another status "网络连接失败" unless the page has its own word for it.
class QVNWCardListPage : public UIViewController {
    QV_OBJECT(QVNWCardListPage)
public:
    ~QVNWCardListPage() override;

    void getDataFromNet();
    void pullToRefresh();
    // The table footer after a 200 reply: the empty-list prompt, or an empty hidden view.
    void showProView();

    std::shared_ptr<UITableView> tableView();
    const QVNWLoadGate& gate() const { return gate_; }
    // Null until needed.
    const std::shared_ptr<PromptView>& proView() const { return proView_; }

    // --- table data source and delegate common to the pages ---
    double estimatedHeightForRow(std::shared_ptr<UITableView> table, std::shared_ptr<NSIndexPath> path);
    // The card shown there (or a new one), filled when the row is in the list.
    std::shared_ptr<UITableViewCell> cellForRow(std::shared_ptr<UITableView> table, std::shared_ptr<NSIndexPath> path);

protected:
    using Completion = BaseViewModel::CompletionHandler;

    // The notifications and userInfo keys through which the page's container
    // hands over a period pick (naming the tab in view) and a skipped load.
    struct HandOffs {
        const char* periodPicked;
        const char* periodKey;
        const char* indexKey;
        const char* skipNextLoad;
    };

    // From viewDidLoad: the period label (the gate's), the hand-offs, the table, the first load.
    void startListing(const std::string& periodLabel);

    // The pages' background, not under the bars; a page then reads its keys and starts listing.
    void viewDidLoadImpl() override;
    void viewWillAppearImpl(bool animated) override;
    void viewDidAppearImpl(bool animated) override;
    void viewWillDisappearImpl(bool animated) override;
    void viewDidDisappearImpl(bool animated) override;
    void touchesBeganImpl(std::shared_ptr<UITouch> touch, std::shared_ptr<UIEvent> event) override;
    void hideOverlay();
    // The footer prompt with `text`, made on first use.
    void showFooter(const char* text);

    // --- what a page adds ---
    virtual const char* pageName() const = 0;  // usage analytics
    virtual const char* cellIdentifier() const = 0;
    virtual HandOffs handOffs() const = 0;
    virtual int64_t ownTabIndex() const = 0;
    // True while the page lists nothing ever (no loads, no hand-offs).
    virtual bool closed() const { return false; }
    virtual bool hidesOverlayOnWillDisappear() const { return false; }
    // Made on first use; cancelTask stops its running request.
    virtual BaseViewModel& listViewModel() = 0;
    virtual void sendLoad(const std::string& start, Completion done) = 0;
    virtual int64_t replyStatus() = 0;
    virtual bool listIsEmpty() = 0;
    virtual const char* emptyPrompt() const = 0;
    // A status other than 200 and -2; false leaves it to "网络连接失败".
    virtual bool showOwnStatus(int64_t) { return false; }
    virtual bool inList(int64_t row, int64_t section) = 0;
    virtual void fillCell(QVNWTaskListCell& cell, int64_t row, int64_t section) = 0;

private:
    void watchHandOffs();
    void periodPicked(const NSNotification& note);
    void loadArrived(RequestGeneration::Tag tag, const std::optional<NSError>& error);
    void pullArrived(const std::optional<NSError>& error);
    void showStatus();

    QVNWLoadGate gate_;
    RequestGeneration loads_;
    std::shared_ptr<UITableView> tableView_;
    std::shared_ptr<PromptView> proView_;
};
