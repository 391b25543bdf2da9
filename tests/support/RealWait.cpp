// How busy the machine is when a test process starts, read from the kernel's counts of
// runnable threads and the processors this process may use, and handed on as the one
// factor that stretches every real-time bound of the tests.
#include "tests/support/RealWait.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "platform/foundation/Clock.h"

namespace qvtest {

namespace {

// The platform reads QVMO_WAIT_SCALE within these bounds, so the measured factor keeps to them.
constexpr double kMostScale = 20;
// Set beside QVMO_WAIT_SCALE once it holds a measured factor: a test program that a test starts
// (a death test's re-run, a forked child's exec) takes it as it is instead of measuring on top.
const char* const kMeasuredMark = "QVMO_WAIT_SCALE_MEASURED";

// The processors this process may run on: its affinity, fewer where a CPU quota caps it.
double usableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    double processors = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set)
                                                                     : std::thread::hardware_concurrency();
    std::ifstream limit("/sys/fs/cgroup/cpu.max");
    std::string quota;
    double period = 0;
    if (limit >> quota >> period && quota != "max" && period > 0) {
        processors = std::min(processors, std::strtod(quota.c_str(), nullptr) / period);
    }
    return std::max(1.0, processors);
}

// Threads that want a processor: those runnable now (this one among them) or the last
// minute's average, whichever is more. The average lags a load that has just begun; the
// count now misses one that comes and goes.
double runnableThreads() {
    std::ifstream loadavg("/proc/loadavg");
    double minute = 0, fiveMinutes = 0, quarterHour = 0;
    std::string runningAndAll;  // "9/1234"
    if (!(loadavg >> minute >> fiveMinutes >> quarterHour >> runningAndAll)) return 1;
    return std::max(minute, std::strtod(runningAndAll.c_str(), nullptr));
}

double& scale() {
    static double value = 0;
    return value;
}

}  // namespace

void measureWaitScale() {
    if (std::getenv(kMeasuredMark) != nullptr) {
        scale() = platform::realWaitScale();
        return;
    }
    const double busy = std::max(1.0, runnableThreads() / usableProcessors());
    scale() = std::clamp(busy * platform::realWaitScale(), 1.0, kMostScale);
    setenv("QVMO_WAIT_SCALE", std::to_string(scale()).c_str(), 1);
    setenv(kMeasuredMark, "1", 1);
}

double waitScale() {
    // A program that never measured (a helper built from these sources alone) waits as the platform does.
    return scale() > 0 ? scale() : platform::realWaitScale();
}

}  // namespace qvtest
