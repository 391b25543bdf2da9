// The start's network block: with bit 0 of the feature mask it installs the URL-session
// hooks on a system version that has them.
#include <gtest/gtest.h>

#include "RVSAppAgent/RVSAppAgent.h"
#include "RVSAppAgent/core/RVSAgentState.h"
#include "platform/net/NSURLSession.h"
#include "tests/agent-collector/CollectorFixture.h"

using namespace rvs;

namespace networkblocktest {
namespace {

using AgentNetworkBlockTest = collectortest::AgentTest;

bool sessionHooksInstalled() {
    return class_getInstanceMethod(NSURLSession::staticClass(),
                                   sel_registerName("rvs_dataTaskWithRequest:completionHandler:")) != nullptr;
}

TEST_F(AgentNetworkBlockTest, TheNetworkBitInstallsTheSessionHooks) {
    scriptCollector(collectortest::uploadBlock());
    ASSERT_FALSE(sessionHooksInstalled());
    RVSAppAgent::startWithAppID("0123456789abcdef0123456789abcdef");
    ASSERT_TRUE(RVSAgentState::started());
    EXPECT_TRUE(sessionHooksInstalled());
}

}  // namespace
}  // namespace networkblocktest
