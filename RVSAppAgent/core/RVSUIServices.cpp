#include "RVSAppAgent/core/RVSUIServices.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <limits>
#include <mutex>

#include "RVSAppAgent/core/_priv_RVSDevice.h"
#include "platform/foundation/Clock.h"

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
    if (!sampleYoungerThan(gSampleAtMs.load(std::memory_order_acquire), now, kRVSTraceReadingsStaleMs)) takeSample(now);
    // Read first: every traced call comes here, and a store each would pass the line between cores.
    if (!gSampleTaken.load(std::memory_order_relaxed)) gSampleTaken.store(true, std::memory_order_relaxed);
    return {gSampleMemoryMB.load(std::memory_order_relaxed), gSampleCPUPercent.load(std::memory_order_relaxed)};
}

void RVSRefreshTraceReadings() {
    const int64_t now = platform::Clock::current().monotonicMs();
    if (sampleYoungerThan(gSampleAtMs.load(std::memory_order_acquire), now, kRVSTraceReadingsEveryMs)) return;
    if (!gSampleTaken.exchange(false, std::memory_order_relaxed)) return;
    takeSample(now);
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
