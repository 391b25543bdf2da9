// The cost of method tracing: a call whose body takes 100 µs, traced into a screen's
// trace tree as a hooked call is, against the same call untraced, in one run. The
// target is at most 1.1 for the traced call. The cases without a body count what the
// tracing itself asks of the allocator and of the locks per call (replaced operator new
// and pthread_mutex_lock): in a phase, on the main thread outside any phase (each call
// opens and drops an after-loading window, the commonest call of a walk), and on several
// worker threads at once, which all trace into the one other-work list. With
// --instructions (InstructionCount.h) it counts a hooked call outside phases instead.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "RVSAppAgent/ui/RVSMethodTrace.h"
#include "bench/InstructionCount.h"
#include "bench/RatioReporter.h"
#include "platform/foundation/Clock.h"

namespace {

// Counted per thread, as one counter that every thread bumps would itself be the kind of
// shared line the worker case looks for; flushCounts() adds a thread's to the totals.
thread_local uint64_t tAllocations = 0, tLockCalls = 0;
std::atomic<uint64_t> allocations{0};
std::atomic<uint64_t> lockCalls{0};

void flushCounts() {
    allocations.fetch_add(std::exchange(tAllocations, 0), std::memory_order_relaxed);
    lockCalls.fetch_add(std::exchange(tLockCalls, 0), std::memory_order_relaxed);
}

}  // namespace

// The replacements pair malloc with free; the compiler cannot see that pairing.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
    ++tAllocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

// Every std::mutex of the program locks through here.
extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex) {
    using Lock = int (*)(pthread_mutex_t*);
    static const Lock real = reinterpret_cast<Lock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    ++tLockCalls;
    return real(mutex);
}

