// The sign-out runs under one overlay: the sign-out request; on 200 the network
// side's device removal (its answer changes nothing) and the report host's, whose
// 200 alone clears the local session; on 2003 (the service knows no session) both
// removals go out unwatched before the local session is cleared, so a shared phone
// stops receiving the old account's alarms. Every failure shows "退出失败". The
// removals carry the latest secrets of the session the sign-out was sent for, and
// go at once, whatever else the hosts' lines hold (SessionGeneration). Until the
// run ends, the store on disk says a sign-out is under way (SignOutUnderWay).
#include "account/SettingViewController.h"

#include <optional>
#include <utility>
#include <vector>

#include "account/AboutViewController.h"
#include "account/AccountLook.h"
#include "account/AccountPageTexts.h"
#include "account/FeedbackViewController.h"
#include "account/SeetingViewCell.h"
#include "app/AppFrame.h"
#include "app/Common.h"
#include "app/LoginViewController.h"
#include "app/QVTexts.h"
#include "app/QuvarelTool.h"
#include "app/SessionGeneration.h"
#include "app/SignOutUnderWay.h"
#include "app/UIColorExtension.h"
#include "platform/foundation/NSBundle.h"
#include "platform/kits/ProgressOverlay.h"
#include "platform/ui/Layout.h"
#include "platform/ui/NSIndexPath.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIScreen.h"

using platform::ui::smallOrLarge;

QV_REGISTER_CLASS(SettingViewController, QVBaseViewController, QV_METHOD("logout", logout),
                  QV_METHOD("logOutSuccess", logOutSuccess), QV_METHOD("hudWasHidden:", hudWasHidden),
                  QV_METHOD("numberOfSectionsInTableView:", numberOfSectionsInTableView),
                  QV_METHOD("tableView:numberOfRowsInSection:", numberOfRowsInSection),
                  QV_METHOD("tableView:heightForRowAtIndexPath:", heightForRowAtIndexPath),
                  QV_METHOD("tableView:viewForHeaderInSection:", viewForHeaderInSection),
                  QV_METHOD("tableView:heightForHeaderInSection:", heightForHeaderInSection),
                  QV_METHOD("tableView:cellForRowAtIndexPath:", cellForRowAtIndexPath),
                  QV_METHOD("tableView:didSelectRowAtIndexPath:", didSelectRowAtIndexPath))

namespace {

using UIColor_Extension::colorFromHexCode;
namespace T = AccountPageText;

constexpr const char* kCellId = "settingCell";
constexpr const char* kArrowImage = "setup_go";
constexpr int64_t kSignedOut = 200;
// The service holds no session for the token: the user counts as signed out there.
constexpr int64_t kNoSession = 2003;
constexpr int64_t kRemoved = 200;
enum Section : int64_t { kFeedback = 0, kNotices = 1, kAbout = 2 };
constexpr double kRowHeight = 44;
constexpr double kHeaderHeights[] = {0, 2, 86};
constexpr double kBarHeight = 44, kBarAboveBottom = 50, kTableTop = 12;

}  // namespace

// --- parts -------------------------------------------------------------------------------------

const std::vector<std::string>& SettingViewController::dataArray() {
    if (dataArray_.empty()) dataArray_ = {T::feedbackRow, T::alarmNoticeRow, T::aboutRow};
    return dataArray_;
}

std::shared_ptr<LogOutViewModel> SettingViewController::logOutVM() {
    if (!logOutVM_) logOutVM_ = std::make_shared<LogOutViewModel>();
    return logOutVM_;
}

std::shared_ptr<DeleteDeviceViewModel> SettingViewController::deleteVM() {
    if (!deleteVM_) deleteVM_ = std::make_shared<DeleteDeviceViewModel>();
    return deleteVM_;
}

std::shared_ptr<UITableView> SettingViewController::tableView() {
    if (tableView_) return tableView_;
    tableView_ = UITableView::initWithFrame(CGRectZero, UITableViewStylePlain);
    tableView_->setDelegate(self());
    tableView_->setDataSource(self());
    tableView_->setTableFooterView(std::make_shared<UIView>());
    tableView_->showsVerticalScrollIndicator = false;
    tableView_->setBackgroundColor(colorFromHexCode("#1d2e42"));
    tableView_->registerClass(SeetingViewCell::staticClass(), kCellId);
    view()->addSubview(tableView_);
    auto bar = footView();
    platform::makeConstraints(tableView_, [&](platform::ConstraintMaker& make) {
        make.top().equalTo(view()).offset(kTableTop);
        make.left().right().equalTo(view());
        make.bottom().equalTo(bar, platform::LayoutAttribute::Top);
    });
    tableView_->separatorStyle = UITableViewCellSeparatorStyleNone;
    return tableView_;
}

