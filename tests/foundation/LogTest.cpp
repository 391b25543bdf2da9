/*
 * Checks the format of log lines, the masking of secrets, the debug switch and logging from
 * several threads at once. The file tests point the log at a file in a temporary folder, write to
 * it, set the target again and only then read the lines back. Target and switch outlast a single
 * test, so each test resets what it changed.
 */
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <thread>
#include <vector>

using namespace platform;

namespace {

std::vector<std::string> lines(const std::string& text) {
    // A newline at the end adds no empty last entry, so "a\nb\n" gives two lines and the counts
    // below match the calls made.
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

}  // namespace

TEST(Log, DebugLinesNeedTheSwitchAndSecretsNeverReachTheFile) {
    qvtest::TempDir dir;
    // The time is in milliseconds since 1970: 1500000000123 is 02:40:00.123 UTC, and Shanghai is
    // eight hours ahead, hence 10:40:00.123 in the expected lines.
    ScopedManualClock clock(1'500'000'000'123, "Asia/Shanghai");
    const std::string path = dir.file("qvmo.log");
    ASSERT_TRUE(setLogFile(path));
    EXPECT_EQ(qvtest::fileMode(path), 0600);

    setDebugLogEnabled(false);
    logDebug("hidden debug line");
    logInfo("POST https://h/api/auth/token.json?code=u1&pwd=5f4dcc3b&device=D");
    setDebugLogEnabled(true);
    logDebug(R"(reply {"status":200,"data":{"token":"T-42"}})");
    logError("Authkey: K-99");
    setDebugLogEnabled(std::nullopt);
    setLogFile("");

    std::string text = qvtest::readFile(path);
    EXPECT_EQ(text.find("hidden"), std::string::npos);
    for (const char* secret : {"5f4dcc3b", "T-42", "K-99"}) EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    auto got = lines(text);
    ASSERT_EQ(got.size(), 3u) << text;
    EXPECT_EQ(got[0], "2017-07-14 10:40:00.123 [info] POST https://h/api/auth/token.json?code=u1&pwd=***&device=D");
    EXPECT_EQ(got[1], R"(2017-07-14 10:40:00.123 [debug] reply {"status":200,"data":{"token":"***"}})");
    EXPECT_EQ(got[2], "2017-07-14 10:40:00.123 [error] Authkey: ***");
}

TEST(Log, DebugSwitchFollowsTheEnvironmentUntilSet) {
    {
        qvtest::ScopedEnv env("QVMO_DEBUG_LOG", "1");
        EXPECT_TRUE(isDebugLogEnabled());
    }
    {
        qvtest::ScopedEnv env("QVMO_DEBUG_LOG", "0");
        // The answer must change with the variable, so it cannot be read once and kept.
        EXPECT_FALSE(isDebugLogEnabled());
        setDebugLogEnabled(true);
        EXPECT_TRUE(isDebugLogEnabled());
        // Clearing the explicit setting hands the decision back to the environment, which still
        // says 0.
        setDebugLogEnabled(std::nullopt);
        EXPECT_FALSE(isDebugLogEnabled());
    }
}

TEST(Log, LinesOfManyThreadsStayWhole) {
    qvtest::TempDir dir;
    ASSERT_TRUE(setLogFile(dir.file("threads.log")));
    // A target that cannot be opened must leave the former one in place, or the lines counted
    // below would be missing.
    EXPECT_FALSE(setLogFile(dir.file("missing/folder/x.log")));
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) logWarning("thread " + std::to_string(t) + " line " + std::to_string(i) + " token=s");
        });
    }
    for (auto& th : threads) th.join();
    setLogFile("");
    auto got = lines(qvtest::readFile(dir.file("threads.log")));
    ASSERT_EQ(got.size(), 1600u);
    // The whole line has to match, so two lines run together would fail. One digit is enough for
    // the thread, as t runs from 0 to 7.
    const std::regex shape(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[warning\] thread \d line \d+ token=\*\*\*)");
    for (const auto& line : got) EXPECT_TRUE(std::regex_match(line, shape)) << line;
}
