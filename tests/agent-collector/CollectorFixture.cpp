/*
 * Puts the agent's process-wide state into a known condition around each test and moves it along
 * by a manual clock. SetUp starts the fake service first, because the link's address and the
 * authority file come from it; TearDown stops the agent's upload thread before the link is reset
 * and the service goes. scriptCollector sets the two replies a start needs, and handshake asks for
 * them on the calling thread. Tests then wait with stepUntil and read what arrived through
 * uploadsTo.
 */
#include "tests/agent-collector/CollectorFixture.h"

#include "tools/fake-service/CollectorPayloads.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "RVSAppAgent/RVSAppAgent.h"
#include "RVSAppAgent/core/RVSAgentState.h"
#include "RVSAppAgent/core/RVSPostToCollector.h"
#include "RVSAppAgent/core/RVSVexaCustomerEventLogger.h"
#include "RVSAppAgent/core/RVSVexaSession.h"
#include "RVSAppAgent/core/RVSVexa_iOSANREntity.h"
#include "RVSAppAgent/core/RVSVexa_iOSANRManager.h"
#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "RVSAppAgent/core/_priv_RVSProbe.h"
#include "RVSAppAgent/core/_priv_RVSHTTPTransactionList.h"
#include "RVSAppAgent/core/_priv_RVSReachability.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/net/TLSSettings.h"
#include "tests/support/RealWait.h"

namespace collectortest {

using qvfake::Host;
using qvfake::Reply;

nlohmann::ordered_json uploadBlock() {
    return {{"token", "tok-abcdef"},
            {"enabled", 1},
            {"cfg", {{"interval", 60}, {"actions", 1000}, {"actionAge", 600}}}};
}

void cacheHangRecord(int64_t epochSeconds) {
    // Every field starts as an empty string so the row has its full width; only the first three
    // get values.
    platform::PlistArray row(rvs::kRVSANRRenderedFields, platform::PlistValue(""));
    row[0] = epochSeconds;
    row[1] = int64_t{0};
    row[2] = int64_t{1};
    rvs::RVSVexa_iOSANRManager::shareInstance()->cacheANRDataToDisk(platform::PlistArray{platform::PlistValue(row)});
}

// What the agent keeps in memory for the process and a test's home does not hold: the
// agent's switch (a refusal turns it off for the process), the device id an earlier
// handshake gave, the custom events logged and the current session.
void forgetProcessRecords() {
    rvs::_priv_RVSConfig::sharedConfig().setSdk_enabled(true);
    rvs::_priv_RVSConfig::sharedConfig().clearUDIDFromLastConfig();
    rvs::RVSVexaCustomerEventLogger::shareLogger().clear();
    rvs::RVSSetCurrentSession(nullptr);
}

void CollectorTest::SetUp() {
    qvtest::FakeServiceTest::SetUp();
    forgetProcessRecords();
    rvs::RVSResetCollectorLink();
    // Reports every address as reachable, so the tests do not depend on the machine's network.
    rvs::RVSSetReachabilityProvider(
        {[](const sockaddr_in&) { return std::optional<uint32_t>(rvs::kRVSReachabilityReachable); }, {}});
    rvs::RVSAgentState::setAppKey("0123456789abcdef0123456789abcdef");
    rvs::RVSAgentState::setProbe(rvs::_priv_RVSProbe::probeWithLocationPermission(false, 0));
    rvs::RVSSetRedirectBase(service().baseUrl(Host::Collector));
    platform::setExtraCAFile(service().caFile());
}

void CollectorTest::TearDown() {
    // The link still points at this test's service, which is about to go, so the next test must
    // not inherit it.
    rvs::RVSResetCollectorLink();
    forgetProcessRecords();
    qvtest::FakeServiceTest::TearDown();
}

void CollectorTest::scriptCollector(const nlohmann::ordered_json& block) {
    // The lookup answers with host and port only, without a scheme.
    service().setReply(Host::Collector, "POST", "/getMobileRedirectHost",
                       Reply::json({{"status", "success"}, {"result", service().hostPort()}}));
    service().setReply(Host::Collector, "POST", "/initMobileApp", Reply::json({{"status", "success"}, {"result", block}}));
}

bool CollectorTest::handshake(const nlohmann::ordered_json& block) {
    scriptCollector(block);
    rvs::RVSInitMobileApp();
    return !rvs::RVSCollectorNotInitialized();
}

std::vector<nlohmann::ordered_json> CollectorTest::uploadsTo(const std::string& path) {
    std::vector<nlohmann::ordered_json> bodies;
    for (const auto& request : service().collectorUploads()) {
        if (request.hostPath != path) continue;
        bodies.push_back(request.json());
        // A malformed body fails the calling test but does not stop it. Polling with this method
        // repeats the message at each poll.
        for (const auto& problem : qvfake::checkCollectorPayload(bodies.back())) ADD_FAILURE() << path << ": " << problem;
    }
    return bodies;
}

void AgentTest::SetUp() {
    CollectorTest::SetUp();
    rvs::RVSAgentState::setFeatureMask(rvs::kRVSInitialFeatureMask & ~rvs::RVSOption_ANR);
}

void AgentTest::TearDown() {
    // A test that never started the agent may have no list, and then there is no thread to stop.
    if (auto list = rvs::RVSAgentState::transactionList()) {
        list->loop_stop();
        // The loop waits on the manual clock, so the clock has to move for the thread to notice
        // the stop.
        stepUntil([&] { return list->waitForThreadEnd(std::chrono::milliseconds(1)); });
    }
    CollectorTest::TearDown();
}

bool AgentTest::stepUntil(const std::function<bool()>& done) {
    // What a step sets off (exchanges over loopback) gets its pause, longer in a slower build.
    const auto pause = std::chrono::duration<double, std::milli>(5 * platform::realWaitScale());
    // The condition is tested before each step, so one that already holds moves no time. The limit
    // is 400 steps of 500 ms, 200 s of clock.
    for (int i = 0; i < 400 && !done(); ++i) {
        clock->advanceMs(500);
        std::this_thread::sleep_for(pause);
    }
    return done();
}

bool AgentTest::stepUntilItComes(const std::function<bool()>& done) {
    if (stepUntil(done)) return true;
    // From here on the clock stands still: only work already under way can finish, and no further
    // timer of the agent falls due.
    const auto until = qvtest::realDeadline(30);
    while (!done() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done();
}

void AgentTest::startMovingClock(const std::string& appKey) {
    std::atomic<bool> started{false};
    std::thread mover([&] {
        while (!started) {
            clock->advanceMs(10);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    RVSAppAgent::startWithAppID(appKey);
    // Set only after the start has returned. The mover uses locals of this function by reference,
    // so it must be joined before they go.
    started = true;
    mover.join();
}

bool AgentTest::guardExists() {
    return NSFileManager::defaultManager().fileExistsAtPath(documents(rvs::kRVSConfigLoadGuardFile));
}

size_t AgentTest::handshakes() { return service().requestsTo(Host::Collector, "/initMobileApp").size(); }

}  // namespace collectortest
