// Stand-in session refresh for building and testing alarm routing on its own:
// token renewal on the auth host, network-key renewal, the forced sign-out, and
// a bare sign-in screen. The session's own code replaces this whole file.
#include <memory>

#include "app/AppFrame.h"
#include "app/AppSettings.h"
#include "app/BaseModel.h"
#include "app/BaseNetManager.h"
#include "app/QuvarelTool.h"
#include "app/SessionKeys.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/ui/UINavigationController.h"

namespace {

class StandInTokenData : public NSObject {
public:
    QV_JSON_DECLARE(StandInTokenData)
    std::string token;
    std::string year;
};

class StandInTokenReply : public BaseModel {
public:
    QV_JSON_DECLARE(StandInTokenReply)
    int64_t status = 0;
    std::shared_ptr<StandInTokenData> data;
};

class StandInKeyData : public NSObject {
public:
    QV_JSON_DECLARE(StandInKeyData)
    std::string authkey;
};

class StandInKeyReply : public BaseModel {
public:
    QV_JSON_DECLARE(StandInKeyReply)
    int64_t status = 0;
    std::shared_ptr<StandInKeyData> data;
};

class StandInLoginScreen : public UIViewController {
    QV_OBJECT(StandInLoginScreen)
protected:
    void viewDidLoadImpl() override {
        UIViewController::viewDidLoadImpl();
        setTitle("登录");
    }
};

// Sends the token request; false (nothing sent) when a credential is missing.
bool requestToken(bool transportErrorSignsOut, QuvarelTool::ErrorBlock done) {
    auto store = NSUserDefaults::standardUserDefaults();
    std::string code = store->stringForKey(QVKey::code).value_or("");
    std::string device = store->stringForKey(QVKey::device).value_or("");
    std::string password = platform::KeychainPasswords::passwordForService(
                               QVKeychain::passwordService, store->stringForKey(QVKey::user_name).value_or(""))
                               .value_or("");
    if (code.empty() || device.empty() || password.empty()) return false;
    platform::PlistDictionary params{{"code", code}, {"device", device}, {"pwd", QuvarelTool::md5(password)}};
    BaseNetManager::POSTModel<StandInTokenReply>(
        AppSettings::current().authHost + "/api/auth/token.json", params,
        [transportErrorSignsOut, done](const std::shared_ptr<StandInTokenReply>& reply,
                                       const std::optional<NSError>& error) {
            if (error) {
                if (transportErrorSignsOut) QuvarelTool::logingOut();
                if (done) done(error);
                return;
            }
            if (!reply || reply->status != 200) {
                QuvarelTool::logingOut();
                if (done) done(std::nullopt);
                return;
            }
            auto s = NSUserDefaults::standardUserDefaults();
            s->setObject(reply->data ? reply->data->token : std::string(), QVKey::token);
            s->setObject(reply->data ? reply->data->year : std::string(), QVKey::year);
            s->synchronize();
            if (done) done(std::nullopt);
        });
    return true;
}

}  // namespace

QV_JSON_DEFINE(StandInTokenData, QV_FIELD(token), QV_FIELD(year))
QV_JSON_DEFINE(StandInTokenReply, QV_FIELD(status), QV_FIELD(data))
QV_JSON_DEFINE(StandInKeyData, QV_FIELD(authkey))
QV_JSON_DEFINE(StandInKeyReply, QV_FIELD(status), QV_FIELD(data))
QV_REGISTER_CLASS_AS(StandInLoginScreen, "LoginViewController", UIViewController)

void QuvarelTool::getTokenFromNetCompleteHandle(ErrorBlock done) {
    if (!isLogin()) return;
    requestToken(true, std::move(done));
}

void QuvarelTool::getTokenEnterForegroundFromNetCompleteHandle(ErrorBlock done) {
    if (!isLogin()) return;
    requestToken(false, std::move(done));
}

void QuvarelTool::getAuthKeyFromNetCompleteHandle(ErrorBlock done) {
    if (!isLogin()) return;
    BaseNetManager::POSTModel<StandInKeyReply>(
        AppSettings::current().netmonBase + "/login.do",
        platform::PlistDictionary{{"_qv_auth_token", BaseNetManager::storedText(QVKey::token)}},
        [done](const std::shared_ptr<StandInKeyReply>& reply, const std::optional<NSError>& error) {
            if (error) {
                if (done) done(error);
                return;
            }
            if (!reply || reply->status != 200) {
                getTokenFromNetCompleteHandle([](const std::optional<NSError>&) {});
            } else {
                auto s = NSUserDefaults::standardUserDefaults();
                s->setObject(reply->data ? reply->data->authkey : std::string(), QVKey::authKey);
                s->synchronize();
            }
            if (done) done(std::nullopt);
        });
}

void QuvarelTool::logingOut() {
    auto login = std::make_shared<StandInLoginScreen>();
    auto stack = UINavigationController::initWithRootViewController(login);
    stack->setNavigationBarHidden(true);
    AppFrame::shared().replaceRoot(stack, RootTransition::FlipFromLeft);
    doLogout();
    showAlert("验证失败 请重新登录", login->view());
}
