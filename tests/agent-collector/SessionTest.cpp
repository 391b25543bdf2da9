/*
 * Tests the life of an app session on a clock set by hand: start, suspend, continue, finish and
 * clear, and the files these steps leave on disk. A suspended session is kept in the undone folder
 * and a finished one in the done folder, from which the reporter sends batches to the collector.
 * The upload thread drives the same steps and decides after a gap whether to go on or begin anew.
 * Other tests run threads against one session, and the last ones cover custom events, folder
 * listing and text cutting.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "RVSAppAgent/core/RVSAgentState.h"
#include "RVSAppAgent/core/RVSPostToCollector.h"
#include "RVSAppAgent/core/RVSVexaCustomerEventLogger.h"
#include "RVSAppAgent/core/RVSVexaSession.h"
#include "RVSAppAgent/core/_priv_RVSHTTPTransactionList.h"
#include "RVSAppAgent/core/_priv_RVSReachability.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/TextUtil.h"
#include "tests/agent-collector/CollectorFixture.h"
#include "tests/support/RealWait.h"

using namespace rvs;
using namespace std::chrono_literals;

namespace collectortest {
namespace {

const nlohmann::ordered_json kSessionBlock = uploadBlock();

// A folder that cannot be listed gives an empty result, so "no files" also covers a folder that
// was not created yet.
std::vector<std::string> filesIn(const std::string& folder) {
    auto names = NSFileManager::defaultManager().contentsOfDirectoryAtPath(folder);
    return names ? names.value() : std::vector<std::string>{};
}

class SessionTest : public CollectorTest {
protected:
    // Takes an absolute time, not a step: with the clock at 1000 s, at(1100) advances it by
    // 100,000 ms.
    void at(int64_t seconds) { clock->advanceMs(seconds * 1000 - clock->nowMs()); }
    platform::ScopedManualClock clock{0};
};

TEST_F(SessionTest, DurationCountsOnlyForegroundTimeAndOneDayIsTheLimit) {
    RVSVexaSession session;
    at(1000);
    session.sessionStart();
    at(1100);
    session.sessionSuspend();
    // The file is named after the second in which the session started, a name the later checks
    // rely on.
    EXPECT_EQ(filesIn(RVSVexaSession::undoneFolder()), std::vector<std::string>{"1000.data"});
    at(1160);
    // Continuing takes the saved file away again, since a running session is not waiting to be
    // finished.
    session.sessionContinue();
    EXPECT_TRUE(filesIn(RVSVexaSession::undoneFolder()).empty());
    at(1200);
    session.sessionSuspend();
    session.sessionFinished();
    EXPECT_EQ(session.suspendTime(), 60u);
    // From 1000 to 1200 is 200 s, less the 60 s suspended between 1100 and 1160, which leaves 140.
    EXPECT_EQ(session.sessionDuration(), 140u);
    EXPECT_EQ(filesIn(RVSVexaSession::doneFolder()), std::vector<std::string>{"1000.data"});

    int64_t base = 0;
    // Exactly one day, 86,400 s, is still saved. One second more is dropped, and so is a session
    // of no length.
    for (auto [length, saved] : {std::pair{86'400, true}, {86'401, false}, {0, false}}) {
        // Starts lie a million seconds apart, more than the longest session, so the clock keeps
        // moving forward and each file name is new.
        base += 1'000'000;
        RVSVexaSession s;
        at(base);
        s.sessionStart();
        at(base + length);
        s.sessionSuspend();
        s.sessionFinished();
        const std::string name = std::to_string(base) + ".data";
        const auto done = filesIn(RVSVexaSession::doneFolder());
        EXPECT_EQ(std::count(done.begin(), done.end(), name), saved ? 1 : 0) << length;
        // Removed so that the done folder is back to "1000.data" alone, which the count at the end
        // of the test expects.
        RVSVexaSession::removeSessionFromDiskAtPath(RVSVexaSession::doneFolder() + "/" + name);
        s.clearSession();  // also removes the undone file, so no later start finishes it again
        const auto undone = filesIn(RVSVexaSession::undoneFolder());
        EXPECT_EQ(std::count(undone.begin(), undone.end(), name), 0);
    }
    RVSVexaSession never;  // never suspended: dropped
    never.sessionStart();
    never.sessionFinished();
    EXPECT_EQ(filesIn(RVSVexaSession::doneFolder()).size(), 1u);
}

// The background queue suspends while the upload thread starts and clears: a suspend never
// saves a session that a clear has already removed.
TEST_F(SessionTest, SuspendOnAnotherThreadNeverLeavesAClearedSessionBehind) {
    RVSVexaCustomerEventLogger::shareLogger().logCustomerEvent("checkout");
    RVSVexaSession session;
    std::atomic<bool> running{true};
    std::atomic<int> suspends{0};
    std::thread background([&] {
        while (running) {
            session.sessionSuspend();
            ++suspends;
        }
    });
    for (int i = 1; i <= 100; ++i) {
        // Each round starts at another second, so a file saved in one round has a different name
        // from those of the others.
        at(1000 * i);
        session.sessionStart();
        // A suspend has just ended: the next one is under way when the clear comes.
        const int seen = suspends;
        while (suspends == seen) std::this_thread::yield();
        session.clearSession();
    }
    // The flag has to fall before the join, or the suspending thread would loop on and the join
    // would not return.
    running = false;
    background.join();
    session.clearSession();
    EXPECT_EQ(filesIn(RVSVexaSession::undoneFolder()), std::vector<std::string>{});
}

TEST_F(SessionTest, ReportsFiveSessionsPerReportOverWifiAndSetsACorruptFileAside) {
    ASSERT_TRUE(handshake(kSessionBlock));
    RVSVexaCustomerEventLogger::shareLogger().logCustomerEvent("checkout");
    // Seven sessions of ten seconds are two more than one report takes, so the limit shows.
    for (int i = 1; i <= 7; ++i) {
        RVSVexaSession s;
        at(1000 * i);
        s.sessionStart();
        at(1000 * i + 10);
        s.sessionSuspend();
        s.sessionFinished();
    }
    // By name this file comes ahead of the good ones. It must neither stop the report nor use up
    // one of its five places.
    qvtest::writeFile(RVSVexaSession::doneFolder() + "/0500.data", "{not an archive");

    // Over a cellular network nothing is sent.
    RVSSetReachabilityProvider(
        {[](const sockaddr_in&) {
             return std::optional<uint32_t>(kRVSReachabilityReachable | kRVSReachabilityIsWWAN);
         },
         [] { return std::optional<std::string>("CTRadioAccessTechnologyLTE"); }});
    _priv_RVSVexaSessionReporter::sharedInstance().postSessionDataToServer();
    EXPECT_TRUE(uploadsTo("/reportUser").empty());

    RVSSetReachabilityProvider(
        {[](const sockaddr_in&) { return std::optional<uint32_t>(kRVSReachabilityReachable); }, {}});
    // One call makes one report: sessions 1000 to 5000 go, while 6000 and 7000 stay on disk for a
    // later call.
    _priv_RVSVexaSessionReporter::sharedInstance().postSessionDataToServer();
    auto reports = uploadsTo("/reportUser");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0]["sessions"].size(), 5u);
    EXPECT_EQ(reports[0]["sessions"][0], nlohmann::ordered_json::array({1000, 10, 0, nlohmann::ordered_json::array()}));
    // One event was logged, but it was still listed when each session was saved, so each of the
    // five brings its own copy.
    EXPECT_EQ(reports[0]["custEvents"].size(), 5u);
    EXPECT_EQ(reports[0]["custEvents"][0][1], "checkout");
    auto left = filesIn(RVSVexaSession::doneFolder());
    // The file set aside may remain in the folder under another ending, so only names ending in
    // ".data" are compared.
    std::erase_if(left, [](const std::string& name) { return !name.ends_with(".data"); });
    EXPECT_EQ(left, (std::vector<std::string>{"6000.data", "7000.data"}));  // the corrupt file went aside
    auto sent = service().requestsTo(qvfake::Host::Collector, "/reportUser");
    EXPECT_EQ(sent[0].query.at("token"), "tok-abcdef");
}

TEST_F(SessionTest, UploadThreadSplitsSessionsAtAThirtyMinuteGap) {
    RVSAgentState::setFeatureMask(kRVSInitialFeatureMask);
    scriptCollector(kSessionBlock);
    auto list = _priv_RVSHTTPTransactionList::create();
    // Steps the clock by at most 300 times 100 ms, that is 30 s, and then waits in real time with
    // the clock held. The small steps keep the session times predictable: a start awaited from
    // 10,000 falls well below the 10,050 checked later.
    auto settle = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 300 && !done(); ++i) {
            clock->advanceMs(100);
            std::this_thread::sleep_for(5ms);
        }
        // What the clock set off (a handshake over loopback) may still need real time.
        const auto until = qvtest::realDeadline(30);
        while (!done() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
        return done();
    };
    // The clock moves while the thread winds down: gaps are measured from the
    // moment of the suspend, not from the moment the stop was asked for.
    int64_t suspendedAt = 0;
    auto stopAndSuspend = [&] {
        list->loop_stop();
        // The thread has to be gone before the suspend, since it also works on the session and
        // could change it in between.
        ASSERT_TRUE(settle([&] { return list->waitForThreadEnd(1ms); }));
        // Rounds up to a whole second, so that the gap is exact and the clock does not go back:
        // 10,103,250 ms becomes 10,104 s.
        at((clock->nowMs() + 999) / 1000);
        suspendedAt = clock->nowMs() / 1000;
        RVSCurrentSession()->sessionSuspend();
        list->closeSession();
    };
    at(10'000);
    list->loop_start();
    ASSERT_TRUE(settle([&] { return RVSCurrentSession() != nullptr && !RVSCollectorNotInitialized(); }));
    const auto session = RVSCurrentSession();
    const uint64_t firstStart = session->sessionTimeInSeconds();
    EXPECT_GE(firstStart, 10'000u);
    EXPECT_LT(firstStart, 10'050u);
    RVSVexaCustomerEventLogger::shareLogger().logCustomerEvent("before");

    at(10'100);
    stopAndSuspend();
    at(suspendedAt + 29 * 60);
    list->clearSession();
    list->loop_start();
    // The saved file disappears when the session continues, which is the sign that the thread has
    // taken it up again.
    ASSERT_TRUE(settle([&] { return filesIn(RVSVexaSession::undoneFolder()).empty(); }));
    EXPECT_EQ(session->sessionTimeInSeconds(), firstStart);
    // The whole gap, 1,740 s, is booked as suspended time while the start stays as it was: 29
    // minutes do not split a session.
    EXPECT_EQ(session->suspendTime(), 29u * 60);

    // Later than anything reached so far: 10,100 plus the gap of 1,740 is 11,840, and settling
    // adds only seconds.
    at(12'000);
    stopAndSuspend();
    at(suspendedAt + 31 * 60);
    list->clearSession();
    list->loop_start();
    // A start at or after the return means a new session in the same object, so the first start is
    // kept in its own variable.
    ASSERT_TRUE(settle([&] { return session->sessionTimeInSeconds() >= uint64_t(suspendedAt) + 31 * 60; }));
    // A single file under the first start shows that the short gap finished nothing and the long
    // one finished the old session.
    EXPECT_EQ(filesIn(RVSVexaSession::doneFolder()), std::vector<std::string>{std::to_string(firstStart) + ".data"});
    // The event logged before the gap belongs to the old session, so the new one begins with an
    // empty list.
    EXPECT_TRUE(RVSVexaCustomerEventLogger::shareLogger().renderCustomerEvents().empty());
    list->loop_stop();
    settle([&] { return list->waitForThreadEnd(1ms); });
}

// The upload thread starts, suspends and clears the session while others read its
// times: each read is one consistent value, never a field changed under it.
TEST_F(SessionTest, ItsTimesCanBeReadWhileAnotherThreadChangesThem) {
    RVSVexaSession session;
    // The clock is set once and then stands still, so a start can read as either 1000 or, when
    // cleared, 0.
    at(1000);
    std::atomic<bool> done{false};
    std::thread changer([&] {
        for (int i = 0; i < 200; ++i) {
            session.sessionStart();
            session.sessionSuspend();
            session.sessionContinue();
            session.clearSession();
        }
        done = true;
    });
    // The check comes after the reads, so they are made at least once even if the other thread has
    // already finished.
    do {
        const uint64_t start = session.sessionTimeInSeconds();
        EXPECT_TRUE(start == 0 || start == 1000) << start;
        EXPECT_EQ(session.suspendTime(), 0u);
        // With the clock still, a duration other than 0 would mean values of two states were
        // mixed, such as an end of 1000 with a cleared start of 0.
        EXPECT_EQ(session.sessionDuration(), 0u);
        EXPECT_TRUE(session.customerEvents().empty());
    } while (!done);
    changer.join();
}

TEST(CustomEventTest, EventsRenderInOrderAndListingSkipsTheFinderFile) {
    platform::ScopedManualClock clock(5'000'000);
    auto& logger = RVSVexaCustomerEventLogger::shareLogger();
    logger.clear();  // the process's one list: its events are this test's only
    // An event without a name is dropped: three calls leave two rows.
    logger.logCustomerEvent(std::nullopt);
    logger.logCustomerEvent("a");
    logger.logCustomerEvent("b");
    const auto rows = logger.renderCustomerEvents();
    ASSERT_EQ(rows.size(), 2u);
    // Rows carry whole seconds: the clock's 5,000,000 ms become 5000.
    EXPECT_EQ((*rows[0].arrayValue())[0].toInteger(), 5000);
    EXPECT_EQ((*rows[1].arrayValue())[1].toString(), "b");
    EXPECT_EQ(logger.renderCustomerEvents().size(), 2u);  // rendering keeps them

    qvtest::TempDir dir;
    for (const char* name : {".DS_Store", "one", "two"}) qvtest::writeFile(dir.path() + "/" + name, "x");
    int calls = 0;
    auto all = RVSFilesInDirectory(dir.path(), [&](const std::string&, const auto& attributes) {
        ++calls;
        return attributes.has_value();
    });
    ASSERT_TRUE(all);
    EXPECT_EQ(all->size(), 2u);
    // Two calls for three files: the Finder file is skipped before the filter is asked.
    EXPECT_EQ(calls, 2);
    auto none = RVSFilesInDirectory(dir.path(), [](const std::string&, const auto&) { return false; });
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    // A missing folder gives no result at all, even with a filter that accepts everything, while a
    // readable folder without matches gives an empty list.
    EXPECT_FALSE(RVSFilesInDirectory(dir.path() + "/missing", [](const std::string&, const auto&) { return true; }));
}

TEST(CustomEventTest, CutsCountCharactersAndNeverSplitASequence) {
    // The limit counts characters, not bytes: the second text keeps two characters of three bytes
    // each, and in the third a four-byte character counts as one, so a limit of 3 keeps six bytes.
    const std::tuple<std::string, size_t, std::string> cases[] = {
        {std::string(40, 'e'), 32, std::string(32, 'e')},
        {"\xe4\xbd\xa0\xe5\xa5\xbd\xe4\xb8\x96\xe7\x95\x8c", 2, "\xe4\xbd\xa0\xe5\xa5\xbd"},
        {"ab\xf0\x9f\x98\x80" "cd", 3, "ab\xf0\x9f\x98\x80"},
        {"short", 32, "short"},
        {"", 32, ""},
    };
    for (const auto& [text, max, expected] : cases) EXPECT_EQ(RVSCutCharacters(text, max), expected) << text;
    // The input holds bytes that are not valid UTF-8, and the result still has to be valid.
    EXPECT_TRUE(platform::isValidUtf8(RVSCutCharacters("ab\xff\xfe" "cd", 3)));
}

}  // namespace
}  // namespace collectortest
