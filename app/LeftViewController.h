// The drawer menu: the signed-in user at the top, seven rows that switch the
// drawer's centre between the top-level screens (the alarm rows carry unread
// badges), and the settings entry at the bottom.
#pragma once

#include <string>
#include <vector>

#include "app/LeftTableViewCell.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UIViewController.h"

class LeftViewController : public UIViewController {
    QV_OBJECT(LeftViewController)
public:
    ~LeftViewController() override;

    std::shared_ptr<UIButton> headBtn;
    std::shared_ptr<UILabel> userNameLabel;
    std::shared_ptr<UILabel> userMailLabel;
    std::shared_ptr<UITableView> tableView();
    std::shared_ptr<UIView> headView();
    std::shared_ptr<UIView> footView();
    std::shared_ptr<UIButton> setingBtn;
    // The cells last configured for the app-alarm and network-alarm rows.
    std::shared_ptr<LeftTableViewCell> cell, cell2;

    // The seven row titles (a new list on each call).
    static std::vector<std::string> titleArray();
    // The row a tap on `row` stores under "ChangeLeftIndexPath".
    static int64_t storedRowFor(int64_t row);
    // Reloads the table, so both badges re-read their counts.
    void relodeUpRead();
    // Makes a screen by class name, wraps it in a new navigation stack and makes it
    // the drawer's centre, closing the drawer animated.
    void openCentre(const std::string& className, bool darkBackground = false);

protected:
    void loadViewImpl() override;
    void viewDidLoadImpl() override;
    void viewWillAppearImpl(bool animated) override;
    void viewWillDisappearImpl(bool animated) override;

    int64_t numberOfSections(std::shared_ptr<UITableView> table);
    int64_t numberOfRows(std::shared_ptr<UITableView> table, int64_t section);
    double heightForRow(std::shared_ptr<UITableView> table, std::shared_ptr<NSIndexPath> path);
    std::shared_ptr<UITableViewCell> cellForRow(std::shared_ptr<UITableView> table, std::shared_ptr<NSIndexPath> path);
    void willDisplayCell(std::shared_ptr<UITableView> table, std::shared_ptr<UITableViewCell> cell,
                         std::shared_ptr<NSIndexPath> path);
    void didSelectRow(std::shared_ptr<UITableView> table, std::shared_ptr<NSIndexPath> path);

private:
    void layoutMenu();
    void selectStoredRow();
    std::shared_ptr<UITableView> table_;
    std::shared_ptr<UIView> head_, foot_;
};
