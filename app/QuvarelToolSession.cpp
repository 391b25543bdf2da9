// The session renewals of QuvarelTool: token and network-key refresh, the
// profile reload they trigger, and the forced sign-out.
#include "app/AppFrame.h"
#include "app/LoginViewController.h"
#include "app/QVNWAuthKeyNetManager.h"
#include "app/QVNWAuthKeyViewModel.h"
#include "app/QuvarelTool.h"
#include "app/SessionGeneration.h"
#include "app/SessionKeys.h"
#include "app/TokenNetManager.h"
#include "app/UserNetManager.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/ui/UINavigationController.h"
#include "app/QVTexts.h"

namespace {

std::shared_ptr<NSUserDefaults> sessionDefaults() { return NSUserDefaults::standardUserDefaults(); }

void call(const QuvarelTool::ErrorBlock& done, const std::optional<NSError>& error) {
    if (done) done(error);
}

// The profile is stored only from a reply that carries it, and the stamp only
// after the profile, so a failed fetch is tried again at the next refresh.
void reloadProfile(std::optional<std::string> mtime) {
    UserNetManager::getUserCompletionHandle(SessionGeneration::withinCurrentSession(
        [mtime](const std::shared_ptr<UserModel>& reply, const std::optional<NSError>& error) {
            if (error || !reply || reply->status != 200 || !reply->data || !reply->data->userInfoBean) return;
            storeUserProfile(*reply->data->userInfoBean);
            sessionDefaults()->setObject(mtime ? platform::PlistValue(*mtime) : platform::PlistValue(), QVKey::mtime);
            sessionDefaults()->synchronize();
        }));
}

// The sign-in screen as root, flipping from the left, with its view for a toast.
std::shared_ptr<UIView> showSignInScreen() {
    auto stack = LoginViewController::inNavigationStack();
    AppFrame::shared().replaceRoot(stack, RootTransition::FlipFromLeft);
    return stack->topViewController()->view();
}

void refreshToken(QuvarelTool::ErrorBlock done, bool transportErrorSignsOut) {
    if (!QuvarelTool::isLogin()) return;
    // A reply after a sign-out neither stores a token nor signs out again.
    TokenNetManager::getTokenCompletionHandle(SessionGeneration::finishingAfter(
        SessionGeneration::tokenRefreshOnItsWay(),
        SessionGeneration::withinCurrentSession(
        [done, transportErrorSignsOut](const std::shared_ptr<TokenModel>& reply, const std::optional<NSError>& error) {
            if (error) {
                if (transportErrorSignsOut) QuvarelTool::logingOut();
                call(done, error);
                return;
            }
            if (!reply || reply->status != 200) {
                QuvarelTool::logingOut();
                call(done, std::nullopt);
                return;
            }
            // A reply without its record renews nothing and keeps what is stored.
            if (!reply->data) {
                call(done, std::nullopt);
                return;
            }
            const auto& data = reply->data;
            // A reply without a token keeps the one stored rather than wiping it.
            if (!data->token.empty()) sessionDefaults()->setObject(platform::PlistValue(data->token), QVKey::token);
            // Likewise a reply without a year keeps the stored one.
            if (data->year) sessionDefaults()->setObject(platform::PlistValue(*data->year), QVKey::year);
            sessionDefaults()->synchronize();
            if (data->changePwd == 1) {
                auto view = showSignInScreen();
                QuvarelTool::doLogout();
                QuvarelTool::showAlert(QVText::wrongPasswordSignInAgain, view);
            } else {
                auto stored = sessionDefaults()->stringForKey(QVKey::mtime);
                if (!data->mtime || !stored || *stored != *data->mtime) reloadProfile(data->mtime);
            }
            call(done, std::nullopt);
        })));
}

}  // namespace

void QuvarelTool::getTokenFromNetCompleteHandle(ErrorBlock done) { refreshToken(std::move(done), true); }

void QuvarelTool::getTokenEnterForegroundFromNetCompleteHandle(ErrorBlock done) {
    refreshToken(std::move(done), false);
}

void QuvarelTool::getAuthKeyFromNetCompleteHandle(ErrorBlock done) {
    if (!isLogin()) return;
    QVNWAuthKeyNetManager::getAuthKeyCompletionHandle(SessionGeneration::withinCurrentSession(
        [done](const std::shared_ptr<QVNWAuthKeyModel>& reply, const std::optional<NSError>& error) {
            if (error) {
                call(done, error);
                return;
            }
            // The account has lost the network product: a new token would
            // bring the same answer, and the screens must learn it instead.
            if (reply && isNoNetworkProductStatus(reply->status)) {
                storeNoNetworkProduct();
                call(done, std::nullopt);
                return;
            }
            if (!reply || reply->status != 200) {
                getTokenFromNetCompleteHandle({});
                call(done, std::nullopt);
                return;
            }
            // A key means the product: an account that has it back loses the mark at once.
            if (reply->data) sessionDefaults()->setObject(platform::PlistValue(reply->data->authkey), QVKey::authKey);
            sessionDefaults()->setBool(false, QVKey::netWorkPermissions);
            sessionDefaults()->synchronize();
            call(done, std::nullopt);
        }));
}

void QuvarelTool::logingOut() {
    auto view = showSignInScreen();
    doLogout();
    showAlert(QVText::verificationFailedSignInAgain, view);
}
