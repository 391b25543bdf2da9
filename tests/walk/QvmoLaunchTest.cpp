// qvmo's process entry as a program: the settings it loads, the agent it starts
// with the configured key before the app runs, and what it refuses.
#include "tests/support/FakeServiceFixture.h"
#include "tests/support/TempDir.h"
#include "tests/walk/QvmoProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using qvfake::Host;
using qvtest::runQvmo;

namespace {

const char* const kSettingsKey = "feedface0123456789abcdeffeedface";

class QvmoLaunch : public qvtest::FakeServiceTest {
protected:
    std::string script(const std::string& text) {
        qvtest::writeFile(dir.path() + "/walk.txt", text);
        return dir.path() + "/walk.txt";
    }
    qvtest::TempDir dir, home;
};

TEST_F(QvmoLaunch, AgentStartsWithTheSettingsKeyAndMeetsTheServiceCollector) {
    qvtest::writeFile(home.path() + "/qvmo.json", std::string(R"({"agentKey": ")") + kSettingsKey + "\"}");
    // The agent's debug lines on, the start line with the key among them.
    std::filesystem::create_directories(home.path() + "/Documents");
    qvtest::writeFile(home.path() + "/Documents/__rvs_enable_log.txt", "");
    auto run = runQvmo({"--service", service().baseUrl(Host::Collector), "--ca", service().caFile(), "--script",
                        script("dump\nwait 2\nquit\n")},
                       home.path(), {"QVMO_DEBUG_LOG=1"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("> dump\nUIWindow"), std::string::npos) << run.out;

    // The lookup and the handshake reached the collector at the service's root,
    // both carrying the key of the settings file.
    auto lookups = service().requestsTo(Host::Collector, "/getMobileRedirectHost");
    auto handshakes = service().requestsTo(Host::Collector, "/initMobileApp");
    ASSERT_EQ(lookups.size(), 1u) << run.err;
    ASSERT_EQ(handshakes.size(), 1u) << run.err;
    EXPECT_EQ(lookups[0].header("X-License-Key"), kSettingsKey);
    EXPECT_EQ(handshakes[0].header("X-License-Key"), kSettingsKey);
    EXPECT_EQ(handshakes[0].query.at("version"), "2.2.1");
    // The key is a secret of the build: no line the program writes shows it.
    EXPECT_NE(run.err.find("appid="), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find(kSettingsKey), std::string::npos);
    EXPECT_EQ(run.err.find(kSettingsKey), std::string::npos) << run.err;
}

TEST_F(QvmoLaunch, UnreachableServiceAndCollectorLeaveTheWalkIntact) {
    // A port that nothing serves any more: connections are refused at once.
    const std::string closed = service().baseUrl(Host::Collector);
    service().stop();
    auto run = runQvmo({"--service", closed, "--script", script("dump\nwait 1\ndump\nquit\n")}, home.path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    auto steps = qvtest::walkSteps(run.out);
    ASSERT_EQ(steps.size(), 4u) << run.out;
    for (const auto& s : steps) EXPECT_TRUE(s.failures.empty()) << s.command;
    EXPECT_FALSE(steps[0].screen.empty());
    EXPECT_EQ(steps[0].screen, steps[2].screen);
}

TEST_F(QvmoLaunch, RefusesBadSettingsServicesAndArgumentsBeforeStarting) {
    qvtest::writeFile(dir.path() + "/bad.json", R"({"agentKey": 5})");
    const std::string walk = script("quit\n");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"settings file of the wrong type", {"--settings", dir.path() + "/bad.json", "--script", walk}, "\"agentKey\""},
        {"missing settings file", {"--settings", dir.path() + "/none.json", "--script", walk}, "cannot be read"},
        {"plain http to another machine", {"--service", "http://svc.example.com", "--script", walk}, "neither https"},
        {"unknown argument", {"--nonsense"}, "unknown argument"},
        {"missing script", {"--script", dir.path() + "/none.txt"}, "cannot read"},
    };
    for (const auto& c : cases) {
        auto run = runQvmo(c.args, home.path());
        EXPECT_EQ(run.exitCode, 2) << c.what;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.what << ": " << run.err;
        EXPECT_EQ(run.out.find("UIWindow"), std::string::npos) << c.what;
    }
    EXPECT_TRUE(service().requests().empty()) << "nothing started: no agent, no request";
}

TEST_F(QvmoLaunch, BadDefaultSettingsFileIsReportedAndTheDefaultsRun) {
    // The default file (not named on the command line) is the user's: a bad one
    // is reported and the built-in settings run, with the agent on their key.
    qvtest::writeFile(home.path() + "/qvmo.json", R"({"collector": "ftp://collector.example.com"})");
    auto run = runQvmo({"--service", service().baseUrl(Host::Collector), "--ca", service().caFile(), "--script",
                        script("wait 2\nquit\n")},
                       home.path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("collector"), std::string::npos) << run.err;
    auto lookups = service().requestsTo(Host::Collector, "/getMobileRedirectHost");
    ASSERT_EQ(lookups.size(), 1u) << run.err;
    EXPECT_EQ(lookups[0].header("X-License-Key"), "c0ffee11aa22bb33cc44dd55ee66ff70");
}

// Voluntary context switches of a process's main thread so far.
long mainThreadSwitches(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(line.find(':') + 1));
    return -1;
}

TEST_F(QvmoLaunch, AtItsPromptTheConsoleSleepsUntilALineComesAndEndsCleanlyWhenInputClosesAfterQuit) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        qvtest::TempDir roundHome;
        qvtest::QvmoInteractive qvmo({"--service", service().baseUrl(Host::Collector), "--ca", service().caFile()}, roundHome.path());
        ASSERT_TRUE(qvmo.started());
        qvmo.send("dump");
        ASSERT_TRUE(qvmo.waitForOutput("> dump")) << qvmo.output();
        if (round == 0) {
            // Waiting for the next line wakes the main thread for nothing else; a loop that
            // looked for it every few milliseconds switched hundreds of times a second.
            const long before = mainThreadSwitches(qvmo.pid());
            std::this_thread::sleep_for(std::chrono::seconds(1));
            const long after = mainThreadSwitches(qvmo.pid());
            ASSERT_GE(before, 0);
            EXPECT_LT(after - before, 50);
        }
        // The reader thread hears the end of input while the console is ending.
        qvmo.send("quit");
        ASSERT_TRUE(qvmo.waitForOutput("> quit")) << qvmo.output();
        qvmo.closeInput();
        EXPECT_EQ(qvmo.wait(), 0) << qvmo.output();
    }
}

TEST(QvmoProgram, HasClassAnswersForLinkedClassesOnly) {
    qvtest::TempDir home;
    EXPECT_EQ(runQvmo({"--has-class", "LeftViewController"}, home.path()).exitCode, 0);
    EXPECT_EQ(runQvmo({"--has-class", "NoSuchViewController"}, home.path()).exitCode, 1);
}

}  // namespace
