#include "platform/foundation/NSRunLoop.h"

#include <pthread.h>

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <utility>

#include "platform/foundation/Clock.h"
#include "platform/foundation/ClockWait.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/ForkLocks.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/NSTimer.h"

namespace {

using platform::kNoDeadline;

// How often runUntil looks at its predicate when nothing wakes the loop: the
// predicate may turn true on another thread without telling the loop.
constexpr auto kPredicatePoll = std::chrono::milliseconds(2);

thread_local uint64_t threadTurn = 0;
std::atomic<uint64_t> lastTurn{0};

// One callout of a run loop: a turn of the thread's.
class TurnScope {
public:
    TurnScope() : outer_(std::exchange(threadTurn, lastTurn.fetch_add(1, std::memory_order_relaxed) + 1)) {}
    ~TurnScope() { threadTurn = outer_; }
    TurnScope(const TurnScope&) = delete;
    TurnScope& operator=(const TurnScope&) = delete;

private:
    uint64_t outer_;
};
// Main-queue blocks moved out under one lock.
constexpr size_t kMainQueueChunk = 64;

bool inCommonModes(const NSRunLoopMode& mode) { return mode == NSDefaultRunLoopMode || mode == UITrackingRunLoopMode; }

bool covers(const std::vector<NSRunLoopMode>& modes, const NSRunLoopMode& mode) {
    if (modes.empty()) return inCommonModes(mode);
    for (const auto& m : modes)
        if (m == mode || (m == NSRunLoopCommonModes && inCommonModes(mode))) return true;
    return false;
}

int64_t deadlineForDate(platform::Date date) {
    if (date.ms >= platform::kDistantFuture.ms) return kNoDeadline;
    const platform::Clock& clock = platform::Clock::current();
    int64_t now = clock.monotonicNs();
    int64_t deltaMs = date.ms - clock.nowMs();
    return deltaMs <= 0 ? now : now + deltaMs * 1'000'000;
}

template <class T>
void addUnique(std::vector<std::shared_ptr<T>>& list, const std::shared_ptr<T>& item) {
    if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

// Most passes find one item due: the sort would still take a buffer from the heap.
template <class T>
void sortByOrder(std::vector<std::shared_ptr<T>>& list) {
    if (list.size() < 2) return;
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a->order() < b->order(); });
}

// Moves the items of `list` that are no longer valid to `released`, in order, and keeps
// the rest: the list lets go of nothing itself (see State's mutex).
template <class T>
void takeInvalid(std::vector<std::shared_ptr<T>>& list, std::vector<std::shared_ptr<T>>& released) {
    size_t kept = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        if (!list[i]->isValid())
            released.push_back(std::move(list[i]));
        else if (kept++ != i)
            list[kept - 1] = std::move(list[i]);
    }
    list.resize(kept);  // only moved-from, empty pointers go
}

// Moves `item` out of `list` to `released`; false when the list does not hold it.
template <class T>
bool takeItem(std::vector<std::shared_ptr<T>>& list, const std::shared_ptr<T>& item,
              std::vector<std::shared_ptr<T>>& released) {
    auto it = std::find(list.begin(), list.end(), item);
    if (it == list.end()) return false;
    released.push_back(std::move(*it));
    list.erase(it);
    return true;
}

// Versions of loops' observer lists, from one counter for all loops; never 0, which a
// run that has looked nothing up yet holds.
std::atomic<uint64_t> gObserverListVersions{0};
uint64_t nextObserverListVersion() { return gObserverListVersions.fetch_add(1, std::memory_order_relaxed) + 1; }

}  // namespace

uint64_t currentRunLoopTurn() { return threadTurn; }

namespace platform {

Date dateAfter(double seconds) {
    return Date{Clock::current().nowMs() + static_cast<int64_t>(seconds * 1000.0)};
}

}  // namespace platform

