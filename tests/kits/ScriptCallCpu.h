// The CPU a call into a script context may take, counted for the whole process so that it
// holds whichever thread runs the page: the run's limit, and half a second for the one step
// under way when it passed and the answer after. Process CPU is unmoved by other processes'
// load; the faults this bounds took from seconds to minutes.
#pragma once

#include <time.h>

#include "platform/foundation/Clock.h"
#include "tests/support/RealWait.h"

namespace qvtest {

inline double processCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

inline double scriptCallCpuBound() { return kScriptRunLimitSeconds + 0.5 * platform::realWaitScale(); }

}  // namespace qvtest
