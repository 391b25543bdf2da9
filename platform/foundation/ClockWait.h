// ClockWait: condition waits whose deadlines are read from platform::Clock and
// that a manual clock's advance wakes, so that tests move time without sleeping.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/foundation/Clock.h"

namespace platform {

// A monotonic deadline (Clock::monotonicNs) that never comes.
inline constexpr int64_t kNoDeadline = std::numeric_limits<int64_t>::max();

using RealTime = std::chrono::steady_clock::time_point;

// A mutex and condition variable that every clock advance notifies.
class ClockWaitable {
public:
    static std::shared_ptr<ClockWaitable> create();
    ~ClockWaitable();
    ClockWaitable(const ClockWaitable&) = delete;
    ClockWaitable& operator=(const ClockWaitable&) = delete;

    std::mutex mutex;  // guards the owner's state; the waits below hold it
    std::condition_variable cv;

    // With `lock` held on `mutex`: waits until done() holds, the clock reaches
    // deadlineNs or the real-time cap passes. Returns done().
    template <class Done>
    bool waitUntil(std::unique_lock<std::mutex>& lock, int64_t deadlineNs, Done done,
                   std::optional<RealTime> realCap = std::nullopt) {
        // Longest single real wait: keeps time arithmetic far from overflow.
        constexpr int64_t kMaxSliceNs = 3600LL * 1'000'000'000;
        while (!done()) {
            const Clock& clock = Clock::current();
            int64_t now = clock.monotonicNs();
            if (now >= deadlineNs) return false;
            RealTime realNow = std::chrono::steady_clock::now();
            if (realCap && realNow >= *realCap) return false;
            std::optional<RealTime> until = realCap;
            // A manual clock only moves by advance, which notifies; never time it out for real.
            if (!clock.isManual() && deadlineNs != kNoDeadline) {
                RealTime t = realNow + std::chrono::nanoseconds(std::min(deadlineNs - now, kMaxSliceNs));
                if (!until || t < *until) until = t;
            }
            if (until)
                cv.wait_until(lock, *until);
            else
                cv.wait(lock);
        }
        return true;
    }

private:
    ClockWaitable() = default;
    uint64_t listener_ = 0;
};

// Monotonic deadline `seconds` from now on the installed clock (saturating).
int64_t deadlineAfterSeconds(double seconds);

}  // namespace platform
