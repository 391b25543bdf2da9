/*
 * Checks what the agent's debug log prints and hides, how trace segments are numbered, and how
 * agent state is shared between threads. The log tests point the process log at a temporary file,
 * emit lines through the agent's logger and search the text read back. Level, output mask,
 * registered secrets and agent state belong to the whole process, so tests that depend on starting
 * values run alone in one. The exit test starts a disabled test as a child process and judges how
 * that child ends.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "RVSAppAgent/core/RVSAgentState.h"
#include "RVSAppAgent/core/RVSDebugLog.h"
#include "platform/foundation/Log.h"
#include "tests/support/CrashChild.h"
#include "tests/support/SandboxHome.h"

using namespace rvs;

namespace {

// Sends the process log to a file of the test's own and reads it back.
class DebugLogTest : public testing::Test {
protected:
    // The identifier set here shows up in the prefix of logged lines, which the first test matches
    // as "(com.example.host)--RVSDebugLog:".
    void SetUp() override {
        ASSERT_TRUE(platform::setLogFile(logFile));
        RVSAgentState::setBundleIdentifier("com.example.host");
    }
    void TearDown() override { platform::setLogFile(""); }
    std::string logged() const { return qvtest::readFile(logFile); }
    std::string documents(const char* name) const { return home.file(std::string("Documents/") + name); }

    qvtest::SandboxHome home;
    qvtest::TempDir dir;
    // Initialised from dir, so it must stay declared after it.
    std::string logFile = dir.file("process.log");
};

}  // namespace

TEST_F(DebugLogTest, SilentUntilSwitchedOnThenLeavesNoEarlierLogFile) {
    QVMO_RUN_ALONE_IN_PROCESS();  // the log file, once opened, stays for the process
    // This file must survive while logging is off and be gone once logging is on, so it shows when
    // the logger touches the disk.
    qvtest::writeFile(documents(kRVSDebugLogFileName), "from an earlier launch");
    RVSDebugLog(3, "nobody sees %d", 1);
    EXPECT_EQ(logged().find("nobody sees"), std::string::npos);
    EXPECT_EQ(qvtest::readFile(documents(kRVSDebugLogFileName)), "from an earlier launch");
    EXPECT_FALSE(RVSDebugLogFilePath());

    EXPECT_FALSE(RVSSwitchFileExists(kRVSEnableLogSwitchFile));
    qvtest::writeFile(documents(kRVSEnableLogSwitchFile), "");
    EXPECT_TRUE(RVSSwitchFileExists(kRVSEnableLogSwitchFile));
    RVSSetDebugLogEnabled(true);
    RVSDebugLog(3, "host %s has %d screens", std::string("alpha"), 4);
    // With no arguments the text must pass through untouched; read as a format, "% l" would start
    // a conversion.
    RVSDebugLog(3, "100% literal without arguments");
    EXPECT_NE(logged().find("(com.example.host)--RVSDebugLog: host alpha has 4 screens"), std::string::npos);
    EXPECT_NE(logged().find("--RVSDebugLog: 100% literal without arguments"), std::string::npos);
    // The old file is gone and no new one has replaced it, yet the path below is reported: a path
    // does not mean that a file exists.
    EXPECT_EQ(qvtest::fileMode(documents(kRVSDebugLogFileName)), -1);
    EXPECT_EQ(RVSDebugLogFilePath(), documents(kRVSDebugLogFileName));
}

TEST_F(DebugLogTest, LevelAndOutputMaskGate) {
    RVSSetDebugLogEnabled(true);
    RVSDebugLog(4, "above the level");
    // Mask 2 is binary 10 and lacks the lowest bit, which is the console's; mask 3 is binary 11
    // and brings it back.
    RVSSetDebugOutputMask(2);  // no console bit: the file path is still set
    RVSDebugLog(3, "no console bit");
    EXPECT_TRUE(RVSDebugLogFilePath());
    RVSSetDebugOutputMask(3);
    RVSSetDebugLevel(0);
    // Level 0 silences even a message of level 0, so the gate is more than "message level not
    // above the set level".
    RVSDebugLog(0, "level zero");
    // One search covers all three messages, since any printed line would carry this prefix.
    EXPECT_EQ(logged().find("RVSDebugLog"), std::string::npos);
    RVSSetDebugLevel(3);
    RVSDebugLog(3, "printed");
    EXPECT_NE(logged().find("RVSDebugLog: printed"), std::string::npos);
}

TEST_F(DebugLogTest, SecretsNeverReachTheLogInClear) {
    RVSSetDebugLogEnabled(true);
    // Registered values are masked wherever they occur, even in a URL path where no key marks
    // them; the others below are found by their key alone.
    RVSRegisterSecretValue("tok-7f3a9b");
    RVSRegisterSecretValue("abc");  // too short to mask safely
    RVSDebugLog(3, "%s", std::string(R"(reply {"did":"DEV-123456","qvId":"QV-998877","token":"T-1"} url /uploadMobileData?version=2.2.1&token=tok-7f3a9b path /x/tok-7f3a9b/y abc)"));
    const std::string line = logged();
    for (const char* secret : {"DEV-123456", "QV-998877", "T-1", "tok-7f3a9b"}) EXPECT_EQ(line.find(secret), std::string::npos) << secret;
    EXPECT_NE(line.find(R"("did":"***")"), std::string::npos) << line;
    EXPECT_NE(line.find("/x/***/y abc"), std::string::npos) << line;
    // Keys that merely contain the agent's names are left alone.
    EXPECT_EQ(RVSMaskSecrets("didFinish=yes"), "didFinish=yes");
}

