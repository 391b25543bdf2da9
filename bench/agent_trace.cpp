// The cost of method tracing: a call whose body takes 100 µs, traced into a screen's
// trace tree as a hooked call is, against the same call untraced, in one run. The
// target is at most 1.1 for the traced call.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "RVSAppAgent/ui/RVSMethodTrace.h"
#include "bench/RatioReporter.h"
#include "platform/foundation/Clock.h"

namespace {

using namespace rvs;

constexpr auto kBody = std::chrono::microseconds(100);
// Calls per screen window: a fresh window then, so the tree stays as small as a screen's.
constexpr int64_t kCallsPerWindow = 1000;

// Spins rather than sleeps: a sleep's wake-up jitter would drown the tracing's cost.
void body() {
    const auto until = std::chrono::steady_clock::now() + kBody;
    while (std::chrono::steady_clock::now() < until) {
    }
}

void BM_UntracedCall(benchmark::State& state) {
    for (auto _ : state) body();
}
BENCHMARK(BM_UntracedCall);

// Traced calls in one screen window at a time, `work` inside each.
template <typename Work>
void tracedCalls(benchmark::State& state, Work work) {
    RVSStartUITracing();
    RVSSetCurrentControllerRecord(std::make_shared<const RVSVexaControllerReplacer>(
        RVSVexaControllerReplacer{"BenchViewController", 0x1000}));
    auto stack = RVSUIAssistantStack();
    stack->push(_priv_RVSUILogCenter_assistant::initWithControllerName("MobileView/Controller/Bench#loading"));
    int64_t calls = 0;
    for (auto _ : state) {
        auto record = RVSTraceBegin(std::nullopt, RVSTraceCategory_Json, "NSJSONSerialization", "JSONObjectWithData:",
                                    RVSCurrentControllerRecord(), platform::Clock::current().nowMs());
        work();
        RVSTraceEnd(record);
        if (++calls % kCallsPerWindow == 0) {
            state.PauseTiming();
            stack->pop();
            stack->push(_priv_RVSUILogCenter_assistant::initWithControllerName("MobileView/Controller/Bench#loading"));
            state.ResumeTiming();
        }
    }
    stack->pop();
}

void BM_TracedCall(benchmark::State& state) { tracedCalls(state, body); }
BENCHMARK(BM_TracedCall);

// The tracing's own cost per call, with nothing in the body: what a short hooked call pays.
void BM_TracedEmptyCall(benchmark::State& state) {
    tracedCalls(state, [] {});
}
BENCHMARK(BM_TracedEmptyCall);

}  // namespace

int main(int argc, char** argv) {
    auto seconds = qvbench::runKeepingTimes(&argc, argv);
    if (seconds.count("BM_UntracedCall") && seconds.count("BM_TracedCall") && seconds["BM_UntracedCall"] > 0) {
        std::printf("traced / untraced call: %.3f (target <= 1.1)\n",
                    seconds["BM_TracedCall"] / seconds["BM_UntracedCall"]);
    }
    return 0;
}
