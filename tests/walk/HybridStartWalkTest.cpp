// The real qvmo program, twice in one home with the agent's debug switch file: the first
// launch, on the agent's initial mask, leaves the web-view hooks out and saves the
// collector's configuration, whose "features" is 255; the second launch starts with that
// mask, installs the hooks, and walks tools/walks/signin-signout.txt as ever. The console
// shows no web view, so no web-view upload reaches the collector.
#include "tests/support/FakeServiceFixture.h"
#include "tests/support/TempDir.h"
#include "tests/walk/QvmoProcess.h"
#include "qvmo_version.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

using qvfake::Host;

namespace {

class HybridStartWalk : public qvtest::FakeServiceTest {};

TEST_F(HybridStartWalk, AConfigurationWithFeatureBit3InstallsTheWebViewHooksAndTheSignInWalkIsIntact) {
    service().setReply(Host::Collector, "POST", "/initMobileApp",
                       qvfake::Reply::json({{"status", "success"},
                                            {"result",
                                             {{"enabled", 1},
                                              {"token", "hybrid-upload-token"},
                                              {"did", "hybrid-device"},
                                              {"cfg", {{"interval", 60}, {"features", 255}}}}}}));
    qvtest::TempDir home;
    std::filesystem::create_directories(home.path() + "/Documents");
    std::ofstream(home.path() + "/Documents/__rvs_enable_log.txt") << "1";
    const std::vector<std::string> serviceArgs = {"--service", service().baseUrl(Host::Collector), "--ca",
                                                   service().caFile()};
    const char* const hybridLine = "RVSSDK RVSOption_hybrid Start";

    // The first launch waits for its handshake, which saves the configuration.
    const std::string firstWalk = home.path() + "/handshake.txt";
    std::ofstream(firstWalk) << "waituntil agentlink 60\nquit\n";
    auto args = serviceArgs;
    args.insert(args.end(), {"--script", firstWalk});
    const auto first = qvtest::runQvmo(args, home.path());
    ASSERT_EQ(first.exitCode, 0) << first.err;
    ASSERT_FALSE(service().requestsTo(Host::Collector, "/initMobileApp").empty()) << first.err;
    EXPECT_EQ((first.out + first.err).find(hybridLine), std::string::npos);

    args = serviceArgs;
    args.insert(args.end(), {"--script", std::string(QVMO_SOURCE_DIR) + "/tools/walks/signin-signout.txt"});
    const auto second = qvtest::runQvmo(args, home.path());
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_NE((second.out + second.err).find(hybridLine), std::string::npos) << second.err;
    const auto steps = qvtest::walkSteps(second.out);
    ASSERT_FALSE(steps.empty()) << second.err;
    for (const auto& step : steps) EXPECT_TRUE(step.failures.empty()) << step.command << ": " << step.failures.front();
    // Signed in, the drawer names the account; signed out, the sign-in screen is back.
    const auto* drawer = qvtest::lastStep(steps, "drawer");
    ASSERT_NE(drawer, nullptr);
    EXPECT_TRUE(qvtest::shows(drawer, "\"演示用户\"")) << drawer->screen;
    const auto* last = qvtest::lastStep(steps, "waituntil quiet");
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(qvtest::shows(last, "\"登录\"")) << last->screen;
    EXPECT_FALSE(qvtest::shows(last, "\"设置\"")) << last->screen;

    for (const auto& upload : service().requestsTo(Host::Collector, "/uploadMobileData")) {
        EXPECT_EQ(upload.body.find("webviewPerfMetrics"), std::string::npos) << upload.body.substr(0, 200);
    }
}

}  // namespace