std::shared_ptr<UIView> SettingViewController::footView() {
    if (footView_) return footView_;
    footView_ = std::make_shared<UIView>();
    footView_->setBackgroundColor(colorFromHexCode("#28384b"));
    view()->addSubview(footView_);
    platform::makeConstraints(footView_, [&](platform::ConstraintMaker& make) {
        make.height().equalTo(kBarHeight);
        make.left().right().equalTo(view());
        make.bottom().equalTo(view()).offset(-kBarAboveBottom);
    });
    auto button = UIButton::buttonWithType<UIButton>(UIButtonTypeCustom);
    button->setTitle(std::string(T::signOut), UIControlStateNormal);
    button->setTitleColor(colorFromHexCode("eef2f6"), UIControlStateNormal);
    button->titleLabel()->setFont(UIFont::systemFontOfSize(smallOrLarge(16, 17)));
    footView_->addSubview(button);
    platform::makeConstraints(button, [&](platform::ConstraintMaker& make) {
        make.center().equalTo(footView_);
        make.width().height().equalTo(footView_);
    });
    std::weak_ptr<SettingViewController> weak = std::static_pointer_cast<SettingViewController>(self());
    button->addEventHandler(
        [weak](const std::shared_ptr<UIControl>&) {
            if (auto me = weak.lock()) me->confirmSignOut();
        },
        UIControlEventTouchUpInside);
    return footView_;
}

// --- life cycle --------------------------------------------------------------------------------

void SettingViewController::viewDidLoadImpl() {
    QVBaseViewController::viewDidLoadImpl();
    setTitle(T::settingsTitle);
    if (auto stack = navigationController()) stack->setNavigationBarHidden(false);
    tableView()->setHidden(false);
    view()->setBackgroundColor(colorFromHexCode("#1d2e42"));
}

// --- table -------------------------------------------------------------------------------------

int64_t SettingViewController::numberOfSectionsInTableView(std::shared_ptr<UITableView>) {
    return static_cast<int64_t>(dataArray().size());
}

int64_t SettingViewController::numberOfRowsInSection(std::shared_ptr<UITableView>, int64_t) { return 1; }

double SettingViewController::heightForRowAtIndexPath(std::shared_ptr<UITableView>, std::shared_ptr<NSIndexPath>) {
    return kRowHeight;
}

double SettingViewController::heightForHeaderInSection(std::shared_ptr<UITableView>, int64_t section) {
    return section >= 0 && section <= kAbout ? kHeaderHeights[section] : 0;
}

std::shared_ptr<UIView> SettingViewController::viewForHeaderInSection(std::shared_ptr<UITableView>, int64_t section) {
    if (section == kAbout) return tipsHeader();
    auto header = std::make_shared<UIView>();
    header->setBackgroundColor(UIColor::clearColor());
    return header;
}

std::shared_ptr<UIView> SettingViewController::tipsHeader() {
    auto header = std::make_shared<UIView>();
    auto tips = AccountLook::addShrinkingLabel(header, "#7c8fa7", smallOrLarge(12, 13));
    tips->setText(NSBundle::mainBundle().localizedStringForKey("tips", ""));
    tips->setNumberOfLines(0);
    const double side = smallOrLarge(14, 15);
    platform::makeConstraints(tips, [&](platform::ConstraintMaker& make) {
        make.left().equalTo(header).offset(side);
        make.right().equalTo(header).offset(-side);
        make.top().equalTo(header).offset(12);
    });
    return header;
}

std::shared_ptr<UITableViewCell> SettingViewController::cellForRowAtIndexPath(std::shared_ptr<UITableView> table,
                                                                              std::shared_ptr<NSIndexPath> path) {
    auto cell = std::dynamic_pointer_cast<SeetingViewCell>(table->dequeueReusableCellWithIdentifier(kCellId, path));
    if (!cell) return UITableViewCell::initWithStyle<UITableViewCell>(UITableViewCellStyleDefault, kCellId);
    const auto& titles = dataArray();
    const auto section = path->section();
    cell->titleLabel()->setText(section >= 0 && section < static_cast<int64_t>(titles.size()) ? titles[section] : "");
    cell->nextImageView()->setImage(UIImage::imageNamed(kArrowImage));
    if (section == kNotices) {
        const bool allowed = UIApplication::sharedApplication()->currentUserNotificationSettings() != 0;
        cell->detaiLabel()->setHidden(false);
        cell->detaiLabel()->setText(allowed ? T::noticesOn : T::noticesOff);
        cell->nextImageView()->setHidden(true);
    }
    return cell;
}