std::shared_ptr<NSRunLoopObserver> NSRunLoopObserver::create(uint64_t activities, bool repeats, int64_t order,
                                                             Callout callout) {
    return std::make_shared<NSRunLoopObserver>(activities, repeats, order, std::move(callout));
}

std::shared_ptr<NSRunLoopSource> NSRunLoopSource::create(int64_t order, std::function<void()> perform) {
    return std::make_shared<NSRunLoopSource>(order, std::move(perform));
}

void NSRunLoopSource::signal() {
    signalled_.store(true);
    std::vector<std::weak_ptr<NSRunLoop>> loops;
    {
        std::lock_guard lock(mutex_);
        loops = loops_;
    }
    for (auto& weak : loops)
        if (auto loop = weak.lock()) loop->wakeUp();
}

struct NSRunLoop::State {
    explicit State(bool main) : servesMainQueue(main) {
        // Every thread queues main-queue blocks: a fork must not leave the child this lock held.
        if (main)
            forkToken = platform::holdAcrossFork(platform::ForkLockRank::RunLoop, wait->mutex, wait,
                                                 [this] { forkedLocked(); });
    }
    ~State() { platform::forgetAcrossFork(forkToken); }

    struct Work {
        std::vector<NSRunLoopMode> modes;  // empty: the common modes
        std::function<void()> block;
    };
    struct Items {
        std::vector<std::shared_ptr<NSTimer>> timers;
        std::vector<std::shared_ptr<NSRunLoopObserver>> observers;
        std::vector<std::shared_ptr<NSRunLoopSource>> sources;
    };

    const bool servesMainQueue;
    uint64_t forkToken = 0;  // its lock's, held across a fork when it serves the main queue
    std::shared_ptr<platform::ClockWaitable> wait = platform::ClockWaitable::create();
    // Changes with every change of an observer list (under the mutex): a run's list of
    // the observers of its mode holds while it is the same.
    std::atomic<uint64_t> observersVersion{nextObserverListVersion()};
    // wait->mutex guards everything below. Nothing that holds what a block, timer,
    // observer or source captured is destroyed while it is held: such a destructor may
    // queue work on this very loop (the mutex is not recursive) or take locks of its
    // own, which would then nest inside this one. What leaves a list under the mutex
    // moves to a local declared before the lock, so that it goes after the unlock.
    std::deque<Work> work;
    std::deque<std::function<void()>> mainQueue;
    bool mainQueueBusy = false;  // a main-queue block is running: never start another one nested
    std::map<NSRunLoopMode, Items> modes;
    std::vector<NSRunLoopMode> running;  // modes of the active (nested) runs
    pthread_t runner{};                  // the thread of those runs
    bool stopRequested = false;
    // Set by wakeUp(), which invalidating a timer calls, and cleared by the wait it ends.
    bool wakeRequested = false;
    bool waiting = false;

    // The lists of the mode looked up last: a pass looks its mode up some ten times, and
    // a search of the map by name costs more than the look itself once the map holds a
    // mode. Modes are never taken out of the map and its nodes stay put, so only an
    // added mode (a change of its size) makes the lists stale.
    NSRunLoopMode lookedUp;
    size_t lookedUpAmong = 0;  // modes.size() then; 0: nothing looked up
    Items* lookedUpItems = nullptr;
    Items* lookedUpCommon = nullptr;

    // Calls f on the item lists that are live in `mode`.
    template <class F>
    void forMode(const NSRunLoopMode& mode, F f) {
        if (lookedUpAmong != modes.size() || mode != lookedUp) {
            auto it = modes.find(mode);
            lookedUpItems = it != modes.end() ? &it->second : nullptr;
            lookedUpCommon = nullptr;
            if (inCommonModes(mode))
                if (auto common = modes.find(NSRunLoopCommonModes); common != modes.end())
                    lookedUpCommon = &common->second;
            lookedUp = mode;
            lookedUpAmong = modes.size();
        }
        // Copied first: a look-up of another mode from f would replace them.
        Items* items = lookedUpItems;
        Items* common = lookedUpCommon;
        if (items) f(*items);
        if (common) f(*common);
    }

