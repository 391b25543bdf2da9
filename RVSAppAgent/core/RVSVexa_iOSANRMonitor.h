// Finds main-thread hangs: an observer on the main run loop's default mode notes each
// activity and signals a watchdog on its own queue, which reports the open record when
// the main thread stays busy in one activity for longer than the configured threshold.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/foundation/Dispatch.h"

class NSRunLoopObserver;

namespace rvs {

inline constexpr const char* kRVSANRMonitorQueueLabel = "rvs_anrMonitor";

class RVSVexa_iOSANRMonitor {
public:
    // The process's monitor, made on first use; it lives as long as the process.
    static RVSVexa_iOSANRMonitor& shareInstance();

    // On the main thread: installs the observer, runs the main run loop for 10 ms of
    // clock time (a manual clock must be advanced meanwhile) and starts the watchdog on
    // the serial queue "rvs_anrMonitor". Nothing while the observer is installed.
    void startMonitor();
    // Removes the observer; the watchdog ends at its next time-out.
    void stopMonitor();

    std::shared_ptr<NSRunLoopObserver> observer() const;
    dispatch_semaphore_t semaphore() const;
    // The last activity the observer saw; 0 before the first and after the watchdog ended.
    uint64_t activity() const { return activity_.load(); }

    // Progress, for tests that move a manual clock: the number of the wait in which the
    // watchdog sits with every signal taken (its time-out counts from the clock as it
    // was then), 0 while it works, a signal is pending or no watchdog runs.
    uint64_t parkedWait() const;
    int32_t runningWatchdogs() const { return watchdogs_.load(); }

private:
    RVSVexa_iOSANRMonitor() = default;
    void callout(uint64_t activity, const dispatch_semaphore_t& semaphore);
    void noteWait(const dispatch_semaphore_t& semaphore, bool begins, bool signalled);
    void watchdog(const std::shared_ptr<NSRunLoopObserver>& mine, const dispatch_semaphore_t& semaphore);
    // The watchdog's checks after a time-out; false when it should end.
    bool handleTimeOut(const std::shared_ptr<NSRunLoopObserver>& mine, const dispatch_semaphore_t& semaphore);
    void reportOpenRecord();

    mutable std::mutex mutex_;  // guards observer_, semaphore_ and the wait progress below
    std::shared_ptr<NSRunLoopObserver> observer_;
    dispatch_semaphore_t semaphore_;
    uint64_t waitNumber_ = 0;
    bool waiting_ = false;
    uint64_t signalsTaken_ = 0;  // of the current start
    std::atomic<uint64_t> signalsGiven_{0};  // of the current start; reset under mutex_

    std::atomic<uint64_t> activity_{0};
    std::atomic<int32_t> watchdogs_{0};
};

// The hang feature's start: a new empty hang stack, then startMonitor. Main thread.
void RVSStartANRMonitoring();

}  // namespace rvs
