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
// takes several system calls on the thread that traces: traced calls take a sample
// instead, which a thread of the agent refreshes when a call finds it nearly due (a quiet
// app makes no reads and wakes no thread).
struct RVSTraceReadings {
    int64_t memoryMB = 0;    // as RVSResidentMemoryMB
    int32_t cpuPercent = 0;  // as RVSCPUUsagePercent
};
// The oldest sample a traced call records, on the installed clock's monotonic time: a
// call that finds the sample older (the first after a quiet spell, or the refresher ran
// late) reads one itself. A screen's memory and processor curves have a point per call.
inline constexpr int64_t kRVSTraceReadingsMaxAgeMs = 1'000;
// The thread that refreshes the sample; it sleeps until a traced call asks.
inline constexpr const char* kRVSTraceReadingsThreadName = "rvs_readings";
// The sample: a few atomic loads, unless there is none yet or it is older than
// kRVSTraceReadingsMaxAgeMs.
RVSTraceReadings RVSTraceReadingsNow();

// The last n interface events and all breadcrumbs (a negative n asks for everything).
using RVSUITrailRenderer = std::function<platform::PlistArray(int64_t count)>;
void RVSSetUITrailRenderer(RVSUITrailRenderer renderer);
// Empty while no renderer is installed.
platform::PlistArray RVSRenderUITrail(int64_t count);

}  // namespace rvs