void SettingViewController::didSelectRowAtIndexPath(std::shared_ptr<UITableView>, std::shared_ptr<NSIndexPath> path) {
    auto stack = navigationController();
    if (!stack) return;
    if (path->section() == kFeedback) stack->pushViewController(std::make_shared<FeedbackViewController>(), true);
    if (path->section() == kAbout) stack->pushViewController(std::make_shared<AboutViewController>(), true);
}

// --- sign-out ----------------------------------------------------------------------------------

void SettingViewController::confirmSignOut() {
    std::weak_ptr<SettingViewController> weak = std::static_pointer_cast<SettingViewController>(self());
    auto sheet = UIAlertController::alertControllerWithTitle("", "", UIAlertControllerStyleActionSheet);
    sheet->addAction(UIAlertAction::actionWithTitle(T::cancel, UIAlertActionStyleCancel, nullptr));
    sheet->addAction(UIAlertAction::actionWithTitle(T::confirmSignOut, UIAlertActionStyleDefault, [weak](auto) {
        if (auto me = weak.lock()) me->logout();
    }));
    presentViewController(sheet, true, nullptr);
}

namespace {

void endSessionForSignIn() {
    QuvarelTool::doLogout();
    AppFrame::shared().replaceRoot(LoginViewController::inNavigationStack(), RootTransition::FlipFromLeft);
}

// The app's one sign-out at a time. A confirmation while it runs joins it and waits under
// its own overlay, so one request ends one session however many screens asked. It keeps the
// view models of the screen that started it, not the screens, so leaving or releasing one
// does not stop it. It acts for the session it was sent for: its removals carry that
// session's latest secrets, a refresh or renewal since the confirmation included. Once that
// session has ended (another sign-out, a forced one) its replies show nothing; whether its
// removals still go is SessionGeneration's rule.
class SignOutRun : public std::enable_shared_from_this<SignOutRun> {
public:
    SignOutRun(SessionGeneration::Tag tag, const std::shared_ptr<SettingViewController>& starter)
        : tag_(tag),
          logOutVM_(starter->logOutVM()),
          deleteVM_(starter->deleteVM()),
          secrets_(SessionGeneration::holdSecretsPastEnd()) {
        screens_.push_back(starter);
    }

    static void join(const std::shared_ptr<SettingViewController>& screen);

private:
    void start();
    void signOutArrived(const std::optional<NSError>& error);
    void leaveWithoutWaitingForRemovals();
    void removeRegistrations(const SessionGeneration::Session& session, DeleteDeviceViewModel::CompletionHandler done);
    void removeOnReportHost(const SessionGeneration::Session& session, DeleteDeviceViewModel::CompletionHandler done);
    // The report host's answer to a removal that carried `sent`, handed to removalArrived.
    DeleteDeviceViewModel::CompletionHandler watched(const SessionGeneration::Session& sent);
    void removalArrived(const SessionGeneration::Session& sent, const std::optional<NSError>& error);
    void removalRefused(const SessionGeneration::Session& sent);
    void fail();
    // Hides the overlays of the screens still waiting and lets the next confirmation start anew.
    void end();

