// The settings screen's sign-out against the fake service: what goes out for
// each reply of the sign-out and of the report host's device removal, what the
// window shows after, and what the user-defaults file keeps.
#include <gtest/gtest.h>

#include "account/SettingViewController.h"
#include "app/SessionKeys.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/kits/ProgressOverlay.h"
#include "tests/support/console/SignedInConsole.h"

using qvfake::Host;
using qvfake::Reply;

namespace accpages {

const char* const kSignOutPath = "/api/auth/logout.json";
const char* const kReportRemovalPath = "/client/init/deviceDelete";
const char* const kNetworkRemovalPath = "/netClient/device.do";

class SettingsSignOut : public qvtest::SignedInConsoleTest {
protected:
    void SetUp() override {
        SignedInConsoleTest::SetUp();
        service().setReply(Host::Netmon, "POST", kNetworkRemovalPath, Reply::json({{"status", 200}}));
    }

    std::shared_ptr<SettingViewController> openSettings() {
        EXPECT_TRUE(driver().drawer().ok);
        EXPECT_TRUE(driver().tap("设置").ok);
        return std::dynamic_pointer_cast<SettingViewController>(topScreen());
    }
    void confirmSignOut() {
        ASSERT_TRUE(driver().tap("退出当前账号").ok);
        ASSERT_EQ(alertMessage(), " | 取消 退出");
        ASSERT_TRUE(driver().alertAction("退出").ok);
    }
    static bool signInShown() { return stackClasses() == std::vector<std::string>{"LoginViewController"}; }
    // The session keys as the file on disk holds them, once the writer has written.
    static std::shared_ptr<NSUserDefaults> storedFile() {
        defaults()->waitUntilWritten();
        return NSUserDefaults::initWithFile(defaults()->path());
    }
};

TEST_F(SettingsSignOut, ASignOutAndARemovalAnsweredWith200PutTheSignInScreenInTheWindowAndClearTheSession) {
    service().setReply(Host::Auth, "POST", kSignOutPath, Reply::json({{"status", 200}}));
    service().setReply(Host::Report, "POST", kReportRemovalPath, Reply::json({{"status", 200}}));
    defaults()->setObject(std::string("Ann"), QVKey::name);
    defaults()->setObject(std::string("ann@example.com"), QVKey::email);
    defaults()->waitUntilWritten();
    ASSERT_TRUE(openSettings());
    confirmSignOut();

    ASSERT_TRUE(pumpUntil(signInShown));
    EXPECT_EQ(sent(Host::Auth, kSignOutPath), 1u);
    EXPECT_EQ(sent(Host::Report, kReportRemovalPath), 1u);
    EXPECT_TRUE(anyRequestTo(Host::Netmon, kNetworkRemovalPath));
    auto file = storedFile();
    for (const char* key : {QVKey::name, QVKey::email, QVKey::userId})
        EXPECT_TRUE(file->objectForKey(key).isNull()) << key;
    EXPECT_EQ(file->objectForKey(QVKey::login_status), platform::PlistValue(false));
    // What the next sign-in fills in stays.
    EXPECT_EQ(file->stringForKey(QVKey::code), qvtest::kSignedInAccount);
}

// What the service answers the retry's sign-out with, while the report host goes on refusing the removal.
struct RetryCase {
    const char* name;
    Reply retriedSignOut;
    Reply removal;
};

void PrintTo(const RetryCase& c, std::ostream* out) { *out << c.name; }

class SettingsSignOutRetry : public SettingsSignOut, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(SettingsSignOutRetry, AfterARefusedRemovalTheRetrySendsTheSignOutAgainAndEndsOnTheSignInScreen) {
    service().setReplies(Host::Auth, "POST", kSignOutPath, {Reply::json({{"status", 200}}), GetParam().retriedSignOut});
    service().setReply(Host::Report, "POST", kReportRemovalPath, GetParam().removal);
    auto settings = openSettings();
    ASSERT_TRUE(settings);
    confirmSignOut();

    ASSERT_TRUE(pumpUntil([&] { return toastOn(settings->view()) == "退出失败"; }));
    EXPECT_EQ(topScreen(), settings);
    EXPECT_EQ(defaults()->objectForKey(QVKey::login_status), platform::PlistValue(true));
    EXPECT_EQ(defaults()->stringForKey(QVKey::token), "tok-0");