TEST(DebugLogMasking, ATextMaskedByTheProcessRuleIsMaskedAsAnyOther) {
    RVSRegisterSecretValue("dev-5c2e91");
    // Each row is already what platform::redactSecrets gives; the agent's masking must
    // still find its own values and names in it, and a user-info mark left behind.
    for (const char* redacted : {
             "https://h.example/list?page=2&token=***",
             "https://h.example/p?device=dev-5c2e91&n=1",
             "https://h.example/p?DID=7&n=1",
             "https://h.example/p?x=1&qvid=QV-1",
             "https://h.example/p?didFinish=yes&did",
             "x://token=***&c@d",
             "next=https%3A%2F%2Fh%2Fcb%3Fsig%3D***%26u%3Da%40b",
             "https://h.example/a/b?q=%41%42",
             "",
         }) {
        SCOPED_TRACE(redacted);
        // The full masking serves as the reference: the variant for already redacted text must
        // give the same result for each row.
        const std::string expected = RVSMaskSecrets(redacted);
        EXPECT_EQ(RVSMaskSecretsOfRedacted(redacted), expected);
    }
    // The loop only proves that both functions agree, so these two lines pin actual results. Key
    // names match in any case, and everything up to the @ goes as user info.
    EXPECT_EQ(RVSMaskSecretsOfRedacted("https://h.example/p?DID=7&n=1"), "https://h.example/p?DID=***&n=1");
    EXPECT_EQ(RVSMaskSecretsOfRedacted("x://token=***&c@d"), "x://d");
}

// Runs only as the child of the test below: a thread keeps registering and masking
// secrets, as the agent's upload thread does, while the process exits.
TEST(DebugLogExitChild, DISABLED_Run) {
    qvtest::exitWhileRunning([i = 0]() mutable {
        // The counter yields exit-secret-0 to exit-secret-63 and then repeats, so the set of
        // secrets stays bounded however long the thread runs.
        RVSRegisterSecretValue("exit-secret-" + std::to_string(i++ % 64));
        (void)RVSMaskSecrets("token=exit-secret-7&did=DEV-1");
        (void)RVSMaskSecretsOfRedacted("https://h/p?token=***&did=DEV-1");
    });
}

TEST(DebugLogExit, SecretsStayUsableWhileTheProcessExits) {
    // The filter must match the suite and test name above exactly; the DISABLED_ prefix keeps that
    // test out of ordinary runs.
    qvtest::expectEachChildExitsCleanly("DebugLogExitChild.DISABLED_Run");
}

