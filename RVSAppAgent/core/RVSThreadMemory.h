// Memory an agent thread gives back before it sleeps: what a pass of its work touched
// and freed, which malloc would keep resident through the sleep.
#pragma once

#include <cstdint>

namespace rvs {

// Empties of their pages the free space of the calling thread's malloc arena: the arena's
// top, which malloc keeps up to 128 KB of when it trims, and the holes below it from 5 KB up.
// The pages fault in again on the next use.
void RVSGiveBackFreeArenaPages();
// How many times RVSGiveBackFreeArenaPages has run in this process.
uint64_t RVSArenaGiveBacks();

// A pass can leave resident and free no more than it faulted in: pages emptied by the last
// give-back come back only through faults. The upload thread's usual passes (the handshake,
// an upload of a minute's rows) fault in 70-140 pages, of which the give-back returned 2-22
// for about 40 system calls and faults of its own; below 1 MB it is not worth making.
inline constexpr long kRVSGiveBackAfterFaultedPages = 256;

// The calling thread's page faults between two points of a pass of its work.
class RVSPassFaults {
public:
    // Starts counting on the calling thread.
    RVSPassFaults() { restart(); }
    void restart();
    // Pages the calling thread faulted in since the start; 0 when the count cannot be read.
    long pages() const;
    // Whether the pass faulted in at least kRVSGiveBackAfterFaultedPages pages.
    bool worthGivingBack() const { return pages() >= kRVSGiveBackAfterFaultedPages; }

private:
    long start_ = 0;
};

}  // namespace rvs
