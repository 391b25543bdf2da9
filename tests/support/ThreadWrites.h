// The write(2) family calls the calling thread has made so far, from the kernel's
// per-thread I/O accounting: a test compares two readings to show that work it started
// wrote nothing on its own thread.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <string>

#include "tests/support/TempDir.h"

namespace qvtest {

// -1 when the kernel keeps no per-thread I/O accounting.
inline int64_t writeCallsOfThisThread() {
    std::string io = readFile("/proc/self/task/" + std::to_string(gettid()) + "/io");
    auto at = io.find("syscw:");
    return at == std::string::npos ? -1 : std::stoll(io.substr(at + 6));
}

}  // namespace qvtest
