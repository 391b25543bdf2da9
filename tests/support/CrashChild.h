// Crash tests in child processes: runs one test of this executable in a fresh process
// (fork and exec with a filter) and reports how it ended; installs "earlier" signal
// handlers that leave a marker file, to show that crash capture chains to them. Tests
// that change their process for good run alone in one (QVMO_RUN_ALONE_IN_PROCESS).
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qvtest {

struct ChildEnd {
    bool signaled = false;
    int signal = 0;     // when signaled
    int exitCode = -1;  // when it exited
};

// Runs "<this executable> --gtest_filter=<test>" (disabled tests included, exceptions not
// caught by the test framework) with the extra environment; output goes to outputFile. A child still running after 60 s is
// killed (SIGKILL).
ChildEnd runChildTest(const std::string& test, const std::vector<std::pair<std::string, std::string>>& environment,
                      const std::string& outputFile);
// Runs body in a forked child of this process, which then exits with status 0; killed
// like runChildTest's when still running after `killAfterSeconds` (60 by default), stretched
// for a slower build.
ChildEnd runForkedChild(const std::function<void()>& body, double killAfterSeconds = 60);

// Exit while in use: in a child, starts a thread that runs `step` again and again (as an
// agent thread would) and, once it has run a hundred times, exits the process with
// status 0. Never returns.
[[noreturn]] void exitWhileRunning(std::function<void()> step);
// Runs `test` (such a child) in `children` fresh processes; the first that does not end
// with status 0 fails the calling test, with its output.
void expectEachChildExitsCleanly(const std::string& test, int children = 5);

// For a test that changes its process for good (an agent started, hooks installed) or needs
// it as it started: true when this process runs the current test and nothing else, once, as
// ctest runs each test. "Suite.Name" of the current test.
bool aloneInProcess();
std::string currentTestName();

// For the fatal signals, installs a handler (on the alternate stack when there is one)
// that creates "<folder>/marker-<signal>" and ends the process by the signal's default
// action. Async-signal-safe; the folder must exist.
void installMarkerHandlers(const std::string& folder);
std::string markerPath(const std::string& folder, int signal);

}  // namespace qvtest

// First statement of such a test: alone in its process the test runs here, else alone in a
// fresh child of this executable, whose failure fails it. The fixture's SetUp and TearDown
// still run in the parent: a fixture that changes the process there checks
// qvtest::aloneInProcess() first.
#define QVMO_RUN_ALONE_IN_PROCESS()                                                  \
    do {                                                                             \
        if (!qvtest::aloneInProcess()) {                                             \
            qvtest::expectEachChildExitsCleanly(qvtest::currentTestName(), 1);       \
            return;                                                                  \
        }                                                                            \
    } while (0)
