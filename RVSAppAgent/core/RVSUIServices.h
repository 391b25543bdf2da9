// What crash records take from the UI monitoring: a thread's number from its description,
// the processor use in percent and the UI trail, whose source that monitoring installs.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/foundation/PropertyList.h"

namespace rvs {

// The number after "num = ", else after "number = " in a thread's description; 9999
// when neither occurs.
int32_t RVSThreadNumber(std::string_view threadDescription);

// User ticks × 100 ÷ all ticks since the previous processor sample, rounded; 0 when no
// tick passed.
uint32_t RVSCPUUsagePercent();
// The same, given the installed clock's time that the caller has just read.
uint32_t RVSCPUUsagePercent(int64_t nowMs);

// What a traced call records of the process at its start and end. Reading /proc for it
// takes several system calls a second on the threads that trace: traced calls take a
// sample instead, which a thread of the agent that wakes anyway refreshes. Readings
// change slowly, and a figure a few seconds old tells as much.
struct RVSTraceReadings {
    int64_t memoryMB = 0;    // as RVSResidentMemoryMB
    int32_t cpuPercent = 0;  // as RVSCPUUsagePercent
};
// The refresh's period, and the age past which a traced call reads a sample itself (no
// thread refreshed it: the agent's waking threads were stopped or parked), both on the
// installed clock's monotonic time.
inline constexpr int64_t kRVSTraceReadingsEveryMs = 8'000;
inline constexpr int64_t kRVSTraceReadingsStaleMs = 3 * kRVSTraceReadingsEveryMs;
// The sample: a few atomic loads, unless there is none yet or it is stale.
RVSTraceReadings RVSTraceReadingsNow();
// Takes a new sample when the last one is a period old and a traced call took it since
// (a quiet app makes no reads); for threads that wake anyway.
void RVSRefreshTraceReadings();

// The last n interface events and all breadcrumbs (a negative n asks for everything).
using RVSUITrailRenderer = std::function<platform::PlistArray(int64_t count)>;
void RVSSetUITrailRenderer(RVSUITrailRenderer renderer);
// Empty while no renderer is installed.
platform::PlistArray RVSRenderUITrail(int64_t count);

}  // namespace rvs
