// The sign-in screen driven like a user against the fake service: the enabling
// rule, the whole transaction on success, and each failure's text and state.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/LoginView.h"
#include "app/LoginViewController.h"
#include "app/QuvarelTool.h"
#include "app/SessionKeys.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/kits/AnalyticsClient.h"
#include "platform/kits/ProgressOverlay.h"
#include "platform/ui/UIColor.h"
#include "tests/session/SessionFixture.h"

using qvfake::Host;
using qvfake::Reply;
using platform::PlistValue;

namespace {

// Each test types into the real form, taps its button and judges the outcome from three sides: the
// requests that reached the fake service, the stored keys and the screen shown. openForm has to
// come first, because it launches the app and fills `screen`, which tapSignIn dereferences.
// Whatever a launch should find, such as a kept name, is stored before openForm, and replies are
// scripted before the tap. Later tests reread the defaults file from disk, to check what a failed
// or interrupted sign-in leaves behind.
class SignIn : public qvtest::SessionTest {
protected:
    // Launches signed out and returns the sign-in screen's form.
    std::shared_ptr<LoginView> openForm() {
        launch();
        screen = signInScreen();
        // Null when the launch ends on some other screen, so each caller asserts the result before
        // using it.
        return screen ? screen->loginView() : nullptr;
    }
    // Counts toasts only. The loading spinner is the same overlay class but has no label text, so
    // it must not count as an answer to the tap.
    static size_t overlaysWithText(const std::shared_ptr<UIView>& view) {
        size_t n = 0;
        for (auto& sub : view->subviews()) {
            auto overlay = std::dynamic_pointer_cast<ProgressOverlay>(sub);
            if (overlay && overlay->isShowing() && !overlay->labelText.empty()) ++n;
        }
        return n;
    }
    // Taps sign-in and waits for the screen's answer: a new toast or the drawer.
    void tapSignIn() {
        // Taken before the tap, so that a toast already up does not pass for the answer: with one
        // showing, only a second satisfies the wait.
        size_t before = overlaysWithText(screen->view());
        ASSERT_TRUE(driver().tapView(screen->loginView()->loginButton()).ok);
        // Either outcome ends the wait, so the helper serves success and failure alike. A failed
        // ASSERT returns from this helper only, which is why callers still check the drawer or the
        // toast.
        ASSERT_TRUE(pump([&] { return overlaysWithText(screen->view()) > before || drawerIsRoot(); }));
        drain(0.2);
    }
    // Joins state, background and title colour into one string, so a single comparison catches a
    // button that is enabled but still painted as disabled.
    static std::string buttonLook(const std::shared_ptr<UIButton>& b) {
        return std::string(b->isEnabled() ? "enabled " : "disabled ") + b->backgroundColor()->hexString() + " " +
               b->currentTitleColor()->hexString();
    }
    std::shared_ptr<LoginViewController> screen;
};

// The parts must stay in the order buttonLook writes them: state, background, title colour.
const char* const kEnabled = "enabled #0085c9ff #eef2f6ff";
const char* const kDisabled = "disabled #066fa5ff #7c8fa7ff";

}  // namespace

// Walks through the combinations in turn: both empty, name only, both filled, password cleared
// again. The look is checked after each edit, so it has to follow the fields without a tap or a
// new screen.
TEST_F(SignIn, TheButtonIsEnabledOnlyWhileBothFieldsHoldText) {
    auto form = openForm();
    ASSERT_TRUE(form);
    EXPECT_EQ(form->userNameField()->text(), "");
    EXPECT_EQ(form->passWordField()->text(), "");
    EXPECT_EQ(buttonLook(form->loginButton()), kDisabled);

    // The name alone is not enough, even though the spaces count: the password is still empty
    // here.
    ASSERT_TRUE(driver().type("手机号/邮箱/用户名", "   ").ok);
    EXPECT_EQ(buttonLook(form->loginButton()), kDisabled);
    ASSERT_TRUE(driver().type("密码", "x").ok);
    EXPECT_EQ(buttonLook(form->loginButton()), kEnabled) << "a name of spaces is text";
    EXPECT_EQ(form->passWordField()->textColor->hexString(), "#eef2f6ff");

    ASSERT_TRUE(form->passWordField()->clearText());
    EXPECT_EQ(buttonLook(form->loginButton()), kDisabled);
    // Exact equality also rules out a page opened twice or already closed.
    EXPECT_EQ(AnalyticsClient::shared().openPages(), std::vector<std::string>{"登录"});
}

