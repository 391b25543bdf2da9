// NSRunLoop: the event loop of one thread (work items, timers, signalled sources and
// observers of its activities, by mode). The main thread's loop also runs the main queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/PropertyList.h"

class NSRunLoop;
class NSTimer;

using NSRunLoopMode = std::string;
// Never destroyed: threads whose run loops outlive the return from main (the URL
// protocol thread, queue threads) still compare against them while the statics go.
inline const NSRunLoopMode& NSDefaultRunLoopMode = *new NSRunLoopMode("NSDefaultRunLoopMode");
inline const NSRunLoopMode& UITrackingRunLoopMode = *new NSRunLoopMode("UITrackingRunLoopMode");
// Items added for the common modes are live in both modes above.
inline const NSRunLoopMode& NSRunLoopCommonModes = *new NSRunLoopMode("NSRunLoopCommonModes");

// The run-loop turn this thread is in: a number of its own for each block, timer, source and
// observer that a run loop of this thread calls out to (a nested loop's turn is a turn of its
// own, and the outer one's number comes back after it), 0 outside any. What waits for other
// threads bounds its waits per turn with it.
uint64_t currentRunLoopTurn();

enum NSRunLoopActivity : uint64_t {
    NSRunLoopEntry = 1,
    NSRunLoopBeforeTimers = 2,
    NSRunLoopBeforeSources = 4,
    NSRunLoopBeforeWaiting = 32,
    NSRunLoopAfterWaiting = 64,
    NSRunLoopExit = 128,
    NSRunLoopAllActivities = 0x0FFFFFFF,
};

// Called on the loop's thread for each activity in its mask, lowest order first.
class NSRunLoopObserver {
public:
    using Callout = std::function<void(NSRunLoopObserver&, uint64_t activity)>;
    static std::shared_ptr<NSRunLoopObserver> create(uint64_t activities, bool repeats, int64_t order, Callout callout);

    // A one-shot observer is invalidated after its first callout.
    void invalidate() { valid_.store(false); }
    bool isValid() const { return valid_.load(); }
    uint64_t activities() const { return activities_; }
    int64_t order() const { return order_; }

    NSRunLoopObserver(uint64_t activities, bool repeats, int64_t order, Callout callout)
        : activities_(activities), repeats_(repeats), order_(order), callout_(std::move(callout)) {}

private:
    friend class NSRunLoop;
    const uint64_t activities_;
    const bool repeats_;
    const int64_t order_;
    const Callout callout_;
    std::atomic<bool> valid_{true};
};

// A source that runs its block on the loop's thread once after each signal.
class NSRunLoopSource {
public:
    static std::shared_ptr<NSRunLoopSource> create(int64_t order, std::function<void()> perform);

    // From any thread: marks the source and wakes the loops it is in.
    void signal();
    void invalidate() { valid_.store(false); }
    bool isValid() const { return valid_.load(); }
    int64_t order() const { return order_; }

    NSRunLoopSource(int64_t order, std::function<void()> perform) : order_(order), perform_(std::move(perform)) {}

private:
    friend class NSRunLoop;
    const int64_t order_;
    const std::function<void()> perform_;
    std::atomic<bool> valid_{true}, signalled_{false};
    std::mutex mutex_;  // guards loops_
    std::vector<std::weak_ptr<NSRunLoop>> loops_;
};

namespace platform {

// A date that never comes (run "until the distant future").
inline constexpr Date kDistantFuture{INT64_C(63113904000000)};
// Now plus `seconds` on the installed clock.
Date dateAfter(double seconds);

}  // namespace platform

class NSRunLoop : public std::enable_shared_from_this<NSRunLoop> {
public:
    static std::shared_ptr<NSRunLoop> currentRunLoop();
    static std::shared_ptr<NSRunLoop> mainRunLoop();
    // Made by NSThread::runLoop(); `servesMainQueue` for the main thread's loop.
    static std::shared_ptr<NSRunLoop> create(bool servesMainQueue);
    ~NSRunLoop();

