// The process's threads as the kernel lists them: how many there are, and whether one
// sleeps, for tests that check which thread runs a block or that none was added.
#pragma once

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/RealWait.h"

namespace qvtest {

inline size_t threadCount() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

inline pid_t currentTid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// Polls the thread's state (real time, at most `capSeconds`, stretched for a slower build):
// true once it sleeps ('S'), as a worker waiting for its next block does.
inline bool waitUntilAsleep(pid_t tid, double capSeconds = 20) {
    const auto end = realDeadline(capSeconds);
    const std::string path = "/proc/self/task/" + std::to_string(tid) + "/stat";
    while (std::chrono::steady_clock::now() < end) {
        std::ifstream stat(path);
        std::string line;
        std::getline(stat, line);
        // The state follows the name, which is in parentheses and may hold spaces.
        const auto close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S') return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

}  // namespace qvtest
