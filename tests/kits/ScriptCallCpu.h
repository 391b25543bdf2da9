// The CPU a call into a script context may take, counted for the whole process so that it
// holds whichever thread runs the page: the run's limit, and half a second for the one step
// under way when it passed and the answer after. Process CPU is unmoved by other processes'
// load; the faults this bounds took from seconds to minutes.
#pragma once

#include "platform/foundation/Clock.h"
#include "tests/support/PageThreads.h"
#include "tests/support/RealWait.h"

namespace qvtest {

inline double scriptCallCpuBound() { return kScriptRunLimitSeconds + 0.5 * platform::realWaitScale(); }

}  // namespace qvtest
