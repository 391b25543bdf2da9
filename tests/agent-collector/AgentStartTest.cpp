#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>
#include <vector>

#include "RVSAppAgent/RVSAppAgent.h"
#include "RVSAppAgent/core/RVSAgentStart.h"
#include "RVSAppAgent/core/RVSAgentState.h"
#include "RVSAppAgent/core/RVSDebugLog.h"
#include "RVSAppAgent/core/RVSPostToCollector.h"
#include "RVSAppAgent/core/RVSVexaCustomerEventLogger.h"
#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "RVSAppAgent/core/_priv_RVSHTTPTransactionList.h"
#include "RVSAppAgent/core/_priv_RVSProbe.h"
#include "RVSAppAgent/ui/_priv_RVSVexaUITrackerLogger.h"
#include "platform/foundation/BackgroundFile.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "tests/agent-collector/CollectorFixture.h"
#include "tests/support/CrashChild.h"
#include "tests/support/StoreFiles.h"
#include "tests/support/ThreadWrites.h"

using namespace rvs;
using namespace std::chrono_literals;
using qvfake::Host;

namespace collectortest {
namespace {

const nlohmann::ordered_json kBlock = uploadBlock();

using AgentStartTest = AgentTest;

TEST_F(AgentStartTest, GatesKeepTheAgentOff) {
    QVMO_RUN_ALONE_IN_PROCESS();
    EXPECT_EQ(RVSStartAgent("k", false, 0, ""), RVSStartOutcome::Ignored);
    RVSAgentState::setFeatureMask(0);
    EXPECT_EQ(RVSStartAgent("k", false, 1, ""), RVSStartOutcome::Ignored);
    RVSAgentState::setFeatureMask(kRVSInitialFeatureMask);
    EXPECT_FALSE(NSFileManager::defaultManager().fileExistsAtPath(documents(kRVSSamplingFile)));  // touched nothing

    qvtest::writeFile(documents(kRVSDisableSwitchFile), "");
    EXPECT_EQ(RVSStartAgent("k", false, 1, ""), RVSStartOutcome::SwitchedOff);
    NSFileManager::defaultManager().removeItemAtPath(documents(kRVSDisableSwitchFile));

    // Sampling: the remainder of the identifier's stable hash against rate x 10000.
    qvtest::writeFile(documents(kRVSSamplingFile), "install-42");
    const uint32_t remainder = RVSStableHash("install-42") % 10000;
    EXPECT_EQ(RVSStableHash("a"), 0xE40C292Cu);  // FNV-1a, fixed across launches
    EXPECT_TRUE(RVSCheckRate(remainder / 10000.0));
    if (remainder > 0) {
        EXPECT_FALSE(RVSCheckRate((remainder - 1) / 10000.0));
        EXPECT_EQ(RVSStartAgent("k", false, -static_cast<double>(remainder - 1) / 10000.0, ""), RVSStartOutcome::NotSampled);
    }
    EXPECT_EQ(qvtest::readFile(documents(kRVSSamplingFile)), "install-42");
    EXPECT_FALSE(RVSAgentState::started());
}

// Runs only as the child of the test below: the first rate check of a new install, then
// the process killed at once.
TEST(NewInstallKilledChild, DISABLED_Run) {
    if (!std::getenv("QVMO_NEW_INSTALL_CHILD")) GTEST_SKIP() << "run by AgentStartTest.ANewInstalls...";
    const int64_t writesBefore = qvtest::writeCallsOfThisThread();
    RVSCheckRate(0.5);
    if (writesBefore >= 0 && qvtest::writeCallsOfThisThread() != writesBefore) std::_Exit(5);
    std::raise(SIGKILL);
}

// The first start runs on the main thread: a new install's identifier is in the file when
// the check answers (written by the background writer, not the calling thread), so a
// launch killed right after it keeps its identifier, and every later check decides alike.
// The child is a fresh process: under AddressSanitizer a forked copy of this many-threaded
// one hung starting the writer's thread.
TEST_F(AgentStartTest, ANewInstallsIdentifierIsInTheFileWhenTheFirstCheckAnswers) {
    const std::string path = documents(kRVSSamplingFile);
    const qvtest::ChildEnd killed = qvtest::runChildTest(
        "NewInstallKilledChild.DISABLED_Run", {{"QVMO_NEW_INSTALL_CHILD", "1"}, {"QVMO_HOME", home.path()}},
        home.file("child.log"));
    ASSERT_TRUE(killed.signaled) << "exit status " << killed.exitCode << " (5: the calling thread wrote)";
    // The kill may have come before the writer's syncer put the pending copy in place.
    const bool pending = NSFileManager::defaultManager().fileExistsAtPath(platform::pendingPathOf(path));
    const std::string stored = pending ? platform::pendingPathOf(path) : path;
    const std::string identifier = qvtest::readFile(stored);
    ASSERT_EQ(identifier.size(), 36u);
    EXPECT_EQ(qvtest::fileMode(stored), 0600);
    const bool sampled = static_cast<double>(RVSStableHash(identifier) % 10000) <= 5000;
    std::vector<bool> decisions;
    for (int i = 0; i < 20; ++i) decisions.push_back(RVSCheckRate(0.5));
    EXPECT_EQ(decisions, std::vector<bool>(20, sampled));
    // The check that read the pending copy has it put in place.
    ASSERT_TRUE(qvtest::waitUntilPutInPlace(path));
    EXPECT_EQ(qvtest::readFile(path), identifier);
    EXPECT_EQ(qvtest::fileMode(path), 0600);
}

TEST_F(AgentStartTest, RateCheckDeletesKeychainItemsOfTheEarlierForm) {
    QVMO_RUN_ALONE_IN_PROCESS();
    auto itemExists = [](const char* name) {
        platform::PlistValue found;
        return SecItemCopyMatching({{kSecClass, kSecClassGenericPassword}, {kSecAttrGeneric, name}}, &found) ==
               errSecSuccess;
    };
    for (const char* name : {kRVSLocalUDIDKeychainName, kRVSOldRateKeychainName}) {
        ASSERT_EQ(SecItemAdd({{kSecClass, kSecClassGenericPassword}, {kSecAttrGeneric, name}, {kSecAttrAccount, name},
                              {kSecValueData, platform::Bytes{'x'}}}),
                  errSecSuccess);
    }
    EXPECT_TRUE(RVSCheckRate(1.0));
    EXPECT_FALSE(itemExists(kRVSLocalUDIDKeychainName));
    EXPECT_FALSE(itemExists(kRVSOldRateKeychainName));

    // The current form of the device identifier survives every start.
    _priv_RVSProbe::saveLocalUDID("DID-7");
    EXPECT_TRUE(RVSCheckRate(1.0));
    EXPECT_EQ(_priv_RVSProbe::getLocalUDID(), "DID-7");
}

TEST_F(AgentStartTest, OfflineLaunchesAlternateUntilAHandshakeSucceeds) {
    QVMO_RUN_ALONE_IN_PROCESS();
    _priv_RVSConfig::sharedConfig().saveConfig1({{"enabled", 0}});
    scriptCollector(kBlock);
    service().setReply(Host::Collector, "POST", "/initMobileApp", qvfake::Reply::dropped());
    // The three handshakes below start at once, each with TLS set-ups of its own that a
    // loaded machine can stretch past the link's 10 s; a host lookup that runs out leaves
    // its launch with no host and so no handshake.
    RVSSetCollectorTimeout(60);

    EXPECT_EQ(RVSStartAgent("k", false, 1, ""), RVSStartOutcome::DisabledLaunch);
    EXPECT_TRUE(guardExists());
    EXPECT_EQ(RVSStartAgent("k", false, 1, ""), RVSStartOutcome::SafeLaunch);
    EXPECT_FALSE(guardExists());
    EXPECT_EQ(RVSStartAgent("k", false, 1, ""), RVSStartOutcome::DisabledLaunch);
    EXPECT_TRUE(guardExists());
    // Each offline launch asked for a handshake 3 seconds later.
    ASSERT_TRUE(stepUntilItComes([&] { return handshakes() >= 3; }));
    // Lets the refused handshakes finish before the collector is scripted to accept: a
    // dropped reply on a kept connection is sent once more, so wait until none arrives
    // for a while rather than a fixed time after the third.
    for (size_t seen = 0; seen != handshakes();) {
        seen = handshakes();
        std::this_thread::sleep_for(300ms);
    }
    EXPECT_TRUE(RVSCollectorNotInitialized());

    // A handshake that succeeds saves an enabled block and removes the guard.
    scriptCollector(kBlock);
    EXPECT_EQ(RVSStartAgent("k", false, 1, ""), RVSStartOutcome::SafeLaunch);
    ASSERT_TRUE(stepUntilItComes([&] { return !RVSCollectorNotInitialized(); }));
    EXPECT_FALSE(guardExists());
    EXPECT_EQ(RVSStartAgent("k", false, 1, ""), RVSStartOutcome::Started);
    EXPECT_EQ(RVSStartAgent("k", false, 1, ""), RVSStartOutcome::Ignored);  // a second start
}

TEST_F(AgentStartTest, StartedAgentUploadsAndFlushesOnEnteringTheBackground) {
    QVMO_RUN_ALONE_IN_PROCESS();
    scriptCollector(kBlock);
    RVSAppAgent::trackEvent("too early");  // dropped: not started
    RVSAppAgent::startWithAppID("0123456789abcdef0123456789abcdef");
    ASSERT_TRUE(RVSAgentState::started());
    ASSERT_TRUE(stepUntil([&] { return !RVSCollectorNotInitialized(); }));
    EXPECT_EQ(service().requestsTo(Host::Collector, "/getMobileRedirectHost").size(), 1u);

    RVSAppAgent::trackEvent(std::string(40, 'n'));
    const auto events = RVSVexaCustomerEventLogger::shareLogger().renderCustomerEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ((*events[0].arrayValue())[1].toString(), std::string(32, 'n'));

    auto t = _priv_RVSHTTPTransaction::init();
    t->setUrl("https://api.example/pay?pwd=1234");
    t->statusCode = 200;
    t->tm_pnt_send = static_cast<double>(clock->nowMs());
    t->tm_dur_firstP = t->tm_dur_end = 5;  // a finished record
    RVSAgentState::transactionList()->logHTTPWithTranItem(t);
    NSNotificationCenter::defaultCenter()->postNotificationName(kRVSDidEnterBackgroundNotification);
    NSNotificationCenter::defaultCenter()->postNotificationName(kRVSDidEnterBackgroundNotification);  // acts once
    ASSERT_TRUE(stepUntil([&] { return !uploadsTo("/uploadMobileData").empty(); }));
    const auto body = uploadsTo("/uploadMobileData").front();
    EXPECT_EQ(body["actions"][0][0], "https://api.example/pay?pwd=***");
    EXPECT_TRUE(body["metrics"].contains("sd"));
    EXPECT_EQ(uploadsTo("/uploadMobileData").size(), 1u);

    NSNotificationCenter::defaultCenter()->postNotificationName(kRVSWillEnterForegroundNotification);
    EXPECT_FALSE(RVSAgentState::inBackground());
}

TEST_F(AgentStartTest, RunTimeCallsCutTheirTexts) {
    QVMO_RUN_ALONE_IN_PROCESS();
    RVSAppAgent::setUserIdentifier(std::string(70, 'u'));
    EXPECT_EQ(NSUserDefaults::standardUserDefaults()->stringForKey(kRVSUserIdDefaultsKey), std::string(64, 'u'));
    RVSAppAgent::clearUserIdentifier();
    EXPECT_EQ(NSUserDefaults::standardUserDefaults()->stringForKey(kRVSUserIdDefaultsKey), "");

    for (int i = 0; i < 10; ++i) RVSAppAgent::setCustomerData("v", "k" + std::to_string(i));
    RVSAppAgent::setCustomerData("again", "k5");  // an existing key removes nothing
    auto data = RVSAgentState::customerData();
    EXPECT_EQ(data->count(), 10);
    EXPECT_TRUE(data->getObjectOfKey("k0"));
    RVSAppAgent::setCustomerData(std::string(120, 'x'), "k10");  // an eleventh key drops the oldest
    EXPECT_EQ(data->count(), 10);
    EXPECT_FALSE(data->getObjectOfKey("k0"));
    EXPECT_EQ(data->getObjectOfKey("k10")->size(), 100u);

    RVSAppAgent::leaveBreadcrumb("before start");
    EXPECT_TRUE(_priv_RVSVexaUITrackerLogger::sharedObject().render(-1).empty());
}

}  // namespace
}  // namespace collectortest
