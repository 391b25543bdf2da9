// The write(2) family calls the calling thread has made so far, from the kernel's
// per-thread I/O accounting: a test compares two readings to show that work it started
// wrote nothing on its own thread.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <string>

#include "tests/support/TempDir.h"

namespace qvtest {

// AddressSanitizer checks whether memory is readable by writing it to a pipe, on the
// thread that asked, so under it the count says nothing of the code under test.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitizerWrites = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitizerWrites = true;
#else
inline constexpr bool kSanitizerWrites = false;
#endif
#else
inline constexpr bool kSanitizerWrites = false;
#endif

// -1 when the kernel keeps no per-thread I/O accounting or a sanitizer writes too.
inline int64_t writeCallsOfThisThread() {
    if (kSanitizerWrites) return -1;
    std::string io = readFile("/proc/self/task/" + std::to_string(gettid()) + "/io");
    auto at = io.find("syscw:");
    return at == std::string::npos ? -1 : std::stoll(io.substr(at + 6));
}

}  // namespace qvtest
