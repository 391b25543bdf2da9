#include "RVSAppAgent/core/RVSThreadMemory.h"
#include "tests/support/CrashChild.h"
#include "tests/support/Sanitizers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// The resident KB of the mapping that holds `address`, from /proc/self/smaps.
long residentKbOfMappingHolding(const void* address) {
    std::ifstream smaps("/proc/self/smaps");
    const auto where = reinterpret_cast<uintptr_t>(address);
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        uintptr_t low = 0, high = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> low >> dash >> high && dash == '-') {
            inside = low <= where && where < high;
        } else if (inside && line.rfind("Rss:", 0) == 0) {
            return std::stol(line.substr(4));
        }
    }
    return -1;
}

TEST(ThreadMemory, APassesFreedBlocksLeaveTheThreadsArenaResidentUntilGivenBack) {
    QVMO_RUN_ALONE_IN_PROCESS();  // no thread left by another test shares the arena
    if (QVMO_SANITIZED_ALLOCATOR) GTEST_SKIP() << "the sanitizer's allocator has no arenas";
    long kept = 0, givenBack = 0, afterReuse = 0;
    // A thread of its own: its first allocation makes it an arena of its own.
    std::thread([&] {
        void* anchor = std::malloc(64);
        std::vector<void*> pass;
        for (int i = 0; i < 48; ++i) {
            pass.push_back(std::malloc(8'000));
            std::memset(pass.back(), 1, 8'000);
        }
        for (void* block : pass) std::free(block);
        kept = residentKbOfMappingHolding(anchor);
        rvs::RVSGiveBackFreeArenaPages();
        givenBack = residentKbOfMappingHolding(anchor);
        // What was given back serves the next pass as before.
        void* next = std::malloc(100'000);
        std::memset(next, 2, 100'000);
        afterReuse = residentKbOfMappingHolding(anchor);
        std::free(next);
        std::free(anchor);
    }).join();
    ASSERT_GT(kept, 0);
    // malloc trims the top down to 128 KB, all of it touched by the pass.
    EXPECT_GE(kept, 128) << "the pass left " << kept << " KB resident";
    EXPECT_LE(givenBack, kept - 100) << kept << " KB resident before, " << givenBack << " KB after";
    EXPECT_GE(afterReuse, givenBack + 90);
}

// Freed objects between ones the pass keeps leave holes of a few KB: each of these has a
// page or two of its own.
TEST(ThreadMemory, HolesOfAFewKilobytesBetweenKeptBlocksAreGivenBackToo) {
    QVMO_RUN_ALONE_IN_PROCESS();  // no thread left by another test shares the arena
    if (QVMO_SANITIZED_ALLOCATOR) GTEST_SKIP() << "the sanitizer's allocator has no arenas";
    constexpr int kHoles = 8;
    long kept = 0, givenBack = 0;
    std::thread([&] {
        std::vector<void*> keep, pass;
        for (int i = 0; i < kHoles; ++i) {
            pass.push_back(std::malloc(9'000 + 300 * (i % 4)));
            std::memset(pass.back(), 1, 9'000);
            keep.push_back(std::malloc(200));
            std::memset(keep.back(), 1, 200);
        }
        for (void* block : pass) std::free(block);
        kept = residentKbOfMappingHolding(keep.front());
        rvs::RVSGiveBackFreeArenaPages();
        givenBack = residentKbOfMappingHolding(keep.front());
        for (void* block : keep) std::free(block);
    }).join();
    // Every hole has at least one page of its own, most two.
    EXPECT_LE(givenBack, kept - 4 * kHoles) << kept << " KB resident before, " << givenBack << " KB after";
}

}  // namespace