    // In a forked child, under the mutex: the parent's other threads are not there. Their run
    // (and the main-queue drain in it) has gone with them, and so have the condition's
    // waiters, for which a notify would otherwise wait for good.
    void forkedLocked() {
        if (!running.empty() && !pthread_equal(runner, pthread_self())) {
            running.clear();
            mainQueueBusy = false;
            stopRequested = false;
        }
        waiting = false;
        new (&wait->cv) std::condition_variable();
    }

    // Under the mutex.
    void observersChanged() { observersVersion.store(nextObserverListVersion(), std::memory_order_release); }

    bool workPending(const NSRunLoopMode& mode) const {
        for (const auto& w : work)
            if (covers(w.modes, mode)) return true;
        return false;
    }
    bool mainQueuePending(const NSRunLoopMode& mode) const {
        return servesMainQueue && inCommonModes(mode) && !mainQueueBusy && !mainQueue.empty();
    }
    bool sourcePending(const NSRunLoopMode& mode) {
        bool any = false;
        forMode(mode, [&](Items& items) {
            for (auto& s : items.sources) any = any || (s->isValid() && s->signalled_.load());
        });
        return any;
    }
    // Invalid timers stay in the lists until fireTimers or a wake-up takes them out.
    int64_t nextTimerNs(const NSRunLoopMode& mode) {
        int64_t next = kNoDeadline;
        forMode(mode, [&](Items& items) {
            for (auto& t : items.timers)
                if (t->isValid()) next = std::min(next, t->fireNs());
        });
        return next;
    }
    // Takes the mutex: takes the invalid timers of `mode` out of the lists and lets them go unlocked.
    void releaseInvalidTimers(const NSRunLoopMode& mode) {
        std::vector<std::shared_ptr<NSTimer>> released;
        std::lock_guard lock(wait->mutex);
        forMode(mode, [&](Items& items) { takeInvalid(items.timers, released); });
    }
    // Under the mutex: moves the invalid timers of every mode, run or not, to `released`.
    void takeInvalidTimers(std::vector<std::shared_ptr<NSTimer>>& released) {
        for (auto& [name, items] : modes) takeInvalid(items.timers, released);
    }
    bool hasInput(const NSRunLoopMode& mode) {
        if ((servesMainQueue && inCommonModes(mode)) || workPending(mode)) return true;
        bool any = nextTimerNs(mode) != kNoDeadline;
        forMode(mode, [&](Items& items) {
            for (auto& s : items.sources) any = any || s->isValid();
        });
        return any;
    }
};

struct NSRunLoop::Run {
    explicit Run(NSRunLoopMode m) : mode(std::move(m)) {}
    NSRunLoopMode mode;
    int64_t deadlineNs = kNoDeadline;
    std::optional<platform::RealTime> realCap;
    bool returnAfterHandled = false;
    bool endWhenEmpty = false;
    bool endWhenIdle = false;
    const std::function<bool()>* done = nullptr;
    bool pollDone = true;  // done may turn true without waking the loop
    // The observers live in the mode, in the order of their callouts, as the loop's
    // lists were at the version (0: not looked up yet).
    uint64_t observersVersion = 0;
    uint64_t observedActivities = 0;  // any of those observers'
    std::vector<std::shared_ptr<NSRunLoopObserver>> observers;
};

NSRunLoop::NSRunLoop(bool servesMainQueue) : state_(std::make_unique<State>(servesMainQueue)) {}
NSRunLoop::~NSRunLoop() = default;

std::shared_ptr<NSRunLoop> NSRunLoop::create(bool servesMainQueue) {
    return std::shared_ptr<NSRunLoop>(new NSRunLoop(servesMainQueue));
}

