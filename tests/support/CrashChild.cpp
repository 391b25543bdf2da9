/*
 * Runs tests or functions in child processes and turns the way each child ended into a ChildEnd. A
 * named test gets a fresh image through fork and exec, while a plain function runs in a forked
 * copy; both end in the same polling wait, which kills a child that hangs. The marker handlers
 * work inside a process that is about to crash, and tell others about it only through a file name.
 * The remaining helpers repeat a test over several children and tell a test whether it has its
 * process to itself.
 */
#include "tests/support/CrashChild.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/foundation/Clock.h"
#include "tests/support/TempDir.h"

extern char** environ;

namespace qvtest {
namespace {

// Plain static storage, filled before the handlers are installed, because a signal handler must
// not allocate.
char gMarkerFolder[1024];
constexpr int kMarkedSignals[] = {SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGSYS, SIGTRAP};

// Builds the path by hand, as string formatting is not async-signal-safe. Signal 11 gives
// "/marker-11". At most 1023 + 8 + 2 bytes and the terminator are written, which fits in 1100; two
// digits are enough for the marked signals.
void markerHandler(int signal, siginfo_t*, void*) {
    char path[1100];
    size_t n = std::strlen(gMarkerFolder);
    std::memcpy(path, gMarkerFolder, n);
    const char* name = "/marker-";
    std::memcpy(path + n, name, std::strlen(name));
    n += std::strlen(name);
    if (signal >= 10) path[n++] = static_cast<char>('0' + signal / 10);
    path[n++] = static_cast<char>('0' + signal % 10);
    path[n] = '\0';
    // The file stays empty: its existence is the whole message.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) ::close(fd);
    // The default action is restored first, so that raise() ends the process and does not enter
    // this handler again. The signal is blocked while its handler runs, so it must be unblocked
    // for raise() to take effect at once.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
}

}  // namespace

// Must spell the name exactly as markerHandler does.
std::string markerPath(const std::string& folder, int signal) { return folder + "/marker-" + std::to_string(signal); }

void installMarkerHandlers(const std::string& folder) {
    // A longer folder name is cut to 1023 bytes to leave room for the terminator.
    const size_t n = folder.size() < sizeof gMarkerFolder - 1 ? folder.size() : sizeof gMarkerFolder - 1;
    std::memcpy(gMarkerFolder, folder.data(), n);
    gMarkerFolder[n] = '\0';
    for (int signal : kMarkedSignals) {
        struct sigaction action {};
        action.sa_sigaction = markerHandler;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
}

namespace {

// A hang is a failure of its own: polls for a bounded time, then kills.
ChildEnd waitForChild(pid_t pid, double killAfterSeconds = 60) {
    int status = 0;
    const double limitMs = killAfterSeconds * 1000 * platform::realWaitScale();
    for (int waited = 0;; waited += 10) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (waited >= limitMs) {
            kill(pid, SIGKILL);
            // The killed child is still collected, so no zombie remains and the status shows
            // SIGKILL.
            waitpid(pid, &status, 0);
            break;
        }
        timespec pause{0, 10'000'000};
        nanosleep(&pause, nullptr);
    }
    ChildEnd end;
    if (WIFSIGNALED(status)) {
        end.signaled = true;
        end.signal = WTERMSIG(status);
    } else if (WIFEXITED(status)) {
        end.exitCode = WEXITSTATUS(status);
    }
    return end;
}

}  // namespace

ChildEnd runChildTest(const std::string& test, const std::vector<std::pair<std::string, std::string>>& environment,
                      const std::string& outputFile) {
    // All strings are complete before pointers into them are taken, since growing the vector could
    // move them. This is done before the fork, so the child only has to open, redirect and exec.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    for (const auto& [name, value] : environment) env.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string filter = "--gtest_filter=" + test;
    std::string disabled = "--gtest_also_run_disabled_tests";
    // Exceptions must leave the test body so that they reach the terminate handler.
    std::string uncaught = "--gtest_catch_exceptions=0";
    std::string self = "/proc/self/exe";
    char* argv[] = {self.data(), filter.data(), disabled.data(), uncaught.data(), nullptr};

    const pid_t pid = fork();
    // A failed fork gives the default ChildEnd: not signaled, exit code -1.
    if (pid < 0) return {};
    if (pid == 0) {
        const int fd = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        execve(self.c_str(), argv, envp.data());
        // Reached only when execve fails. _exit leaves the parent's copied stdio buffers and exit
        // handlers alone.
        _exit(127);
    }
    return waitForChild(pid);
}

ChildEnd runForkedChild(const std::function<void()>& body, double killAfterSeconds) {
    const pid_t pid = fork();
    if (pid < 0) return {};
    if (pid == 0) {
        body();
        _exit(0);
    }
    return waitForChild(pid, killAfterSeconds);
}

}  // namespace qvtest

namespace qvtest {

void exitWhileRunning(std::function<void()> step) {
    // An atomic int needs no destruction, so the detached thread can go on counting while the
    // process exits.
    static std::atomic<int> rounds{0};
    std::thread([step = std::move(step)] {
        for (;;) {
            step();
            rounds.fetch_add(1);
        }
    }).detach();
    while (rounds.load() < 100) std::this_thread::yield();
    // std::exit, not _exit: static destructors and exit handlers must run while the thread is
    // still busy in step.
    std::exit(0);
}

void expectEachChildExitsCleanly(const std::string& test, int children) {
    TempDir folder;
    for (int child = 0; child < children; ++child) {
        // Each child truncates the same log, so a failure shows only its own output.
        const auto end = runChildTest(test, {}, folder.file("child.log"));
        ASSERT_FALSE(end.signaled) << "signal " << end.signal << "\n" << readFile(folder.file("child.log"));
        ASSERT_EQ(end.exitCode, 0) << readFile(folder.file("child.log"));
    }
}

bool aloneInProcess() {
    // A child started with one full test name passes this check, which keeps
    // QVMO_RUN_ALONE_IN_PROCESS from starting children without end.
    return testing::UnitTest::GetInstance()->test_to_run_count() == 1 && GTEST_FLAG_GET(repeat) == 1;
}

std::string currentTestName() {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    return info ? std::string(info->test_suite_name()) + "." + info->name() : "";
}

}  // namespace qvtest
