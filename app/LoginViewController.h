// The sign-in screen: prefills the last user name and its kept password,
// enables sign-in while both fields hold text, and runs the sign-in
// transaction: sign-in, session stored, unread count, app product record,
// network key, then the device registrations and the drawer as root. A sign-in
// that fails after storing its session takes it back.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NSError.h"

#include "platform/ui/UIViewController.h"

class AlarmUnReadCountViewModel;
class LoginView;
class LoginViewModel;
class ProgressOverlay;
class PushViewModel;
class QVNWAuthKeyViewModel;
class TimeListViewModel;
class UINavigationController;

class LoginViewController : public UIViewController {
    QV_OBJECT(LoginViewController)
public:
    // A new sign-in screen in a plain navigation stack with its bar hidden.
    static std::shared_ptr<UINavigationController> inNavigationStack();

    std::shared_ptr<ProgressOverlay> HUD;
    std::shared_ptr<LoginView> loginView();
    std::shared_ptr<LoginViewModel> loginVM;
    std::shared_ptr<PushViewModel> pushVM();
    std::shared_ptr<AlarmUnReadCountViewModel> unReadVM();
    std::shared_ptr<TimeListViewModel> timeListVM();
    std::shared_ptr<QVNWAuthKeyViewModel> authKeyVM;

    // Colours and enabled state of the sign-in button follow both fields' texts.
    void loginActiveSignal();
    // Starts a sign-in with the fields' texts (the user name trimmed).
    void sendLoginData();
    // Unread count and the app product record of the sign-in numbered `signIn`.
    void sendPush(uint64_t signIn);
    // The drawer becomes the root, cross-dissolving.
    void logingSucess();

    static constexpr const char* kPageName = "登录";

protected:
    void viewDidLoadImpl() override;
    void viewWillAppearImpl(bool animated) override;
    void viewWillDisappearImpl(bool animated) override;
    void touchesBeganImpl(std::shared_ptr<UITouch> touch, std::shared_ptr<UIEvent> event) override;

private:
    std::weak_ptr<LoginViewController> weakSelf();
    void fail(const std::string& text);
    // The sign-in numbered `signIn` failed after storing its session.
    void failAfterStoring(uint64_t signIn);
    // `vm` holds a reply of status 200 with its user record.
    void storeSession(const LoginViewModel& vm);
    void productRecordArrived(uint64_t signIn, const std::optional<NSError>& error);
    void networkKeyArrived(uint64_t signIn, const std::shared_ptr<QVNWAuthKeyViewModel>& vm,
                           const std::optional<NSError>& error);
    std::shared_ptr<LoginView> loginView_;
    std::shared_ptr<PushViewModel> pushVM_;
    std::shared_ptr<AlarmUnReadCountViewModel> unReadVM_;
    std::shared_ptr<TimeListViewModel> timeListVM_;
};
