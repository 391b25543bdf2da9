// The start's network block: with bit 0 of the feature mask it installs the URL-session
// hooks on a system version that has them.
#include <gtest/gtest.h>

#include "RVSAppAgent/RVSAppAgent.h"
#include "RVSAppAgent/core/RVSAgentState.h"
#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "platform/net/NSURLSession.h"
#include "tests/agent-collector/CollectorFixture.h"
#include "tests/support/CrashChild.h"

using namespace rvs;

namespace networkblocktest {
namespace {

using AgentNetworkBlockTest = collectortest::AgentTest;

bool sessionHooksInstalled() {
    return class_getInstanceMethod(NSURLSession::staticClass(),
                                   sel_registerName("rvs_dataTaskWithRequest:completionHandler:")) != nullptr;
}

TEST_F(AgentNetworkBlockTest, TheNetworkBitInstallsTheSessionHooks) {
    QVMO_RUN_ALONE_IN_PROCESS();
    scriptCollector(collectortest::uploadBlock());
    ASSERT_FALSE(sessionHooksInstalled());
    RVSAppAgent::startWithAppID("0123456789abcdef0123456789abcdef");
    ASSERT_TRUE(RVSAgentState::started());
    EXPECT_TRUE(sessionHooksInstalled());
}

// A saved configuration whose features clear the network bit: they replace the app's
// mask, so the hang monitor comes on with them and its start runs the main run loop
// on the clock, which must move.
TEST_F(AgentNetworkBlockTest, ASavedConfigurationWithoutTheNetworkBitStartsWithoutTheHooks) {
    QVMO_RUN_ALONE_IN_PROCESS();
    const uint32_t features = 0xFFFF & ~static_cast<uint32_t>(RVSOption_Net);
    _priv_RVSConfig::sharedConfig().saveConfig(
        {{"enabled", 1}, {"token", "tok-abcdef"}, {"cfg", platform::PlistDictionary{{"features", int64_t{features}}}}});
    scriptCollector(collectortest::uploadBlock());
    startMovingClock("0123456789abcdef0123456789abcdef");
    ASSERT_TRUE(RVSAgentState::started());
    EXPECT_FALSE(RVSAgentState::hasFeature(RVSOption_Net));
    EXPECT_TRUE(RVSAgentState::hasFeature(RVSOption_ANR));
    EXPECT_TRUE(RVSAgentState::hasFeature(RVSOption_UI));
    EXPECT_FALSE(sessionHooksInstalled());
}

}  // namespace
}  // namespace networkblocktest
