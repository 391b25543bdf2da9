/*
 * Holds a block and the monotonic time, in nanoseconds, at which it is due. A timer scheduled here
 * goes to the current thread's run loop, which fires it through fireScheduled, while fire runs the
 * block at once and leaves the due time alone. Validity and due time are atomics, so invalidate
 * and setFireDate can change them from another thread and then wake the loop.
 */
#include "platform/foundation/NSTimer.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/ClockWait.h"
#include "platform/foundation/NSRunLoop.h"

namespace {

// A repeating timer of no interval would fire without end.
constexpr double kMinInterval = 0.0001;

int64_t toNs(double seconds) { return static_cast<int64_t>(seconds * 1e9); }

}  // namespace

NSTimer::NSTimer(double interval, bool repeats, Block block)
    : interval_(interval > kMinInterval ? interval : kMinInterval),
      repeats_(repeats),
      block_(std::move(block)),
      fireNs_(platform::deadlineAfterSeconds(interval > 0 ? interval : 0)) {}

std::shared_ptr<NSTimer> NSTimer::timerWithTimeInterval(double interval, bool repeats, Block block) {
    return std::make_shared<NSTimer>(interval, repeats, std::move(block));
}

std::shared_ptr<NSTimer> NSTimer::timerWithMonotonicDeadline(int64_t deadlineNs, Block block) {
    auto timer = std::make_shared<NSTimer>(0, false, std::move(block));
    timer->fireNs_.store(deadlineNs);
    return timer;
}

std::shared_ptr<NSTimer> NSTimer::scheduledTimerWithTimeInterval(double interval, bool repeats, Block block) {
    auto timer = timerWithTimeInterval(interval, repeats, std::move(block));
    NSRunLoop::currentRunLoop()->addTimer(timer, NSDefaultRunLoopMode);
    return timer;
}

void NSTimer::fire() {
    if (!isValid()) return;
    if (!repeats_) valid_.store(false);
    // The block may drop the last other reference; this one keeps the timer and its block alive
    // until the call returns.
    auto keep = shared_from_this();
    if (block_) block_(*this);
}

void NSTimer::fireScheduled(int64_t nowNs) {
    if (!isValid()) return;
    if (repeats_) {
        int64_t step = toNs(interval_);
        int64_t next = fireNs_.load() + step;
        // Skips missed slots and lands strictly after now: due at 100 with step 10 and now 130,
        // next goes from 110 to 140.
        if (next <= nowNs) next += ((nowNs - next) / step + 1) * step;
        // Stored before the block runs, so a setFireDate made inside the block stands.
        fireNs_.store(next);
    } else {
        valid_.store(false);
    }
    auto keep = shared_from_this();
    if (block_) block_(*this);
}

void NSTimer::invalidate() {
    if (valid_.exchange(false)) wakeLoop();
}

platform::Date NSTimer::fireDate() const {
    const platform::Clock& clock = platform::Clock::current();
    return platform::Date{clock.nowMs() + (fireNs_.load() - clock.monotonicNs()) / 1'000'000};
}

void NSTimer::setFireDate(platform::Date date) {
    const platform::Clock& clock = platform::Clock::current();
    fireNs_.store(clock.monotonicNs() + (date.ms - clock.nowMs()) * 1'000'000);
    wakeLoop();
}

void NSTimer::wakeLoop() {
    std::shared_ptr<NSRunLoop> loop;
    {
        std::lock_guard lock(mutex_);
        loop = loop_.lock();
    }
    if (loop) loop->wakeUp();
}
