// The settings screen, a top-level screen of the drawer: feedback, the state of
// alarm notifications and about as three rows, and the sign-out bar, which ends
// the session on the service, removes the device's push registrations and puts
// a fresh sign-in screen in the window.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "account/AccountPageTexts.h"
#include "account/AccountScreen.h"
#include "app/LogOutNetManager.h"
#include "app/PushViewModel.h"
#include "app/QVBaseViewController.h"
#include "platform/ui/UITableView.h"

class NSIndexPath;
class ProgressOverlay;

class SettingViewController
    : public AccountScreen<QVBaseViewController, AccountPageText::settingsPage, SideDrawerOpenGestureModeAll> {
    QV_OBJECT(SettingViewController)
public:
    // Each made on first read.
    const std::vector<std::string>& dataArray();
    std::shared_ptr<UITableView> tableView();
    std::shared_ptr<UIView> footView();
    std::shared_ptr<LogOutViewModel> logOutVM();
    std::shared_ptr<DeleteDeviceViewModel> deleteVM();

    // Signs out under the overlay, to the end even when the user leaves the screen meanwhile.
    // The app runs one sign-out at a time: a confirmation while one runs joins it. A reply
    // whose session has ended on the device since shows nothing, and sends the removals only
    // as SessionGeneration's rule allows. Once the service has ended the session (a 200
    // sign-out) a later attempt leaves whatever the service and the report host answer.
    void logout();
    // Clears the local session and puts a new sign-in screen in the window.
    void logOutSuccess();
    void hudWasHidden(std::shared_ptr<ProgressOverlay> hud);
    // The sign-out overlay while it is up.
    std::shared_ptr<ProgressOverlay> HUD() const { return HUD_; }

    // The table's answers.
    int64_t numberOfSectionsInTableView(std::shared_ptr<UITableView> table);
    int64_t numberOfRowsInSection(std::shared_ptr<UITableView> table, int64_t section);
    double heightForRowAtIndexPath(std::shared_ptr<UITableView> table, std::shared_ptr<NSIndexPath> path);
    std::shared_ptr<UIView> viewForHeaderInSection(std::shared_ptr<UITableView> table, int64_t section);
    double heightForHeaderInSection(std::shared_ptr<UITableView> table, int64_t section);
    std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(std::shared_ptr<UITableView> table,
                                                           std::shared_ptr<NSIndexPath> path);
    void didSelectRowAtIndexPath(std::shared_ptr<UITableView> table, std::shared_ptr<NSIndexPath> path);

protected:
    void viewDidLoadImpl() override;

private:
    void confirmSignOut();
    std::shared_ptr<UIView> tipsHeader();

    std::vector<std::string> dataArray_;
    std::shared_ptr<UITableView> tableView_;
    std::shared_ptr<UIView> footView_;
    std::shared_ptr<LogOutViewModel> logOutVM_;
    std::shared_ptr<DeleteDeviceViewModel> deleteVM_;
    std::shared_ptr<ProgressOverlay> HUD_;
};
