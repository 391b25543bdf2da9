// The real qvmo program is killed while its sign-out waits for the service, then launched
// again on the same home: it comes back signed out, sends what the sign-out still owed, and
// registers nothing for the session the service was ending.
#include "tests/support/DeviceRequests.h"
#include "tests/support/FakeServiceFixture.h"
#include "tests/support/TempDir.h"
#include "tests/walk/QvmoProcess.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>
#include <vector>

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

class SignOutKilledWalk : public qvtest::FakeServiceTest, public ::testing::WithParamInterface<KillCase> {
protected:
    std::vector<std::string> args() {
        return {"--service", service().baseUrl(Host::Collector), "--ca", service().caFile()};
    }
    bool waitFor(size_t count, Host host, const std::string& path, const std::string& formAction = "") {
        return service().waitForRequests(count, std::chrono::seconds(30), [=](const RecordedRequest& r) {
            return r.host == host && r.hostPath == path &&
                   (formAction.empty() || r.query.at("formAction") == formAction);
        });
    }
};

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
        for (const char* line : {"type \"手机号/邮箱/用户名\" \"demo\"", "type \"密码\" \"demo1234\"", "tap \"登录\""})
            qvmo.send(line);
        // Registrations go once the sign-in has completed.
        ASSERT_TRUE(waitFor(1, Host::Report, kReportRegistrationPath)) << qvmo.output();
        ASSERT_TRUE(waitFor(1, Host::Netmon, kNetworkDevicePath, "device")) << qvmo.output();
        for (const char* line : {"drawer", "tap \"设置\"", "tap \"退出当前账号\"", "alert \"退出\""}) qvmo.send(line);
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

}  // namespace
