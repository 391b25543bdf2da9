// A lock for short work on one object's own fields (find, copy or move an entry), where
// the calls of a mutex cost more than the work it guards. Nothing that may wait or call
// out runs under it: a waiter spins a little and then yields to the holder.
#pragma once

#include <atomic>
#include <thread>

namespace platform {

class SpinLock {
public:
    SpinLock() = default;
    SpinLock(const SpinLock&) = delete;
    SpinLock& operator=(const SpinLock&) = delete;

    void lock() noexcept {
        if (!held_.exchange(true, std::memory_order_acquire)) return;
        lockContended();
    }
    bool try_lock() noexcept {
        return !held_.load(std::memory_order_relaxed) && !held_.exchange(true, std::memory_order_acquire);
    }
    void unlock() noexcept { held_.store(false, std::memory_order_release); }

private:
    [[gnu::noinline]] void lockContended() noexcept {
        for (unsigned spins = 0;; ++spins) {
            while (held_.load(std::memory_order_relaxed)) {
                if (++spins > 64) std::this_thread::yield();
            }
            if (!held_.exchange(true, std::memory_order_acquire)) return;
        }
    }

    std::atomic<bool> held_{false};
};

}  // namespace platform