namespace {

using namespace rvs;

constexpr auto kBody = std::chrono::microseconds(100);
// Calls per screen window: a fresh window then, so the tree stays as small as a screen's.
constexpr int64_t kCallsPerWindow = 1000;
constexpr double kTargetRatio = 1.1;  // traced / untraced call, at most
// Four workers' calls against one's, at most: what the machine's own sharing of caches and
// memory costs, with no lock taken per call that the workers share.
constexpr double kTargetWorkersRatio = 1.5;

// Spins rather than sleeps: a sleep's wake-up jitter would drown the tracing's cost.
void body() {
    const auto until = std::chrono::steady_clock::now() + kBody;
    while (std::chrono::steady_clock::now() < until) {
    }
}

// Allocations and lock calls of the whole program per call, over the benchmark's loop.
class CountsPerCall {
public:
    CountsPerCall()
        : allocations_((flushCounts(), allocations.load(std::memory_order_relaxed))),
          locks_(lockCalls.load(std::memory_order_relaxed)) {}
    void report(benchmark::State& state) const { report(state, static_cast<double>(state.iterations())); }
    // After the other threads flushed their counts.
    void report(benchmark::State& state, double calls) const {
        flushCounts();
        if (calls == 0) return;
        state.counters["allocs_per_call"] =
            static_cast<double>(allocations.load(std::memory_order_relaxed) - allocations_) / calls;
        state.counters["locks_per_call"] = static_cast<double>(lockCalls.load(std::memory_order_relaxed) - locks_) / calls;
    }

private:
    uint64_t allocations_, locks_;
};

void BM_UntracedCall(benchmark::State& state) {
    for (auto _ : state) body();
}
BENCHMARK(BM_UntracedCall);

template <typename Work>
void tracedCall(Work work) {
    auto record = RVSTraceBegin(std::nullopt, RVSTraceCategory_Json, "NSJSONSerialization", "JSONObjectWithData:",
                                RVSCurrentControllerRecord(), platform::Clock::current().nowMs());
    work();
    RVSTraceEnd(record);
}

void startTracing() {
    RVSStartUITracing();
    RVSSetCurrentControllerRecord(std::make_shared<const RVSVexaControllerReplacer>(
        RVSVexaControllerReplacer{"BenchViewController", 0x1000}));
}

// Traced calls in one screen window at a time, `work` inside each.
template <typename Work, typename Call>
void tracedCalls(benchmark::State& state, Work work, Call call) {
    startTracing();
    auto stack = RVSUIAssistantStack();
    stack->push(_priv_RVSUILogCenter_assistant::initWithControllerName("MobileView/Controller/Bench#loading"));
    int64_t calls = 0;
    CountsPerCall counts;
    for (auto _ : state) {
        call(work);
        if (++calls % kCallsPerWindow == 0) {
            state.PauseTiming();
            stack->pop();
            stack->push(_priv_RVSUILogCenter_assistant::initWithControllerName("MobileView/Controller/Bench#loading"));
            state.ResumeTiming();
        }
    }
    counts.report(state);
    stack->pop();
}

void BM_TracedCall(benchmark::State& state) {
    tracedCalls(state, body, tracedCall<void (*)()>);
    state.counters["target_ratio"] = kTargetRatio;
}
BENCHMARK(BM_TracedCall);

// The tracing's own cost per call, with nothing in the body: what a short hooked call pays.
void BM_TracedEmptyCall(benchmark::State& state) {
    tracedCalls(state, [] {}, [](auto work) { tracedCall(work); });
}
BENCHMARK(BM_TracedEmptyCall);

// A call as the hooks trace it: names made once, the record in the caller's frame.
void hookedCall() {
    static const RVSTraceNames& names =
        *new RVSTraceNames(RVSMakeTraceNames(std::nullopt, RVSTraceCategory_Json, "NSJSONSerialization", "dataWithJSONObject:"));
    _priv_RVSFinishArgumentsHelper record;
    if (RVSTraceBeginInFrame(record, names, platform::Clock::current().nowMs())) RVSTraceEndInFrame(record);
}

// Hooked calls in a phase, a fresh window every kCallsPerWindow.
void BM_HookedCallInPhase(benchmark::State& state) {
    tracedCalls(state, [] {}, [](auto) { hookedCall(); });
}
BENCHMARK(BM_HookedCallInPhase);

// Main-thread calls outside any phase: each opens an after-loading window, which ends too
// short to be kept and goes again.
void BM_HookedCallOutsidePhases(benchmark::State& state) {
    startTracing();
    CountsPerCall counts;
    for (auto _ : state) hookedCall();
    counts.report(state);
}
BENCHMARK(BM_HookedCallOutsidePhases);

double processCPUSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// `workers` threads, none of them the main one, making kWorkerCalls hooked calls each per
// iteration, at once: all of them trace into the one other-work list. Its counts include
// the sweeps between iterations.
constexpr int kWorkerCalls = 2000;

void BM_HookedCallOnWorkers(benchmark::State& state) {
    startTracing();
    const auto workers = static_cast<size_t>(state.range(0));
    std::barrier start(static_cast<std::ptrdiff_t>(workers + 1)), done(static_cast<std::ptrdiff_t>(workers + 1));
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (size_t i = 0; i < workers; ++i) {
        threads.emplace_back([&] {
            for (;;) {
                start.arrive_and_wait();
                if (stop.load()) return;
                for (int call = 0; call < kWorkerCalls; ++call) hookedCall();
                flushCounts();
                done.arrive_and_wait();
            }
        });
    }
    auto otherWork = RVSOtherWorkTraceList();
    CountsPerCall counts;
    for (auto _ : state) {
        const double cpuBefore = processCPUSeconds();
        start.arrive_and_wait();
        done.arrive_and_wait();
        // The CPU the process spent, a worker's share: waiting for a core on a loaded
        // machine costs none, contention for a lock or a line does.
        state.SetIterationTime((processCPUSeconds() - cpuBefore) / static_cast<double>(workers));
        // The sweep an upload makes: the list stays below its limit, whose dropping of the
        // oldest calls is no per-call cost.
        state.PauseTiming();
        otherWork->removeClosedTree();
        state.ResumeTiming();
    }
    const double calls = static_cast<double>(state.iterations()) * static_cast<double>(workers * kWorkerCalls);
    counts.report(state, calls);
    stop = true;
    start.arrive_and_wait();
    for (auto& thread : threads) thread.join();
    state.SetItemsProcessed(static_cast<int64_t>(calls));
}
BENCHMARK(BM_HookedCallOnWorkers)->Arg(1)->Arg(4)->UseManualTime();

// The counting run of --instructions: main-thread hooked calls outside phases against as
// many calls of an empty function, every thread's instructions, so that the readings
// thread's refreshes count too. Long enough under callgrind for several refreshes.
constexpr int kCountedCalls = 200'000;
__attribute__((noinline)) void emptyCall() { asm volatile(""); }
void countSides() {
    startTracing();
    for (int call = 0; call < 1000; ++call) hookedCall();
    qvbench::countedSection("plain", [] {
        for (int call = 0; call < kCountedCalls; ++call) emptyCall();
    });
    qvbench::countedSection("hooked", [] {
        for (int call = 0; call < kCountedCalls; ++call) hookedCall();
    });
}

}  // namespace

int main(int argc, char** argv) {
    if (qvbench::countInstructions(argc, argv, countSides,
                                   {0, "call", kCountedCalls, "a hooked call outside phases against an empty call"})) {
        return 0;
    }
    auto seconds = qvbench::runKeepingTimes(&argc, argv);
    if (seconds.count("BM_UntracedCall") && seconds.count("BM_TracedCall") && seconds["BM_UntracedCall"] > 0) {
        std::printf("traced / untraced call: %.3f (target <= %.1f)\n",
                    seconds["BM_TracedCall"] / seconds["BM_UntracedCall"], kTargetRatio);
    }
    const char* one = "BM_HookedCallOnWorkers/1/manual_time";
    const char* four = "BM_HookedCallOnWorkers/4/manual_time";
    if (seconds.count(one) && seconds.count(four) && seconds[one] > 0) {
        // Each worker makes as many calls as the one alone: with nothing shared, as much CPU.
        std::printf("4 workers / 1 worker, CPU per call: %.3f (target <= %.1f: no lock shared per call)\n",
                    seconds[four] / seconds[one], kTargetWorkersRatio);
    }
    return 0;
}
