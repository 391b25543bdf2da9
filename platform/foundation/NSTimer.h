// NSTimer: one-shot and repeating timers that fire on the run loop they were added
// to. Repeating timers keep their schedule: missed fires collapse into one.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/foundation/PropertyList.h"

class NSRunLoop;

class NSTimer : public std::enable_shared_from_this<NSTimer> {
public:
    using Block = std::function<void(NSTimer&)>;

    // Added to the current thread's run loop in the default mode.
    static std::shared_ptr<NSTimer> scheduledTimerWithTimeInterval(double interval, bool repeats, Block block);
    // Not scheduled: hand it to NSRunLoop::addTimer.
    static std::shared_ptr<NSTimer> timerWithTimeInterval(double interval, bool repeats, Block block);
    // A one-shot timer due when the installed clock's monotonic time reaches `deadlineNs`.
    static std::shared_ptr<NSTimer> timerWithMonotonicDeadline(int64_t deadlineNs, Block block);

    // Runs the block now. A one-shot timer is then invalid; a repeating one keeps its schedule.
    void fire();
    // Stops the timer for good; allowed from any thread and from inside its own block.
    void invalidate();
    bool isValid() const { return valid_.load(); }
    platform::Date fireDate() const;
    void setFireDate(platform::Date date);
    // The repeat interval; 0 for a one-shot timer.
    double timeInterval() const { return repeats_ ? interval_ : 0; }

    NSTimer(double interval, bool repeats, Block block);  // use the factories above

private:
    friend class NSRunLoop;
    int64_t fireNs() const { return fireNs_.load(); }
    // Fires at time `nowNs` on the run loop and moves a repeating timer to its next slot after `nowNs`.
    void fireScheduled(int64_t nowNs);
    void wakeLoop();

    const double interval_;
    const bool repeats_;
    const Block block_;
    std::atomic<int64_t> fireNs_;
    std::atomic<bool> valid_{true};
    std::mutex mutex_;  // guards loop_
    std::weak_ptr<NSRunLoop> loop_;
};
