// Finds main-thread hangs: an observer on the main run loop's default mode notes each
// activity, and a watchdog on a thread of its own, waking once per threshold rather than per
// activity, reports the pass's record when the main thread stays busy in one activity
// for longer than the configured threshold. The main thread only stores a few words per
// activity, and signals the watchdog only when it wakes from a sleep during which the
// watchdog waited without deadline (after a whole threshold in which the main loop slept):
// a pass's record is made when someone needs it (a hang, a request started meanwhile),
// never on the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/foundation/Dispatch.h"

class NSRunLoopObserver;

namespace rvs {

class RVSVexa_iOSANREntity;

inline constexpr const char* kRVSANRMonitorThreadName = "rvs_anrMonitor";

class RVSVexa_iOSANRMonitor {
public:
    // The process's monitor, made on first use; it lives as long as the process.
    static RVSVexa_iOSANRMonitor& shareInstance();

    // On the main thread: installs the observer, runs the main run loop for 10 ms of
    // clock time (a manual clock must be advanced meanwhile) and starts the watchdog on
    // a thread named "rvs_anrMonitor". Nothing while the observer is installed.
    void startMonitor();
    // Removes the observer; the watchdog ends at its next time-out.
    void stopMonitor();

    std::shared_ptr<NSRunLoopObserver> observer() const;
    dispatch_semaphore_t semaphore() const;
    // The last activity the observer saw; 0 before the first and after the watchdog ended.
    uint64_t activity() const { return activity_.load(); }

    // The record of the main thread's current pass (from its wake-up to its next sleep),
    // made now when nobody asked for it before and pushed on the hang stack; nothing
    // while the main thread sleeps, before its first wake-up, after the pass's hang was
    // reported or without a hang stack. Any thread.
    std::shared_ptr<RVSVexa_iOSANREntity> openRecord();

    // Progress, for tests that move a manual clock: the number of the wait in which the
    // watchdog sits (its time-out counts from the clock as it was when the main thread
    // entered its activity, or when the wait began), 0 while it works or none runs.
    uint64_t parkedWait() const;
    int32_t runningWatchdogs() const { return watchdogs_.load(); }
    // Whether the watchdog waits without deadline for the main thread's next wake-up.
    bool parkedUntilWakeUp() const;

private:
    RVSVexa_iOSANRMonitor() = default;
    void callout(uint64_t activity);
    void noteWait(const dispatch_semaphore_t& semaphore, bool begins, bool parks);
    // The watchdog's wait while the main loop sleeps.
    void parkIdle(const dispatch_semaphore_t& semaphore, uint64_t seen);
    // Any thread: ends a wait of parkIdle, if one is on.
    void wakeParkedWatchdog();
    void watchdog(const std::shared_ptr<NSRunLoopObserver>& mine, const dispatch_semaphore_t& semaphore);
    // False (and the state of this start reset) when the observer is no longer this one's.
    bool stillRunning(const std::shared_ptr<NSRunLoopObserver>& mine, const dispatch_semaphore_t& semaphore);
    // The checks of a wait in which nothing happened on the main thread.
    void handleTimeOut();
    void reportOpenRecord();
    // Main thread, before it sleeps: the pass and its record end.
    void closePass();

    mutable std::mutex mutex_;  // guards observer_, semaphore_ and the wait progress below
    std::shared_ptr<NSRunLoopObserver> observer_;
    dispatch_semaphore_t semaphore_;  // the watchdog's sleep; signalled only to end an idle park
    dispatch_semaphore_t parkedOn_;   // the semaphore of the last idle park (kept: a waker may be late)
    uint64_t waitNumber_ = 0;
    bool waiting_ = false;
    bool waitParks_ = false;  // the wait has no deadline: it lasts until the next wake-up

    // Written by the observer on the main thread, read by the watchdog without waiting.
    std::atomic<uint64_t> activity_{0};
    std::atomic<uint64_t> activities_{0};    // how many the observer saw
    std::atomic<int64_t> busySinceNs_{0};    // clock when the current busy activity began
    std::atomic<int64_t> wakeNs_{0};         // clock of the pass's wake-up; 0: no pass open
    std::atomic<bool> recordOpen_{false};    // a record of the pass is on the hang stack
    std::atomic<bool> parkedIdle_{false};    // the watchdog waits without deadline for a wake-up

    std::mutex recordMutex_;  // makes and drops pass records one at a time
    int64_t recordWakeNs_ = 0;  // the wake-up of the record on the stack

    std::atomic<int32_t> watchdogs_{0};
};

// The hang feature's start: a new empty hang stack, then startMonitor. Main thread.
void RVSStartANRMonitoring();

}  // namespace rvs
