// What the script engine's run limit costs and leaves, in these modes:
//
//   ./build/bench/bench_kits_script_run [--benchmark_repetitions=N ...]
//     the sections below but the collection as benchmarks (ScriptRun/SECTION), a batch of
//     units an iteration: the wall time a unit (wall_us), the CPU of every thread of the
//     process a unit (cpu_us, the page's thread's and the watchdog's too), its voluntary
//     and involuntary context switches (vcsw, ivcsw) and its system calls (syscalls, where
//     the kernel lets bench/KernelEvents.h count them); with repetitions, their medians.
//   ./build/bench/bench_kits_script_run --instructions
//     counts, under callgrind (bench/InstructionCount.h), the instructions of a tight page
//     loop (10 page scripts of 100,000 empty iterations), of calls of a native from script
//     (50 scripts of 1,000 calls of an app native; 10 of 5,000 of Math.abs), of reads of a
//     member two prototypes up from script (10 scripts of 5,000), of dispatches from outside
//     (2,000 events to one page listener), of reads of a value from outside (2,000 of a
//     member as a number), and of injected lines (2,000 evaluations of "1 + 2"), each a
//     counted section; prints each per unit; and of one collection of
//     a heap that holds 100,000 ordinary objects (the collector's own instructions, with
//     what it calls, over the collections that allocations in a section of their own set
//     off). Built from two trees, the two figures compare the trees' engines.
//     The sections run in counted/bench_kits_script_run_counted, this file built with an
//     engine whose run limit is an hour: callgrind runs some 50 times slower than the
//     machine, and a loaded machine slower again, so that a run of a few milliseconds (one
//     collection of the heap is about 20 M instructions) can pass the product's 5 s in
//     real time, and a run cut by the limit would count less work or end the count. The
//     limit is a constant of the engine: the code counted is the product's.
//   ./build/bench/bench_kits_script_run --longest-steps
//     the longest single native step the heap's budget allows: for an object of n members,
//     n growing by 50,000 until the step fails (the budget, or the engine's own limits),
//     the real time of one Object.keys, one for-in start, one Object.getOwnPropertyNames,
//     one Object.assign, and of one apply over an array of n elements; prints each n's time
//     and that of the step that failed, which ran as long before it failed. Then the steps
//     that may not stop midway, on a heap filled to its budget with ordinary objects and on
//     one filled with a forward chain: a write of the app's that the budget refuses (the
//     collection before the refusal), and the heap's destruction; each its CPU time
//     (alone: --at-the-budget).
//     A native step runs to its end once the run's time is up: its length is what a run can
//     go past its limit by.
//   ./build/bench/bench_kits_script_run --string-chains
//     the longest intern the heap's budget allows: strings of one length and one hash (they
//     differ only at bytes the hash skips, near their end) made in runs of their own, at four
//     counts up to the budget, for lengths from 32 bytes to a megabyte; at each, the CPU of one
//     intern of another string of them, which compares it with each, and of a split into as
//     many as the engine's count of interned bytes lets run between two asks of the time
//     (16384 bytes); beside each, the same of a string of another hash; and the longest CPU of
//     the page's thread between two of its engine's asks of the clock in the set-up and in the
//     split, and in any run at the end (the link wraps the engine's ask to time it).
//   ./build/bench/bench_kits_script_run --kernel-events
//     the same sections but the collection, outside callgrind, each once: each one's
//     voluntary and involuntary context switches a unit (the process's, every thread's),
//     then its wall time, CPU of every thread and system calls a unit as the benchmarks
//     count them; under `strace -f -c -e trace=futex` with a section alone
//     (--kernel-events SECTION), the system calls it makes by name.
//   ./build/bench/bench_kits_script_run --watchdog-wakes
//     how often the watchdog thread wakes while an overdue run sits in an app native (one
//     that sleeps 9 s from the start of a run of 5 s): its voluntary context switches over
//     the last two seconds, a second.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/InstructionCount.h"
#include "bench/KernelEvents.h"
#include "platform/kits/ScriptContext.h"

