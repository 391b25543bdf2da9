// The real qvmo program is killed while its sign-out waits for the service, or after it while
// the registrations of the ended session are still on their way, then launched again on the same
// home: it comes back signed out, sends what the sign-out still owed, and registers nothing for
// the session the service was ending.
#include "tests/support/DeviceRequests.h"
#include "tests/support/FakeServiceFixture.h"
#include "tests/support/TempDir.h"
#include "tests/walk/QvmoProcess.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/AppDelegate.h"
#include "app/AppFrame.h"
#include "app/AppSettings.h"
#include "app/BaseNetManager.h"
#include "app/KeyChainStore.h"
#include "app/SessionKeys.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Sandbox.h"
#include "platform/kits/AnalyticsClient.h"
#include "platform/kits/PushClient.h"
#include "platform/kits/RatePrompt.h"
#include "platform/ui/Driver.h"
#include "platform/ui/UIApplication.h"

using qvfake::Host;
using qvfake::RecordedRequest;
using qvfake::Reply;

namespace {

const char* const kSignOutPath = "/api/auth/logout.json";
const char* const kReportRegistrationPath = "/client/init/device";
const char* const kReportRemovalPath = "/client/init/deviceDelete";
const char* const kNetworkDevicePath = "/netClient/device.do";
// The demo account's session token and network key.
const char* const kToken = "demo-session-token";
const char* const kNetworkKey = "demo-network-key";
// Far longer than the test: a reply held this long never comes while it runs.
constexpr auto kNever = std::chrono::minutes(10);

// Which reply the sign-out waits for when the process is killed.
struct KillCase {
    const char* name;
    const char* heldPath;  // on the authentication host for the sign-out, else on the report host
    Host heldHost;
};

void PrintTo(const KillCase& c, std::ostream* out) { *out << c.name; }

// One request of `host` to `path` (with that "formAction" when one is given).
qvfake::RequestFilter requestTo(Host host, const std::string& path, const std::string& formAction = "") {
    return [=](const RecordedRequest& r) {
        return r.host == host && r.hostPath == path && (formAction.empty() || r.query.at("formAction") == formAction);
    };
}

class KilledWalk : public qvtest::FakeServiceTest {
protected:
    std::vector<std::string> args() {
        return {"--service", service().baseUrl(Host::Collector), "--ca", service().caFile()};
    }
    bool waitFor(size_t count, Host host, const std::string& path, const std::string& formAction = "") {
        return service().waitForRequests(count, std::chrono::seconds(30), requestTo(host, path, formAction));
    }
    // Signs the demo account in from the sign-in screen.
    static void signIn(qvtest::QvmoInteractive& qvmo) {
        for (const char* line : {"type \"手机号/邮箱/用户名\" \"demo\"", "type \"密码\" \"demo1234\"", "tap \"登录\""})
            qvmo.send(line);
    }
    static void signOut(qvtest::QvmoInteractive& qvmo) {
        for (const char* line : {"drawer", "tap \"设置\"", "tap \"退出当前账号\"", "alert \"退出\""}) qvmo.send(line);
    }
    // The service holds the device's registrations on their way until the test lets them through,
    // as a stalled proxy in front of it would.
    void holdRegistrations() {
        auto held = Reply::json({{"status", 200}}).withHoldUntilLetThrough();
        service().setReply(Host::Report, "POST", kReportRegistrationPath, held);
        service().setReply(Host::Netmon, "POST", kNetworkDevicePath, held, {{"formAction", "device"}});
    }
    // Signs in, and out once the service holds both registrations of the session.
    void signInAndOutWhileRegistering(qvtest::QvmoInteractive& qvmo) {
        signIn(qvmo);
        ASSERT_TRUE(service().waitForHeldRequests(2, std::chrono::seconds(30), registration)) << qvmo.output();
        signOut(qvmo);
    }
    // Waits for the sign-in screen, which comes once the session has ended.
    static void waitUntilSignedOut(qvtest::QvmoInteractive& qvmo) {
        qvmo.send("waitfor \"登录\" 60");
        qvmo.send("dump");
        ASSERT_TRUE(qvmo.waitForOutput("> dump", 90)) << qvmo.output();
        const auto steps = qvtest::walkSteps(qvmo.output());
        const auto* signedOut = qvtest::lastStep(steps, "waitfor \"登录\" 60");
        ASSERT_TRUE(signedOut && signedOut->failures.empty()) << qvmo.output();
    }
    static bool registration(const RecordedRequest& r) {
        return requestTo(Host::Report, kReportRegistrationPath)(r) ||
               requestTo(Host::Netmon, kNetworkDevicePath, "device")(r);
    }
    size_t removals(Host host) {
        const auto removal = host == Host::Report ? requestTo(Host::Report, kReportRemovalPath)
                                                  : requestTo(Host::Netmon, kNetworkDevicePath, "deviceDelete");
        return service().requests(removal).size();
    }
    // On a launch in this process: lets the held registrations through and moves `clock` past their
    // time-out; each host then hears `more` removals beyond those it had heard before the launch,
    // the last of its device requests, and once answered they are owed no more.
    void expectOwedRemovalsPastTheTimeOut(platform::ManualClock& clock, size_t reportBefore, size_t networkBefore,
                                          size_t more) {
        service().letHeldThrough();
        ASSERT_TRUE(service().waitForRequests(2, std::chrono::seconds(30), registration));
        clock.advanceSeconds(BaseNetManager::kPostTimeout);
        EXPECT_TRUE(NSRunLoop::mainRunLoop()->runUntil(
            [&] {
                return removals(Host::Report) == reportBefore + more && removals(Host::Netmon) == networkBefore + more;
            },
            30 * platform::realWaitScale()))
            << "report host " << removals(Host::Report) << ", network side " << removals(Host::Netmon);
        // Each host's last word about the device is a removal for the ended session.
        EXPECT_EQ(qvtest::lastDeviceRequest(service(), Host::Report), std::string("deviceDelete ") + kToken);
        EXPECT_EQ(qvtest::lastDeviceRequest(service(), Host::Netmon), std::string("deviceDelete ") + kNetworkKey);
        // Answered, the removals leave the keychain with the secrets they carried.
        EXPECT_TRUE(NSRunLoop::mainRunLoop()->runUntil(
            [] { return !KeyChainStore::load(QVKeychain::owedRemovalsItem).has_value(); },
            10 * platform::realWaitScale()));
    }
};

class SignOutKilledWalk : public KilledWalk, public ::testing::WithParamInterface<KillCase> {};

TEST_P(SignOutKilledWalk, ALaunchAfterAKillInTheSignOutsWaitIsSignedOutAndRegistersNothingForTheEndedSession) {
    const auto& c = GetParam();
    // The registrations reach the service and are never answered: the device's push flags stay NO,
    // as they do while a proxy holds the replies.
    service().setReply(Host::Report, "POST", kReportRegistrationPath, Reply::json({{"status", 200}}).withDelay(kNever));
    service().setReply(Host::Netmon, "POST", kNetworkDevicePath, Reply::json({{"status", 200}}).withDelay(kNever),
                       {{"formAction", "device"}});
    service().setReply(c.heldHost, "POST", c.heldPath, Reply::json({{"status", 200}}).withDelay(kNever));
    qvtest::TempDir home;
    {
        qvtest::QvmoInteractive qvmo(args(), home.path());
        ASSERT_TRUE(qvmo.started());
        signIn(qvmo);
        // Registrations go once the sign-in has completed.
        ASSERT_TRUE(waitFor(1, Host::Report, kReportRegistrationPath)) << qvmo.output();
        ASSERT_TRUE(waitFor(1, Host::Netmon, kNetworkDevicePath, "device")) << qvmo.output();
        signOut(qvmo);
        ASSERT_TRUE(waitFor(1, c.heldHost, c.heldPath)) << "the sign-out's wait never reached its held reply\n"
                                                        << qvmo.output();
        // The removals go together: both are in before the kill, and what comes later is the launch's.
        if (c.heldHost == Host::Report) {
            ASSERT_TRUE(waitFor(1, Host::Netmon, kNetworkDevicePath, "deviceDelete"));
        }
        ASSERT_EQ(kill(qvmo.pid(), SIGKILL), 0);
    }
    const auto beforeRelaunch = service().requests().size();
    const auto signOuts = service().requestsTo(Host::Auth, kSignOutPath).size();
    const auto reportRemovals = service().requestsTo(Host::Report, kReportRemovalPath).size();
    // All the network side's device requests but its registration.
    const auto networkRemovals = qvtest::deviceRequestsTo(service(), Host::Netmon).size() - 1;

    qvtest::QvmoInteractive again(args(), home.path());
    ASSERT_TRUE(again.started());
    again.send("dump");
    // What the sign-out owed goes at the launch.
    EXPECT_TRUE(waitFor(signOuts + 1, Host::Auth, kSignOutPath)) << again.output();
    EXPECT_TRUE(waitFor(reportRemovals + 1, Host::Report, kReportRemovalPath)) << again.output();
    EXPECT_TRUE(waitFor(networkRemovals + 1, Host::Netmon, kNetworkDevicePath, "deviceDelete")) << again.output();
    again.send("quit");
    again.closeInput();
    EXPECT_EQ(again.wait(), 0) << again.output();

    const auto steps = qvtest::walkSteps(again.output());
    const auto* launched = qvtest::lastStep(steps, "dump");
    ASSERT_NE(launched, nullptr) << again.output();
    EXPECT_TRUE(qvtest::shows(launched, "\"登录\"")) << "not the sign-in screen\n" << launched->screen;
    EXPECT_FALSE(qvtest::shows(launched, "\"设置\"")) << launched->screen;

    const auto all = service().requests();
    for (size_t i = beforeRelaunch; i < all.size(); ++i) {
        const std::string request = qvtest::deviceRequestOf(all[i]);
        EXPECT_NE(request.rfind("device ", 0), 0u) << "the launch registered: " << request;
    }
    // Each host's last word about the device is the removal for the ended session.
    EXPECT_EQ(qvtest::lastDeviceRequest(service(), Host::Report), std::string("deviceDelete ") + kToken);
    EXPECT_EQ(qvtest::lastDeviceRequest(service(), Host::Netmon), std::string("deviceDelete ") + kNetworkKey);
}

INSTANTIATE_TEST_SUITE_P(Waiting, SignOutKilledWalk,
                         ::testing::Values(KillCase{"ForTheSignOutsReply", kSignOutPath, Host::Auth},
                                           KillCase{"ForTheRemovalsReply", kReportRemovalPath, Host::Report}),
                         [](const auto& info) { return std::string(info.param.name); });

// The console launched in this process on a home a killed run left, as the process entry
// launches it, with the service's hosts; the home and the storage go back after.
class LaunchHere {
public:
    LaunchHere(const std::string& home, qvfake::FakeService& service) : home_("QVMO_HOME", home) {
        resetStorage();
        AppSettings::useService(service.baseUrl(Host::Collector), service.caFile());
        AppFrame::shared().reset();
        driver_ = std::make_unique<platform::ui::Driver>(AppFrame::shared().window());
        auto app = UIApplication::sharedApplication();
        auto delegate = std::make_shared<AppDelegate>();
        app->retainDelegate(delegate);
        app->setDelegate(delegate);
        app->launch({});
        driver_->settle();
    }
    ~LaunchHere() {
        NSRunLoop::mainRunLoop()->runFor(0.1);
        driver_.reset();
        AppFrame::shared().reset();
        AnalyticsClient::shared().reset();
        PushClient::shared().reset();
        RatePrompt::shared().reset();
        resetStorage();
    }
    LaunchHere(const LaunchHere&) = delete;
    LaunchHere& operator=(const LaunchHere&) = delete;

private:
    static void resetStorage() {
        NSUserDefaults::resetStandardUserDefaults();
        platform::setKeychainFile("");
        platform::Sandbox::reset();
    }

