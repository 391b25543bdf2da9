// Free space is reached through malloc itself: blocks taken from what is free are emptied
// of their pages and freed again. Their sizes stay below malloc's mapping threshold, so
// they come from the calling thread's arena; one past its free space only grows the arena
// by pages never touched, which the frees trim again.
#include "RVSAppAgent/core/RVSThreadMemory.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <iterator>

namespace rvs {

namespace {

std::atomic<uint64_t> gGiveBacks{0};

// Minor and major faults of the calling thread; -1 when they cannot be read.
long threadFaults() {
    rusage usage{};
    if (getrusage(RUSAGE_THREAD, &usage) != 0) return -1;
    return usage.ru_minflt + usage.ru_majflt;
}

}  // namespace

void RVSPassFaults::restart() { start_ = threadFaults(); }

long RVSPassFaults::pages() const {
    const long now = threadFaults();
    return now < 0 || start_ < 0 ? 0 : now - start_;
}

uint64_t RVSArenaGiveBacks() { return gGiveBacks.load(std::memory_order_relaxed); }

void RVSGiveBackFreeArenaPages() {
    gGiveBacks.fetch_add(1, std::memory_order_relaxed);
    // Largest first: the top goes to the first, then each hole to about the largest block
    // it holds (malloc takes the best fit). Holes of a few KB are left where a pass's freed
    // objects lay between ones it keeps (a closed connection's TLS state); smaller ones
    // seldom hold a page of their own.
    constexpr size_t kKB = 1024;
    constexpr size_t kBlockBytes[] = {120 * kKB, 120 * kKB, 64 * kKB, 64 * kKB, 32 * kKB, 32 * kKB, 16 * kKB, 16 * kKB,
                                      14 * kKB,  12 * kKB,  12 * kKB, 10 * kKB, 10 * kKB, 9 * kKB,  9 * kKB,  9 * kKB,
                                      9 * kKB,   8 * kKB,   8 * kKB,  8 * kKB,  8 * kKB,  7 * kKB,  7 * kKB,  7 * kKB,
                                      7 * kKB,   6 * kKB,   6 * kKB,  6 * kKB,  6 * kKB,  5 * kKB,  5 * kKB,  5 * kKB,
                                      5 * kKB};
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    void* blocks[std::size(kBlockBytes)] = {};
    for (size_t i = 0; i < std::size(kBlockBytes); ++i) {
        blocks[i] = std::malloc(kBlockBytes[i]);
        if (!blocks[i]) break;
        const auto start = reinterpret_cast<uintptr_t>(blocks[i]);
        const uintptr_t begin = (start + page - 1) & ~(page - 1);
        const uintptr_t end = (start + kBlockBytes[i]) & ~(page - 1);
        if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
    }
    for (size_t i = std::size(kBlockBytes); i-- > 0;) std::free(blocks[i]);
}

}  // namespace rvs