// The processor time of the page's thread between two of its engine's asks of the clock, over
// one measured run (runCost): this program's link wraps the engine's ask (bench/CMakeLists.txt).
namespace asks {
std::atomic<uint64_t> measure{0};  // the measure under way; 0: none
std::atomic<int64_t> longestNs{0};
std::atomic<int64_t> lastNs{0};  // the asking thread's processor time at its last ask
std::atomic<clockid_t> pageClock{0};
thread_local uint64_t seen = 0;

int64_t cpuNs(clockid_t clock) {
    timespec now{};
    if (clock_gettime(clock, &now) != 0) return -1;
    return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}
}  // namespace asks

#ifndef QVBENCH_COUNTED_PROGRAM
extern "C" int __real_qvmo_script_run_expired(void* heapUserData);

extern "C" int __wrap_qvmo_script_run_expired(void* heapUserData) {
    if (const uint64_t measure = asks::measure.load(std::memory_order_relaxed)) {
        const int64_t now = asks::cpuNs(CLOCK_THREAD_CPUTIME_ID);
        if (asks::seen == measure) {
            const int64_t gap = now - asks::lastNs.load(std::memory_order_relaxed);
            if (gap > asks::longestNs.load(std::memory_order_relaxed)) asks::longestNs.store(gap);
        } else {
            asks::seen = measure;
            clockid_t clock;
            if (pthread_getcpuclockid(pthread_self(), &clock) == 0) asks::pageClock.store(clock);
        }
        asks::lastNs.store(now);
    }
    return __real_qvmo_script_run_expired(heapUserData);
}
#endif

namespace {

using platform::ScriptContext;

// The units each section repeats, in batches: a batch is one run of page code for the work
// in script (a batch of native calls is one script's loop of them), one call from outside
// for the rest. A batch takes a few milliseconds on an idle machine, so that the benchmarks
// stay inside the run's limit on a loaded one (a run that fails ends the program); the
// counted program's engine has a limit of its own (see the head comment). Each section
// runs its batches in a row.
struct Work {
    const char* label;
    const char* unit;
    int perBatch;  // units
    int batches;   // a section's
};

constexpr int kLoopIterations = 100000;  // a batch
constexpr int kNativeCalls = 1000;       // a batch
constexpr int kBuiltInCalls = 5000;      // a batch, of Math.abs or of reads through a prototype
constexpr int kOutsideCalls = 2000;      // a section's dispatches, reads and evaluations

// In the order of UnitPage::batches.
constexpr Work kWorks[] = {
    {"loop", "iteration", kLoopIterations, 10},
    {"app native", "call", kNativeCalls, 50},
    {"built-in", "call", kBuiltInCalls, 10},
    {"proto read", "read", kBuiltInCalls, 10},
    {"dispatch", "dispatch", 1, kOutsideCalls},
    {"read", "read", 1, kOutsideCalls},
    {"evaluate", "evaluation", 1, kOutsideCalls},
};
constexpr size_t kWorkCount = sizeof kWorks / sizeof kWorks[0];
constexpr int kCollectedObjects = 100000;  // the heap that each counted collection marks and sweeps

std::shared_ptr<ScriptContext> makeContext() {
    auto context = ScriptContext::make("http://127.0.0.1/bench.html");
    if (!context) {
        std::fprintf(stderr, "the context was refused\n");
        std::exit(1);
    }
    return context;
}

void mustRun(ScriptContext& context, const std::string& script) {
    if (!context.runPageScript(script, "http://127.0.0.1/bench.js")) {
        std::fprintf(stderr, "the run of %s failed\n", script.c_str());
        std::exit(1);
    }
}

// The page every section's work runs in, set up and warm: every path once.
struct UnitPage {
    std::shared_ptr<ScriptContext> context = makeContext();
    platform::ScriptValue holder;