    qvtest::ScopedEnv home_;
    std::unique_ptr<platform::ui::Driver> driver_;
};

// The service holds the sign-in's registrations on their way, as a stalled proxy in front of it
// would, and the user signs out meanwhile; the program is killed in the sign-out's wait for the
// reply held on `heldHost`, or once the sign-out has ended the session (no held reply).
struct HeldRegistrationCase {
    const char* name;
    const char* heldPath;
    Host heldHost;
};

void PrintTo(const HeldRegistrationCase& c, std::ostream* out) { *out << c.name; }

class SignOutKilledWhileRegistering : public KilledWalk, public ::testing::WithParamInterface<HeldRegistrationCase> {};

// The launch after the kill runs in this process, on a clock the test moves: the registrations land
// within their time-out, before the clock has passed it, and the launch's last removals come after them.
TEST_P(SignOutKilledWhileRegistering, TheLaunchAfterTheKillSendsTheOwedRemovalsOnceTheRegistrationsTimeOutHasPassed) {
    const auto& c = GetParam();
    holdRegistrations();
    if (c.heldPath) {
        service().setReply(c.heldHost, "POST", c.heldPath, Reply::json({{"status", 200}}).withDelay(kNever));
    }
    qvtest::TempDir home;
    {
        qvtest::QvmoInteractive qvmo(args(), home.path());
        ASSERT_TRUE(qvmo.started());
        ASSERT_NO_FATAL_FAILURE(signInAndOutWhileRegistering(qvmo));
        if (c.heldPath) {
            ASSERT_TRUE(waitFor(1, c.heldHost, c.heldPath)) << qvmo.output();
            if (c.heldHost == Host::Report) {
                ASSERT_TRUE(waitFor(1, Host::Netmon, kNetworkDevicePath, "deviceDelete"));
            }
        } else {
            ASSERT_NO_FATAL_FAILURE(waitUntilSignedOut(qvmo));
        }
        ASSERT_EQ(kill(qvmo.pid(), SIGKILL), 0);
    }
    const size_t reportRemovals = removals(Host::Report), networkRemovals = removals(Host::Netmon);

    platform::ScopedManualClock clock(platform::SystemClock().nowMs());
    LaunchHere again(home.path(), service());
    if (c.heldPath) {
        // The sign-out cut short goes again at once.
        ASSERT_TRUE(waitFor(reportRemovals + 1, Host::Report, kReportRemovalPath));
        ASSERT_TRUE(waitFor(networkRemovals + 1, Host::Netmon, kNetworkDevicePath, "deviceDelete"));
        service().setReply(c.heldHost, "POST", c.heldPath, Reply::json({{"status", 200}}));
    }
    expectOwedRemovalsPastTheTimeOut(*clock, reportRemovals, networkRemovals, c.heldPath ? 2 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Killed, SignOutKilledWhileRegistering,
    ::testing::Values(
        HeldRegistrationCase{"AfterTheSignOutEndedTheSession", nullptr, Host::Auth},
        HeldRegistrationCase{"WhileTheSignOutWaitsForItsReply", kSignOutPath, Host::Auth},
        HeldRegistrationCase{"WhileTheSignOutWaitsForTheRemovalsReply", kReportRemovalPath, Host::Report}),
    [](const auto& info) { return std::string(info.param.name); });

// The service holds the sign-in's registrations on their way, the user signs out meanwhile, and
// the program is killed once the session has ended. Three launches follow, each ended while the
// owed removals still wait for the killed run's registrations' time-out, as a user opening and
// closing the app would, or the system ending it; the launch alive past that time-out sends them.
TEST_F(KilledWalk, LaunchesThatEndBeforeTheOwedRemovalsTurnUseNoneOfItsSends) {
    holdRegistrations();
    qvtest::TempDir home;
    {
        qvtest::QvmoInteractive qvmo(args(), home.path());
        ASSERT_TRUE(qvmo.started());
        ASSERT_NO_FATAL_FAILURE(signInAndOutWhileRegistering(qvmo));
        ASSERT_NO_FATAL_FAILURE(waitUntilSignedOut(qvmo));
        ASSERT_EQ(kill(qvmo.pid(), SIGKILL), 0);
    }
    const size_t reportRemovals = removals(Host::Report), networkRemovals = removals(Host::Netmon);

    for (int launch = 1; launch <= 3; ++launch) {
        SCOPED_TRACE(launch);
        qvtest::QvmoInteractive shortLaunch(args(), home.path());
        ASSERT_TRUE(shortLaunch.started());
        shortLaunch.send("dump");
        ASSERT_TRUE(shortLaunch.waitForOutput("> dump", 90)) << shortLaunch.output();
        ASSERT_EQ(kill(shortLaunch.pid(), SIGKILL), 0);
    }
    ASSERT_EQ(removals(Host::Report), reportRemovals) << "a launch reached the owed removal's turn";
    ASSERT_EQ(removals(Host::Netmon), networkRemovals) << "a launch reached the owed removal's turn";

    platform::ScopedManualClock clock(platform::SystemClock().nowMs());
    LaunchHere fourth(home.path(), service());
    expectOwedRemovalsPastTheTimeOut(*clock, reportRemovals, networkRemovals, 1);
}

}  // namespace
