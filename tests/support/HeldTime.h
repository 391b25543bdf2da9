// How long a thread was held: the real time that passed, less what the thread waited for a
// processor while it could have run. A loaded machine stretches the wait for a processor,
// not what the thread waited for or did itself, so a bound on this holds at any load.
#pragma once

#include <chrono>
#include <fstream>

namespace qvtest {

// Seconds this thread has waited, runnable, for a processor (the kernel's scheduler
// statistics); 0 where the kernel keeps none, and then the held time is the real time.
inline double runQueueWaitSeconds() {
    std::ifstream stat("/proc/thread-self/schedstat");
    unsigned long long running = 0;
    unsigned long long waiting = 0;
    if (!(stat >> running >> waiting)) return 0;
    return static_cast<double>(waiting) / 1e9;
}

// Started on the thread it measures, and read there.
class HeldTime {
public:
    HeldTime() : start_(std::chrono::steady_clock::now()), waitedBefore_(runQueueWaitSeconds()) {}

    double seconds() const {
        const std::chrono::duration<double> passed = std::chrono::steady_clock::now() - start_;
        return passed.count() - (runQueueWaitSeconds() - waitedBefore_);
    }

private:
    std::chrono::steady_clock::time_point start_;
    double waitedBefore_;
};

}  // namespace qvtest
