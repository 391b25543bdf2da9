// What a stretch of a benchmark costs the machine beyond its instructions: wall time, the
// CPU of every thread of the process, its voluntary and involuntary context switches and
// its system calls. Instructions cannot see a thread that spins or sleeps waiting for
// another; these can.
//
// System calls are counted by the kernel's raw_syscalls:sys_enter tracepoint through
// perf_event_open, inherited by every thread started after countSystemCalls (call it
// first in main, before any thread). Where the kernel refuses it (perf_event_paranoid
// above 1 without CAP_PERFMON, or no tracefs to read the tracepoint's id from), the
// count is missing (-1) and the reason printed once; `perf stat -e raw_syscalls:sys_enter`
// or `strace -f -c` around the program count them from outside.
#pragma once

#include <benchmark/benchmark.h>
#include <linux/perf_event.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace qvbench {

namespace detail {

// The counter's descriptor, -1 when there is none.
inline int& systemCallCounter() {
    static int fd = -1;
    return fd;
}

// The system calls a reading makes between the counter's reading of one and the next: taken
// off each stretch measured, so that a stretch of nothing counts none.
inline int64_t& readingCalls() {
    static int64_t calls = 0;
    return calls;
}

}  // namespace detail

// One reading of the process's counts.
struct KernelEvents {
    double wallSeconds = 0;
    double cpuSeconds = 0;  // every thread's, those that ended too
    long voluntary = 0;
    long involuntary = 0;
    int64_t systemCalls = -1;  // -1: not counted

    static KernelEvents now() {
        KernelEvents reading;
        reading.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        timespec cpu{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
        reading.cpuSeconds = static_cast<double>(cpu.tv_sec) + static_cast<double>(cpu.tv_nsec) / 1e9;
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        reading.voluntary = usage.ru_nvcsw;
        reading.involuntary = usage.ru_nivcsw;
        uint64_t calls = 0;
        if (detail::systemCallCounter() >= 0 && read(detail::systemCallCounter(), &calls, sizeof calls) == sizeof calls) {
            reading.systemCalls = static_cast<int64_t>(calls);
        }
        return reading;
    }

    // What happened from `before` to this reading.
    KernelEvents since(const KernelEvents& before) const {
        KernelEvents delta;
        delta.wallSeconds = wallSeconds - before.wallSeconds;
        delta.cpuSeconds = cpuSeconds - before.cpuSeconds;
        delta.voluntary = voluntary - before.voluntary;
        delta.involuntary = involuntary - before.involuntary;
        delta.systemCalls =
            systemCalls >= 0 && before.systemCalls >= 0 ? systemCalls - before.systemCalls - detail::readingCalls() : -1;
        return delta;
    }

    KernelEvents& operator+=(const KernelEvents& other) {
        wallSeconds += other.wallSeconds;
        cpuSeconds += other.cpuSeconds;
        voluntary += other.voluntary;
        involuntary += other.involuntary;
        // The counter is open for the whole process or not at all: an empty sum takes the
        // first stretch's count.
        if (other.systemCalls >= 0) systemCalls = std::max<int64_t>(systemCalls, 0) + other.systemCalls;
        return *this;
    }

    // "12.34 us wall, 45.60 us CPU, 2.30 voluntary, 0.10 involuntary context switches, 8.00
    // system calls" a unit of `units`; the switches left out when not `withSwitches`.
    std::string perUnit(double units, bool withSwitches = true) const {
        char text[256];
        const double per = units > 0 ? 1.0 / units : 0;
        std::snprintf(text, sizeof text, "%.2f us wall, %.2f us CPU", wallSeconds * 1e6 * per, cpuSeconds * 1e6 * per);
        std::string out = text;
        if (withSwitches) {
            std::snprintf(text, sizeof text, ", %.2f voluntary, %.2f involuntary context switches",
                          static_cast<double>(voluntary) * per, static_cast<double>(involuntary) * per);
            out += text;
        }
        if (systemCalls >= 0) {
            std::snprintf(text, sizeof text, ", %.2f system calls", static_cast<double>(systemCalls) * per);
            out += text;
        }
        return out;
    }

    // The counters "<prefix>wall_us", "<prefix>cpu_us", "<prefix>vcsw", "<prefix>ivcsw" and
    // "<prefix>syscalls" (when counted), each a unit of `units`: with repetitions, Google
    // Benchmark gives their medians.
    void setCounters(benchmark::State& state, double units, const std::string& prefix = "") const {
        if (units <= 0) return;
        state.counters[prefix + "wall_us"] = wallSeconds * 1e6 / units;
        state.counters[prefix + "cpu_us"] = cpuSeconds * 1e6 / units;
        state.counters[prefix + "vcsw"] = static_cast<double>(voluntary) / units;
        state.counters[prefix + "ivcsw"] = static_cast<double>(involuntary) / units;
        if (systemCalls >= 0) state.counters[prefix + "syscalls"] = static_cast<double>(systemCalls) / units;
    }
};

// Opens the process's system call counter; false, with the reason on stderr, when the
// kernel refuses. Threads started before it are not counted.
inline bool countSystemCalls() {
    if (detail::systemCallCounter() >= 0) return true;
    uint64_t id = 0;
    for (const char* tracefs : {"/sys/kernel/tracing", "/sys/kernel/debug/tracing"}) {
        std::ifstream in(std::string(tracefs) + "/events/raw_syscalls/sys_enter/id");
        if (in >> id) break;
    }
    if (id == 0) {
        std::fprintf(stderr, "system calls not counted: no raw_syscalls:sys_enter id in tracefs\n");
        return false;
    }
    perf_event_attr attr{};
    attr.size = sizeof attr;
    attr.type = PERF_TYPE_TRACEPOINT;
    attr.config = id;
    attr.inherit = 1;  // every thread started from here on
    attr.exclude_hv = 1;
    const long fd = syscall(SYS_perf_event_open, &attr, 0, -1, -1, PERF_FLAG_FD_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "system calls not counted: perf_event_open: %s\n", std::strerror(errno));
        return false;
    }
    detail::systemCallCounter() = static_cast<int>(fd);
    const KernelEvents first = KernelEvents::now();
    detail::readingCalls() = KernelEvents::now().systemCalls - first.systemCalls;
    return true;
}

// The median of `values` (0 when empty).
inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

}  // namespace qvbench
