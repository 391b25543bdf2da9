// The three account-host requests over loopback against the demo set: a whole
// reset through the screens, the session cookie that ties its steps together,
// what goes on the wire, how replies map to a status, and the agent leaving
// these requests unmonitored.
#include <gtest/gtest.h>

#include "RVSAppAgent/RVSAppAgent.h"
#include "RVSAppAgent/net/RVSPrivateRequest.h"
#include "account/AccountHostRequests.h"
#include "account/CheckNetManager.h"
#include "account/FeedbackNetManager.h"
#include "app/AppSettings.h"
#include "app/LoginViewController.h"
#include "platform/kits/AnalyticsClient.h"
#include "platform/net/NSHTTPCookie.h"
#include "platform/net/NSURLRequest.h"
#include "tests/account/ResetFixture.h"
#include "tests/support/console/SignedInConsole.h"

using qvfake::Host;
using qvfake::Reply;

namespace resetrequests {

class ResetRequests : public qvtest::ResetTest {};

TEST_F(ResetRequests, TheWholeResetSucceedsAndEveryStepKeepsThePlatformBarHidden) {
    auto step1 = openStep1();
    ASSERT_TRUE(step1);
    EXPECT_TRUE(stack()->isNavigationBarHidden());
    auto step2 = openStep2();
    ASSERT_TRUE(step2);
    EXPECT_TRUE(stack()->isNavigationBarHidden());
    EXPECT_EQ(step2->verytyCode(), "1234");

    ASSERT_TRUE(driver().type("请输入新密码", "newpass1").ok);
    ASSERT_TRUE(driver().type("确认密码", "newpass1").ok);
    ASSERT_TRUE(driver().tap("完成").ok);
    ASSERT_TRUE(pump([] { return top<ResetSuccessViewController>() != nullptr; }));
    driver().settle();
    auto step3 = top<ResetSuccessViewController>();
    EXPECT_TRUE(stack()->isNavigationBarHidden());
    EXPECT_TRUE(step3->navi().backButton->isHidden());
    EXPECT_EQ(step3->titleLabel()->text(), "密码重置成功，请使用新密码登录");
    auto open = AnalyticsClient::shared().openPages();
    EXPECT_NE(std::find(open.begin(), open.end(), "重置密码成功"), open.end());

    ASSERT_TRUE(driver().tap("马上登录").ok);
    driver().settle();
    // Presented over the sign-in stack that holds the success screen.
    auto presented = std::dynamic_pointer_cast<UINavigationController>(stack()->presentedViewController());
    ASSERT_TRUE(presented);
    EXPECT_TRUE(presented->isNavigationBarHidden());
    EXPECT_TRUE(std::dynamic_pointer_cast<LoginViewController>(presented->topViewController()));
    EXPECT_EQ(stack()->viewControllers().size(), 4u) << "nothing is popped underneath";
}

TEST_F(ResetRequests, StepsTwoAndThreeCarryTheSessionCookieOfTheAccountCheck) {
    ASSERT_TRUE(openStep2());
    ASSERT_TRUE(driver().type("请输入新密码", "newpass1").ok);
    ASSERT_TRUE(driver().type("确认密码", "newpass1").ok);
    ASSERT_TRUE(driver().tap("完成").ok);
    ASSERT_TRUE(pump([] { return top<ResetSuccessViewController>() != nullptr; }));

    auto check = service().requestsTo(Host::Account, kAccountPath);
    ASSERT_EQ(check.size(), 1u);
    EXPECT_EQ(check[0].header("Cookie"), "") << "no cookie before the host set one";
    for (const char* path : {kRandomPath, kResetPath}) {
        auto requests = service().requestsTo(Host::Account, path);
        ASSERT_EQ(requests.size(), 1u) << path;
        EXPECT_EQ(qvfake::parseCookieHeader(requests[0].header("Cookie")).at("QVRESET"), "demo-reset-session")
            << path;
    }
}

TEST_F(ResetRequests, WithoutTheCookieTheCodeCheckFails) {
    auto step1 = sendCode();
    ASSERT_TRUE(step1);
    NSHTTPCookieStorage::sharedHTTPCookieStorage()->removeAllCookies();
    ASSERT_TRUE(driver().type("验证码", kCode).ok);
    ASSERT_TRUE(driver().tap("下一步").ok);
    EXPECT_EQ(waitForToast(step1->view()), "验证码不正确");
    EXPECT_EQ(top<ValidationViewController>(), step1);
    EXPECT_EQ(service().requestsTo(Host::Account, kRandomPath).at(0).header("Cookie"), "");
}

TEST_F(ResetRequests, TheWireCarriesTheNumberWithMZeroTheCodeAndTheHashBesideTheClearConfirmation) {
    int done = 0;
    auto count = [&done](const std::optional<NSError>&) { ++done; };
    auto account = CheckAccountViewModel::initWithPhoneNumber("13800138000");
    account->getDataFromNetCompleteHandle(count);
    auto random = CheckRandomViewModel::initWithCode("1234");
    random->getDataFromNetCompleteHandle(count);
    auto reset = ResetPassViewModel::initWithCode("1234", "newpass1", "newpass1");
    reset->getDataFromNetCompleteHandle(count);
    ASSERT_TRUE(pump([&] { return done == 3; }));

    auto check = service().requestsTo(Host::Account, kAccountPath).at(0).query;
    EXPECT_EQ(check, (std::map<std::string, std::string>{{"val", "13800138000"}, {"m", "0"}}));
    EXPECT_EQ(service().requestsTo(Host::Account, kRandomPath).at(0).query,
              (std::map<std::string, std::string>{{"code", "1234"}}));
    auto sentReset = service().requestsTo(Host::Account, kResetPath).at(0);
    EXPECT_EQ(sentReset.query, (std::map<std::string, std::string>{{"code", "1234"},
                                                                   {"password", "fcccca750f896af3625966911a276bc8"},
                                                                   {"passwd", "newpass1"}}));
    EXPECT_EQ(sentReset.method, "POST");
    EXPECT_EQ(account->status(), "success");
}

TEST_F(ResetRequests, ARepliesStatusIsTakenAsTextAndAnythingElseLeavesItEmpty) {
    struct Case {
        const char* name;
        Reply reply;
        std::optional<std::string> status;
        bool transportError;
    };
    const Case cases[] = {
        {"success", Reply::json({{"status", "success"}}), "success", false},
        {"fail", Reply::json({{"status", "fail"}}), "fail", false},
        {"over", Reply::json({{"status", "over"}}), "over", false},
        {"other text", Reply::json({{"status", "busy"}, {"data", 1}}), "busy", false},
        {"no status", Reply::json({{"msg", "x"}}), std::nullopt, false},
        {"not an object", Reply::json(nlohmann::json::array({1})), std::nullopt, false},
        {"not JSON", Reply::text("<html>", "text/html"), std::nullopt, true},
        {"dropped", Reply::dropped(), std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service().setReply(Host::Account, "POST", kRandomPath, c.reply);
        auto vm = CheckRandomViewModel::initWithCode("1");
        int calls = 0;
        std::optional<NSError> error;
        vm->getDataFromNetCompleteHandle([&](const std::optional<NSError>& e) {
            ++calls;
            error = e;
        });
        EXPECT_TRUE(vm->dataTask());
        ASSERT_TRUE(pump([&] { return calls > 0; }));
        drain(0.05);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(error.has_value(), c.transportError);
        EXPECT_EQ(vm->status(), c.status);
    }
}

TEST_F(ResetRequests, TheAgentLeavesTheResetsRequestsUnmonitoredAndRecordsTheRestOfTheirOrigin) {
    RVSAppAgent::setIgnoreBlock(&AccountHostRequests::isUnmonitoredRequest);
    const AppSettings before = AppSettings::current();
    // The account host is the very origin the report host lies below.
    const std::string origin = "http://" + service().hostPort(qvfake::Scheme::Http);
    AppSettings shared = before;
    shared.accountHost = origin;
    AppSettings::install(shared);
    const std::string feedback = before.portalHost + "/api/nologon/operatorLog/save/userAction?_qv_auth_token=t&action=";
    struct Case {
        const char* name;
        std::string url;
        bool monitored;
    };
    const Case cases[] = {
        {"account check", origin + "/reg/passport/checkAccountForApp?val=13800138000&m=0", false},
        {"code check", origin + "/reg/passport/checkRandomForApp?code=1234", false},
        {"reset", origin + "/reg/passport/resetpassForApp?code=1234&password=p&passwd=p", false},
        {"report host on the same origin", service().url(Host::Report, "/mobileApplication/mobileAppList",
                                                         qvfake::Scheme::Http), true},
        {"the origin's root", origin + "/", true},
        {"a path that only begins like the reset's", origin + "/reg/passport/resetpassForAppX", true},
        {"a path below the reset's", origin + "/reg/passport/resetpassForApp/x", true},
        {"the reset's path on another port", "http://127.0.0.1:1/reg/passport/resetpassForApp", true},
        {"feedback", feedback + "iOS%3Agreat%2520app", true},
        {"feedback holding a password", feedback + "iOS%3Amy%2520password%253Dhunter2", false},
        {"feedback that cannot be decoded", feedback + "iOS%3A%25ZZ", false},
        {"feedback's path on the account host", origin + "/api/nologon/operatorLog/save/userAction", true},
    };
    for (const auto& c : cases) {
        auto request = NSURLRequest::requestWithURL(NSURL::initWithString(c.url));
        EXPECT_EQ(rvs::RVSShouldMonitorRequest(request), c.monitored) << c.name;
    }
    // What the console really sends goes past the same block.
    auto check = CheckNetManager::getCheckAccountWithPhoneNumber("13800138000", nullptr);
    ASSERT_TRUE(check);
    EXPECT_FALSE(rvs::RVSShouldMonitorRequest(check->originalRequest()));
    auto plain = FeedbackNetManager::getFeedbackWithContent("告警推送很及时 & 好用+1", nullptr);
    ASSERT_TRUE(plain);
    EXPECT_TRUE(rvs::RVSShouldMonitorRequest(plain->originalRequest()));
    auto secret = FeedbackNetManager::getFeedbackWithContent("登录不了 password=hunter2", nullptr);
    ASSERT_TRUE(secret);
    EXPECT_FALSE(rvs::RVSShouldMonitorRequest(secret->originalRequest()));
    AppSettings::install(before);
    RVSAppAgent::setIgnoreBlock(nullptr);
}

TEST_F(ResetRequests, TheIgnoredRequestsFollowTheAccountHostInForce) {
    auto ignored = [](const std::string& url) {
        return AccountHostRequests::isUnmonitoredRequest(NSURLRequest::requestWithURL(NSURL::initWithString(url)));
    };
    const AppSettings before = AppSettings::current();
    const std::string checkURL = CheckNetManager::checkAccountURL();
    EXPECT_TRUE(ignored(checkURL));
    AppSettings moved = before;
    moved.accountHost = "http://127.0.0.1:1/elsewhere";
    AppSettings::install(moved);
    EXPECT_FALSE(ignored(checkURL));
    EXPECT_TRUE(ignored("http://127.0.0.1:1/elsewhere/reg/passport/checkRandomForApp"));
    EXPECT_FALSE(ignored("http://127.0.0.1:1/reg/passport/checkRandomForApp"));
    moved.accountHost = "not a url";
    AppSettings::install(moved);
    EXPECT_FALSE(ignored("http://127.0.0.1:1/elsewhere/reg/passport/checkRandomForApp"));
    AppSettings::install(before);
    EXPECT_TRUE(ignored(checkURL));
}

}  // namespace resetrequests
