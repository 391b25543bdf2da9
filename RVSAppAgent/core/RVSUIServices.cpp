// The traced calls' readings: one sample of resident memory and processor use that every
// traced call loads with a few atomics. A call that finds the sample past kRefreshAfterMs
// asks the refresher, a thread of its own, for the next (a futex wake on the edge from
// idle to asked, none while it is asked already) and goes on with the current one; a call
// that finds it too old (after a quiet spell, or the refresher ran late) reads one itself.
// The refresher sleeps on the futex until asked and reads once per asking: calls that go
// on for longer than a period have /proc read about once a second off their threads, a
// burst after a quiet spell has its first call read, and a quiet app wakes nothing.
#include "RVSAppAgent/core/RVSUIServices.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <limits>
#include <mutex>
#include <utility>

#include "RVSAppAgent/core/_priv_RVSDevice.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NSThread.h"

namespace rvs {
namespace {

std::mutex gTrailMutex;  // guards gTrailRenderer
RVSUITrailRenderer gTrailRenderer;

// The traced calls' sample. Its two figures are stored apart: a reader that sees one of
// a sample and one of the next gets two valid readings. Written once a refresh, and kept
// off the line of anything written more often.
constexpr int64_t kNoSample = std::numeric_limits<int64_t>::min();
struct alignas(64) Sample {
    std::atomic<int64_t> atMs{kNoSample};  // monotonic
    std::atomic<int64_t> memoryMB{0};
    std::atomic<int32_t> cpuPercent{0};
};
Sample gSample;

// A traced call asks for the next sample this long after the last, so that calls rarely
// find it past kRVSTraceReadingsMaxAgeMs and read one themselves.
constexpr int64_t kRefreshAfterMs = kRVSTraceReadingsMaxAgeMs * 9 / 10;

// Whether a sample taken at `atMs` is younger than `ageMs` at `now`; a sample from the
// future (another clock was installed since) is not.
bool sampleYoungerThan(int64_t atMs, int64_t now, int64_t ageMs) {
    return atMs != kNoSample && now - atMs < ageMs && atMs - now < ageMs;
}

void takeSample(int64_t now) {
    gSample.memoryMB.store(RVSResidentMemoryMB(), std::memory_order_relaxed);
    gSample.cpuPercent.store(static_cast<int32_t>(RVSCPUUsagePercent()), std::memory_order_relaxed);
    gSample.atMs.store(now, std::memory_order_release);
}

// A thread of its own rather than a queue's delayed block: a dispatch_after made from a
// traced call on a busy pool worker starts another worker, which stays for good. It waits
// on a futex rather than a clock's condition: nothing but an asking call wakes it.
class ReadingsRefresher {
public:
    // Never destroyed: traced calls run during exit. A forked child makes a new one when
    // first asked: its copy of the parent's has no thread.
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

    // From a traced call that found the sample due: one load while it is asked already.
    void ask() {
        if (state_.load(std::memory_order_relaxed) != kIdle) return;
        int32_t idle = kIdle;
        if (!state_.compare_exchange_strong(idle, kAsked, std::memory_order_acq_rel)) return;
        if (!started_.exchange(true, std::memory_order_relaxed)) {
            auto thread = NSThread::initWithBlock([this] { run(); });
            thread->setName(kRVSTraceReadingsThreadName);
            thread->start();
            return;
        }
        ::syscall(SYS_futex, &state_, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
    }

private:
    enum : int32_t { kIdle = 0, kAsked = 1 };

    static std::atomic<ReadingsRefresher*>& slot() {
        static std::atomic<ReadingsRefresher*> refresher{nullptr};
        return refresher;
    }

    [[noreturn]] void run() {
        for (;;) {
            // Returns at once when a call asked since the load; a signal wakes it early.
            while (state_.load(std::memory_order_acquire) == kIdle) {
                ::syscall(SYS_futex, &state_, FUTEX_WAIT_PRIVATE, kIdle, nullptr, nullptr, 0);
            }
            const int64_t now = platform::Clock::current().monotonicMs();
            // A call that found the sample too old read one meanwhile.
            if (!sampleYoungerThan(gSample.atMs.load(std::memory_order_acquire), now, kRefreshAfterMs)) {
                takeSample(now);
            }
            // A call that loaded the old sample before the store asks again, and finds this one.
            state_.store(kIdle, std::memory_order_release);
        }
    }

    static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t), "the futex word");
    std::atomic<int32_t> state_{kIdle};
    std::atomic<bool> started_{false};  // the thread never ends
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
    const int64_t at = gSample.atMs.load(std::memory_order_acquire);
    if (!sampleYoungerThan(at, now, kRefreshAfterMs)) {
        if (sampleYoungerThan(at, now, kRVSTraceReadingsMaxAgeMs)) {
            ReadingsRefresher::shared().ask();
        } else {
            takeSample(now);
        }
    }
    return {gSample.memoryMB.load(std::memory_order_relaxed), gSample.cpuPercent.load(std::memory_order_relaxed)};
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
