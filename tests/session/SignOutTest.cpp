// The sign-out request and what the forced sign-out clears.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/LogOutNetManager.h"
#include "app/QuvarelTool.h"
#include "app/SessionKeys.h"
#include "platform/foundation/Keychain.h"
#include "tests/session/SessionFixture.h"

using qvfake::Host;
using qvfake::Reply;
using platform::PlistValue;

namespace {
class SignOut : public qvtest::SessionTest {};
}  // namespace

TEST_F(SignOut, TheRequestSendsTheStoredCredentialsAndKeepsTheReplyForItsStatus) {
    struct Case {
        const char* name;
        Reply reply;
        int64_t status;
        bool error;
    };
    const Case cases[] = {
        {"200", Reply::json({{"status", 200}, {"data", {{"msg", "ok"}}}}), 200, false},
        {"2003", Reply::json({{"status", 2003}}), 2003, false},
        {"transport", Reply::dropped(), 2003, true},
    };
    store()->setObject(PlistValue("tok0"), QVKey::token);
    auto vm = std::make_shared<LogOutViewModel>();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service().setReply(Host::Auth, "POST", "/api/auth/logout.json", c.reply);
        bool called = false;
        std::optional<NSError> error;
        vm->getDataFromNetCompleteHandle([&](const std::optional<NSError>& e) {
            called = true;
            error = e;
        });
        ASSERT_TRUE(pump([&] { return called; }));
        EXPECT_EQ(error.has_value(), c.error);
        EXPECT_EQ(vm->status(), c.status) << "a failed request keeps the last reply";
    }
    auto sent = service().requestsTo(Host::Auth, "/api/auth/logout.json").at(0);
    EXPECT_EQ(sent.query.at("code"), "") << "missing: sent empty";
    EXPECT_EQ(sent.query.at("device"), "");
    EXPECT_EQ(sent.query.at("_qv_auth_token"), "tok0");
}

TEST_F(SignOut, TheForcedSignOutClearsTheSessionAndKeepsWhatTheNextSignInReuses) {
    seedSignedIn();
    const char* const removed[] = {QVKey::name, QVKey::email, QVKey::mobile, QVKey::userId, QVKey::productName,
                                   QVKey::timeList, QVKey::nwTimeList, QVKey::nwProductID, QVKey::unReadCont,
                                   QVKey::nwUnReadCont, QVKey::ChangeLeftIndexPath, QVKey::mobileAppId};
    for (const char* key : removed) store()->setObject(PlistValue(std::string("v-") + key), key);
    for (const char* flag : {QVKey::push_status, QVKey::nwpush_status, QVKey::netWorkPermissions})
        store()->setBool(true, flag);
    store()->setObject(PlistValue("client-1"), QVKey::client_id);
    store()->setInteger(4, QVKey::unReadTaskCount);

    QuvarelTool::logingOut();
    driver().settle();

    ASSERT_TRUE(signInScreen());
    for (const char* key : removed) EXPECT_TRUE(store()->objectForKey(key).isNull()) << key;
    for (const char* flag : {QVKey::login_status, QVKey::user_status, QVKey::push_status, QVKey::nwpush_status,
                             QVKey::netWorkPermissions}) {
        EXPECT_EQ(store()->objectForKey(flag), PlistValue(false)) << flag;
    }
    EXPECT_EQ(store()->stringForKey(QVKey::code), kUser);
    EXPECT_EQ(store()->stringForKey(QVKey::user_name), kUser);
    EXPECT_EQ(store()->stringForKey(QVKey::appHost), reportBase());
    EXPECT_EQ(store()->stringForKey(QVKey::client_id), "client-1");
    EXPECT_EQ(store()->stringForKey(QVKey::mtime), "m0");
    EXPECT_EQ(store()->integerForKey(QVKey::unReadTaskCount), 4);
    EXPECT_EQ(platform::KeychainPasswords::passwordForService(QVKeychain::passwordService, kUser), kPassword);
}