    const SessionGeneration::Tag tag_;
    const std::shared_ptr<LogOutViewModel> logOutVM_;
    const std::shared_ptr<DeleteDeviceViewModel> deleteVM_;
    // Until the removals went, or the run ends without them.
    SessionGeneration::Hold secrets_;
    std::vector<std::weak_ptr<SettingViewController>> screens_;
};

// Held by the callbacks of its requests alone.
std::weak_ptr<SignOutRun> gRunningSignOut;
// The generation whose session the service has ended with a 200 sign-out: a retry after a
// refused removal then leaves whatever the service and the report host answer.
std::optional<SessionGeneration::Tag> gSessionEndedByService;

void SignOutRun::join(const std::shared_ptr<SettingViewController>& screen) {
    auto running = gRunningSignOut.lock();
    if (running && SessionGeneration::stillCurrent(running->tag_)) {
        running->screens_.push_back(screen);
        return;
    }
    auto run = std::make_shared<SignOutRun>(SessionGeneration::current(), screen);
    gRunningSignOut = run;
    run->start();
}

void SignOutRun::start() {
    // Before the request leaves, so that a kill from then on never comes back signed in with a
    // token the service may have ended (SignOutUnderWay.cpp says why this order).
    SignOutUnderWay::begin();
    logOutVM_->getDataFromNetCompleteHandle(
        [me = shared_from_this()](const std::optional<NSError>& error) { me->signOutArrived(error); });
}

void SignOutRun::signOutArrived(const std::optional<NSError>& error) {
    const int64_t status = error ? 0 : logOutVM_->status();
    const auto session = SessionGeneration::latestOf(tag_);
    if (tag_ != SessionGeneration::current()) {
        // Ended on the device meanwhile, whose screens have moved on: what the service still
        // holds for it goes all the same, while the rule gives its secrets.
        if (session && (status == kSignedOut || status == kNoSession)) removeRegistrations(*session, nullptr);
        return end();
    }
    if (status == kSignedOut && gSessionEndedByService != tag_) {
        gSessionEndedByService = tag_;
        removeRegistrations(*session, watched(*session));
        return;
    }
    if (status == kNoSession || gSessionEndedByService == tag_) return leaveWithoutWaitingForRemovals();
    fail();
}

void SignOutRun::leaveWithoutWaitingForRemovals() {
    end();
    removeRegistrations(SessionGeneration::currentSession(), nullptr);
    endSessionForSignIn();
}

// The network side's removal is not waited for: its answer changes nothing. Both go at once,
// carrying the secrets they were decided with.
void SignOutRun::removeRegistrations(const SessionGeneration::Session& session,
                                     DeleteDeviceViewModel::CompletionHandler done) {
    SignOutUnderWay::removeFromNetworkHost(session);
    removeOnReportHost(session, std::move(done));
    secrets_.reset();
}

void SignOutRun::removeOnReportHost(const SessionGeneration::Session& session,
                                    DeleteDeviceViewModel::CompletionHandler done) {
    SignOutUnderWay::removeFromReportHost(session, deleteVM_, std::move(done));
}

DeleteDeviceViewModel::CompletionHandler SignOutRun::watched(const SessionGeneration::Session& sent) {
    return [me = shared_from_this(), sent](const std::optional<NSError>& e) { me->removalArrived(sent, e); };
}

void SignOutRun::removalArrived(const SessionGeneration::Session& sent, const std::optional<NSError>& error) {
    if (!SessionGeneration::stillCurrent(tag_)) return end();
    if (!error && deleteVM_->status == kRemoved) {
        end();
        return endSessionForSignIn();
    }
    // A refresh of the session replaces the token the removal carried, which the report host
    // may refuse once replaced: one on its way is waited for, and one landed goes along.
    SessionGeneration::afterTokenRefreshes([me = shared_from_this(), sent] { me->removalRefused(sent); });
}

void SignOutRun::removalRefused(const SessionGeneration::Session& sent) {
    if (!SessionGeneration::stillCurrent(tag_)) return end();
    const auto latest = SessionGeneration::currentSession();
    if (latest.token != sent.token) return removeOnReportHost(latest, watched(latest));
    fail();
}

void SignOutRun::fail() {
    // Told once: on a waiting screen the user still sees, else on the screen gone to.
    std::shared_ptr<UIView> shown;
    for (const auto& weak : screens_) {
        auto screen = weak.lock();
        if (screen && screen->view()->window()) shown = screen->view();
    }
    // The session stays as the user sees it, after a relaunch too.
    SignOutUnderWay::abandon();
    end();
    QuvarelTool::showAlert(QVText::signOutFailed, shown ? shown : Common::currentView(nullptr));
}

void SignOutRun::end() {
    secrets_.reset();
    if (gRunningSignOut.lock().get() == this) gRunningSignOut.reset();
    for (const auto& weak : std::exchange(screens_, {})) {
        auto screen = weak.lock();
        if (auto overlay = screen ? screen->HUD() : nullptr) overlay->hide(true);
    }
}

}  // namespace

void SettingViewController::logout() {
    HUD_ = ProgressOverlay::showHUDAddedTo(view(), true);
    HUD_->delegate = self();
    // The menu button lies outside the overlay, so the user can leave the screen while the
    // request runs, or open a new settings screen and confirm again there.
    SignOutRun::join(std::static_pointer_cast<SettingViewController>(self()));
}

void SettingViewController::logOutSuccess() { endSessionForSignIn(); }

void SettingViewController::hudWasHidden(std::shared_ptr<ProgressOverlay> hud) {
    if (hud) hud->removeFromSuperview();
    if (hud == HUD_) HUD_ = nullptr;
}