    // Work items, in order, from any thread: in the common modes or in the modes given.
    void performBlock(std::function<void()> block);
    void performInModes(const std::vector<NSRunLoopMode>& modes, std::function<void()> block);
    // A one-shot timer in the default mode; invalidate it to cancel.
    std::shared_ptr<NSTimer> performAfterDelay(double delay, std::function<void()> block);

    // All of these are safe from any thread. A timer belongs to one loop only.
    void addTimer(const std::shared_ptr<NSTimer>& timer, const NSRunLoopMode& mode);
    void addObserver(const std::shared_ptr<NSRunLoopObserver>& observer, const NSRunLoopMode& mode);
    void removeObserver(const std::shared_ptr<NSRunLoopObserver>& observer, const NSRunLoopMode& mode);
    bool containsObserver(const std::shared_ptr<NSRunLoopObserver>& observer, const NSRunLoopMode& mode) const;
    void addSource(const std::shared_ptr<NSRunLoopSource>& source, const NSRunLoopMode& mode);
    void removeSource(const std::shared_ptr<NSRunLoopSource>& source, const NSRunLoopMode& mode);

    // Runs the default mode until stop(); returns at once when the mode has nothing to run.
    void run();
    // Runs `mode` until a source, work item or main-queue block was handled, the date
    // passed or stop() was called. False when the mode had nothing to run.
    bool runMode(const NSRunLoopMode& mode, platform::Date beforeDate);
    // Runs the default mode again and again until the date.
    void runUntilDate(platform::Date date);
    // Ends the innermost run now, or the next run when none is active.
    void stop();
    void wakeUp();
    // The mode of the innermost active run; "" while not running. Any thread may ask.
    NSRunLoopMode currentMode() const;

    // For tests: pumps `mode` until done() holds or `realTimeoutSeconds` of real
    // (steady) time pass, so a manual clock can never hang a test. Returns done(). The
    // time is stretched by platform::realWaitScale(): every such wait suits a slower build.
    bool runUntil(const std::function<bool()>& done, double realTimeoutSeconds = 10,
                  const NSRunLoopMode& mode = NSDefaultRunLoopMode);
    // As runUntil, for a predicate that turns true only together with a wakeUp() or a
    // main-queue block: it is not polled, so a long wait costs no wake-ups.
    bool runUntilWoken(const std::function<bool()>& done, double realTimeoutSeconds,
                       const NSRunLoopMode& mode = NSDefaultRunLoopMode);
    // For tests: pumps `mode` for `realSeconds` of real time, not stretched: a pause whose
    // length is part of what the test checks (a reply still on its way, a toast still up).
    void runFor(double realSeconds, const NSRunLoopMode& mode = NSDefaultRunLoopMode);
    // For tests: runs `mode` without waiting until nothing is left to do now.
    void runUntilIdle(const NSRunLoopMode& mode = NSDefaultRunLoopMode);

    // Dispatch's main queue: blocks run in the common modes after the after-waiting
    // callout, one at a time and never nested.
    void enqueueMainQueueBlock(std::function<void()> block);

private:
    struct State;
    struct Run;
    enum class Result { Finished, Stopped, TimedOut, Handled, Done, Idle };

    explicit NSRunLoop(bool servesMainQueue);
    Result runLoop(Run& run);
    // Pumps `mode` until done() or `seconds` of real time, as given.
    bool pumpWithin(const std::function<bool()>& done, double seconds, const NSRunLoopMode& mode, bool poll);
    bool runUntilPredicate(const std::function<bool()>& done, double realTimeoutSeconds, const NSRunLoopMode& mode,
                           bool poll);
    void waitForInput(const Run& run);
    void callout(Run& run, uint64_t activity);
    bool performWork(const NSRunLoopMode& mode);
    bool performSources(const NSRunLoopMode& mode);
    bool fireTimers(const NSRunLoopMode& mode);
    bool drainMainQueue(const NSRunLoopMode& mode);

    std::unique_ptr<State> state_;
};
