// What the script engine's run limit costs and leaves, in two modes:
//
//   ./build/bench/bench_kits_script_run --instructions
//     counts, under callgrind (bench/InstructionCount.h), the instructions of a tight page
//     loop (10 page scripts of 100,000 empty iterations), of calls of a native from script
//     (10 scripts of 5,000 calls of an app native, and of Math.abs), of dispatches from
//     outside (2,000 events to one page listener), and of reads of a value from outside
//     (2,000 of a member as a number), each a
//     counted section; prints each per unit. Built from two trees, the two figures compare
//     the trees' run limits.
//   ./build/bench/bench_kits_script_run --longest-steps
//     the longest single native step the heap's budget allows: for an object of n members,
//     n growing by 50,000 until the step fails (the budget, or the engine's own limits),
//     the real time of one Object.keys, one for-in start, one Object.getOwnPropertyNames,
//     one Object.assign, and of one apply over an array of n elements; prints each n's time
//     and that of the step that failed, which ran as long before it failed.
//     A native step runs to its end once the run's time is up: its length is what a run can
//     go past its limit by.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "bench/InstructionCount.h"
#include "platform/kits/ScriptContext.h"

namespace {

using platform::ScriptContext;

// Each counted run stays well inside the run's limit under callgrind (some 50 times slower
// than the machine): a run cut by the limit would count less work. A run that fails ends
// the program.
constexpr int kLoopRuns = 10;
constexpr int kLoopIterations = 100000;  // a run
constexpr int kNativeRuns = 10;
constexpr int kNativeCalls = 5000;  // a run
constexpr int kDispatches = 2000;
constexpr int kReads = 2000;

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

void countSections() {
    auto context = makeContext();
    context->setFunction("app_noop", [](ScriptContext&, const std::vector<platform::ScriptValue>&) {});
    mustRun(*context,
        "var pings = 0; addEventListener('ping', function () { pings++; }); var holder = { n: 1 };"
        "function loop(n) { for (var i = 0; i < n; i++) {} }"
        "function callApp(n) { for (var i = 0; i < n; i++) app_noop(i); }"
        "function callBuiltIn(n) { var s = 0; for (var i = 0; i < n; i++) s += Math.abs(i); return s; }");
    // Warm: every path once.
    mustRun(*context, "loop(1000); callApp(1000); callBuiltIn(1000);");
    context->dispatchEvent("ping");
    context->global("holder").numberProperty("n");

    const std::string loop = "loop(" + std::to_string(kLoopIterations) + ");";
    qvbench::countedSection("loop", [&] {
        for (int i = 0; i < kLoopRuns; ++i) mustRun(*context, loop);
    });
    const std::string callApp = "callApp(" + std::to_string(kNativeCalls) + ");";
    qvbench::countedSection("app native", [&] {
        for (int i = 0; i < kNativeRuns; ++i) mustRun(*context, callApp);
    });
    const std::string callBuiltIn = "callBuiltIn(" + std::to_string(kNativeCalls) + ");";
    qvbench::countedSection("built-in", [&] {
        for (int i = 0; i < kNativeRuns; ++i) mustRun(*context, callBuiltIn);
    });
    qvbench::countedSection("dispatch", [&] {
        for (int i = 0; i < kDispatches; ++i) context->dispatchEvent("ping");
    });
    const platform::ScriptValue holder = context->global("holder");
    qvbench::countedSection("read", [&] {
        for (int i = 0; i < kReads; ++i) holder.numberProperty("n");
    });
}

int countInstructions(int argc, char** argv) {
    std::map<std::string, uint64_t> counts;
    std::string folder;
    qvbench::countedRun(argc, argv, &counts, &folder);
    if (counts.empty()) return 1;
    const struct {
        const char* label;
        int units;
        const char* unit;
    } sections[] = {{"loop", kLoopRuns * kLoopIterations, "iteration"},
                    {"app native", kNativeRuns * kNativeCalls, "call"},
                    {"built-in", kNativeRuns * kNativeCalls, "call"},
                    {"dispatch", kDispatches, "dispatch"},
                    {"read", kReads, "read"}};
    for (const auto& section : sections) {
        const auto found = counts.find(section.label);
        if (found == counts.end()) continue;
        std::printf("%-10s %12llu instructions, %10.1f a %s (%d)\n", section.label,
                    static_cast<unsigned long long>(found->second),
                    static_cast<double>(found->second) / section.units, section.unit, section.units);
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
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv(qvbench::kCountingVariable)) {
        countSections();
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--instructions") == 0) return countInstructions(argc, argv);
        if (std::strcmp(argv[i], "--longest-steps") == 0) return longestSteps();
    }
    std::fprintf(stderr, "usage: %s --instructions | --longest-steps\n", argv[0]);
    return 2;
}