std::shared_ptr<NSRunLoop> NSRunLoop::currentRunLoop() { return NSThread::currentThread()->runLoop(); }
std::shared_ptr<NSRunLoop> NSRunLoop::mainRunLoop() { return NSThread::mainThread()->runLoop(); }

void NSRunLoop::performBlock(std::function<void()> block) { performInModes({}, std::move(block)); }

void NSRunLoop::performInModes(const std::vector<NSRunLoopMode>& modes, std::function<void()> block) {
    {
        std::lock_guard lock(state_->wait->mutex);
        state_->work.push_back({modes, std::move(block)});
    }
    state_->wait->cv.notify_all();
}

std::shared_ptr<NSTimer> NSRunLoop::performAfterDelay(double delay, std::function<void()> block) {
    auto timer = NSTimer::timerWithTimeInterval(delay, false, [block = std::move(block)](NSTimer&) { block(); });
    addTimer(timer, NSDefaultRunLoopMode);
    return timer;
}

void NSRunLoop::enqueueMainQueueBlock(std::function<void()> block) {
    bool wake;
    {
        std::lock_guard lock(state_->wait->mutex);
        state_->mainQueue.push_back(std::move(block));
        wake = state_->waiting;
    }
    if (wake) state_->wait->cv.notify_all();
}

void NSRunLoop::addTimer(const std::shared_ptr<NSTimer>& timer, const NSRunLoopMode& mode) {
    if (!timer || !timer->isValid()) return;
    {
        std::lock_guard timerLock(timer->mutex_);
        auto owner = timer->loop_.lock();
        if (owner && owner.get() != this) return;  // already scheduled on another loop
        timer->loop_ = weak_from_this();
    }
    {
        std::lock_guard lock(state_->wait->mutex);
        addUnique(state_->modes[mode].timers, timer);
    }
    wakeUp();
}

void NSRunLoop::addObserver(const std::shared_ptr<NSRunLoopObserver>& observer, const NSRunLoopMode& mode) {
    if (!observer) return;
    std::lock_guard lock(state_->wait->mutex);
    addUnique(state_->modes[mode].observers, observer);
    state_->observersChanged();
}

void NSRunLoop::removeObserver(const std::shared_ptr<NSRunLoopObserver>& observer, const NSRunLoopMode& mode) {
    std::vector<std::shared_ptr<NSRunLoopObserver>> released;
    std::lock_guard lock(state_->wait->mutex);
    if (auto it = state_->modes.find(mode); it != state_->modes.end() && takeItem(it->second.observers, observer, released))
        state_->observersChanged();
}

bool NSRunLoop::containsObserver(const std::shared_ptr<NSRunLoopObserver>& observer, const NSRunLoopMode& mode) const {
    std::lock_guard lock(state_->wait->mutex);
    auto it = state_->modes.find(mode);
    if (it == state_->modes.end()) return false;
    const auto& list = it->second.observers;
    return observer && observer->isValid() && std::find(list.begin(), list.end(), observer) != list.end();
}

void NSRunLoop::addSource(const std::shared_ptr<NSRunLoopSource>& source, const NSRunLoopMode& mode) {
    if (!source) return;
    {
        std::lock_guard sourceLock(source->mutex_);
        source->loops_.push_back(weak_from_this());
    }
    {
        std::lock_guard lock(state_->wait->mutex);
        addUnique(state_->modes[mode].sources, source);
    }
    wakeUp();
}

void NSRunLoop::removeSource(const std::shared_ptr<NSRunLoopSource>& source, const NSRunLoopMode& mode) {
    std::vector<std::shared_ptr<NSRunLoopSource>> released;
    std::lock_guard lock(state_->wait->mutex);
    if (auto it = state_->modes.find(mode); it != state_->modes.end()) takeItem(it->second.sources, source, released);
}

