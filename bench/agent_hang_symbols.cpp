// The cost of naming a hang report's stack: the image list and symbol names of a main
// thread's innermost frames, as the watchdog resolves them when it reports a hang. The
// stack is this thread's own, taken inside a libc sort that calls back into the program
// under a one-time call, so that its frames lie in the program, libc and libstdc++.
// `--instructions` counts the process's first report and its second (the same stack)
// under callgrind; the target for a report is at most 5 M instructions. The benchmark
// itself times later reports.
#include <benchmark/benchmark.h>

#include <execinfo.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "RVSAppAgent/core/RVSVexa_iOSANREntity.h"
#include "bench/InstructionCount.h"
#include "bench/RatioReporter.h"

namespace {

std::vector<std::string> gAddresses;

[[gnu::noinline]] void takeStack() {
    void* frames[32];
    const int n = backtrace(frames, 32);
    gAddresses.clear();
    for (int i = 0; i < n; ++i) {
        char text[24];
        std::snprintf(text, sizeof text, "0x%" PRIxPTR, reinterpret_cast<uintptr_t>(frames[i]));
        gAddresses.emplace_back(text);
    }
}

int compareTakingStack(const void* a, const void* b) {
    if (gAddresses.empty()) takeStack();
    return *static_cast<const int*>(a) - *static_cast<const int*>(b);
}

const std::vector<std::string>& hangStack() {
    static std::once_flag once;
    std::call_once(once, [] {
        int values[] = {3, 1, 2};
        std::qsort(values, 3, sizeof values[0], compareTakingStack);
    });
    return gAddresses;
}

void reportStack() {
    auto entity = std::make_shared<rvs::RVSVexa_iOSANREntity>();
    entity->setupImageListAndStackTraceFromAddresses(hangStack());
    benchmark::DoNotOptimize(entity);
}

void BM_HangReportStack(benchmark::State& state) {
    for (auto _ : state) reportStack();
}
BENCHMARK(BM_HangReportStack)->Unit(benchmark::kMicrosecond);

void countReports() {
    hangStack();
    for (const char* label : {"first", "second"}) {
        qvbench::countedSection(label, reportStack);
    }
}

}  // namespace

int main(int argc, char** argv) {
    char home[] = "/tmp/qvmo-bench-hang-symbols-XXXXXX";
    if (mkdtemp(home)) setenv("QVMO_HOME", home, 1);
    std::map<std::string, uint64_t> counts;
    std::string dumps;
    if (std::getenv(qvbench::kCountingVariable)) {
        countReports();
    } else if (qvbench::countedRun(argc, argv, &counts, &dumps)) {
        if (counts.count("first") && counts.count("second")) {
            std::printf("instructions: first report %llu, second report %llu (target <= 5000000 each)\ndumps in %s\n",
                        static_cast<unsigned long long>(counts["first"]),
                        static_cast<unsigned long long>(counts["second"]), dumps.c_str());
        }
    } else {
        qvbench::runKeepingTimes(&argc, argv);
    }
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return 0;
}
