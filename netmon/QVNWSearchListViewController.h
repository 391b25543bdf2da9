// The task search that the network home pushes: a search bar on the navigation
// bar, a search over the home's period only on the keyboard's Search key, the
// matches in eleven fixed sections drawn as the task pages draw their rows, and
// a tap that opens the task's or the transaction's detail container.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "app/RequestGeneration.h"
#include "platform/foundation/NSError.h"
#include "platform/ui/UISearchBar.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UIViewController.h"

class PromptView;
class QVNWSearchViewModel;
class QVNWTaskListCell;

class QVNWSearchListViewController : public UIViewController {
    QV_OBJECT(QVNWSearchListViewController)
public:
    std::shared_ptr<UISearchBar> searchBar;
    std::shared_ptr<UIView> noSearchView;  // the blank cover while the user types
    // Cleared by a touch that hid the overlay; set again by the next search and the newest reply.
    bool isCanHideHud = true;

    std::shared_ptr<UITableView> tableView();
    std::shared_ptr<PromptView> proView();
    std::shared_ptr<QVNWSearchViewModel> searchVM();
    // Null until the first empty result.
    const std::shared_ptr<PromptView>& builtProView() const { return proView_; }

    void createSearchViews();
    void beginSearching();
    void didClickedCancelButton();

    // The search bar's delegate.
    void textDidChange(std::shared_ptr<UISearchBar> bar, std::string text);
    void searchButtonClicked(std::shared_ptr<UISearchBar> bar);
    // The table's data source and delegate.
    int64_t numberOfSections(std::shared_ptr<UITableView> table);
    int64_t numberOfRows(std::shared_ptr<UITableView> table, int64_t section);
    double estimatedHeightForRow(std::shared_ptr<UITableView> table, std::shared_ptr<NSIndexPath> path);
    std::shared_ptr<UITableViewCell> cellForRow(std::shared_ptr<UITableView> table, std::shared_ptr<NSIndexPath> path);
    void didSelectRow(std::shared_ptr<UITableView> table, std::shared_ptr<NSIndexPath> path);
    void scrollViewDidScroll(std::shared_ptr<UIScrollView> scrollView);

protected:
    void viewDidLoadImpl() override;
    void viewWillAppearImpl(bool animated) override;
    void viewWillDisappearImpl(bool animated) override;
    void touchesBeganImpl(std::shared_ptr<UITouch> touch, std::shared_ptr<UIEvent> event) override;

private:
    void searchArrived(RequestGeneration::Tag tag, const std::optional<NSError>& error);
    // A 200 reply: the found tasks, or the no-result prompt when there are none.
    void showResults();
    void configureCell(QVNWTaskListCell& cell, int64_t row, int64_t section);
    bool inRange(int64_t row, int64_t section);

    std::shared_ptr<UITableView> tableView_;
    std::shared_ptr<PromptView> proView_;
    std::shared_ptr<QVNWSearchViewModel> searchVM_;
    // Only the newest search's reply hides the overlay and shows anything.
    RequestGeneration searches_;
    bool popGestureWasEnabled_ = true;
};