void NSRunLoop::wakeUp() {
    {
        std::lock_guard lock(state_->wait->mutex);
        state_->wakeRequested = true;
    }
    state_->wait->cv.notify_all();
}

void NSRunLoop::stop() {
    {
        std::lock_guard lock(state_->wait->mutex);
        state_->stopRequested = true;
    }
    state_->wait->cv.notify_all();
}

NSRunLoopMode NSRunLoop::currentMode() const {
    std::lock_guard lock(state_->wait->mutex);
    return state_->running.empty() ? NSRunLoopMode() : state_->running.back();
}

void NSRunLoop::run() {
    Run run(NSDefaultRunLoopMode);
    run.endWhenEmpty = true;
    runLoop(run);
}

bool NSRunLoop::runMode(const NSRunLoopMode& mode, platform::Date beforeDate) {
    Run run(mode);
    run.deadlineNs = deadlineForDate(beforeDate);
    run.returnAfterHandled = true;
    run.endWhenEmpty = true;
    return runLoop(run) != Result::Finished;
}

void NSRunLoop::runUntilDate(platform::Date date) {
    int64_t deadline = deadlineForDate(date);
    while (platform::Clock::current().monotonicNs() < deadline)
        if (!runMode(NSDefaultRunLoopMode, date)) return;
}

bool NSRunLoop::runUntil(const std::function<bool()>& done, double realTimeoutSeconds, const NSRunLoopMode& mode) {
    return runUntilPredicate(done, realTimeoutSeconds, mode, true);
}

bool NSRunLoop::runUntilWoken(const std::function<bool()>& done, double realTimeoutSeconds, const NSRunLoopMode& mode) {
    return runUntilPredicate(done, realTimeoutSeconds, mode, false);
}

bool NSRunLoop::runUntilPredicate(const std::function<bool()>& done, double realTimeoutSeconds,
                                  const NSRunLoopMode& mode, bool poll) {
    return pumpWithin(done, realTimeoutSeconds * platform::realWaitScale(), mode, poll);
}

void NSRunLoop::runFor(double realSeconds, const NSRunLoopMode& mode) {
    pumpWithin([] { return false; }, realSeconds, mode, true);
}

bool NSRunLoop::pumpWithin(const std::function<bool()>& done, double seconds, const NSRunLoopMode& mode, bool poll) {
    if (done()) return true;
    Run run(mode);
    run.realCap = std::chrono::steady_clock::now() + std::chrono::microseconds(static_cast<int64_t>(seconds * 1e6));
    run.done = &done;
    run.pollDone = poll;
    runLoop(run);
    return done();
}

void NSRunLoop::runUntilIdle(const NSRunLoopMode& mode) {
    Run run(mode);
    run.endWhenIdle = true;
    runLoop(run);
}

NSRunLoop::Result NSRunLoop::runLoop(Run& run) {
    State& s = *state_;
    const NSRunLoopMode& mode = run.mode;
    {
        std::lock_guard lock(s.wait->mutex);
        if (run.endWhenEmpty && !s.hasInput(mode)) return Result::Finished;
        if (s.running.empty()) s.runner = pthread_self();
        s.running.push_back(mode);
    }
    auto verdict = [&](bool handled) -> std::optional<Result> {
        {
            std::lock_guard lock(s.wait->mutex);
            if (s.stopRequested) {
                s.stopRequested = false;
                return Result::Stopped;
            }
        }
        if (run.done && (*run.done)()) return Result::Done;
        if (handled && run.returnAfterHandled) return Result::Handled;
        return std::nullopt;
    };

    callout(run, NSRunLoopEntry);
    Result result;
    for (;;) {
        callout(run, NSRunLoopBeforeTimers);
        callout(run, NSRunLoopBeforeSources);
        bool handled = performWork(mode);
        handled = performSources(mode) || handled;
        if (auto r = verdict(handled)) {
            result = *r;
            break;
        }
        bool didSomething = handled;

        callout(run, NSRunLoopBeforeWaiting);
        waitForInput(run);
        callout(run, NSRunLoopAfterWaiting);

        didSomething = fireTimers(mode) || didSomething;
        bool late = drainMainQueue(mode);
        late = performSources(mode) || late;
        late = performWork(mode) || late;
        didSomething = didSomething || late;
        if (auto r = verdict(handled || late)) {
            result = *r;
            break;
        }
        if (run.endWhenIdle && !didSomething) {
            result = Result::Idle;
            break;
        }
        if (platform::Clock::current().monotonicNs() >= run.deadlineNs ||
            (run.realCap && std::chrono::steady_clock::now() >= *run.realCap)) {
            result = Result::TimedOut;
            break;
        }
        if (run.endWhenEmpty) {
            std::lock_guard lock(s.wait->mutex);
            if (!s.hasInput(mode)) {
                result = Result::Finished;
                break;
            }
        }
    }
    callout(run, NSRunLoopExit);
    {
        std::lock_guard lock(s.wait->mutex);
        s.running.pop_back();
    }
    return result;
}

