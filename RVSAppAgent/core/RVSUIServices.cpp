// The traced calls' readings: one sample of resident memory and processor use that every
// traced call loads with a few atomics. The refresher, a thread of its own, takes a new
// sample a little before the current one reaches kRVSTraceReadingsMaxAgeMs as long as a
// traced call took the current one, and parks otherwise. A traced call that finds the
// sample too old (the refresher parked, or ran late) takes one itself and wakes it: so a
// busy app reads /proc about once a second, off the tracing threads, and a quiet one not
// at all.
#include "RVSAppAgent/core/RVSUIServices.h"

#include <pthread.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <utility>

#include "RVSAppAgent/core/_priv_RVSDevice.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/ClockWait.h"
#include "platform/foundation/NSThread.h"

namespace rvs {
namespace {

std::mutex gTrailMutex;  // guards gTrailRenderer
RVSUITrailRenderer gTrailRenderer;

// The traced calls' sample. Its two figures are stored apart: a reader that sees one of
// a sample and one of the next gets two valid readings.
constexpr int64_t kNoSample = std::numeric_limits<int64_t>::min();
std::atomic<int64_t> gSampleAtMs{kNoSample};  // monotonic
std::atomic<int64_t> gSampleMemoryMB{0};
std::atomic<int32_t> gSampleCPUPercent{0};
std::atomic<bool> gSampleTaken{false};  // by a traced call since the last refresh

// The refresher takes the next sample this long after the last, so that traced calls
// rarely find it past kRVSTraceReadingsMaxAgeMs and read one themselves.
constexpr int64_t kRefreshAfterMs = kRVSTraceReadingsMaxAgeMs * 9 / 10;
// The longest real wait between two looks at the installed clock: a clock installed
// while the refresher waits for another's deadline is noticed after it.
constexpr auto kLongestRefresherWait = std::chrono::seconds(2);

// Whether a sample taken at `atMs` is younger than `ageMs` at `now`; a sample from the
// future (another clock was installed since) is not.
bool sampleYoungerThan(int64_t atMs, int64_t now, int64_t ageMs) {
    return atMs != kNoSample && now - atMs < ageMs && atMs - now < ageMs;
}

void takeSample(int64_t now) {
    gSampleMemoryMB.store(RVSResidentMemoryMB(), std::memory_order_relaxed);
    gSampleCPUPercent.store(static_cast<int32_t>(RVSCPUUsagePercent()), std::memory_order_relaxed);
    gSampleAtMs.store(now, std::memory_order_release);
}

// A thread of its own rather than a queue's delayed block: a dispatch_after made from a
// traced call on a busy pool worker starts another worker, which stays for good.
class ReadingsRefresher {
public:
    // Never destroyed: traced calls run during exit. A forked child makes a new one on its
    // first wake: its copy of the parent's has no thread, and its mutex may be held.
    static ReadingsRefresher& shared() {
        static const bool watchingForks =
            ::pthread_atfork(nullptr, nullptr, [] { slot().store(nullptr, std::memory_order_relaxed); }) == 0;
        (void)watchingForks;
        ReadingsRefresher* refresher = slot().load(std::memory_order_acquire);
        if (refresher) return *refresher;
        auto* made = new ReadingsRefresher;
        if (slot().compare_exchange_strong(refresher, made, std::memory_order_acq_rel)) return *made;
        delete made;  // another thread's was kept
        return *refresher;
    }

    // From a traced call that found the sample too old: one load unless it parked.
    void wake() {
        if (running_.load(std::memory_order_relaxed)) return;
        bool start = false;
        {
            std::lock_guard guard(waitable_->mutex);
            if (running_.load(std::memory_order_relaxed)) return;
            running_.store(true, std::memory_order_relaxed);
            start = !std::exchange(started_, true);
        }
        if (!start) {
            waitable_->cv.notify_all();
            return;
        }
        auto thread = NSThread::initWithBlock([this] { run(); });
        thread->setName(kRVSTraceReadingsThreadName);
        thread->start();
    }

private:
    static std::atomic<ReadingsRefresher*>& slot() {
        static std::atomic<ReadingsRefresher*> refresher{nullptr};
        return refresher;
    }

