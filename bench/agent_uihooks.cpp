// The cost of the blocking-call hooks: 4 KB written to a file by NSData inside an open
// screen window, through the hooked class and through a class that keeps the platform's
// own writer, in alternating rounds of one run (10k writes each). Target: at most 1.1.
// Besides the ratio of the totals it prints the median of the rounds' own ratios: on a
// busy machine a burst of other work lands on one side and moves the totals, while
// the median of many short paired rounds stays put. `--instructions` counts the
// instructions of 1000 writes a side (bench/InstructionCount.h): the extra instructions a
// write are the hook's and the trace's, while the ratio says little, as most of a plain
// write's time is the kernel's, which callgrind does not count.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "RVSAppAgent/core/RVSAgentState.h"
#include "RVSAppAgent/ui/RVSMethodTrace.h"
#include "RVSAppAgent/ui/_priv_RVSUIAgent.h"
#include "bench/InstructionCount.h"
#include "bench/RatioReporter.h"
#include "platform/foundation/NSData.h"

namespace {

using namespace rvs;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 200;
constexpr int kWritesPerRound = 50;
double gHookedSeconds = 0, gPlainSeconds = 0;
std::vector<double> gRoundRatios;

// An NSData whose writer is the platform's, taken from under the hook's "rvs_" name.
Class unhookedDataClass() {
    Class cls = objc_allocateClassPair(NSData::staticClass(), "NSDataUnhooked", 0);
    objc_registerClassPair(cls);
    Method original = class_getInstanceMethod(NSData::staticClass(), QV_SEL("rvs_writeToFile:atomically:"));
    class_addMethod(cls, QV_SEL("writeToFile:atomically:"), method_getImplementation(original),
                    method_getTypeEncoding(original));
    return cls;
}

double timedRound(NSData& data, const std::string& path) {
    auto stack = RVSUIAssistantStack();
    stack->push(_priv_RVSUILogCenter_assistant::initWithControllerName("MobileView/Controller/Bench#loading"));
    const auto start = Clock::now();
    for (int i = 0; i < kWritesPerRound; ++i) benchmark::DoNotOptimize(data.writeToFile(path, false));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    stack->pop();
    return seconds;
}

// The agent started with the blocking-call hooks, and the file both sides write.
std::string startAgent() {
    RVSAgentState::setFeatureMask(RVSOption_UI);
    RVSAgentState::setUITracing(true);
    _priv_RVSUIAgent::start();
    RVSSetCurrentControllerRecord(std::make_shared<const RVSVexaControllerReplacer>(
        RVSVexaControllerReplacer{"BenchViewController", 0x1000}));
    // A memory-backed folder when there is one: the disk's own jitter would drown the hook's cost.
    const std::filesystem::path folder =
        std::filesystem::is_directory("/dev/shm") ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path();
    return (folder / "qvmo_bench_uihooks.bin").string();
}

void BM_NSDataWritesHookedVsPlain(benchmark::State& state) {
    const std::string path = startAgent();
    auto hooked = NSData::dataWithBytes(std::string(4096, 'q'));
    auto plain = NSData::dataWithBytes(std::string(4096, 'q'));
    object_setClass(plain.get(), unhookedDataClass());
    for (auto _ : state) {
        gHookedSeconds = gPlainSeconds = 0;
        gRoundRatios.clear();
        for (int round = 0; round < kRounds; ++round) {
            // Which side goes first alternates too, so that neither always follows the other's file.
            const bool hookedFirst = round % 2 == 0;
            const double first = timedRound(hookedFirst ? *hooked : *plain, path);
            const double second = timedRound(hookedFirst ? *plain : *hooked, path);
            const double hookedRound = hookedFirst ? first : second, plainRound = hookedFirst ? second : first;
            gHookedSeconds += hookedRound;
            gPlainSeconds += plainRound;
            gRoundRatios.push_back(hookedRound / plainRound);
        }
    }
    std::filesystem::remove(path);
    state.counters["hooked_us_per_write"] = gHookedSeconds * 1e6 / (kRounds * kWritesPerRound);
    state.counters["plain_us_per_write"] = gPlainSeconds * 1e6 / (kRounds * kWritesPerRound);
}
BENCHMARK(BM_NSDataWritesHookedVsPlain)->Iterations(1)->Unit(benchmark::kMillisecond);

// The counting run of --instructions: 20 rounds a side after one of each.
constexpr int kCountedRounds = 20;
void countSides() {
    const std::string path = startAgent();
    auto hooked = NSData::dataWithBytes(std::string(4096, 'q'));
    auto plain = NSData::dataWithBytes(std::string(4096, 'q'));
    object_setClass(plain.get(), unhookedDataClass());
    timedRound(*hooked, path);
    timedRound(*plain, path);
    qvbench::countedSection("plain", [&] {
        for (int round = 0; round < kCountedRounds; ++round) timedRound(*plain, path);
    });
    qvbench::countedSection("hooked", [&] {
        for (int round = 0; round < kCountedRounds; ++round) timedRound(*hooked, path);
    });
    std::filesystem::remove(path);
}

}  // namespace

int main(int argc, char** argv) {
    if (qvbench::countInstructions(argc, argv, countSides, {1.1, "write", kCountedRounds * kWritesPerRound,
                                                       "the kernel's part of a write not counted: the target is the wall time's"})) return 0;
    qvbench::runKeepingTimes(&argc, argv);
    if (gPlainSeconds > 0 && !gRoundRatios.empty()) {
        auto middle = gRoundRatios.begin() + static_cast<std::ptrdiff_t>(gRoundRatios.size() / 2);
        std::nth_element(gRoundRatios.begin(), middle, gRoundRatios.end());
        std::printf("hooked / plain NSData write: %.3f, median of %zu paired rounds %.3f (target <= 1.1)\n",
                    gHookedSeconds / gPlainSeconds, gRoundRatios.size(), *middle);
    }
    return 0;
}