// The name comes from the defaults and the password from the keychain, where it is filed under
// that name. Either can exist without the other, and a name alone must leave the button disabled.
TEST_F(SignIn, AKeptNameIsPrefilledWithItsPasswordOnlyWhenTheKeychainHoldsOne) {
    store()->setObject(PlistValue(kUser), QVKey::user_name);
    auto form = openForm();
    ASSERT_TRUE(form);
    EXPECT_EQ(form->userNameField()->text(), kUser);
    EXPECT_EQ(form->passWordField()->text(), "");
    EXPECT_EQ(buttonLook(form->loginButton()), kDisabled);

    platform::KeychainPasswords::setPassword(kPassword, QVKeychain::passwordService, kUser);
    // The first form was filled while the keychain held no password, so a second controller is
    // made to do the lookup afresh.
    auto again = std::make_shared<LoginViewController>();
    EXPECT_EQ(again->loginView()->passWordField()->text(), kPassword);
    EXPECT_EQ(buttonLook(again->loginView()->loginButton()), kEnabled);
}

TEST_F(SignIn, SuccessStoresTheSessionRegistersTheDeviceAndShowsTheDrawer) {
    scriptHealthyService();
    store()->setObject(PlistValue("client-1"), QVKey::client_id);
    int upReadPosts = 0;
    // The block captures a local counter by reference and the centre outlives the test, so the
    // observer has to be removed before the test ends.
    auto token = NSNotificationCenter::defaultCenter()->addObserverForName(
        QVNotification::upReadCount, nullptr, nullptr, [&](const NSNotification&) { ++upReadPosts; });
    auto form = openForm();
    ASSERT_TRUE(form);
    // The leading space and trailing newline are typed on purpose: the request and both stored
    // names below must hold the name without them.
    ASSERT_TRUE(driver().type("手机号/邮箱/用户名", " demo\n").ok);
    ASSERT_TRUE(driver().type("密码", kPassword).ok);
    tapSignIn();

    ASSERT_TRUE(drawerIsRoot()) << toastOn(screen->view());
    EXPECT_TRUE(QuvarelTool::isLogin());
    auto login = service().requestsTo(Host::Auth, "/api/auth/login.json").at(0);
    EXPECT_EQ(login.query.at("code"), kUser) << "trimmed";
    EXPECT_EQ(login.query.at("passwd"), QuvarelTool::md5(kPassword));
    // The password travels only as its MD5 under `passwd`. Adding the two counts makes one check
    // fail if either of the other parameter names appears.
    EXPECT_EQ(login.query.count("password") + login.query.count("pwd"), 0u);
    EXPECT_EQ(login.query.at("device"), store()->stringForKey(QVKey::device));
    EXPECT_EQ(login.query.at("device").size(), 36u);

    // The name is kept under two keys. The prefill test reads user_name, while the sign-out test
    // expects code to be kept as well.
    EXPECT_EQ(store()->stringForKey(QVKey::user_name), kUser);
    EXPECT_EQ(store()->stringForKey(QVKey::code), kUser);
    EXPECT_EQ(platform::KeychainPasswords::passwordForService(QVKeychain::passwordService, kUser), kPassword);
    EXPECT_EQ(store()->stringForKey(QVKey::token), "tok1");
    EXPECT_EQ(store()->stringForKey(QVKey::authKey), "nwkey1") << "the network key replaced the token";
    EXPECT_EQ(store()->stringForKey(QVKey::appHost), reportBase());
    EXPECT_EQ(store()->stringForKey(QVKey::name), "张三");
    EXPECT_EQ(store()->stringForKey(QVKey::userId), "u-1");
    EXPECT_TRUE(store()->objectForKey(QVKey::userTrade).isNull()) << "absent from the reply";
    EXPECT_EQ(store()->integerForKey(QVKey::productID), 7);
    EXPECT_EQ(store()->stringForKey(QVKey::productName), "标准版");
    EXPECT_EQ(store()->arrayForKey(QVKey::timeList), (platform::PlistArray{"最近30分钟", "最近1小时", "最近6小时"}));
    EXPECT_EQ(store()->integerForKey(QVKey::nwProductID), 1);
    // This flag is false when the network key was obtained and true for the account without the
    // network product, as the next test shows. Swapping the two would go against its name but not
    // be caught by it.
    EXPECT_EQ(store()->objectForKey(QVKey::netWorkPermissions), PlistValue(false));
    EXPECT_EQ(service().requestsTo(Host::Netmon, "/netClient/login.do").at(0).query.at("_qv_auth_token"), "tok1");

    // The drawer can show while the device registrations and the unread count are still under way,
    // so they are awaited before their requests and the count are read.
    ASSERT_TRUE(pump([&] { return QuvarelTool::isPushId() && QuvarelTool::isNWPushId() && upReadPosts == 1; }));
    EXPECT_EQ(service().requestsTo(Host::Report, "/client/init/device").at(0).query.at("client_id"), "client-1");
    EXPECT_EQ(store()->integerForKey(QVKey::unReadCont), 3);
    EXPECT_EQ(service().requestsTo(Host::AlarmReport, "/alarm/alarm/0/json/clientevent/listOrder").at(0).query.at("type"),
              "10");
    NSNotificationCenter::defaultCenter()->removeObserver(token);
}

