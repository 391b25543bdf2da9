#include "RVSAppAgent/core/RVSVexa_iOSANRMonitor.h"

#include "RVSAppAgent/core/RVSAgentState.h"
#include "RVSAppAgent/core/RVSImageUtilities.h"
#include "RVSAppAgent/core/RVSUIServices.h"
#include "RVSAppAgent/core/RVSVexa_iOSANREntity.h"
#include "RVSAppAgent/core/RVSVexa_iOSANRManager.h"
#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "RVSAppAgent/core/_priv_RVSProbe.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/foundation/NSThread.h"

namespace rvs {

RVSVexa_iOSANRMonitor& RVSVexa_iOSANRMonitor::shareInstance() {
    static auto* monitor = new RVSVexa_iOSANRMonitor;  // never destroyed: the watchdog outlives exit
    return *monitor;
}

std::shared_ptr<NSRunLoopObserver> RVSVexa_iOSANRMonitor::observer() const {
    std::lock_guard guard(mutex_);
    return observer_;
}

dispatch_semaphore_t RVSVexa_iOSANRMonitor::semaphore() const {
    std::lock_guard guard(mutex_);
    return semaphore_;
}

uint64_t RVSVexa_iOSANRMonitor::parkedWait() const {
    std::lock_guard guard(mutex_);
    return waiting_ ? waitNumber_ : 0;
}

void RVSVexa_iOSANRMonitor::startMonitor() {
    std::shared_ptr<NSRunLoopObserver> observer;
    dispatch_semaphore_t semaphore;
    {
        std::lock_guard guard(mutex_);
        if (observer_) return;
        semaphore = dispatch_semaphore_create(0);
        observer = NSRunLoopObserver::create(NSRunLoopAllActivities, true, 0,
                                             [this](NSRunLoopObserver&, uint64_t activity) { callout(activity); });
        observer_ = observer;
        semaphore_ = semaphore;
    }
    auto mainLoop = NSRunLoop::mainRunLoop();
    // Tracking and other modes never reach the observer.
    mainLoop->addObserver(observer, NSDefaultRunLoopMode);
    if (NSThread::isMainThread()) mainLoop->runUntilDate(platform::dateAfter(0.01));
    ++watchdogs_;
    // A thread of its own rather than a queue's: it waits for good, and a pool worker
    // taken for good makes the pool start another for everyone else's blocks. Past its
    // start it allocates nothing until a hang, so it adds no memory of its own.
    auto thread = NSThread::initWithBlock([this, observer, semaphore] { watchdog(observer, semaphore); });
    thread->setName(kRVSANRMonitorThreadName);
    thread->start();
}

void RVSVexa_iOSANRMonitor::stopMonitor() {
    std::shared_ptr<NSRunLoopObserver> observer;
    {
        std::lock_guard guard(mutex_);
        observer.swap(observer_);
    }
    if (!observer) return;
    NSRunLoop::mainRunLoop()->removeObserver(observer, NSDefaultRunLoopMode);
    observer->invalidate();
    wakeParkedWatchdog();  // a watchdog parked without deadline ends now
}

// Runs for every activity of the main loop: a clock read on the two busy activities, a
// few stores, nothing that waits or wakes another thread.
void RVSVexa_iOSANRMonitor::callout(uint64_t activity) {
    if (activity == NSRunLoopAfterWaiting || activity == NSRunLoopBeforeSources) {
        const int64_t now = platform::Clock::current().monotonicNs();
        busySinceNs_.store(now, std::memory_order_relaxed);
        // A pass that never slept keeps the wake-up that opened it.
        if (activity == NSRunLoopAfterWaiting && wakeNs_.load(std::memory_order_relaxed) == 0) {
            wakeNs_.store(now, std::memory_order_relaxed);
        }
    } else if (activity == NSRunLoopBeforeWaiting) {
        closePass();
    }
    activity_.store(activity, std::memory_order_relaxed);
    // Ordered before the look at parkedIdle_, which pairs with the watchdog's store of it
    // before its look at the count: either it sees this activity or this sees it parked.
    activities_.fetch_add(1, std::memory_order_seq_cst);
    if (activity == NSRunLoopAfterWaiting && parkedIdle_.load(std::memory_order_seq_cst)) wakeParkedWatchdog();
}

void RVSVexa_iOSANRMonitor::wakeParkedWatchdog() {
    if (!parkedIdle_.exchange(false)) return;  // another waker was first
    dispatch_semaphore_t semaphore;
    {
        std::lock_guard guard(mutex_);
        semaphore = parkedOn_;
    }
    dispatch_semaphore_signal(semaphore);
}

void RVSVexa_iOSANRMonitor::closePass() {
    wakeNs_.store(0, std::memory_order_relaxed);
    if (!recordOpen_.load(std::memory_order_acquire)) return;
    std::lock_guard guard(recordMutex_);
    if (auto stack = RVSAgentState::anrStack()) stack->pop();
    recordWakeNs_ = 0;
    recordOpen_.store(false, std::memory_order_release);
}

std::shared_ptr<RVSVexa_iOSANREntity> RVSVexa_iOSANRMonitor::openRecord() {
    auto stack = RVSAgentState::anrStack();
    if (!stack) return nullptr;
    std::lock_guard guard(recordMutex_);
    const int64_t wake = wakeNs_.load(std::memory_order_relaxed);
    if (wake == 0) return nullptr;
    if (recordWakeNs_ == wake) {
        if (auto top = std::dynamic_pointer_cast<RVSVexa_iOSANREntity>(stack->peer())) return top;
    }
    // A record of an earlier pass that a sleep did not see go is dropped.
    stack->clearStack();
    const auto& clock = platform::Clock::current();
    const int64_t wakeMs = clock.nowMs() - (clock.monotonicNs() - wake) / 1'000'000;
    auto entity = RVSVexa_iOSANREntity::initWokenAt(wakeMs);
    entity->cpuUsageBeforeANR = RVSCPUUsagePercent();
    stack->push(entity);
    recordWakeNs_ = wake;
    recordOpen_.store(true, std::memory_order_release);
    return entity;
}

void RVSVexa_iOSANRMonitor::noteWait(const dispatch_semaphore_t& semaphore, bool begins, bool parks) {
    std::lock_guard guard(mutex_);
    // Progress is that of the current start's watchdog only.
    if (semaphore_ != semaphore) return;
    if (begins) ++waitNumber_;
    waiting_ = begins;
    waitParks_ = parks;
}

bool RVSVexa_iOSANRMonitor::parkedUntilWakeUp() const {
    std::lock_guard guard(mutex_);
    return waiting_ && waitParks_;
}

bool RVSVexa_iOSANRMonitor::stillRunning(const std::shared_ptr<NSRunLoopObserver>& mine,
                                         const dispatch_semaphore_t& semaphore) {
    std::lock_guard guard(mutex_);
    if (observer_ == mine) return true;
    // A later start owns the semaphore it made: only this watchdog's own state is reset.
    if (semaphore_ == semaphore) {
        semaphore_ = nullptr;
        activity_.store(0);
    }
    return false;
}

// Sleeps until the main thread has been in its busy activity for the threshold (or for
// a threshold from now when it was just examined or sleeps), then looks whether anything
// happened meanwhile. Its looks are never more than a threshold apart, so a hang is seen
// when it reaches the threshold. A main loop that slept through a whole wait parks it
// until the next wake-up: a main thread that sleeps and wakes often never wakes it, a
// quiet one costs no time-outs.
void RVSVexa_iOSANRMonitor::watchdog(const std::shared_ptr<NSRunLoopObserver>& mine,
                                     const dispatch_semaphore_t& semaphore) {
    auto& config = _priv_RVSConfig::sharedConfig();
    uint64_t seen = activities_.load(std::memory_order_acquire);
    bool examined = false;  // the last wait ended with nothing new and was examined
    bool quiet = false;     // ... and the main loop slept throughout
    for (;;) {
        // Read before every wait, so a new configuration applies from the next one.
        const int64_t threshold = config.anrThreshold() * static_cast<int64_t>(NSEC_PER_MSEC);
        const uint64_t activity = activity_.load(std::memory_order_relaxed);
        const bool busy = activity == NSRunLoopAfterWaiting || activity == NSRunLoopBeforeSources;
        const int64_t since = busySinceNs_.load(std::memory_order_relaxed);
        const dispatch_time_t deadline = busy && !examined && since > 0
                                             ? dispatch_time(static_cast<dispatch_time_t>(since), threshold)
                                             : dispatch_time(DISPATCH_TIME_NOW, threshold);
        const bool park = quiet && activity == NSRunLoopBeforeWaiting;
        // A busy activity already past its threshold is examined at once, without a wait.
        const bool due = !park && platform::Clock::current().monotonicNs() >= static_cast<int64_t>(deadline);
        if (!due) {
            noteWait(semaphore, true, park);
            if (park) {
                parkIdle(semaphore, seen);
            } else {
                dispatch_semaphore_wait(semaphore, deadline);
            }
            noteWait(semaphore, false, false);
        }
        if (!config.sdk_enabled()) {
            if (observer() == mine) stopMonitor();
            break;
        }
        if (!stillRunning(mine, semaphore)) break;
        const uint64_t now = activities_.load(std::memory_order_acquire);
        if (now != seen) {
            // The main thread moved on: watch its current activity from its beginning.
            seen = now;
            examined = false;
            quiet = false;
            continue;
        }
        examined = true;
        quiet = activity_.load(std::memory_order_relaxed) == NSRunLoopBeforeWaiting;
        handleTimeOut();
    }
    --watchdogs_;
}

// While the main thread sleeps it cannot hang: no deadline, the next wake-up's callout
// (or stopMonitor) signals. The count is read again after parkedIdle_ is set, so an
// activity that came after `seen` either is seen here or finds the watchdog parked.
void RVSVexa_iOSANRMonitor::parkIdle(const dispatch_semaphore_t& semaphore, uint64_t seen) {
    {
        std::lock_guard guard(mutex_);
        parkedOn_ = semaphore;
    }
    parkedIdle_.store(true, std::memory_order_seq_cst);
    const bool moved = activities_.load(std::memory_order_seq_cst) != seen;
    // A waker that took the flag first has signalled or is about to: that signal is taken.
    if (moved && parkedIdle_.exchange(false)) return;
    dispatch_semaphore_wait(semaphore, DISPATCH_TIME_FOREVER);
}

void RVSVexa_iOSANRMonitor::handleTimeOut() {
    if (NSRunLoop::mainRunLoop()->currentMode() != NSDefaultRunLoopMode) return;
    const uint64_t activity = activity_.load();
    // Before waiting (32) and the rest mean an idle main thread, not a hung one.
    if (activity != NSRunLoopAfterWaiting && activity != NSRunLoopBeforeSources) return;
    if (RVSAgentState::inBackground()) return;
    reportOpenRecord();
}

void RVSVexa_iOSANRMonitor::reportOpenRecord() {
    auto stack = RVSAgentState::anrStack();
    if (!stack) return;
    const int64_t wake = wakeNs_.load(std::memory_order_relaxed);
    if (auto entity = openRecord()) {
        auto& config = _priv_RVSConfig::sharedConfig();
        entity->anr_tracks = RVSRenderUITrail(config.CRASH_TRAIL_NODES_MAX_COUNT());
        entity->anr_os_build_version = RVSSysctlString("kern.osversion").value_or("");
        entity->device_data = _priv_RVSProbe::getANRDeviceData();
        entity->app_info_override = _priv_RVSProbe::getANRAppInfoOverride();
        entity->cpuUsageInANR = RVSCPUUsagePercent();
        entity->setupAdditionalinfo();
        entity->setupImageListAndStackTraceFromAddresses(RVSMainThreadBacktrace());
        // A record whose stack could not be read says nothing: it is dropped.
        if (!entity->anr_stack_trace.empty()) RVSVexa_iOSANRManager::shareInstance()->logANREntity(entity);
    }
    // The pass is done with: later time-outs of the same hang find no record.
    std::lock_guard guard(recordMutex_);
    int64_t expected = wake;
    if (wake != 0) wakeNs_.compare_exchange_strong(expected, 0);
    stack->clearStack();
    recordWakeNs_ = 0;
    recordOpen_.store(false, std::memory_order_release);
}

void RVSStartANRMonitoring() {
    RVSAgentState::setANRStack(RVSANRStackType::defaultStack());
    RVSVexa_iOSANRMonitor::shareInstance().startMonitor();
}

}  // namespace rvs
