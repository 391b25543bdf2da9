// Token and network-key refresh against the fake service: what each reply
// stores, when the session ends, and the profile reload on a changed stamp.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/LoginView.h"
#include "app/LoginViewController.h"
#include "app/QuvarelTool.h"
#include "app/SessionKeys.h"
#include "platform/foundation/Keychain.h"
#include "tests/session/SessionFixture.h"
#include "tests/support/console/SignedInConsole.h"

using qvfake::Host;
using qvfake::Reply;
using platform::PlistValue;

namespace refreshtest {
namespace {

const char* const kTokenPath = "/api/auth/token.json";
const char* const kUserInfoPath = "/api/user/userInfo.json";
const char* const kKeyPath = "/netClient/login.do";

class Refresh : public qvtest::SessionTest {
protected:
    struct Outcome {
        int calls = 0;
        std::optional<NSError> error;
        bool signedInAtCall = false;
    };
    QuvarelTool::ErrorBlock recorder(Outcome& out) {
        return [&out](const std::optional<NSError>& e) {
            ++out.calls;
            out.error = e;
            out.signedInAtCall = QuvarelTool::isLogin();
        };
    }
    // A token refresh answered with `reply`, run until its block was called.
    Outcome refreshToken(Reply reply) {
        service().setReply(Host::Auth, "POST", kTokenPath, std::move(reply));
        Outcome out;
        QuvarelTool::getTokenFromNetCompleteHandle(recorder(out));
        EXPECT_TRUE(pump([&] { return out.calls > 0; }));
        return out;
    }
    static Reply tokenReply(const std::string& mtime, int changePwd = 0) {
        return Reply::json({{"status", 200},
                            {"data", {{"token", "tok1"}, {"year", "2026"}, {"mtime", mtime}, {"changePwd", changePwd}}}});
    }
};

}  // namespace

TEST_F(Refresh, NothingIsSentWhileSignedOutOrWithoutAKeptPassword) {
    scriptHealthyService();
    seedSignedIn();
    platform::KeychainPasswords::setPassword("", QVKeychain::passwordService, kUser);
    Outcome out;
    QuvarelTool::getTokenFromNetCompleteHandle(recorder(out));
    QuvarelTool::getTokenEnterForegroundFromNetCompleteHandle(recorder(out));
    store()->setObject(PlistValue("nobody"), QVKey::user_name);
    QuvarelTool::getTokenFromNetCompleteHandle(recorder(out));

    store()->setBool(false, QVKey::login_status);
    platform::KeychainPasswords::setPassword(kPassword, QVKeychain::passwordService, kUser);
    store()->setObject(PlistValue(kUser), QVKey::user_name);
    QuvarelTool::getTokenFromNetCompleteHandle(recorder(out));
    QuvarelTool::getTokenEnterForegroundFromNetCompleteHandle(recorder(out));
    QuvarelTool::getAuthKeyFromNetCompleteHandle(recorder(out));
    drain();

    EXPECT_EQ(out.calls, 0);
    EXPECT_TRUE(service().requests().empty());
    EXPECT_EQ(store()->stringForKey(QVKey::token), "tok0");
}

TEST_F(Refresh, ARefusedTokenSignsOutBeforeTheBlockRunsSoCallersCanTellByIsLogin) {
    scriptHealthyService();
    seedSignedIn();
    store()->setObject(PlistValue("张三"), QVKey::name);
    store()->setBool(true, QVKey::push_status);
    auto out = refreshToken(Reply::json({{"status", -1}}));
    EXPECT_FALSE(out.error);
    EXPECT_FALSE(out.signedInAtCall) << "a caller that would open a screen checks isLogin first";
    auto screen = signInScreen();
    ASSERT_TRUE(screen);
    EXPECT_EQ(toastOn(screen->view()), "验证失败 请重新登录");
    EXPECT_FALSE(QuvarelTool::isPushId());
    EXPECT_TRUE(store()->objectForKey(QVKey::name).isNull());
    EXPECT_EQ(screen->loginView()->userNameField()->text(), kUser) << "prefilled after the sign-out";
    EXPECT_EQ(screen->loginView()->passWordField()->text(), kPassword);
}

TEST_F(Refresh, AChangedPasswordStoresTheNewTokenThenEndsTheSessionWithItsOwnNotice) {
    scriptHealthyService();
    seedSignedIn();
    auto out = refreshToken(tokenReply("m0", 1));
    EXPECT_FALSE(out.error);
    EXPECT_FALSE(QuvarelTool::isLogin());
    EXPECT_EQ(store()->stringForKey(QVKey::year), "2026");
    auto screen = signInScreen();
    ASSERT_TRUE(screen);
    EXPECT_EQ(toastOn(screen->view()), "密码错误 请重新登录");
    EXPECT_EQ(sent(Host::Portal, kUserInfoPath), 0u);
}

TEST_F(Refresh, TheProfileIsStoredOnlyFromAGoodReplyAndItsStampOnlyAfterIt) {
    scriptHealthyService();
    seedSignedIn();
    store()->setObject(PlistValue("旧名"), QVKey::name);
    store()->setObject(PlistValue("13800000000"), QVKey::mobile);
    // The profile takes its time, as on a loaded machine: what the test reads comes with its reply.
    const auto slow = std::chrono::milliseconds(600);
    service().setReplies(
        Host::Portal, "POST", kUserInfoPath,
        {Reply::json({{"status", 500}}).withDelay(slow), Reply::json({{"status", 200}}).withDelay(slow),
         Reply::json({{"status", 200}, {"data", {{"userInfoBean", {{"name", "李四"}, {"email", "l@example.com"}}}}}})
             .withDelay(slow)});
    for (int attempt = 1; attempt <= 3; ++attempt) {
        SCOPED_TRACE(attempt);
        auto out = refreshToken(tokenReply("m1"));
        EXPECT_FALSE(out.error);
        // The profile's reply has been handled.
        ASSERT_TRUE(qvtest::waitUntilNoConsoleRequestUnderWay());
        ASSERT_EQ(sent(Host::Portal, kUserInfoPath), size_t(attempt));
        bool stored = attempt == 3;
        EXPECT_EQ(store()->stringForKey(QVKey::mtime), stored ? "m1" : "m0");
        EXPECT_EQ(store()->stringForKey(QVKey::name), stored ? "李四" : "旧名");
    }
    EXPECT_TRUE(store()->objectForKey(QVKey::mobile).isNull()) << "a field the record lacks is removed";
    EXPECT_EQ(service().requestsTo(Host::Portal, kUserInfoPath).at(0).query.at("_qv_auth_token"), "tok1");

    refreshToken(tokenReply("m1"));
    ASSERT_TRUE(qvtest::waitUntilNoConsoleRequestUnderWay());
    EXPECT_EQ(sent(Host::Portal, kUserInfoPath), 3u) << "the same stamp loads nothing";
}

TEST_F(Refresh, NetworkKeyRefreshStoresAKeyMarksWhetherTheProductIsThereAndOtherwiseRenewsTheToken) {
    scriptHealthyService();
    seedSignedIn();
    struct Case {
        const char* name;
        Reply reply;
        std::string authKey;
        bool error;
        size_t tokenRequests;
        bool noNetworkProduct;
    };
    // Each case starts on an account marked without the network product.
    const Case cases[] = {
        {"200", Reply::json({{"status", 200}, {"data", {{"authkey", "nwkey2"}}}}), "nwkey2", false, 0, false},
        {"200 without data", Reply::json({{"status", 200}}), "nwkey2", false, 0, false},
        {"100", Reply::json({{"status", 100}}), "nwkey2", false, 0, true},
        {"101 with data", Reply::json({{"status", 101}, {"data", {{"authkey", "other"}}}}), "nwkey2", false, 0, true},
        {"-2", Reply::json({{"status", -2}}), "nwkey2", false, 1, true},
        {"500", Reply::json({{"status", 500}}), "nwkey2", false, 1, true},
        {"transport", Reply::dropped(), "nwkey2", true, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service().setReply(Host::Netmon, "POST", kKeyPath, c.reply);
        service().clearRequests();
        store()->setBool(true, QVKey::netWorkPermissions);
        Outcome out;
        QuvarelTool::getAuthKeyFromNetCompleteHandle(recorder(out));
        ASSERT_TRUE(pump([&] { return out.calls == 1; }));
        drain();
        EXPECT_EQ(out.error.has_value(), c.error);
        EXPECT_EQ(store()->stringForKey(QVKey::authKey), c.authKey);
        EXPECT_EQ(sent(Host::Auth, kTokenPath), c.tokenRequests);
        EXPECT_EQ(QuvarelTool::isNetWorkStatus(), c.noNetworkProduct);
        EXPECT_TRUE(QuvarelTool::isLogin());
    }
}
}  // namespace refreshtest
