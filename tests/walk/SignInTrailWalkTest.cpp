// The real qvmo program walks tools/walks/signin-signout.txt with the agent's debug
// switch file in place: each tap of the walk prints its UI-trail line, the sign-in
// button's with its title and frame.
#include "tests/support/FakeServiceFixture.h"
#include "tests/support/TempDir.h"
#include "tests/walk/QvmoProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

using qvfake::Host;

namespace {

class SignInTrailWalk : public qvtest::FakeServiceTest {};

TEST_F(SignInTrailWalk, WithTheDebugSwitchEachTapPrintsItsTrailLine) {
    qvtest::TempDir home;
    std::filesystem::create_directories(home.path() + "/Documents");
    std::ofstream(home.path() + "/Documents/__rvs_enable_log.txt") << "1";
    const std::string walk = std::string(QVMO_SOURCE_DIR) + "/tools/walks/signin-signout.txt";
    const auto run = qvtest::runQvmo(
        {"--service", service().baseUrl(Host::Collector), "--ca", service().caFile(), "--script", walk}, home.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string printed = run.out + run.err;
    std::string trail;  // the trail's lines, for the failure messages
    for (size_t at = printed.find("----给测试看"); at != std::string::npos; at = printed.find("----给测试看", at + 1)) {
        trail += printed.substr(at, printed.find('\n', at) - at) + "\n";
    }
    // The sign-in button's handler is a block: its target is the platform's block target.
    EXPECT_NE(trail.find("----给测试看：[PlatformBlockTarget  invoke:],参数1:登录:{"), std::string::npos) << trail;
    // The sign-out taps of the walk follow it.
    EXPECT_NE(trail.find("参数1:退出当前账号:{"), std::string::npos) << trail;
    EXPECT_NE(trail.find("[UIAlertAction  click button:退出]"), std::string::npos) << trail;
}

}  // namespace
