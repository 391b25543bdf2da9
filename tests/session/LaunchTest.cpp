// The launch sequence against the fake service: version check, cleared list
// selections, root screen, token and network-key refresh, device registration,
// and the token refresh on return to the foreground.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/LoginViewController.h"
#include "app/QVNWAuthKeyViewModel.h"
#include "app/QuvarelTool.h"
#include "app/SessionKeys.h"
#include "platform/foundation/Log.h"
#include "platform/kits/AnalyticsClient.h"
#include "platform/kits/KeyboardManager.h"
#include "platform/kits/PushClient.h"
#include "platform/kits/RatePrompt.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UINavigationController.h"
#include "tests/session/SessionFixture.h"
#include "tests/support/CrashChild.h"

using qvfake::Host;
using qvfake::Reply;
using platform::PlistValue;

namespace {

class Launch : public qvtest::SessionTest {};

const char* const kTokenPath = "/api/auth/token.json";
const char* const kKeyPath = "/netClient/login.do";

}  // namespace

TEST_F(Launch, FirstLaunchWithAnEmptyStoreShowsTheSignInScreenAndSendsNothing) {
    scriptHealthyService();
    store()->setObject(PlistValue("最近1小时"), QVKey::timePeriod);
    store()->setInteger(4, QVKey::ChangeAppListIndexPath);
    store()->setInteger(2, QVKey::ChangeTaskListIndexPath);
    store()->setObject(PlistValue("最近1天"), QVKey::networkTimePeriod);

    launch();
    drain();

    EXPECT_EQ(store()->objectForKey(QVKey::login_status), PlistValue(false));
    EXPECT_EQ(store()->stringForKey(QVKey::CFBundleShortVersionString), bundleVersion());
    EXPECT_EQ(store()->integerForKey(QVKey::ChangeLeftIndexPath), 1);
    for (const char* key : {QVKey::timePeriod, QVKey::ChangeAppListIndexPath, QVKey::ChangeTaskListIndexPath,
                            QVKey::networkTimePeriod}) {
        EXPECT_TRUE(store()->objectForKey(key).isNull()) << key;
    }
    auto screen = signInScreen();
    ASSERT_TRUE(screen) << "the root is the sign-in screen in a stack without a bar";
    EXPECT_EQ(UIApplication::sharedApplication()->statusBarStyle(), UIStatusBarStyleLightContent);
    EXPECT_TRUE(UIApplication::sharedApplication()->isRegisteredForRemoteNotifications());
    EXPECT_TRUE(service().requests().empty()) << "signed out: no token, key or device request";
}

// Loggers stay registered for the rest of a process: the launch runs in a fresh one.
TEST(LaunchLoggers, FirstStepRegistersTheSystemLogAndTheColouredConsoleLoggers) {
    qvtest::expectEachChildExitsCleanly("Launch.DISABLED_FirstStepInAFreshProcess", 1);
}

TEST_F(Launch, DISABLED_FirstStepInAFreshProcess) {
    auto before = platform::registeredLoggers();
    EXPECT_FALSE(before.systemLog || before.console);
    launch();
    auto after = platform::registeredLoggers();
    EXPECT_TRUE(after.systemLog);
    EXPECT_TRUE(after.console);
    EXPECT_TRUE(after.consoleColours);
}

