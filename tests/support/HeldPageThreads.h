// A page's thread held from outside with ptrace, as an engine step that never ends would
// hold it: stopped (no processor time, as on a machine too busy to run it), or sent into a
// loop of the test's own that burns its processor time (as a step without a bound does) and
// later put back where it was.
#pragma once

#include <sys/ptrace.h>
#include <sys/types.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/RealWait.h"

// Where a burning page's thread spends its time: it touches no memory and calls nothing.
extern "C" [[gnu::noinline, gnu::used]] inline void qvtestBurnForever() {
    for (;;) __asm__ volatile("" ::: "memory");
}

namespace qvtest {

// The threads of `process` named `name`, with the state the kernel shows for each ('R', 'S').
inline std::vector<std::pair<pid_t, char>> threadsOfProcessNamed(pid_t process, const std::string& name) {
    std::vector<std::pair<pid_t, char>> threads;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(process) + "/task", error)) {
        std::ifstream stat(task.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // The name is in parentheses and may hold spaces; the state follows it.
        const size_t open = line.find('(');
        const size_t close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 2 >= line.size()) continue;
        if (line.compare(open + 1, close - open - 1, name) != 0) continue;
        threads.emplace_back(std::atoi(task.path().filename().c_str()), line[close + 2]);
    }
    return threads;
}

// Seconds of processor time `thread` of `process` has had (the kernel's scheduler statistics,
// to the nanosecond); a negative value once the thread is gone.
inline double threadRunSeconds(pid_t process, pid_t thread) {
    std::ifstream stat("/proc/" + std::to_string(process) + "/task/" + std::to_string(thread) + "/schedstat");
    unsigned long long running = 0;
    if (!(stat >> running)) return -1;
    return static_cast<double>(running) / 1e9;
}

// Waits until `thread` of `process` has had `seconds` more processor time than when asked
// (a step that runs on is caught in it however slowly a loaded machine runs it), at most
// `capSeconds` of real time; false when the cap passed or the thread went first.
inline bool waitUntilItHasRun(pid_t process, pid_t thread, double seconds, double capSeconds) {
    const double from = threadRunSeconds(process, thread);
    const auto until = realDeadline(capSeconds);
    while (std::chrono::steady_clock::now() < until) {
        const double now = threadRunSeconds(process, thread);
        if (from < 0 || now < 0) return false;
        if (now - from >= seconds) return true;
        usleep(1000);
    }
    return false;
}

// Stops a thread of another process with ptrace; false when it could not be.
inline bool stopThread(pid_t thread) {
    int status = 0;
    if (ptrace(PTRACE_SEIZE, thread, nullptr, nullptr) != 0) return false;
    if (ptrace(PTRACE_INTERRUPT, thread, nullptr, nullptr) == 0 && waitpid(thread, &status, __WALL) == thread) {
        return true;
    }
    ptrace(PTRACE_DETACH, thread, nullptr, nullptr);
    return false;
}

// A stopped thread sent into `burn` (an address in its process), and its registers as they were.
struct BurningThread {
    pid_t thread = 0;
    user_regs_struct was{};
};

// Sends the stopped `thread` to `burn`, on a stack below the one it had; thread 0 when it
// could not be.
inline BurningThread burn(pid_t thread, unsigned long long burn) {
    BurningThread burning;
    user_regs_struct regs{};
    if (ptrace(PTRACE_GETREGS, thread, nullptr, &regs) != 0) return burning;
    burning.was = regs;
    // Past the red zone, aligned as at a function's entry; no system call is restarted.
    regs.rsp = ((regs.rsp - 1024) & ~0xFULL) - 8;
    regs.rip = burn;
    regs.orig_rax = static_cast<unsigned long long>(-1);
    if (ptrace(PTRACE_SETREGS, thread, nullptr, &regs) != 0 || ptrace(PTRACE_CONT, thread, nullptr, nullptr) != 0) {
        return burning;
    }
    burning.thread = thread;
    return burning;
}

// Stops the burning thread, puts it back where it was and lets it go on from there.
inline bool letGoOn(const BurningThread& burning) {
    int status = 0;
    return ptrace(PTRACE_INTERRUPT, burning.thread, nullptr, nullptr) == 0 &&
           waitpid(burning.thread, &status, __WALL) == burning.thread &&
           ptrace(PTRACE_SETREGS, burning.thread, nullptr, &burning.was) == 0 &&
           ptrace(PTRACE_DETACH, burning.thread, nullptr, nullptr) == 0;
}

}  // namespace qvtest
