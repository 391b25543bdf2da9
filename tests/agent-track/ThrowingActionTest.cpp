// An exception thrown by a control's action passes back through the runtime's message
// calls and the UI trackers' wrappers to the app's own handler, with crash capture
// installed: a child catches it around the control's sendActions and exits cleanly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "RVSAppAgent/core/RVSAgentState.h"
#include "RVSAppAgent/core/RVSCrashCapture.h"
#include "RVSAppAgent/ui/_priv_RVSVexaInterfaceEventLogger.h"
#include "RVSAppAgent/ui/_priv_RVSVexaUITrackerInstaller.h"
#include "platform/foundation/Sandbox.h"
#include "platform/ui/UIButton.h"
#include "tests/support/CrashChild.h"
#include "tests/support/SandboxHome.h"

namespace throwingaction {

class ThrowingActionTarget : public NSObject {
    QV_OBJECT(ThrowingActionTarget)
public:
    void onPay(std::shared_ptr<NSObject>) { throw std::runtime_error("declined"); }
};

constexpr int kCaughtExit = 42;

}  // namespace throwingaction

QV_REGISTER_CLASS(throwingaction::ThrowingActionTarget, NSObject, QV_METHOD("onPay:", onPay))

// Runs only as the child of the test below.
TEST(ThrowingActionChild, DISABLED_Run) {
    using namespace rvs;
    platform::Sandbox::reset();
    RVSAgentState::setFeatureMask(RVSOption_UI | RVSOption_Crash);
    RVSInstallCrashHandlers();
    _priv_RVSVexaUITrackerInstaller::install();
    auto target = std::make_shared<throwingaction::ThrowingActionTarget>();
    auto button = UIButton::buttonWithType(UIButtonTypeCustom);
    button->addTarget(target, QV_SEL("onPay:"), UIControlEventTouchUpInside);
    // Twice: an unwind that went wrong may show only as a damaged heap at the next tap.
    for (int i = 0; i < 2; ++i) {
        try {
            button->sendActionsForControlEvents(UIControlEventTouchUpInside);
        } catch (const std::runtime_error& error) {
            if (std::string(error.what()) != "declined") std::_Exit(1);
            // The interaction the action opened is closed, not left under every later one.
            if (!_priv_RVSVexaInterfaceEventLogger::shareObject().theStack().isEmpty()) std::_Exit(3);
            if (i == 1) std::_Exit(throwingaction::kCaughtExit);
        }
    }
    std::_Exit(2);
}

TEST(ThrowingAction, TheAppCatchesWhatItsActionThrows) {
    qvtest::SandboxHome home;
    const auto end = qvtest::runChildTest("ThrowingActionChild.DISABLED_Run", {{"QVMO_HOME", home.path()}},
                                          home.file("child.log"));
    EXPECT_FALSE(end.signaled) << "signal " << end.signal;
    EXPECT_EQ(end.exitCode, throwingaction::kCaughtExit) << "1: another exception, 2: nothing thrown, 3: interaction left open";
}
