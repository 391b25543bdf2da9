// The crash context follows the app: a child sets custom data and moves between screens
// after crash capture is installed, then crashes; its record names the latest of each.
// Turning the agent off after the install stops the record.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "RVSAppAgent/RVSAppAgent.h"
#include "RVSAppAgent/core/RVSAgentStart.h"
#include "RVSAppAgent/core/RVSAgentState.h"
#include "RVSAppAgent/core/RVSCrashCapture.h"
#include "RVSAppAgent/core/RVSSignalCrashRecord.h"
#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "RVSAppAgent/core/_priv_RVSVexaCrashReporter.h"
#include "platform/foundation/Sandbox.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIWindow.h"
#include "tests/agent-crash/CrashTestSupport.h"
#include "tests/support/CrashChild.h"
#include "tests/support/SandboxHome.h"
#include "tests/support/TempDir.h"

namespace {

class FirstScreen : public UIViewController {
    QV_OBJECT(FirstScreen)
};
class SecondScreen : public UIViewController {
    QV_OBJECT(SecondScreen)
};

// The pointer itself and the int it points to are both volatile, so the compiler must load the
// address and carry out the store. Address 0x10 lies in the first page, which a Linux process
// normally has unmapped, so the store ends in SIGSEGV.
volatile int* volatile gContextFaultPointer = reinterpret_cast<volatile int*>(0x10);

}  // namespace

QV_REGISTER_CLASS(FirstScreen, UIViewController)
QV_REGISTER_CLASS(SecondScreen, UIViewController)

// Runs only as the child of the tests below.
TEST(CrashContextChild, DISABLED_Run) {
    platform::Sandbox::reset();
    rvs::RVSAgentState::setLaunchReportId("LAUNCH-context");
    rvs::RVSInstallCrashAndKeepReporter();

    // This and the later steps come after the install, so a record that held only what was known
    // at install time would miss them. The value goes under the same key as "second" further down,
    // which must replace it.
    RVSAppAgent::setCustomerData("first", "stage");
    auto window = UIWindow::initWithFrame({{0, 0}, {375, 667}});
    auto navigation = UINavigationController::initWithRootViewController(std::make_shared<FirstScreen>());
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();
    navigation->pushViewController(std::make_shared<SecondScreen>(), false);
    RVSAppAgent::setCustomerData("second", "stage");
    const char* disable = std::getenv("QVMO_CONTEXT_DISABLE");
    // Switched off only now, with the crash handling already installed, so the child tests that a
    // live installation obeys the switch. An unset variable leaves the agent on, as "0" does.
    if (disable && std::string(disable) == "1") rvs::_priv_RVSConfig::sharedConfig().setSdk_enabled(false);

    *gContextFaultPointer = 1;
    FAIL() << "the process survived";
}

namespace {

class CrashContextTest : public ::testing::Test {
protected:
    qvtest::ChildEnd crashChild(bool disableAfterInstall) {
        // gtest skips a DISABLED_ test in a normal run, so the crash happens only in the child.
        // The child gets this fixture's home, so the parent finds its crash files under the same
        // folder path.
        return qvtest::runChildTest("CrashContextChild.DISABLED_Run",
                                    {{"QVMO_HOME", home_.path()}, {"QVMO_CONTEXT_DISABLE", disableAfterInstall ? "1" : "0"}},
                                    home_.file("child.log"));
    }
    std::vector<std::string> crashFiles() const { return crashtest::folderEntries(rvs::RVSCrashFolderPath()); }

    qvtest::SandboxHome home_;
};

TEST_F(CrashContextTest, RecordCarriesTheLatestCustomDataAndScreen) {
    const auto end = crashChild(false);
    ASSERT_TRUE(end.signaled) << qvtest::readFile(home_.file("child.log"));
    const auto files = crashFiles();
    ASSERT_EQ(files.size(), 1u);
    auto record = rvs::RVSCrashInfoFromSignalRecord(qvtest::readFile(rvs::RVSCrashFolderPath() + "/" + files[0]));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->crashOwner, "SecondScreen");
    ASSERT_TRUE(record->addtionalInfo);
    EXPECT_EQ(platform::PlistValue(*record->addtionalInfo)["cust"]["stage"].toString(), "second");
}

TEST_F(CrashContextTest, TurningTheAgentOffAfterTheInstallStopsTheRecord) {
    const auto end = crashChild(true);
    // Without this check a child that never crashed would also leave the folder empty, and the
    // test would pass for nothing.
    ASSERT_TRUE(end.signaled) << qvtest::readFile(home_.file("child.log"));
    EXPECT_TRUE(crashFiles().empty());
}

}  // namespace
