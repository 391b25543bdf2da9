// The application search that the home screen pushes: a search bar on the
// navigation bar finds applications by name in the local search copy at every
// change of the text and shows them with the home screen's cards; a tap opens
// the application's container.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/AlarmViewModels.h"
#include "appmon/AppListSearchModel.h"
#include "appmon/AppListSearchViewModel.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UISearchBar.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UIViewController.h"

class QVAppListSearchViewController : public UIViewController {
    QV_OBJECT(QVAppListSearchViewController)
public:
    std::shared_ptr<UISearchBar> searchBar;
    std::vector<std::shared_ptr<AppListSearchModel>> resultArray;
    std::shared_ptr<UITableView> tableView;
    std::shared_ptr<UILabel> noResultLabel;
    std::shared_ptr<UIView> noSearchView;  // the blank cover while no text is typed
    std::shared_ptr<AppListSearchViewModel> searchVM();
    std::shared_ptr<AlarmUnReadCountViewModel> unReadAppVM;  // the tapped application's

    void createSearchViews();
    void beginSearching();
    void didClickedCancelButton();
    void upReadAppCount();

    // The search bar's delegate.
    void textDidChange(std::shared_ptr<UISearchBar> bar, std::string text);
    void searchButtonClicked(std::shared_ptr<UISearchBar> bar);
    // The table's data source and delegate.
    int64_t numberOfSections(std::shared_ptr<UITableView> table);
    int64_t numberOfRows(std::shared_ptr<UITableView> table, int64_t section);
    double heightForHeader(std::shared_ptr<UITableView> table, int64_t section);
    std::shared_ptr<UIView> viewForHeader(std::shared_ptr<UITableView> table, int64_t section);
    std::shared_ptr<UITableViewCell> cellForRow(std::shared_ptr<UITableView> table, std::shared_ptr<NSIndexPath> path);
    void didSelectRow(std::shared_ptr<UITableView> table, std::shared_ptr<NSIndexPath> path);
    void scrollViewDidScroll(std::shared_ptr<UIScrollView> scrollView);

protected:
    void viewDidLoadImpl() override;
    void viewWillAppearImpl(bool animated) override;
    void viewWillDisappearImpl(bool animated) override;
    void touchesBeganImpl(std::shared_ptr<UITouch> touch, std::shared_ptr<UIEvent> event) override;

private:
    void dismissKeyboard();
    std::shared_ptr<AppListSearchModel> resultAt(int64_t row) const;

    std::shared_ptr<AppListSearchViewModel> searchVM_;
    bool popGestureWasEnabled_ = true;
};