TEST(TraceSegments, IdentifiersAreDistinctAcrossThreadsAndStartAtOne) {
    QVMO_RUN_ALONE_IN_PROCESS();  // the numbering is the process's
    EXPECT_EQ(RVSNextTraceSegmentId(), 1);
    std::vector<std::vector<int64_t>> perThread(4);
    std::vector<std::thread> threads;
    // Each thread fills its own vector, so no lock is needed, and the outer vector is never
    // resized while they run.
    for (auto& ids : perThread) {
        threads.emplace_back([&ids] {
            for (int i = 0; i < 1000; ++i) ids.push_back(RVSNextTraceSegmentId());
        });
    }
    for (auto& t : threads) t.join();
    std::set<int64_t> all;
    for (const auto& ids : perThread) all.insert(ids.begin(), ids.end());
    EXPECT_EQ(all.size(), 4000u);
    // The main thread took 1, so four threads taking 1000 each must get 2 to 4001. With 4000
    // distinct values, these bounds also rule out gaps.
    EXPECT_EQ(*all.begin(), 2);
    EXPECT_EQ(*all.rbegin(), 4001);
}

TEST(AgentState, StartsEmptyWithTheInitialMaskAndChannel) {
    QVMO_RUN_ALONE_IN_PROCESS();  // the state as a process starts with it
    // 0xF7 is binary 1111 0111: of the low eight bits only 0x08 is clear.
    EXPECT_EQ(RVSAgentState::featureMask(), 0xF7u);
    EXPECT_FALSE(RVSAgentState::hasFeature(RVSOption_hybrid));
    EXPECT_TRUE(RVSAgentState::hasFeature(RVSOption_ANR));
    EXPECT_EQ(RVSAgentState::channelId(), "AppStore");
    EXPECT_FALSE(RVSAgentState::started());
    EXPECT_FALSE(RVSAgentState::inBackground());
    EXPECT_FALSE(RVSAgentState::uiTracing());
    EXPECT_EQ(RVSAgentState::appKey(), "");
    EXPECT_FALSE(RVSAgentState::mainThreadPort());
    EXPECT_EQ(RVSAgentState::probe(), nullptr);
    EXPECT_EQ(RVSAgentState::transactionList(), nullptr);
    EXPECT_EQ(RVSAgentState::crashReporter(), nullptr);
    EXPECT_EQ(RVSAgentState::anrStack(), nullptr);
    EXPECT_EQ(RVSAgentState::customerData(), nullptr);
    EXPECT_FALSE(RVSAgentState::ignoreBlock());
    RVSAgentState::setFeatureMask(0);
    EXPECT_FALSE(RVSAgentState::hasFeature(RVSOption_Net));
}

TEST(AgentState, AnObjectSetOnOneThreadIsSeenWholeOnOthersAndTheReplacedOneIsLetGo) {
    std::vector<std::shared_ptr<RVSANRStackType>> stacks;
    for (int i = 0; i < 3; ++i) stacks.push_back(std::make_shared<RVSANRStackType>());
    std::atomic<bool> writing{true};
    std::atomic<int> unknown{0};
    std::thread reader([&] {
        while (writing.load()) {
            const auto seen = RVSAgentState::anrStack();
            // Null is a legal sight, as the writer stores it on every fourth turn. Any other
            // pointer outside the three would be a torn or stale read.
            if (seen && seen != stacks[0] && seen != stacks[1] && seen != stacks[2]) ++unknown;
        }
    });
    for (int i = 0; i < 3000; ++i) RVSAgentState::setANRStack(i % 4 == 3 ? nullptr : stacks[i % 4]);
    // The loop ends on null, since 2999 % 4 is 3, so a known object is stored for the checks that
    // follow.
    RVSAgentState::setANRStack(stacks[1]);
    writing = false;
    reader.join();
    EXPECT_EQ(unknown.load(), 0);
    std::shared_ptr<RVSANRStackType> seenElsewhere;
    // A new thread that never wrote must see the object too, which rules out storage per thread.
    std::thread([&] { seenElsewhere = RVSAgentState::anrStack(); }).join();
    EXPECT_EQ(seenElsewhere, stacks[1]);

    // A weak pointer does not keep the object alive. Once the vector and the local copy let go,
    // the agent state holds the last reference, and storing null must release it.
    std::weak_ptr<RVSANRStackType> replaced = stacks[1];
    stacks.clear();
    seenElsewhere.reset();
    RVSAgentState::setANRStack(nullptr);
    EXPECT_TRUE(replaced.expired());
    EXPECT_EQ(RVSAgentState::anrStack(), nullptr);
}
