// An agent thread may still be inside a handshake when the process exits (a delayed
// handshake of an offline launch, a slow collector): it must neither crash nor lose the
// link's state to the static destructors. A child process exits with the link set up and
// runs the handshake after every ordinary static object is gone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "RVSAppAgent/RVSAppAgentHost.h"
#include "RVSAppAgent/core/RVSAgentState.h"
#include "RVSAppAgent/core/RVSDebugLog.h"
#include "RVSAppAgent/core/RVSPostToCollector.h"
#include "RVSAppAgent/core/_priv_RVSProbe.h"
#include "RVSAppAgent/core/_priv_RVSReachability.h"
#include "platform/net/TLSSettings.h"
#include "tests/agent-collector/CollectorFixture.h"
#include "tests/support/CrashChild.h"

using qvfake::Host;

namespace handshakeatexit {

const char* const kRedirectEnv = "QVMO_HANDSHAKE_EXIT_REDIRECT";
const char* const kCAEnv = "QVMO_HANDSHAKE_EXIT_CA";
const char* const kSecret = "handshake-exit-secret";

// Made before the other static objects of the process and so destroyed after them: its
// destructor stands for an agent thread that reaches the link while the process exits.
struct HandshakeAfterTheStatics {
    bool armed = false;
    ~HandshakeAfterTheStatics() {
        if (!armed) return;
        // What the thread reads first: the lookup's address and the secrets it masks.
        if (rvs::RVSMaskSecrets(std::string("x ") + kSecret) == std::string("x ") + kSecret) std::_Exit(3);
        rvs::RVSInitMobileApp();
        if (rvs::RVSCollectorNotInitialized()) std::_Exit(4);
        if (rvs::RVSStoredCollectorHost().value_or("").empty()) std::_Exit(5);
    }
};
__attribute__((init_priority(101))) HandshakeAfterTheStatics gHandshakeAfterTheStatics;

}  // namespace handshakeatexit

// Runs only as the child of the test below.
TEST(HandshakeAtExitChild, DISABLED_Run) {
    using namespace handshakeatexit;
    const char* redirect = std::getenv(kRedirectEnv);
    const char* ca = std::getenv(kCAEnv);
    if (!redirect || !ca) GTEST_SKIP() << "run by HandshakeAtExit.AHandshakeStillRunningAtExitCompletes";
    rvs::RVSSetReachabilityProvider(
        {[](const sockaddr_in&) { return std::optional<uint32_t>(rvs::kRVSReachabilityReachable); }, {}});
    rvs::RVSAgentState::setAppKey("0123456789abcdef0123456789abcdef");
    rvs::RVSAgentState::setProbe(rvs::_priv_RVSProbe::probeWithLocationPermission(false, 0));
    rvs::RVSSetRedirectBase(redirect);
    rvs::RVSSetCollectorTimeout(25);  // two exchanges within the parent's minute, also on a loaded machine
    rvs::RVSRegisterSecretValue(kSecret);
    platform::setExtraCAFile(ca);
    gHandshakeAfterTheStatics.armed = true;
    std::exit(0);
}

namespace handshakeatexit {

class HandshakeAtExit : public collectortest::CollectorTest {};

TEST_F(HandshakeAtExit, AHandshakeStillRunningAtExitCompletes) {
    scriptCollector(collectortest::uploadBlock());
    const auto end = qvtest::runChildTest(
        "HandshakeAtExitChild.DISABLED_Run",
        {{kRedirectEnv, service().baseUrl(Host::Collector)}, {kCAEnv, service().caFile()}, {"QVMO_HOME", home.path()}},
        home.file("child.log"));
    EXPECT_FALSE(end.signaled) << "signal " << end.signal;
    EXPECT_EQ(end.exitCode, 0) << "3: the secrets were gone, 4: no handshake, 5: no collector host";
    EXPECT_EQ(service().requestsTo(Host::Collector, "/initMobileApp").size(), 1u);
}

}  // namespace handshakeatexit