    ASSERT_TRUE(pumpUntil([&] { return !settings->HUD() && toastOn(settings->view()).empty(); }));
    confirmSignOut();
    ASSERT_TRUE(pumpUntil(signInShown));
    EXPECT_EQ(sent(Host::Auth, kSignOutPath), 2u);
    EXPECT_EQ(storedFile()->objectForKey(QVKey::login_status), platform::PlistValue(false));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, SettingsSignOutRetry,
    ::testing::Values(RetryCase{"NoSession", Reply::json({{"status", 2003}}), Reply::json({{"status", 500}})},
                      RetryCase{"SignedOutAgain", Reply::json({{"status", 200}}), Reply::json({{"status", 500}})},
                      RetryCase{"SignOutUnanswered", Reply::dropped(), Reply::dropped()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsSignOut, AServiceWithoutTheSessionStillHearsBothRemovalsBeforeTheSignInScreenComes) {
    service().setReply(Host::Auth, "POST", kSignOutPath, Reply::json({{"status", 2003}}));
    service().setReply(Host::Report, "POST", kReportRemovalPath, Reply::json({{"status", 200}}));
    ASSERT_TRUE(openSettings());
    confirmSignOut();

    ASSERT_TRUE(pumpUntil(signInShown));
    EXPECT_TRUE(anyRequestTo(Host::Report, kReportRemovalPath));
    EXPECT_TRUE(anyRequestTo(Host::Netmon, kNetworkRemovalPath));
    auto removal = service().requestsTo(Host::Report, kReportRemovalPath).at(0);
    EXPECT_EQ(removal.query.at("_qv_auth_token"), "tok-0") << "sent before the session was cleared";
}

TEST_F(SettingsSignOut, FailuresShowTheToastAndKeepTheSession) {
    struct Case {
        const char* name;
        Reply signOut;
        Reply removal;
    };
    const Case cases[] = {
        {"transport error", Reply::dropped(), Reply::json({{"status", 200}})},
        {"other status", Reply::json({{"status", 500}}), Reply::json({{"status", 200}})},
        {"removal dropped", Reply::json({{"status", 200}}), Reply::dropped()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        freshDrawer();
        service().setReply(Host::Auth, "POST", kSignOutPath, c.signOut);
        service().setReply(Host::Report, "POST", kReportRemovalPath, c.removal);
        auto settings = openSettings();
        ASSERT_TRUE(settings);
        confirmSignOut();
        ASSERT_TRUE(pumpUntil([&] { return toastOn(settings->view()) == "退出失败"; }));
        EXPECT_EQ(defaults()->objectForKey(QVKey::login_status), platform::PlistValue(true));
        EXPECT_FALSE(signInShown());
    }
}

// The menu button lies outside the sign-out overlay: the user goes to the applications screen
// while the service takes its time to end the session; the report host then answers the removal
// with `removalStatus`.
class SettingsSignOutLeft : public SettingsSignOut {
protected:
    void signOutAndLeave(int removalStatus) {
        // Long enough for the two taps below, on a slow build too.
        delaySeconds = 3 * platform::realWaitScale();
        const auto delay = std::chrono::milliseconds(static_cast<int64_t>(delaySeconds * 1000));
        service().setReply(Host::Auth, "POST", kSignOutPath, Reply::json({{"status", 200}}).withDelay(delay));
        service().setReply(Host::Report, "POST", kReportRemovalPath, Reply::json({{"status", removalStatus}}));
        auto settings = openSettings();
        ASSERT_TRUE(settings);
        confirmSignOut();
        ASSERT_TRUE(driver().tap("nav_menu").ok);
        ASSERT_TRUE(driver().tap("应用").ok);
        ASSERT_NE(topScreen(), settings);
        // The sign-out's reply comes after the screen was left.
        ASSERT_EQ(sent(Host::Report, kReportRemovalPath), 0u);
    }
    // Waits past the delayed reply as well as the usual 10 s.
    bool pumpPastTheReplyUntil(const std::function<bool()>& done) const {
        return NSRunLoop::mainRunLoop()->runUntil(done, delaySeconds + 10);
    }

    double delaySeconds = 0;
};

TEST_F(SettingsSignOutLeft, StillRemovesTheDeviceAndEndsOnTheSignInScreen) {
    signOutAndLeave(200);

    ASSERT_TRUE(pumpPastTheReplyUntil(signInShown));
    ASSERT_TRUE(pumpUntil([&] { return sent(Host::Report, kReportRemovalPath) == 1; }));
    ASSERT_TRUE(pumpUntil([&] { return sent(Host::Netmon, kNetworkRemovalPath) == 1; }));
    EXPECT_EQ(storedFile()->objectForKey(QVKey::login_status), platform::PlistValue(false));
}

TEST_F(SettingsSignOutLeft, ARefusedRemovalIsToldOnTheScreenTheUserWentToAndKeepsTheSession) {
    signOutAndLeave(500);

    ASSERT_TRUE(driver().waitFor("退出失败", delaySeconds + 10).ok);
    EXPECT_EQ(sent(Host::Report, kReportRemovalPath), 1u);
    EXPECT_TRUE(pumpUntil([&] { return sent(Host::Netmon, kNetworkRemovalPath) == 1; }));
    EXPECT_FALSE(signInShown());
    EXPECT_EQ(stackClasses(), std::vector<std::string>{"ApplicationViewController"});
    EXPECT_EQ(defaults()->objectForKey(QVKey::login_status), platform::PlistValue(true));
}

TEST_F(SettingsSignOut, CancellingTheConfirmationSendsNothing) {
    auto settings = openSettings();
    ASSERT_TRUE(settings);
    ASSERT_TRUE(driver().tap("退出当前账号").ok);
    ASSERT_TRUE(driver().alertAction("取消").ok);
    EXPECT_FALSE(anyRequestTo(Host::Auth, kSignOutPath));
    EXPECT_EQ(topScreen(), settings);
    EXPECT_FALSE(settings->HUD());
}

TEST_F(SettingsSignOut, TheOverlayCoversTheSignOutBarWhileTheRequestRuns) {
    auto slow = Reply::json({{"status", 200}});
    slow.delay = std::chrono::milliseconds(1000);
    service().setReply(Host::Auth, "POST", kSignOutPath, slow);
    service().setReply(Host::Report, "POST", kReportRemovalPath, Reply::json({{"status", 500}}));
    auto settings = openSettings();
    ASSERT_TRUE(settings);
    confirmSignOut();
    ASSERT_TRUE(settings->HUD());
    // A second tap lands on the overlay: no second confirmation.
    driver().tap("退出当前账号");
    EXPECT_EQ(alertMessage(), "");
    ASSERT_TRUE(pumpUntil([&] { return toastOn(settings->view()) == "退出失败"; }));
    EXPECT_EQ(sent(Host::Auth, kSignOutPath), 1u);
}

}  // namespace accpages
