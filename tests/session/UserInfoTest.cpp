// The user information request: what goes out without a stored token, and a
// profile field that the portal sends as a number.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/QuvarelTool.h"
#include "app/SessionKeys.h"
#include "app/UserNetManager.h"
#include "tests/session/SessionFixture.h"

using qvfake::Host;
using qvfake::Reply;

namespace userinfotest {

// Fetches the user profile in two ways: directly through UserNetManager, where the handler's model
// is inspected, and through the token refresh in QuvarelTool, where only the stored defaults show
// the result.
const char* const kUserInfoPath = "/api/user/userInfo.json";

class UserInfo : public qvtest::SessionTest {};

TEST_F(UserInfo, WithNoStoredTokenTheRequestStillGoesOutWithAnEmptyToken) {
    service().setReply(Host::Portal, "POST", kUserInfoPath, Reply::json({{"status", 200}}));
    int calls = 0;
    std::shared_ptr<UserModel> model;
    UserNetManager::getUserCompletionHandle([&](const std::shared_ptr<UserModel>& m, const std::optional<NSError>& e) {
        ++calls;
        model = m;
        EXPECT_FALSE(e);
    });
    ASSERT_TRUE(pump([&] { return calls == 1; }));
    auto sentRequests = service().requestsTo(Host::Portal, kUserInfoPath);
    ASSERT_EQ(sentRequests.size(), 1u);
    // The whole query is compared, so the parameter must be present with nothing after the equals
    // sign and no other may join it.
    EXPECT_EQ(sentRequests[0].rawQuery, "_qv_auth_token=");
    ASSERT_TRUE(model);
    EXPECT_EQ(model->status, 200);
    // A reply without `data` still yields a model, so callers have to check `data` separately.
    EXPECT_FALSE(model->data);
}

TEST_F(UserInfo, AMobileNumberSentAsANumberIsStoredAsItsDecimalText) {
    scriptHealthyService();
    seedSignedIn();
    // 13800138000 is above 2147483647, so a 32-bit conversion on the way to the text would change
    // the digits.
    service().setReply(Host::Portal, "POST", kUserInfoPath,
                       Reply::json({{"status", 200},
                                    {"data", {{"userInfoBean", {{"mobile", 13800138000}, {"name", "王五"}}}}}}));
    service().setReply(Host::Auth, "POST", "/api/auth/token.json",
                       Reply::json({{"status", 200}, {"data", {{"token", "tok1"}, {"year", "2026"}, {"mtime", "m1"}}}}));
    // No handler is passed, so the stored mtime turning to "m1" serves as the sign that the
    // refresh got through.
    QuvarelTool::getTokenFromNetCompleteHandle(nullptr);
    ASSERT_TRUE(pump([&] { return store()->stringForKey(QVKey::mtime) == "m1"; }));
    EXPECT_EQ(store()->stringForKey(QVKey::mobile), "13800138000");
    EXPECT_EQ(store()->stringForKey(QVKey::name), "王五");
}

}  // namespace userinfotest