TEST_F(Launch, TheVersionCheckSignsOutOnlyANewVersionWithoutANetworkTimeList) {
    struct Case {
        const char* name;
        std::optional<std::string> storedVersion;  // nullopt: none stored
        std::optional<platform::PlistArray> networkTimeList;  // nullopt: none stored
        bool staysSignedIn;
    };
    const Case cases[] = {
        {"same version, no time list", bundleVersion(), std::nullopt, true},
        {"new version, time list", std::string("0.0.1-old"), platform::PlistArray{"最近30分钟"}, true},
        {"new version, no time list", std::string("0.0.1-old"), std::nullopt, false},
        {"new version, empty time list", std::string("0.0.1-old"), platform::PlistArray{}, false},
        {"first launch, time list", std::nullopt, platform::PlistArray{"最近30分钟"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        seedSignedIn();
        store()->setObject(c.storedVersion ? PlistValue(*c.storedVersion) : PlistValue(),
                           QVKey::CFBundleShortVersionString);
        if (c.networkTimeList) store()->setObject(PlistValue(*c.networkTimeList), QVKey::nwTimeList);
        else store()->removeObjectForKey(QVKey::nwTimeList);
        auto delegate = std::make_shared<AppDelegate>();
        delegate->removeLoginStatus();
        EXPECT_EQ(QuvarelTool::isLogin(), c.staysSignedIn);
        EXPECT_EQ(store()->stringForKey(QVKey::CFBundleShortVersionString), bundleVersion());
        EXPECT_EQ(store()->stringForKey(QVKey::token), "tok0") << "other session keys stay";
    }
}

TEST_F(Launch, ANewVersionWithoutANetworkTimeListLaunchesToTheSignInScreenWithoutRequests) {
    scriptHealthyService();
    seedSignedIn();
    store()->setObject(PlistValue("0.0.1-old"), QVKey::CFBundleShortVersionString);
    store()->removeObjectForKey(QVKey::nwTimeList);
    launch();
    drain();
    EXPECT_TRUE(signInScreen());
    EXPECT_TRUE(service().requests().empty());
}

TEST_F(Launch, SignedInLaunchRefreshesTokenAndKeyRegistersTheDeviceAndShowsTheDrawer) {
    scriptHealthyService();
    seedSignedIn();
    store()->setObject(PlistValue("client-9"), QVKey::client_id);
    store()->setInteger(1, QVKey::nwProductID);
    store()->setObject(PlistValue("标准版"), QVKey::productName);

    launch();
    EXPECT_TRUE(drawerIsRoot());
    EXPECT_EQ(store()->integerForKey(QVKey::ChangeLeftIndexPath), 3) << "network product 1 outside 企业版";
    ASSERT_TRUE(pump([&] { return QuvarelTool::isPushId() && QuvarelTool::isNWPushId(); }));
    ASSERT_TRUE(pump([&] { return store()->stringForKey(QVKey::authKey) == "nwkey1"; }));
    ASSERT_TRUE(pump([&] { return store()->stringForKey(QVKey::token) == "tok1"; }));

    auto token = service().requestsTo(Host::Auth, kTokenPath).at(0);
    EXPECT_EQ(token.query.at("code"), kUser);
    EXPECT_EQ(token.query.at("pwd"), QuvarelTool::md5(kPassword));
    EXPECT_EQ(token.query.at("device"), store()->stringForKey(QVKey::device));
    EXPECT_EQ(store()->stringForKey(QVKey::year), "2026");
    auto app = service().requestsTo(Host::Report, "/client/init/device").at(0);
    EXPECT_EQ(app.query.at("client_id"), "client-9");
    EXPECT_EQ(app.query.at("_qv_auth_token"), "tok0") << "sent at once, before the token reply";
    auto network = service().requestsTo(Host::Netmon, "/netClient/device.do").at(0);
    EXPECT_EQ(network.query.at("formAction"), "device");
    EXPECT_EQ(network.query.at("clientId"), "client-9");
    EXPECT_EQ(store()->arrayForKey(QVKey::nwTimeList), (platform::PlistArray{"最近30分钟", "最近1小时"}));
    EXPECT_EQ(store()->objectForKey(QVKey::netWorkPermissions), PlistValue(false));
    EXPECT_EQ(sent(Host::Portal, "/api/user/userInfo.json"), 0u) << "the same mtime loads no profile";

    // The background block started the clients with the built-in keys.
    ASSERT_TRUE(pump([] { return PushClient::shared().record().started && RatePrompt::shared().launches() == 1; }));
    EXPECT_EQ(PushClient::shared().record().appId, "Wq7TnLm2PzR8vKc4HsJd6Y");
    EXPECT_EQ(AnalyticsClient::shared().record().appKey, "a1b2c3d4e5f60718293a4b5c");
    EXPECT_EQ(AnalyticsClient::shared().record().profile, "quvarelAccount");
    EXPECT_TRUE(KeyboardManager::sharedManager().enable);
    EXPECT_FALSE(KeyboardManager::sharedManager().enableAutoToolbar);
    EXPECT_EQ(RatePrompt::shared().config().alertTitle, "给掌上Quvarel打个分吧~");
}

TEST_F(Launch, NetworkKeyRepliesStoreByStatusAndAFailureLeavesTheKeysAlone) {
    struct Case {
        const char* name;
        Reply reply;
        std::string authKey;
        PlistValue permissions;
        int64_t productId;
    };
    const Case cases[] = {
        {"200", Reply::json({{"status", 200}, {"data", {{"authkey", "nwkey1"}, {"time", "a,b,c"}, {"id", 1}}}}),
         "nwkey1", PlistValue(false), 1},
        {"100", Reply::json({{"status", 100}}), "nwkey0", PlistValue(true), 5},
        {"101", Reply::json({{"status", 101}}), "nwkey0", PlistValue(true), 5},
        {"500", Reply::json({{"status", 500}, {"data", {{"authkey", "bad"}}}}), "nwkey0", PlistValue(), 5},
        {"transport", Reply::dropped(), "nwkey0", PlistValue(), 5},
    };
    scriptHealthyService();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        seedSignedIn();
        store()->removeObjectForKey(QVKey::netWorkPermissions);
        store()->setInteger(5, QVKey::nwProductID);
        service().setReply(Host::Netmon, "POST", kKeyPath, c.reply);
        service().clearRequests();
        auto delegate = std::make_shared<AppDelegate>();
        delegate->refAuthKey();
        ASSERT_TRUE(service().waitForRequests(1, std::chrono::seconds(5), qvfake::FakeService::to(Host::Netmon, kKeyPath)));
        // A reply with a status is handled once the view model holds it; a dropped one changes nothing to wait for.
        const auto handled = [&] { return delegate->authKeyVM && delegate->authKeyVM->status != 0; };
        if (c.reply.fault != Reply::Fault::DropConnection) {
            ASSERT_TRUE(pump(handled));
        }
        drain();
        EXPECT_EQ(store()->stringForKey(QVKey::authKey), c.authKey);
        EXPECT_EQ(store()->objectForKey(QVKey::netWorkPermissions), c.permissions);
        EXPECT_EQ(store()->integerForKey(QVKey::nwProductID), c.productId);
        EXPECT_TRUE(QuvarelTool::isLogin());
    }
    EXPECT_EQ(store()->arrayForKey(QVKey::nwTimeList), (platform::PlistArray{"最近30分钟"}))
        << "the last case kept the list of the seed";
}

TEST_F(Launch, TokenRefreshFailingAtLaunchSignsOutButAtTheForegroundOnlyARefusalDoes) {
    struct Case {
        const char* name;
        Reply reply;
        bool foreground;
        bool signsOut;
    };
    const Case cases[] = {
        {"launch, status -1", Reply::json({{"status", -1}}), false, true},
        {"launch, transport", Reply::dropped(), false, true},
        {"foreground, status 500", Reply::json({{"status", 500}}), true, true},
        {"foreground, transport", Reply::dropped(), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scriptHealthyService();
        seedSignedIn();
        if (!c.foreground) service().setReply(Host::Auth, "POST", kTokenPath, c.reply);
        service().clearRequests();
        launch();
        if (c.foreground) {
            ASSERT_TRUE(pump([&] { return store()->stringForKey(QVKey::token) == "tok1"; }));
            service().setReply(Host::Auth, "POST", kTokenPath, c.reply);
            service().clearRequests();
            auto app = UIApplication::sharedApplication();
            app->setState(UIApplicationStateBackground);
            app->setState(UIApplicationStateActive);
        }
        ASSERT_TRUE(service().waitForRequests(1, std::chrono::seconds(5), qvfake::FakeService::to(Host::Auth, kTokenPath)));
        // A sign-out shows when the reply has been handled, however slow the build.
        if (c.signsOut) pump([&] { return signInScreen() != nullptr; });
        drain();
        EXPECT_EQ(QuvarelTool::isLogin(), !c.signsOut);
        auto screen = signInScreen();
        EXPECT_EQ(screen != nullptr, c.signsOut);
        if (screen) {
            EXPECT_EQ(toastOn(screen->view()), "验证失败 请重新登录");
        } else {
            EXPECT_TRUE(drawerIsRoot());
        }
    }
}

TEST_F(Launch, ALaunchFromARemoteNotificationClearsTheBadgeAndOpensNothing) {
    scriptHealthyService();
    seedSignedIn();
    UIApplication::sharedApplication()->setApplicationIconBadgeNumber(4);
    platform::PlistDictionary notification{{"payload", R"({"targetType":41,"alarmId":3})"}};
    launch({{UIApplicationLaunchOptionsRemoteNotificationKey, notification}});
    EXPECT_EQ(UIApplication::sharedApplication()->applicationIconBadgeNumber(), 0);
    EXPECT_TRUE(drawerIsRoot());
}

TEST_F(Launch, TheDelegateHandsPushAndLinkCallbacksToAlarmRouting) {
    scriptHealthyService();
    auto delegate = launch();
    drain();
    auto app = UIApplication::sharedApplication();
    for (const char* sel : {"application:didRegisterForRemoteNotificationsWithDeviceToken:",
                            "application:didFailToRegisterForRemoteNotificationsWithError:",
                            "application:didReceiveRemoteNotification:fetchCompletionHandler:",
                            "application:performFetchWithCompletionHandler:",
                            "userNotificationCenter:willPresentNotification:withCompletionHandler:",
                            "userNotificationCenter:didReceiveNotificationResponse:withCompletionHandler:"}) {
        EXPECT_TRUE(delegate->respondsToSelector(sel_registerName(sel))) << sel;
    }

    // Signed out, a link is taken and followed no further.
    const auto before = service().requests().size();
    EXPECT_TRUE(msgSend<bool>(delegate.get(), QV_SEL("application:openURL:sourceApplication:annotation:"), app,
                              std::string("qvmo://alarm?key=N12"), std::string(),
                              static_cast<const platform::PlistValue*>(nullptr)));
    drain();
    EXPECT_EQ(service().requests().size(), before);

    // A push payload clears the badge and is acknowledged to the push client.
    app->setApplicationIconBadgeNumber(3);
    msgSend(delegate.get(), QV_SEL("pushClientDidReceivePayloadData:taskId:msgId:offLine:fromApplication:"),
            std::string("{}"), std::string("task-1"), std::string("msg-1"), false, std::string("app"));
    drain();
    EXPECT_EQ(app->applicationIconBadgeNumber(), 0);
    const auto feedback = PushClient::shared().record().feedback;
    ASSERT_FALSE(feedback.empty());
    EXPECT_EQ(feedback.back().actionId, 90001);
    EXPECT_EQ(feedback.back().msgId, "msg-1");
}
