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

// The last n interface events and all breadcrumbs (a negative n asks for everything).
using RVSUITrailRenderer = std::function<platform::PlistArray(int64_t count)>;
void RVSSetUITrailRenderer(RVSUITrailRenderer renderer);
// Empty while no renderer is installed.
platform::PlistArray RVSRenderUITrail(int64_t count);

}  // namespace rvs
