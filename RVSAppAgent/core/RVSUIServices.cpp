#include "RVSAppAgent/core/RVSUIServices.h"

#include <charconv>
#include <cmath>
#include <mutex>

#include "RVSAppAgent/core/_priv_RVSDevice.h"
#include "platform/foundation/Clock.h"

namespace rvs {
namespace {

std::mutex gTrailMutex;  // guards gTrailRenderer
RVSUITrailRenderer gTrailRenderer;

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
    // Every traced call asks twice for a result that changes every 50 ms: a thread works
    // out the percentage once per result.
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
