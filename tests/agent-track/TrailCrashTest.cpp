// A crash by a signal carries the taps made since the last screen change: a child taps a
// tracked button three times on one screen and dies by SIGSEGV; the record it leaves
// converts, at the next launch, with the three taps under "tr".
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "RVSAppAgent/core/RVSAgentState.h"
#include "RVSAppAgent/core/RVSCrashCapture.h"
#include "RVSAppAgent/core/RVSSignalCrashRecord.h"
#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "RVSAppAgent/core/_priv_RVSProbe.h"
#include "RVSAppAgent/core/_priv_RVSVexaCrashReporter.h"
#include "RVSAppAgent/ui/_priv_RVSVexaUITrackerInstaller.h"
#include "RVSAppAgent/ui/_priv_RVSVexaUITrackerLogger.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Sandbox.h"
#include "platform/ui/TouchDriver.h"
#include "platform/ui/UIButton.h"
#include "tests/support/CrashChild.h"
#include "tests/support/SandboxHome.h"

namespace trailcrash {

class TrailCrashTarget : public NSObject {
    QV_OBJECT(TrailCrashTarget)
public:
    void onSignIn(std::shared_ptr<NSObject>) {}
};

volatile int* volatile gNowhere = reinterpret_cast<volatile int*>(0x10);

}  // namespace trailcrash

QV_REGISTER_CLASS(trailcrash::TrailCrashTarget, NSObject, QV_METHOD("onSignIn:", onSignIn))

// Runs only as the child of the test below.
TEST(TrailCrashChild, DISABLED_Run) {
    using namespace rvs;
    platform::Sandbox::reset();
    platform::ScopedManualClock clock(1'700'000'000'000);
    RVSAgentState::setAppStartTime(clock->nowSeconds());
    RVSAgentState::setFeatureMask(RVSOption_UI | RVSOption_Crash);
    RVSInstallCrashHandlers();
    _priv_RVSVexaUITrackerInstaller::install();
    // A screen change refreshes the prepared context; the taps after it come only through the trail's copy.
    _priv_RVSVexaUITrackerLogger::sharedObject().logEventOfVC("LoginViewController", "viewDidAppear:", std::nullopt,
                                                              std::nullopt);
    RVSRefreshCrashContext();
    auto target = std::make_shared<trailcrash::TrailCrashTarget>();
    auto button = UIButton::buttonWithType(UIButtonTypeCustom);
    button->setFrame(CGRectMake(20, 300, 280, 44));
    button->setTitle("登录", UIControlStateNormal);
    button->addTarget(target, QV_SEL("onSignIn:"), UIControlEventTouchUpInside);
    for (int i = 0; i < 3; ++i) platform::ui::tap(button);
    *trailcrash::gNowhere = 1;
    FAIL() << "the process survived";
}

TEST(TrailCrash, ASignalCrashRecordCarriesTheTapsSinceTheLastScreenChange) {
    qvtest::SandboxHome home;
    const auto end = qvtest::runChildTest("TrailCrashChild.DISABLED_Run", {{"QVMO_HOME", home.path()}},
                                          home.file("child.log"));
    ASSERT_TRUE(end.signaled && end.signal == SIGSEGV) << end.exitCode;
    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(rvs::RVSCrashFolderPath())) {
        text = platform::readWholeFile(entry.path().string(), 1 << 20).valueOr("");
    }
    auto record = rvs::RVSCrashInfoFromSignalRecord(text);
    ASSERT_TRUE(record) << text;
    ASSERT_TRUE(record->addtionalInfo);
    const platform::PlistValue trail = platform::PlistValue(*record->addtionalInfo)["tr"];
    const std::string tap = R"(["trailcrash::TrailCrashTarget",0,"onSignIn:","登录:{20.0,300.0,280.0,44.0}","tag=0"])";
    EXPECT_EQ(platform::jsonFromPlist(trail).dump(),
              R"([["LoginViewController",0,"viewDidAppear:","",""],)" + tap + "," + tap + "," + tap + "]");
}