TEST_F(SignIn, AnAccountWithoutTheNetworkProductSignsInKeepingTheTokenAsKey) {
    scriptHealthyService();
    // Set after scriptHealthyService so that it replaces that one reply. Status 101 still
    // completes the sign-in, whereas 300 from the same path fails it in the table below.
    service().setReply(Host::Netmon, "POST", "/netClient/login.do", Reply::json({{"status", 101}}));
    auto form = openForm();
    ASSERT_TRUE(form);
    ASSERT_TRUE(driver().type("手机号/邮箱/用户名", kUser).ok);
    ASSERT_TRUE(driver().type("密码", kPassword).ok);
    tapSignIn();
    ASSERT_TRUE(drawerIsRoot());
    EXPECT_EQ(store()->objectForKey(QVKey::netWorkPermissions), PlistValue(true));
    EXPECT_EQ(store()->stringForKey(QVKey::authKey), "tok1");
}

// All cases share one form and one screen, as a user retrying would, so the start of each round
// has to undo what the previous one left.
TEST_F(SignIn, EachFailingStepShowsItsTextAndLeavesTheUserSignedOut) {
    struct Case {
        const char* name;
        Host host;
        const char* path;
        Reply reply;
        const char* text;
        bool sessionStored;  // the steps before the failing one stored the session keys and went on
    };
    // What a failed sign-in leaves: the file on disk once written, and what reached the service.
    const auto expectNothingLeft = [&](size_t registrationsBefore) {
        // The file is opened through a second defaults object once the write is done, so a key
        // cleared only in memory would still be found.
        store()->waitUntilWritten();
        auto file = NSUserDefaults::initWithFile(store()->path());
        for (const char* secret : {QVKey::token, QVKey::authKey, QVKey::userId, QVKey::name})
            EXPECT_TRUE(file->objectForKey(secret).isNull()) << secret;
        EXPECT_FALSE(file->boolForKey(QVKey::push_status));
        EXPECT_FALSE(file->boolForKey(QVKey::nwpush_status));
        // Requests pile up over the cases, so the total is compared with the count taken before
        // this tap and not with zero.
        EXPECT_EQ(sent(Host::Report, "/client/init/device") + sent(Host::Netmon, "/netClient/device.do"),
                  registrationsBefore)
            << "a registration went for the failed sign-in";
    };
    // Ordered by the step that fails: sign-in, product record, network key. Only status 2001
    // blames the credentials; the other failures share the general text.
    const Case cases[] = {
        {"sign-in transport", Host::Auth, "/api/auth/login.json", Reply::dropped(), "登录失败", false},
        {"sign-in 2001", Host::Auth, "/api/auth/login.json", Reply::json({{"status", 2001}}), "用户名或密码错误", false},
        {"sign-in 500", Host::Auth, "/api/auth/login.json", Reply::json({{"status", 500}}), "登录失败", false},
        {"sign-in not JSON", Host::Auth, "/api/auth/login.json", Reply::text("<html>", "text/html"), "登录失败", false},
        {"product record 500", Host::Report, "/mobileApplication/timeList", Reply::json({{"status", 500}}), "登录失败", true},
        {"product record transport", Host::Report, "/mobileApplication/timeList", Reply::dropped(), "登录失败", true},
        {"network key transport", Host::Netmon, "/netClient/login.do", Reply::dropped(), "登录失败", true},
        {"network key 300", Host::Netmon, "/netClient/login.do", Reply::json({{"status", 300}}), "登录失败", true},
    };
    auto form = openForm();
    ASSERT_TRUE(form);
    ASSERT_TRUE(driver().type("手机号/邮箱/用户名", kUser).ok);
    ASSERT_TRUE(driver().type("密码", kPassword).ok);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No case may start with a token, or isLogin and the disk check could reflect an earlier
        // round.
        store()->removeObjectForKey(QVKey::token);
        driver().wait(0.6);  // past the button's repeat-tap guard
        // tapSignIn waits for the count to rise. If an old toast were counted and then expired,
        // the count would go 1, 0, 1 and never exceed 1, so the wait would fail.
        ProgressOverlay::hideAllHUDsForView(screen->view(), false);  // the last toast is gone
        // Restores every reply before one is broken, otherwise the failure of the previous case
        // would stop the sign-in at the wrong step.
        scriptHealthyService();
        service().setReply(c.host, "POST", c.path, c.reply);
        const size_t registrationsBefore =
            sent(Host::Report, "/client/init/device") + sent(Host::Netmon, "/netClient/device.do");
        const size_t recordsBefore = sent(Host::Report, "/mobileApplication/timeList");
        tapSignIn();
        EXPECT_EQ(toastOn(screen->view()), c.text);
        EXPECT_FALSE(QuvarelTool::isLogin());
        EXPECT_EQ(signInScreen(), screen);
        // The product record is requested only once the sign-in reply was accepted, so a new
        // request shows how far it got: none for "sign-in 500", at least one for "network key
        // 300".
        EXPECT_EQ(sent(Host::Report, "/mobileApplication/timeList") > recordsBefore, c.sessionStored);
        // Gives a registration sent late the chance to arrive before the count is compared.
        drain();
        expectNothingLeft(registrationsBefore);
        auto spinner = ProgressOverlay::HUDForView(screen->view());
        // An overlay may still be up if it carries text, since that is the toast. One showing
        // without text would be a spinner left running.
        EXPECT_TRUE(!spinner || !spinner->isShowing() || !spinner->labelText.empty()) << "the overlay was hidden";
        EXPECT_EQ(form->userNameField()->text(), kUser) << "the fields keep their contents";
    }
}

TEST_F(SignIn, ALaunchSignedOutTakesBackWhatASignInCutShortStored) {
    // What a sign-in leaves when the process ends before its network key arrives.
    seedSignedIn();
    // Turns the seeded session into an unfinished one: its keys are in place but the login flag is
    // off, so the launch has to go by the flag.
    store()->setBool(false, QVKey::login_status);
    store()->setObject(PlistValue("u-1"), QVKey::userId);
    store()->setObject(PlistValue("张三"), QVKey::name);
    // The launch must start from a file that already holds these keys, and the second wait below
    // lets their removal reach the disk.
    store()->waitUntilWritten();
    ASSERT_TRUE(openForm());
    store()->waitUntilWritten();
    auto file = NSUserDefaults::initWithFile(store()->path());
    for (const char* secret : {QVKey::token, QVKey::authKey, QVKey::userId, QVKey::name})
        EXPECT_TRUE(file->objectForKey(secret).isNull()) << secret;
    EXPECT_EQ(file->stringForKey(QVKey::code), kUser) << "what the next sign-in fills in stays";
}