    UnitPage() {
        context->setFunction("app_noop", [](ScriptContext&, const std::vector<platform::ScriptValue>&) {});
        mustRun(*context,
            "var pings = 0; addEventListener('ping', function () { pings++; }); var holder = { n: 1 };"
            "function loop(n) { for (var i = 0; i < n; i++) {} }"
            "function callApp(n) { for (var i = 0; i < n; i++) app_noop(i); }"
            "function callBuiltIn(n) { var s = 0; for (var i = 0; i < n; i++) s += Math.abs(i); return s; }"
            "var inheriting = Object.create(Object.create({ x: 1 }));"
            "function protoRead(n) { var s = 0; for (var i = 0; i < n; i++) s += inheriting.x; return s; }");
        mustRun(*context, "loop(1000); callApp(1000); callBuiltIn(1000); protoRead(1000);");
        context->dispatchEvent("ping");
        holder = context->global("holder");
        holder.numberProperty("n");
        context->evaluate("1 + 2");
    }

    // A batch of each of kWorks, in its order.
    std::vector<std::function<void()>> batches() {
        ScriptContext& page = *context;
        auto inScript = [&page](const std::string& script) {
            return std::function<void()>([&page, script] { mustRun(page, script); });
        };
        std::vector<std::function<void()>> all = {
            inScript("loop(" + std::to_string(kLoopIterations) + ");"),
            inScript("callApp(" + std::to_string(kNativeCalls) + ");"),
            inScript("callBuiltIn(" + std::to_string(kBuiltInCalls) + ");"),
            inScript("protoRead(" + std::to_string(kBuiltInCalls) + ");"),
            [&page] { page.dispatchEvent("ping"); },
            [this] { holder.numberProperty("n"); },
            [&page] { page.evaluate("1 + 2"); },
        };
        static_assert(kWorkCount == 7, "a batch for each kind of work");
        return all;
    }
};

// Runs one section: counted by callgrind, or by the kernel's counts (--kernel-events).
using Section = void (*)(const char* label, int units, const std::function<void()>& body);

void countedSection(const char* label, int, const std::function<void()>& body) {
    qvbench::countedSection(label, body);
}

// With --kernel-events SECTION, only that section's work runs.
const char* onlySection = nullptr;

void kernelSection(const char* label, int units, const std::function<void()>& body) {
    if (onlySection && std::strcmp(onlySection, label) != 0) return;
    const auto before = qvbench::KernelEvents::now();
    body();
    const auto spent = qvbench::KernelEvents::now().since(before);
    std::printf("%-10s a unit: %.2f voluntary, %.2f involuntary context switches (%d units); %s\n", label,
                static_cast<double>(spent.voluntary) / units, static_cast<double>(spent.involuntary) / units, units,
                spent.perUnit(units, false).c_str());
}

void countSections(Section countedOrTimed) {
    UnitPage page;
    // What a section leaves its page to do after it (the values its natives were given, let
    // go at the page's next job) is done and counted in it, not in the next section: one
    // `evaluate` more, about 36 K instructions.
    const auto batches = page.batches();
    for (size_t w = 0; w < kWorkCount; ++w) {
        const Work& work = kWorks[w];
        countedOrTimed(work.label, work.perBatch * work.batches, [&] {
            for (int i = 0; i < work.batches; ++i) batches[w]();
            page.context->evaluate("0");
        });
    }
    if (countedOrTimed != countedSection) return;

    // Collections of a heap of 100,000 objects (each with a member and a string of its
    // own), set off by garbage made in small runs; counted by the collector's calls.
    auto heap = makeContext();
    mustRun(*heap, "var kept = []; function garbage(n) { for (var i = 0; i < n; i++) { var g = { n: i }; } }");
    for (int made = 0; made < kCollectedObjects; made += 2000) {
        mustRun(*heap, "for (var i = 0; i < 2000; i++) kept.push({ n: i, s: 'o' + kept.length });");
    }
    countedSection("collection", 0, [&] {
        for (int i = 0; i < 20; ++i) mustRun(*heap, "garbage(50000);");
    });
}

// Each section's work as a benchmark, one batch an iteration: the wall time, the CPU of
// every thread and the kernel's events of a unit as counters (bench/KernelEvents.h).
void timeWork(benchmark::State& state, const Work& work, const std::function<void()>& batch) {
    const auto before = qvbench::KernelEvents::now();
    for (auto _ : state) batch();
    const auto spent = qvbench::KernelEvents::now().since(before);
    spent.setCounters(state, static_cast<double>(state.iterations()) * work.perBatch);
}

int timeWorks(int argc, char** argv) {
    qvbench::countSystemCalls();
    UnitPage page;
    const auto batches = page.batches();
    for (size_t w = 0; w < kWorkCount; ++w) {
        const Work& work = kWorks[w];
        const std::function<void()>& batch = batches[w];
        std::string name = std::string("ScriptRun/") + work.label;
        std::replace(name.begin(), name.end(), ' ', '_');
        benchmark::RegisterBenchmark(name.c_str(),
                                     [&work, &batch](benchmark::State& state) { timeWork(state, work, batch); })
            ->MeasureProcessCPUTime()
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// The collector's calls in the dump of `label` under `folder`: how many, and their
// instructions with what they called.
struct Calls {
    uint64_t calls = 0;
    uint64_t instructions = 0;
};

Calls collectorCalls(const std::string& folder, const std::string& label) {
    const std::string collector = "duk_heap_mark_and_sweep";
    Calls found;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return found;
    while (const dirent* entry = readdir(dir)) {
        std::ifstream in(folder + "/" + entry->d_name);
        std::string line;
        bool ours = false;
        std::map<std::string, std::string> names;  // "(id)" -> name: the dump names a function once
        bool toCollector = false;
        bool costNext = false;
        while (std::getline(in, line)) {
            if (line == "desc: Trigger: Client Request: " + label) ours = true;
            if (!ours) continue;
            if (costNext) {
                // "<position> <instructions>", inclusive, of the calls just counted.
                std::istringstream cost(line);
                std::string position;
                uint64_t instructions = 0;
                cost >> position >> instructions;
                found.instructions += instructions;
                costNext = false;
                continue;
            }
            if (line.rfind("cfn=", 0) == 0) {
                const std::string rest = line.substr(4);
                const size_t close = rest.find(')');
                const std::string id = rest.substr(0, close + 1);
                if (close != std::string::npos && close + 2 < rest.size()) names[id] = rest.substr(close + 2);
                toCollector = names[id] == collector;
            } else if (line.rfind("fn=", 0) == 0) {
                const std::string rest = line.substr(3);
                const size_t close = rest.find(')');
                if (close != std::string::npos && close + 2 < rest.size()) names[rest.substr(0, close + 1)] = rest.substr(close + 2);
            } else if (line.rfind("calls=", 0) == 0 && toCollector) {
                found.calls += std::stoull(line.substr(6));
                costNext = true;
            }
        }
    }
    closedir(dir);
    return found;
}

int countInstructions(int argc, char** argv) {
    std::map<std::string, uint64_t> counts;
    std::string folder;
    qvbench::countedRun(argc, argv, &counts, &folder, "counted/bench_kits_script_run_counted");
    if (counts.empty()) return 1;
    for (const Work& work : kWorks) {
        const auto found = counts.find(work.label);
        if (found == counts.end()) continue;
        const int units = work.perBatch * work.batches;
        std::printf("%-10s %12llu instructions, %10.1f a %s (%d)\n", work.label,
                    static_cast<unsigned long long>(found->second), static_cast<double>(found->second) / units,
                    work.unit, units);
    }
    const Calls collections = collectorCalls(folder, "collection");
    if (collections.calls > 0) {
        std::printf("collection %12llu instructions, %10.0f a collection of %d objects (%llu)\n",
                    static_cast<unsigned long long>(collections.instructions),
                    static_cast<double>(collections.instructions) / static_cast<double>(collections.calls),
                    kCollectedObjects, static_cast<unsigned long long>(collections.calls));
    }
    std::printf("dumps in %s\n", folder.c_str());
    return 0;
}

struct Step {
    const char* name;
    const char* make;  // makes `o` of n members (or `a` of n elements); n is set before
    const char* step;  // the one step timed; sets `done` when it ended
};

const Step kSteps[] = {
    {"Object.keys", "var o = {}; for (var i = 0; i < n; i++) o['k' + i] = i;", "done = Object.keys(o).length;"},
    {"for-in start", "var o = {}; for (var i = 0; i < n; i++) o['k' + i] = i;", "for (var k in o) { done = 1; break; }"},
    {"Object.getOwnPropertyNames", "var o = {}; for (var i = 0; i < n; i++) o['k' + i] = i;",
     "done = Object.getOwnPropertyNames(o).length;"},
    {"Object.assign", "var o = {}; for (var i = 0; i < n; i++) o['k' + i] = i;", "done = !!Object.assign({}, o);"},
    {"apply", "var a = []; for (var i = 0; i < n; i++) a.push(i); function f() {}", "f.apply(null, a); done = 1;"},
};

double processCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

struct FullHeap {
    const char* name;
    const char* setUp;
    const char* grow;  // adds to the heap until the budget refuses, then sets `full`
};

const FullHeap kFullHeaps[] = {
    {"ordinary objects", "var kept = [], full = false;",
     "try { for (;;) kept.push({ n: kept.length, s: 'o' + kept.length }); } catch (e) { full = true; }"},
    {"a forward chain", "var head = {}, cur = head, full = false;",
     "try { for (;;) { var n = {}; cur.n = n; cur = n; } } catch (e) { full = true; }"},
};

// The context's answer to `expression`, asked until it gives one: on a loaded machine a call
// may find the page still ending the step before it, and get nothing. Not for a heap at its
// budget, where the expression's compile may be refused each time.
std::optional<int32_t> answerOf(ScriptContext& context, const std::string& expression) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    std::optional<int32_t> answer;
    while (!(answer = context.evaluate(expression).toInt32()) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return answer;
}

// Fills what room a refusal left with small objects, so that the next write is refused too.
constexpr const char* kFillTheRest = "try { for (;;) rest = { r: rest }; } catch (e) {}";

// The steps that may not stop midway, at the budget: a write the budget refuses, which
// collects the heap first, and the heap's destruction, which collects it too.
void stepsAtTheBudget() {
    for (const FullHeap& heap : kFullHeaps) {
        auto context = makeContext();
        mustRun(*context, std::string(heap.setUp) + "var rest = null;");
        for (int run = 0; run < 100 && context->evaluate("full ? 1 : 0").toInt32() != 1; ++run) {
            context->runPageScript(heap.grow, "http://127.0.0.1/grow.js");
        }
        constexpr int kWrites = 5;
        double longest = 0;
        double total = 0;
        for (int i = 0; i < kWrites; ++i) {
            context->runPageScript(kFillTheRest, "http://127.0.0.1/rest.js");
            const double before = processCpuSeconds();
            context->setFunction("refused" + std::to_string(i), [](ScriptContext&, const std::vector<platform::ScriptValue>&) {});
            const double took = processCpuSeconds() - before;
            longest = std::max(longest, took);
            total += took;
        }
        // Room again, to tell which writes were refused.
        context->setUndefined("rest");
        context->setUndefined("kept");
        context->setUndefined("head");
        context->setUndefined("cur");
        int refused = 0;
        for (int i = 0; i < kWrites; ++i) {
            refused += answerOf(*context, "typeof refused" + std::to_string(i) + " === 'function' ? 0 : 1") == 1;
        }
        std::printf("a heap at its budget of %-17s %d of %d app writes refused, %.3f s a write, the longest %.3f s (CPU)\n",
                    heap.name, refused, kWrites, total / kWrites, longest);
    }
    for (const FullHeap& heap : kFullHeaps) {
        auto context = makeContext();
        mustRun(*context, heap.setUp);
        for (int run = 0; run < 100 && context->evaluate("full ? 1 : 0").toInt32() != 1; ++run) {
            context->runPageScript(heap.grow, "http://127.0.0.1/grow.js");
        }
        // The heap ends on its page's thread once the context goes (reset only posts its
        // end): the CPU of every thread until it has.
        const int heapsBefore = ScriptContext::heapsAlive();
        const double before = processCpuSeconds();
        context.reset();
        while (ScriptContext::heapsAlive() >= heapsBefore) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::printf("a heap at its budget of %-17s its destruction %.3f s (CPU)\n", heap.name,
                    processCpuSeconds() - before);
    }
}

int longestSteps() {
    for (const Step& step : kSteps) {
        double longest = 0;
        double longestFailed = 0;
        int longestN = 0;
        for (int n = 50000;; n += 50000) {
            auto context = makeContext();
            const std::string make = "var done = 0; var n = " + std::to_string(n) + ";" + step.make;
            // Made in runs of their own so that the making is not cut by the run's time.
            if (!context->runPageScript(make, "http://127.0.0.1/make.js")) {
                std::printf("%-28s n = %7d: cannot be made within the budget\n", step.name, n);
                break;
            }
            const auto started = std::chrono::steady_clock::now();
            const bool ran = context->runPageScript(step.step, "http://127.0.0.1/step.js");
            const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            const auto done = context->global("done").toDouble();
            if (!ran || !done || *done == 0) {
                // A step that fails (the budget) has run too, until it failed.
                std::printf("%-28s n = %7d: the step failed after %.3f s\n", step.name, n, took);
                if (took > longestFailed) longestFailed = took;
                break;
            }
            std::printf("%-28s n = %7d: %.3f s\n", step.name, n, took);
            std::fflush(stdout);
            if (took > longest) {
                longest = took;
                longestN = n;
            }
        }
        std::printf("%-28s longest: %.3f s at n = %d; %.3f s to fail past it\n\n", step.name, longest, longestN,
                    longestFailed);
    }
    stepsAtTheBudget();
    return 0;
}

// Strings of one length and one hash. A string's hash reads one byte in length / 32 + 1,
// from its last: strings that differ only at bytes it skips, near their end, share one chain
// of the string table, and an intern of another of them compares it with each through to
// where they differ. `member(k, last)` is the k-th such string: three digits of k at the
// skipped bytes before the last ones of a run of x's, and `last` at the end (a read byte: 'x'
// for the chain's hash, anything else for another).
struct StringChain {
    int length;   // of each string
    int strings;  // made at most, in four steps (the budget may refuse the last ones)
};

const StringChain kStringChains[] = {{32, 160000}, {1024, 40000}, {65536, 900}, {1 << 20, 60}};

constexpr const char* kChainMember =
    "function digit(d) { return String.fromCharCode(48 + d); }"
    "function member(k, last) {"
    " return head + (digit(k >> 12 & 63) + 'x' + digit(k >> 6 & 63) + 'x' + digit(k & 63) + last); }";
// The strings an intern walks past are made in order from 0; the ones it adds come from the
// other end of the digits' range.
constexpr int kChainDigitsEnd = 1 << 18;
constexpr int kInternsTimed = 10;

// What one run of `script` in `context` cost: the CPU of every thread, negative when the run
// failed, and the longest CPU of the page's thread between two of its engine's asks of the
// clock (from the run's first ask to its end).
struct RunCost {
    double cpu;
    double longestBetweenAsks;
};

RunCost runCost(ScriptContext& context, const std::string& script) {
    static uint64_t measures = 0;
    asks::longestNs.store(0);
    asks::pageClock.store(0);
    asks::measure.store(++measures);
    const double before = processCpuSeconds();
    const bool ran = context.runPageScript(script, "http://127.0.0.1/step.js");
    const double took = processCpuSeconds() - before;
    asks::measure.store(0);
    // What the page's thread spent after its last ask, to the run's end.
    const clockid_t clock = asks::pageClock.load();
    const int64_t now = clock ? asks::cpuNs(clock) : -1;
    const int64_t tail = now >= 0 ? now - asks::lastNs.load() : 0;
    const int64_t longest = std::max(asks::longestNs.load(), tail);
    return {ran ? took : -took, static_cast<double>(longest) / 1e9};
}

// The longest CPU between two asks in any run of --string-chains.
double longestBetweenAsksOfAll = 0;

void stringChain(const StringChain& chain) {
    auto context = makeContext();
    const int length = chain.length;
    mustRun(*context, "var head = 'x'.repeat(" + std::to_string(length - 6) +
                          "), kept = [], made = 0, full = false, done = 0;" + kChainMember);
    // One intern of a string not in the table: `tail` ends it as the chain's or as another
    // hash. A split into as many as the count of bytes interned lets run between two asks:
    // each a new string of the chain, or of another hash.
    const int pieces = std::max(1, 16384 / length);
    mustRun(*context, "var tail = {}, text = {}; ['x', 'y'].forEach(function (last) {"
                      " var k = " + std::to_string(kChainDigitsEnd - 1) + ";"
                      " tail[last] = member(k, last).slice(-6);"
                      " var parts = []; for (var p = 1; p <= " + std::to_string(pieces) + "; p++)"
                      " parts.push(member(k - p, last)); text[last] = parts.join('|'); });");
    double setUp = 0;
    double setUpBetweenAsks = 0;
    for (int step = 1; step <= 4; ++step) {
        const int target = chain.strings / 4 * step;
        const std::string fill = "try { for (; made < " + std::to_string(target) +
                                 "; made++) kept[made] = member(made, 'x'); }"
                                 " catch (e) { kept.length = made = Math.max(0, made - 4); full = true; }";
        for (int run = 0; run < 1000 && context->evaluate("made < " + std::to_string(target) + " && !full ? 1 : 0")
                                                 .toInt32() == 1; ++run) {
            const RunCost cost = runCost(*context, fill);
            setUp += std::abs(cost.cpu);
            setUpBetweenAsks = std::max(setUpBetweenAsks, cost.longestBetweenAsks);
        }
        const int made = context->evaluate("made").toInt32().value_or(0);
        RunCost intern[2], split[2] = {};
        const char* lasts[2] = {"x", "y"};
        for (int which = 0; which < 2; ++which) {
            const std::string last = lasts[which];
            intern[which] = runCost(*context, "for (var i = 0; i < " + std::to_string(kInternsTimed) +
                                                  "; i++) done += (head + tail['" + last + "']).length;");
            if (pieces > 1) split[which] = runCost(*context, "done += text['" + last + "'].split('|').length;");
            longestBetweenAsksOfAll =
                std::max({longestBetweenAsksOfAll, intern[which].longestBetweenAsks, split[which].longestBetweenAsks});
        }
        longestBetweenAsksOfAll = std::max(longestBetweenAsksOfAll, setUpBetweenAsks);
        std::printf("strings of %7d bytes, one hash: %6d made (set-up %6.1f s CPU, at most %.3f ms between two asks%s):"
                    " one intern of another %8.3f ms (of another hash %.3f)",
                    length, made, setUp, setUpBetweenAsks * 1e3,
                    context->evaluate("full ? 1 : 0").toInt32() == 1 ? ", at the budget" : "",
                    intern[0].cpu / kInternsTimed * 1e3, intern[1].cpu / kInternsTimed * 1e3);
        if (pieces > 1) {
            std::printf("; a split into %d of them %8.3f ms, at most %.3f ms between two asks (of another hash %.3f)",
                        pieces, split[0].cpu * 1e3, split[0].longestBetweenAsks * 1e3, split[1].cpu * 1e3);
        }
        std::printf("\n");
        std::fflush(stdout);
        if (context->evaluate("full ? 1 : 0").toInt32() == 1) break;
    }
}

int stringChains() {
    for (const StringChain& chain : kStringChains) stringChain(chain);
    std::printf("the longest CPU of a page's thread between two asks of the clock, in any of these runs: %.3f ms\n",
                longestBetweenAsksOfAll * 1e3);
    return 0;
}

}  // namespace

// The voluntary context switches of this process's thread named `name`, -1 when none is.
long contextSwitchesOf(const std::string& name) {
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return -1;
    long switches = -1;
    while (const dirent* task = readdir(tasks)) {
        const std::string dir = std::string("/proc/self/task/") + task->d_name;
        std::string comm;
        std::ifstream(dir + "/comm") >> comm;
        if (comm != name) continue;
        std::ifstream status(dir + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) switches = std::stol(line.substr(24));
        }
    }
    closedir(tasks);
    return switches;
}

int watchdogWakes() {
    auto context = makeContext();
    long first = -1, last = -1;
    context->setFunction("app_sleep", [&](ScriptContext&, const std::vector<platform::ScriptValue>&) {
        // The run is due at 5 s: the last two of these four seconds past it.
        std::this_thread::sleep_for(std::chrono::seconds(7));
        first = contextSwitchesOf("script-watch");
        std::this_thread::sleep_for(std::chrono::seconds(2));
        last = contextSwitchesOf("script-watch");
    });
    context->evaluate("app_sleep()");
    if (first < 0 || last < 0) {
        std::fprintf(stderr, "no watchdog thread\n");
        return 1;
    }
    std::printf("the watchdog woke %.1f times a second while the overdue run sat in an app native\n",
                static_cast<double>(last - first) / 2);
    return 0;
}

#ifdef QVBENCH_COUNTED_PROGRAM
// The counted build: its engine's run limit is not the product's, so it runs nothing but the
// counted sections, and those only as asked by the outer run.
constexpr bool kCountedProgram = true;
#else
constexpr bool kCountedProgram = false;
#endif

int main(int argc, char** argv) {
    if (std::getenv(qvbench::kCountingVariable)) {
        countSections(countedSection);
        return 0;
    }
    if (kCountedProgram) {
        std::fprintf(stderr, "%s is run under callgrind by bench_kits_script_run --instructions\n", argv[0]);
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--instructions") == 0) return countInstructions(argc, argv);
        if (std::strcmp(argv[i], "--longest-steps") == 0) return longestSteps();
        if (std::strcmp(argv[i], "--string-chains") == 0) return stringChains();
        if (std::strcmp(argv[i], "--at-the-budget") == 0) {
            stepsAtTheBudget();
            return 0;
        }
        if (std::strcmp(argv[i], "--watchdog-wakes") == 0) return watchdogWakes();
        if (std::strcmp(argv[i], "--kernel-events") == 0) {
            if (i + 1 < argc) onlySection = argv[i + 1];
            qvbench::countSystemCalls();
            countSections(kernelSection);
            return 0;
        }
    }
    if (timeWorks(argc, argv) == 0) return 0;
    std::fprintf(stderr,
                 "usage: %s [benchmark flags] | --instructions | --longest-steps | --at-the-budget | --string-chains | "
                 "--watchdog-wakes | "
                 "--kernel-events [SECTION]\n",
                 argv[0]);
    return 2;
}
