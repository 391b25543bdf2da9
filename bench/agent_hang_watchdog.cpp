// The cost of hang detection: the same busy main loop, woken once per item by a
// producer thread, without and with the hang observer and watchdog, the two taking
// turns within each iteration. Reports wall and process CPU time with detection over
// the same without; the target is at most 1.05 for both. Wall time on a shared machine
// moves more than that between runs: `--instructions` counts the instructions of 5000
// items a side instead (bench/InstructionCount.h), target at most 1.05 too.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <semaphore>
#include <thread>

#include "RVSAppAgent/core/RVSAgentState.h"
#include "RVSAppAgent/core/RVSVexa_iOSANRMonitor.h"
#include "bench/InstructionCount.h"
#include "bench/RatioReporter.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NSRunLoop.h"

namespace {

constexpr int kItems = 5000;  // per turn
constexpr int kTurns = 6;     // per side and iteration

struct Times {
    double wall = 0, cpu = 0;
};

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// A little work on the main thread per item, as a main loop that draws or parses does.
[[gnu::noinline]] void work(int64_t& sink) {
    for (int i = 0; i < 2000; ++i) benchmark::DoNotOptimize(sink += i);
}

// Each item is posted only after the previous one ran, so the main loop sleeps and
// wakes up once per item.
Times runItems(int64_t& sink) {
    auto loop = NSRunLoop::mainRunLoop();
    auto main = dispatch_get_main_queue();
    std::binary_semaphore ran{0};
    std::atomic<bool> finished{false};
    const double cpu0 = processCpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    std::thread producer([&] {
        for (int i = 0; i < kItems; ++i) {
            dispatch_async(main, [&] {
                work(sink);
                ran.release();
            });
            ran.acquire();
        }
        finished = true;
        loop->wakeUp();
    });
    loop->runUntil([&] { return finished.load(); }, 600);
    producer.join();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count(),
            processCpuSeconds() - cpu0};
}

struct Result {
    Times plain, detecting;
} gResult;

void BM_BusyMainLoopWithHangDetection(benchmark::State& state) {
    auto& monitor = rvs::RVSVexa_iOSANRMonitor::shareInstance();
    rvs::RVSAgentState::setMainThreadPort(rvs::RVSCurrentThreadPort());
    int64_t sink = 0;
    Result totals;
    for (auto _ : state) {
        Times detecting;
        for (int turn = 0; turn < kTurns; ++turn) {
            // Either side goes first in every other turn, so that neither gains by its place.
            const bool plainFirst = turn % 2 == 0;
            const Times first = plainFirst ? runItems(sink) : Times{};
            rvs::RVSStartANRMonitoring();
            const Times with = runItems(sink);
            monitor.stopMonitor();
            const Times plain = plainFirst ? first : runItems(sink);
            totals.plain.wall += plain.wall;
            totals.plain.cpu += plain.cpu;
            totals.detecting.wall += with.wall;
            totals.detecting.cpu += with.cpu;
            detecting.wall += with.wall;
        }
        state.SetIterationTime(detecting.wall);
    }
    gResult = totals;
    const double perItem = 1e6 / (static_cast<double>(state.iterations()) * kTurns * kItems);
    state.counters["plain_us_per_item"] = totals.plain.wall * perItem;
    state.counters["detecting_us_per_item"] = totals.detecting.wall * perItem;
    state.counters["wall_ratio"] = totals.detecting.wall / totals.plain.wall;
    state.counters["cpu_ratio"] = totals.detecting.cpu / totals.plain.cpu;
    benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_BusyMainLoopWithHangDetection)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The counting run of --instructions: each side once after a warm-up of both; the
// monitor's start and stop stay out of the count.
void countSides() {
    rvs::RVSAgentState::setMainThreadPort(rvs::RVSCurrentThreadPort());
    auto& monitor = rvs::RVSVexa_iOSANRMonitor::shareInstance();
    int64_t sink = 0;
    runItems(sink);
    rvs::RVSStartANRMonitoring();
    runItems(sink);
    monitor.stopMonitor();
    qvbench::countedSection("plain", [&] { runItems(sink); });
    rvs::RVSStartANRMonitoring();
    qvbench::countedSection("hooked", [&] { runItems(sink); });
    monitor.stopMonitor();
    benchmark::DoNotOptimize(sink);
}

}  // namespace

int main(int argc, char** argv) {
    // The agent's files go to a home of their own.
    char home[] = "/tmp/qvmo-bench-hang-XXXXXX";
    if (mkdtemp(home)) setenv("QVMO_HOME", home, 1);
    if (qvbench::countInstructions(argc, argv, countSides, {1.05, "item", kItems})) {
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
        return 0;
    }
    if (!qvbench::runKeepingTimes(&argc, argv).empty() && gResult.plain.wall > 0) {
        std::printf("hang detection / plain: wall %.3f, cpu %.3f (target <= 1.05 each)\n",
                    gResult.detecting.wall / gResult.plain.wall, gResult.detecting.cpu / gResult.plain.cpu);
    }
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return 0;
}
