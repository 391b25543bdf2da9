// The personal data screen, a top-level screen of the drawer: the stored profile
// as seven read-only rows. It sends no request; values are read as rows are built.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "account/AccountPageTexts.h"
#include "account/AccountScreen.h"
#include "app/QVBaseViewController.h"
#include "platform/ui/UITableView.h"

class NSIndexPath;

class PersonalDataViewController
    : public AccountScreen<QVBaseViewController, AccountPageText::personalDataPage, SideDrawerOpenGestureModeAll> {
    QV_OBJECT(PersonalDataViewController)
public:
    // Each made on first read.
    const std::vector<std::string>& dataArray();
    std::shared_ptr<UITableView> tableView();

    // The text of a stored value as "%@" shows it: a string unchanged, a number
    // in decimal, "" for nothing stored (or a value that is no text or number).
    static std::string storedText(const std::string& key);

    // The table's answers.
    int64_t numberOfSectionsInTableView(std::shared_ptr<UITableView> table);
    int64_t numberOfRowsInSection(std::shared_ptr<UITableView> table, int64_t section);
    double heightForRowAtIndexPath(std::shared_ptr<UITableView> table, std::shared_ptr<NSIndexPath> path);
    std::shared_ptr<UIView> viewForHeaderInSection(std::shared_ptr<UITableView> table, int64_t section);
    double heightForHeaderInSection(std::shared_ptr<UITableView> table, int64_t section);
    std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(std::shared_ptr<UITableView> table,
                                                           std::shared_ptr<NSIndexPath> path);

protected:
    void viewDidLoadImpl() override;

private:
    std::vector<std::string> dataArray_;
    std::shared_ptr<UITableView> tableView_;
};
