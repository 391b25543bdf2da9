// Real time in the tests: every wait for something that takes real time is stretched by
// platform::realWaitScale() (NSRunLoop::runUntil does so itself), and a verdict on the
// page scripts' run limit is a bound that a slower machine cannot move.
#pragma once

#include <chrono>

#include "platform/foundation/Clock.h"

namespace qvtest {

// `seconds` of real time, stretched for a slower build: a cap on a wait, never a verdict.
inline std::chrono::steady_clock::duration realWait(double seconds) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(seconds * platform::realWaitScale()));
}

// When a wait of `seconds` (stretched as above) that starts now ends.
inline std::chrono::steady_clock::time_point realDeadline(double seconds) {
    return std::chrono::steady_clock::now() + realWait(seconds);
}

// The real time a page script's run may take before it is stopped.
inline constexpr double kScriptRunLimitSeconds = 5;
// What one run to its limit, with the app's work around it, stays below: two runs never
// do, whatever the machine, since the limit is real time; the work around the run has
// its whole length of room, tens of times what it takes on an idle machine.
inline constexpr double kUnderTwoRunLimits = 2 * kScriptRunLimitSeconds;

}  // namespace qvtest
