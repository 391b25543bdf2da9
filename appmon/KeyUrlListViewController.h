// The key-URL list ("关键元素"): one card per key URL of the account with its
// four figures, pull to refresh, the empty-state prompt; a tap opens the key
// URL's container. The drawer makes it by class name.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "app/AlarmViewModels.h"
#include "app/PromptView.h"
#include "app/QVBaseViewController.h"
#include "appmon/KeyUrlListViewModel.h"
#include "appmon/ListScreens.h"
#include "platform/ui/UITableView.h"

class KeyUrlListViewController : public QVBaseViewController {
    QV_OBJECT(KeyUrlListViewController)
public:
    std::shared_ptr<KeyUrlListViewModel> keyUrlListVM();
    std::shared_ptr<UITableView> tableView;
    std::shared_ptr<PromptView> proView;
    std::shared_ptr<AlarmUnReadCountViewModel> unReadKeyVM;  // the tapped key URL's

    // The prompt in place of the table when the list is empty.
    void showProView();
    void upReadKeyCount();

    // The table's data source and delegate.
    int64_t numberOfSections(std::shared_ptr<UITableView> table);
    int64_t numberOfRows(std::shared_ptr<UITableView> table, int64_t section);
    double heightForHeader(std::shared_ptr<UITableView> table, int64_t section);
    std::shared_ptr<UIView> viewForHeader(std::shared_ptr<UITableView> table, int64_t section);
    std::shared_ptr<UITableViewCell> cellForRow(std::shared_ptr<UITableView> table, std::shared_ptr<NSIndexPath> path);
    void didSelectRow(std::shared_ptr<UITableView> table, std::shared_ptr<NSIndexPath> path);

protected:
    void viewDidLoadImpl() override;
    void viewWillAppearImpl(bool animated) override;
    void viewDidAppearImpl(bool animated) override;
    void viewWillDisappearImpl(bool animated) override;

private:
    using Load = ListScreens::Load;
    void addListFetch();
    void addTable();
    void addRefreshHeader();

    std::shared_ptr<ListScreens::ListFetch> listFetch_;
    std::shared_ptr<KeyUrlListViewModel> keyUrlListVM_;
};