void NSRunLoop::waitForInput(const Run& run) {
    State& s = *state_;
    const NSRunLoopMode& mode = run.mode;
    auto ready = [&] {
        return s.stopRequested || s.wakeRequested || s.workPending(mode) || s.mainQueuePending(mode) ||
               s.sourcePending(mode);
    };
    // A timer invalidated in a mode this run does not look at would keep what its block
    // captured until that mode runs again: a wake-up (which invalidate() makes) takes the
    // invalid timers of every mode, and they go once the lock is free.
    std::vector<std::shared_ptr<NSTimer>> released;
    for (;;) {
        std::unique_lock lock(s.wait->mutex);
        int64_t deadline = run.endWhenIdle ? 0 : std::min(run.deadlineNs, s.nextTimerNs(mode));
        std::optional<platform::RealTime> cap = run.realCap;
        if (run.done && run.pollDone) cap = std::min(*cap, std::chrono::steady_clock::now() + kPredicatePoll);
        s.waiting = true;
        bool woken = s.wait->waitUntil(lock, deadline, ready, cap);
        s.waiting = false;
        if (std::exchange(s.wakeRequested, false)) s.takeInvalidTimers(released);
        if (woken || !run.done || !run.pollDone || platform::Clock::current().monotonicNs() >= deadline ||
            std::chrono::steady_clock::now() >= *run.realCap)
            return;
        lock.unlock();
        // Only the poll slice ended: stay asleep (no callouts) unless the predicate turned true.
        if ((*run.done)()) return;
    }
}

void NSRunLoop::callout(Run& run, uint64_t activity) {
    // Some four callouts a pass, mostly with the lists unchanged since the last: a run
    // keeps the observers it looked up, and while the loop's version is the same a
    // callout takes no lock and copies nothing. A loop run from a callout is a run of
    // its own, so the list stays whole.
    State& s = *state_;
    if (run.observersVersion != s.observersVersion.load(std::memory_order_acquire)) {
        run.observers.clear();
        run.observedActivities = 0;
        std::vector<std::shared_ptr<NSRunLoopObserver>> released;
        std::lock_guard lock(s.wait->mutex);
        run.observersVersion = s.observersVersion.load(std::memory_order_relaxed);
        s.forMode(run.mode, [&](State::Items& items) {
            // Invalidated ones go: no run calls them, so the version stays.
            takeInvalid(items.observers, released);
            for (auto& o : items.observers) {
                addUnique(run.observers, o);
                run.observedActivities |= o->activities_;
            }
        });
        sortByOrder(run.observers);
    }
    if (!(run.observedActivities & activity)) return;
    bool stale = false;
    for (const auto& o : run.observers) {
        if (!o->isValid()) {  // an earlier callout or another thread invalidated it
            stale = true;
            continue;
        }
        if (!(o->activities_ & activity)) continue;
        if (!o->repeats_) {
            o->invalidate();
            stale = true;
        }
        TurnScope turn;
        o->callout_(*o, activity);
    }
    if (!stale) return;
    std::vector<std::shared_ptr<NSRunLoopObserver>> released;
    std::lock_guard lock(s.wait->mutex);
    for (auto& [name, items] : s.modes) takeInvalid(items.observers, released);
    s.observersChanged();
}

