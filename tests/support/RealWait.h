// Real time in the tests: every bound a test puts on real time is stretched by waitScale(),
// how much slower than an idle machine this one runs, measured when the test process starts.
// The platform's own waits (NSRunLoop::runUntil, the driver's, the fake service's) read the
// same factor through platform::realWaitScale(), and so do the programs a test starts.
#pragma once

#include <chrono>

namespace qvtest {

// How many times longer real work takes here than on an idle machine: the threads that wanted
// a processor when the suite started (now, and over the last minute) over the processors this
// process may use, times QVMO_WAIT_SCALE where a slower build (a sanitizer's) sets it; 1 to 20.
double waitScale();

// Measures waitScale() and hands it to the platform and to child processes through
// QVMO_WAIT_SCALE. Called once, before any test runs and before any thread starts; a process
// started by a test that already measured takes the value it was given.
void measureWaitScale();

// `seconds` of real time, stretched as above: a cap on a wait, never a verdict.
inline std::chrono::steady_clock::duration realWait(double seconds) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(seconds * waitScale()));
}

// When a wait of `seconds` (stretched as above) that starts now ends.
inline std::chrono::steady_clock::time_point realDeadline(double seconds) {
    return std::chrono::steady_clock::now() + realWait(seconds);
}

// How long a test holds a reply back so that it lands after the steps the test takes meanwhile:
// `seconds` stretched as a wait is, yet at most `longest`, which keeps the hold (and any multiple
// the test takes of it) inside the time-out under which the program still takes the reply.
inline double heldReplySeconds(double seconds, double longest) {
    const double stretched = seconds * waitScale();
    return stretched < longest ? stretched : longest;
}

// The real time a page script's run may take before it is stopped.
inline constexpr double kScriptRunLimitSeconds = 5;
// What one run to its limit, with the app's work around it, stays below: two runs never
// do, whatever the machine, since the limit is real time; the work around the run has
// its whole length of room, tens of times what it takes on an idle machine.
inline constexpr double kUnderTwoRunLimits = 2 * kScriptRunLimitSeconds;

}  // namespace qvtest
