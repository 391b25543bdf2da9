#include "RVSAppAgent/core/RVSVexa_iOSANRMonitor.h"

#include "RVSAppAgent/core/RVSAgentState.h"
#include "RVSAppAgent/core/RVSImageUtilities.h"
#include "RVSAppAgent/core/RVSUIServices.h"
#include "RVSAppAgent/core/RVSVexa_iOSANREntity.h"
#include "RVSAppAgent/core/RVSVexa_iOSANRManager.h"
#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "RVSAppAgent/core/_priv_RVSProbe.h"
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
    return waiting_ && signalsTaken_ == signalsGiven_.load() ? waitNumber_ : 0;
}

void RVSVexa_iOSANRMonitor::startMonitor() {
    std::shared_ptr<NSRunLoopObserver> observer;
    dispatch_semaphore_t semaphore;
    {
        std::lock_guard guard(mutex_);
        if (observer_) return;
        semaphore = dispatch_semaphore_create(0);
        observer = NSRunLoopObserver::create(NSRunLoopAllActivities, true, 0,
                                             [this, semaphore](NSRunLoopObserver&, uint64_t activity) {
                                                 callout(activity, semaphore);
                                             });
        observer_ = observer;
        semaphore_ = semaphore;
        signalsGiven_ = 0;
        signalsTaken_ = 0;
    }
    auto mainLoop = NSRunLoop::mainRunLoop();
    // Tracking and other modes never reach the observer.
    mainLoop->addObserver(observer, NSDefaultRunLoopMode);
    if (NSThread::isMainThread()) mainLoop->runUntilDate(platform::dateAfter(0.01));
    ++watchdogs_;
    dispatch_async(dispatch_queue_create(kRVSANRMonitorQueueLabel, DISPATCH_QUEUE_SERIAL),
                   [this, observer, semaphore] { watchdog(observer, semaphore); });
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
}

void RVSVexa_iOSANRMonitor::callout(uint64_t activity, const dispatch_semaphore_t& semaphore) {
    activity_.store(activity);
    if (auto stack = RVSAgentState::anrStack()) {
        if (activity == NSRunLoopAfterWaiting && stack->isEmpty()) {
            auto entity = RVSVexa_iOSANREntity::init();
            entity->cpuUsageBeforeANR = RVSCPUUsagePercent();
            stack->push(entity);
        } else if (activity == NSRunLoopBeforeWaiting) {
            stack->pop();
        }
    }
    ++signalsGiven_;
    dispatch_semaphore_signal(semaphore);
}

void RVSVexa_iOSANRMonitor::noteWait(const dispatch_semaphore_t& semaphore, bool begins, bool signalled) {
    std::lock_guard guard(mutex_);
    // Progress is that of the current start's watchdog only.
    if (semaphore_ != semaphore) return;
    if (begins) ++waitNumber_;
    waiting_ = begins;
    if (signalled) ++signalsTaken_;
}

void RVSVexa_iOSANRMonitor::watchdog(const std::shared_ptr<NSRunLoopObserver>& mine,
                                     const dispatch_semaphore_t& semaphore) {
    auto& config = _priv_RVSConfig::sharedConfig();
    for (;;) {
        // Read before every wait, so a new configuration applies from the next one.
        const dispatch_time_t deadline = dispatch_time(DISPATCH_TIME_NOW, config.anrThreshold() * NSEC_PER_MSEC);
        noteWait(semaphore, true, false);
        const bool signalled = dispatch_semaphore_wait(semaphore, deadline) == 0;
        noteWait(semaphore, false, signalled);
        if (!config.sdk_enabled()) {
            if (observer() == mine) stopMonitor();
            break;
        }
        if (signalled) continue;
        if (!handleTimeOut(mine, semaphore)) break;
    }
    --watchdogs_;
}

bool RVSVexa_iOSANRMonitor::handleTimeOut(const std::shared_ptr<NSRunLoopObserver>& mine,
                                          const dispatch_semaphore_t& semaphore) {
    {
        std::lock_guard guard(mutex_);
        // A later start owns the semaphore it made: only this watchdog's own state is reset.
        if (observer_ != mine) {
            if (semaphore_ == semaphore) {
                semaphore_ = nullptr;
                activity_.store(0);
            }
            return false;
        }
    }
    if (NSRunLoop::mainRunLoop()->currentMode() != NSDefaultRunLoopMode) return true;
    const uint64_t activity = activity_.load();
    // Before waiting (32) and the rest mean an idle main thread, not a hung one.
    if (activity != NSRunLoopAfterWaiting && activity != NSRunLoopBeforeSources) return true;
    if (RVSAgentState::inBackground()) return true;
    reportOpenRecord();
    return true;
}

void RVSVexa_iOSANRMonitor::reportOpenRecord() {
    auto stack = RVSAgentState::anrStack();
    if (!stack) return;
    if (auto entity = std::dynamic_pointer_cast<RVSVexa_iOSANREntity>(stack->peer())) {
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
    stack->clearStack();
}

void RVSStartANRMonitoring() {
    RVSAgentState::setANRStack(RVSANRStackType::defaultStack());
    RVSVexa_iOSANRMonitor::shareInstance().startMonitor();
}

}  // namespace rvs
