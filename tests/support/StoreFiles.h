// A store's file as the writer's syncer leaves it: for tests that look at the file
// itself (its mode, its bytes) after a write that only had to reach the pending copy.
#pragma once

#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/foundation/BackgroundFile.h"
#include "tests/support/RealWait.h"

namespace qvtest {

// Waits until path has no pending copy left (put in place); false after 30 s (stretched).
inline bool waitUntilPutInPlace(const std::string& path) {
    const auto deadline = qvtest::realDeadline(30);
    while (::access(platform::pendingPathOf(path).c_str(), F_OK) == 0) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace qvtest
