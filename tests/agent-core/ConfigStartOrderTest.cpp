// Crash capture installed before anything else has read the configuration, with a saved
// configuration that disables the agent: making the configuration announces the change
// to crash capture while it installs, which must not wait on itself.
#include <gtest/gtest.h>

#include "RVSAppAgent/core/RVSCrashCapture.h"
#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Sandbox.h"
#include "tests/support/CrashChild.h"
#include "tests/support/SandboxHome.h"

// Runs only as the child of the test below: a fresh process, nothing read yet.
TEST(ConfigStartOrderChild, DISABLED_InstallFirst) {
    platform::Sandbox::reset();
    rvs::RVSInstallCrashHandlers();
    EXPECT_FALSE(rvs::_priv_RVSConfig::sharedConfig().sdk_enabled());
    rvs::RVSUninstallCrashHandlers();
}

namespace {

TEST(ConfigStartOrder, CrashCaptureInstalledBeforeADisabledConfigurationIsReadFinishes) {
    qvtest::SandboxHome home;
    const platform::PlistDictionary disabled{{"enabled", 0}};
    ASSERT_TRUE(platform::writeFileAtomically(rvs::_priv_RVSConfig::filePath(rvs::kRVSConfigFile1),
                                              platform::dumpJson(platform::typedJsonFromPlist(disabled)), 0600)
                    .ok());
    const auto end = qvtest::runChildTest("ConfigStartOrderChild.DISABLED_InstallFirst", {{"QVMO_HOME", home.path()}},
                                          home.file("child.log"));
    EXPECT_FALSE(end.signaled) << "the child hung or crashed: signal " << end.signal << "\n"
                               << qvtest::readFile(home.file("child.log"));
    EXPECT_EQ(end.exitCode, 0) << qvtest::readFile(home.file("child.log"));
}

}  // namespace