    void run() {
        std::unique_lock lock(waitable_->mutex);
        for (;;) {
            waitable_->waitUntil(lock, platform::kNoDeadline, [&] { return running_.load(std::memory_order_relaxed); });
            const int64_t now = platform::Clock::current().monotonicMs();
            const int64_t at = gSampleAtMs.load(std::memory_order_acquire);
            if (sampleYoungerThan(at, now, kRefreshAfterMs)) {
                // A sample a traced call took meanwhile moves the deadline.
                const auto replaced = [&] { return gSampleAtMs.load(std::memory_order_relaxed) != at; };
                waitable_->waitUntil(lock, (at + kRefreshAfterMs) * 1'000'000, replaced,
                                     std::chrono::steady_clock::now() + kLongestRefresherWait);
                continue;
            }
            lock.unlock();
            const bool taken = gSampleTaken.exchange(false, std::memory_order_relaxed);
            if (taken) takeSample(now);
            lock.lock();
            // A call taking the sample from now on finds it too old within a period and wakes it again.
            if (!taken) running_.store(false, std::memory_order_relaxed);
        }
    }

    std::shared_ptr<platform::ClockWaitable> waitable_ = platform::ClockWaitable::create();
    std::atomic<bool> running_{false};  // written under waitable_->mutex
    bool started_ = false;              // guarded by waitable_->mutex; the thread never ends
};

std::optional<int32_t> numberAfter(std::string_view text, std::string_view label) {
    const size_t at = text.find(label);
    if (at == std::string_view::npos) return std::nullopt;
    const char* begin = text.data() + at + label.size();
    int32_t value = 0;
    auto [end, error] = std::from_chars(begin, text.data() + text.size(), value);
    if (error != std::errc() || end == begin) return std::nullopt;
    return value;
}

}  // namespace

int32_t RVSThreadNumber(std::string_view threadDescription) {
    if (auto n = numberAfter(threadDescription, "num = ")) return *n;
    if (auto n = numberAfter(threadDescription, "number = ")) return *n;
    return 9999;
}

uint32_t RVSCPUUsagePercent() { return RVSCPUUsagePercent(platform::Clock::current().nowMs()); }

uint32_t RVSCPUUsagePercent(int64_t nowMs) {
    // Callers may ask many times for a result that changes every 50 ms: a thread works out
    // the percentage once per result.
    thread_local uint64_t lastSequence = 0;
    thread_local uint32_t lastPercent = 0;
    if (lastSequence != 0 && _priv_RVSDevice::cpuInfoSequence(nowMs) == lastSequence) return lastPercent;
    RVSCPUTicks ticks;
    uint64_t sequence = 0;
    _priv_RVSDevice::getCPUInfo(&ticks, nowMs, &sequence);
    const double sum = static_cast<double>(ticks.system) + ticks.user + ticks.nice + ticks.idle;
    const uint32_t percent =
        sum == 0 ? 0 : static_cast<uint32_t>(std::lround(static_cast<double>(ticks.user) * 100.0 / sum));
    lastSequence = sequence;
    lastPercent = percent;
    return percent;
}

RVSTraceReadings RVSTraceReadingsNow() {
    const int64_t now = platform::Clock::current().monotonicMs();
    if (!sampleYoungerThan(gSampleAtMs.load(std::memory_order_acquire), now, kRVSTraceReadingsMaxAgeMs)) {
        takeSample(now);
        ReadingsRefresher::shared().wake();
    }
    // Read first: every traced call comes here, and a store each would pass the line between cores.
    if (!gSampleTaken.load(std::memory_order_relaxed)) gSampleTaken.store(true, std::memory_order_relaxed);
    return {gSampleMemoryMB.load(std::memory_order_relaxed), gSampleCPUPercent.load(std::memory_order_relaxed)};
}

void RVSSetUITrailRenderer(RVSUITrailRenderer renderer) {
    std::lock_guard guard(gTrailMutex);
    gTrailRenderer = std::move(renderer);
}

platform::PlistArray RVSRenderUITrail(int64_t count) {
    RVSUITrailRenderer renderer;
    {
        std::lock_guard guard(gTrailMutex);
        renderer = gTrailRenderer;
    }
    return renderer ? renderer(count) : platform::PlistArray{};
}

}  // namespace rvs