bool NSRunLoop::performWork(const NSRunLoopMode& mode) {
    std::vector<std::function<void()>> ready;
    std::deque<State::Work> taken;
    {
        std::lock_guard lock(state_->wait->mutex);
        if (state_->work.empty()) return false;
        taken.swap(state_->work);
        for (auto& w : taken) {
            if (covers(w.modes, mode))
                ready.push_back(std::move(w.block));
            else
                state_->work.push_back(std::move(w));
        }
    }
    for (auto& block : ready) {
        TurnScope turn;
        if (block) block();
    }
    return !ready.empty();
}

bool NSRunLoop::performSources(const NSRunLoopMode& mode) {
    std::vector<std::shared_ptr<NSRunLoopSource>> ready, released;
    {
        std::lock_guard lock(state_->wait->mutex);
        state_->forMode(mode, [&](State::Items& items) {
            takeInvalid(items.sources, released);
            for (auto& src : items.sources)
                if (src->signalled_.exchange(false)) addUnique(ready, src);
        });
    }
    sortByOrder(ready);
    for (auto& src : ready) {
        TurnScope turn;
        if (src->isValid() && src->perform_) src->perform_();
    }
    return !ready.empty();
}

bool NSRunLoop::fireTimers(const NSRunLoopMode& mode) {
    int64_t now = platform::Clock::current().monotonicNs();
    std::vector<std::shared_ptr<NSTimer>> due, released;
    {
        std::lock_guard lock(state_->wait->mutex);
        state_->forMode(mode, [&](State::Items& items) {
            takeInvalid(items.timers, released);
            for (auto& t : items.timers)
                if (t->isValid() && t->fireNs() <= now) addUnique(due, t);
        });
    }
    std::stable_sort(due.begin(), due.end(), [](const auto& a, const auto& b) { return a->fireNs() < b->fireNs(); });
    for (auto& t : due) {
        TurnScope turn;
        t->fireScheduled(now);
    }
    // A fired one-shot timer (or one its block invalidated) goes now, not after the next
    // wait: what its block captured would otherwise live on while the loop sleeps.
    if (!due.empty()) state_->releaseInvalidTimers(mode);
    return !due.empty();
}

bool NSRunLoop::drainMainQueue(const NSRunLoopMode& mode) {
    State& s = *state_;
    size_t remaining;
    {
        std::lock_guard lock(s.wait->mutex);
        if (!s.mainQueuePending(mode)) return false;
        s.mainQueueBusy = true;
        remaining = s.mainQueue.size();  // blocks added meanwhile wait for the next pass
    }
    platform::ScopedCurrentQueue onMainQueue(dispatch_get_main_queue().get());
    std::vector<std::function<void()>> chunk;
    chunk.reserve(kMainQueueChunk);
    while (remaining > 0) {
        {
            std::lock_guard lock(s.wait->mutex);
            size_t n = std::min({remaining, kMainQueueChunk, s.mainQueue.size()});
            for (size_t i = 0; i < n; ++i) {
                chunk.push_back(std::exchange(s.mainQueue.front(), nullptr));  // pops an empty block
                s.mainQueue.pop_front();
            }
        }
        if (chunk.empty()) break;
        remaining -= chunk.size();
        for (auto& block : chunk) {
            TurnScope turn;
            if (block) block();
        }
        chunk.clear();
    }
    std::lock_guard lock(s.wait->mutex);
    s.mainQueueBusy = false;
    return true;
}
