// Every function a page can reach from its global object (each constructor, its prototype,
// their own functions and accessors, and whatever those lead to), found by the page itself
// at run time, is called with each kind of hostile input the heap's budget allows: each call
// ends within the run's limit and half a second of the process's CPU, counted until the
// context answers again, whichever thread runs the page. A list of the engine's steps cannot
// be shown complete; this walk holds them all to the rule.
//
// Each call runs in a forked child, a few in one (kCallsPerChild), in a context of its own
// made there once the last one's heap has ended, which walks and makes its input again (so
// nothing a call leaves changes the next). The whole walk is over two thousand calls, some
// of which run to the limit by design: CI runs a fixed sample of each kind (one call in
// kSampleStride) and the calls the kind's input was made for, and QVMO_SCRIPT_WALK=all runs
// every call.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/kits/ScriptContext.h"
#include "tests/kits/ChildChecks.h"
#include "tests/kits/ScriptCallCpu.h"

namespace scriptbuiltinwalktest {
namespace {

using platform::ScriptContext;

// The page's own walk, made before any input: `__walk` lists {f, path, ctor} for every
// function reached from the global object through own members (values, getters, setters)
// and prototypes, each once; `__walkCall(i, construct)` calls one with the input of
// `__hostile` ({self, args}) as `this` and arguments, or constructs it with them.
constexpr const char* kWalk = R"JS(
var __walk = (function () {
    var objects = [], list = [], queue = [];
    var names = Object.getOwnPropertyNames, symbols = Object.getOwnPropertySymbols;
    var describe = Object.getOwnPropertyDescriptor, protoOf = Object.getPrototypeOf;
    function reach(v, path) {
        if ((typeof v !== 'object' && typeof v !== 'function') || v === null || objects.indexOf(v) >= 0) return;
        objects.push(v);
        queue.push({ v: v, path: path });
        if (typeof v === 'function') {
            var ctor = describe(v, 'prototype') !== undefined || v === Proxy;
            list.push({ f: v, path: path, ctor: ctor });
        }
    }
    reach(this, 'window');
    while (queue.length > 0) {
        var next = queue.shift(), o = next.v;
        var keys = names(o).concat(symbols ? symbols(o) : []);
        for (var k = 0; k < keys.length; k++) {
            var d = describe(o, keys[k]), path = next.path + '.' + String(keys[k]);
            if (!d) continue;
            if ('value' in d) reach(d.value, path);
            if (d.get) reach(d.get, path + '<get>');
            if (d.set) reach(d.set, path + '<set>');
        }
        reach(protoOf(o), next.path + '.<proto>');
    }
    return list;
}).call(this);
var __walkCall = (function (apply, construct) {
    return function (i, asConstructor) {
        var h = __hostile;
        if (asConstructor) construct(__walk[i].f, h.args);
        else apply(__walk[i].f, h.self, h.args);
    };
})(Reflect.apply, Reflect.construct);
)JS";

// One kind of hostile input: a page script that makes `__hostile`, in runs that go on where
// a cut one stopped (`made` counts what is made). Every call's child makes it again: a fill
// loops in a function, over locals, keeping its progress in globals now and then (a loop
// over globals took ten times as long, most of a call's cost).
struct Kind {
    const char* name;
    const char* setUp;
    // Run again until it leaves `__hostile.made` true: a run may be cut between any two
    // instructions, so nothing a later run needs goes before `made` is set.
    const char* fill;
    // The paths of the functions the input was made for (a regular expression), called in CI
    // besides the sample; none when null.
    const char* aim = nullptr;
};

void PrintTo(const Kind& kind, std::ostream* out) { *out << kind.name; }

const Kind kKinds[] = {
    // An array-like over a chain of 9,990 prototypes, as long as a typed array made of it
    // may be (30 MB of 64): every element read walks the chain. It is a function too, so
    // that what calls `this` or an argument (apply, Reflect) reads it as arguments.
    {"ArrayLikeOverAChain", "var __hostile = { made: false }, __p = {}, __n = 0;",
     "for (; __n < 9990; __n++) __p = Object.create(__p);"
     "(function () { var a = function () {}; Object.setPrototypeOf(a, __p);"
     " Object.defineProperty(a, 'length', { value: 3e7 }); __hostile = { self: a, args: [a, a, a], made: true }; })();"},
    // The same over as many elements as an apply takes (it refuses 3e7 at once).
    {"ArgumentsOverAChain", "var __hostile = { made: false }, __p = {}, __n = 0;",
     "for (; __n < 9990; __n++) __p = Object.create(__p);"
     "(function () { var a = function () {}; Object.setPrototypeOf(a, __p);"
     " Object.defineProperty(a, 'length', { value: 600000 }); __hostile = { self: a, args: [a, a, a], made: true };"
     " })();"},
    // The first as the argument of a typed array of its length, as what a typed array's own
    // methods (set) take it into.
    {"ArrayLikeIntoATypedArray", "var __hostile = { made: false }, __p = {}, __n = 0;",
     "for (; __n < 9990; __n++) __p = Object.create(__p);"
     "(function () { var a = function () {}; Object.setPrototypeOf(a, __p);"
     " Object.defineProperty(a, 'length', { value: 3e7 });"
     " __hostile = { self: new Uint8Array(3e7), args: [a, 0, a], made: true }; })();"},
    // The largest non-ASCII text of which one more copy fits the budget (21 MB), of the
    // character slowest to convert, made a megacharacter a run at most: no step of the fill
    // is long enough for a loaded machine's run to cut it every time.
    {"LargestNonAsciiText", "var __hostile = { made: false }, __t = '';",
     "(function () { var c = '\\uffff'.repeat(1e6); while (__t.length < 7e6) __t = __t + c;"
     " __hostile = { self: __t, args: [__t, __t, __t], made: true }; __t = null; })();"},
    // The text of 20,000 classes of every character, with a case-insensitive flag.
    {"CaseInsensitiveClassText", "var __hostile = { made: false };",
     "(function () { var c = '[\\\\u0000-\\\\uffff]'.repeat(20000);"
     " __hostile = { self: c, args: [c, 'i', c], made: true }; })();"},
    // A source of 200,000 labels, `l0:l1:…;`. Each label is named after its place, so that a
    // run cut between any two pushes leaves no duplicate; joined a thousand at a time, as the
    // text above is made.
    {"SourceOfManyLabels", "var __hostile = { made: false }, __parts = [], __chunks = [];",
     "(function () { var parts = __parts; while (parts.length < 200000) parts.push('l' + parts.length + ':'); })();"
     "(function () { var chunks = __chunks; while (chunks.length < 200)"
     " chunks.push(__parts.slice(chunks.length * 1000, chunks.length * 1000 + 1000).join('')); })();"
     "(function () { var s = __chunks.join('') + ';';"
     " __hostile = { self: s, args: [s], made: true }; __parts = __chunks = null; })();"},
    // A forward chain of 400,000 objects, each holding the next, as `this` and argument.
    {"ForwardChain", "var __hostile = { made: false }, __head = {}, __cur = __head, __n = 0;",
     "(function () { var n = __n, cur = __cur;"
     " for (; n < 400000; n++) { var o = {}; cur.n = o; cur = o; if ((n & 4095) === 4095) { __cur = cur; __n = n + 1; } }"
     " __cur = cur; __n = n; })();"
     "__hostile = { self: __head, args: [__head, __head], made: true }; __head = __cur = null;"},
    // The largest state before many units that each work on all of it: the source of a 36 MB
    // compiled alternative and then 20,000 `|`, each of which inserts before all of it (with a
    // flag that compiles, for a constructor's second argument).
    {"LargeAlternativeThenDisjunctions", "var __hostile = { made: false };",
     "(function () { var s = '(?:(?:a|b){1000}){1000}'.repeat(3) + '|'.repeat(20000);"
     " __hostile = { self: s, args: [s, 'g', s], made: true }; })();",
     "RegExp|String\\.prototype\\.(match|search)$"},
    // An expression of 500,000 captures that a lookahead saves at every step (8 MB), failing
    // at each of the 1 MB of its own text (as `this`, or an argument made a string).
    {"ExpressionOfManyCaptures", "var __hostile = { made: false };",
     "(function () { var r = new RegExp('(?=\\\\x00)' + '()'.repeat(500000), 'g');"
     " __hostile = { self: r, args: [r, r, r], made: true }; })();",
     "RegExp\\.prototype\\.(exec|test)$|String\\.prototype\\.(match|replace|search|split)$"},
    // Two strings of 16 MB, one the other and a byte more, and 100,000 elements alternating
    // them: each comparison of two runs through 16 MB. The first argument is undefined, so
    // that a sort of them takes its default order (a string there is no comparator: it
    // throws at the first comparison).
    {"LongStringsSharingAPrefix", "var __hostile = { made: false }, __a = 'x', __list = [];",
     "while (__a.length < 1.6e7) __a += __a;"
     "(function () { var a = __a, b = a + 'b', list = __list; while (list.length < 100000) list.push(list.length % 2 ? a : b);"
     " __hostile = { self: list, args: [undefined, b, a], made: true }; __a = __list = null; })();",
     "Array\\.prototype\\.sort$|String\\.prototype\\.localeCompare$"},
    // An object whose 100,000 index keys were written in descending order, which whatever
    // enumerates its keys puts in ascending order.
    {"DescendingIndexKeys", "var __hostile = { made: false }, __o = {}, __n = 0;",
     "(function () { var o = __o, n = __n;"
     " for (; n < 100000; n++) { o[100000 - n] = n; if ((n & 4095) === 4095) __n = n + 1; } __n = n; })();"
     "__hostile = { self: __o, args: [__o, __o, __o], made: true };",
     "Object\\.(keys|values|entries|getOwnPropertyNames|assign)$|JSON\\.stringify$|Reflect\\.ownKeys$"},
    // Huge lengths: as an array-like's, and as the counts and sizes a call asks for.
    {"HugeLength", "var __hostile = { made: false };",
     "__hostile = { self: { length: 9007199254740991 }, args: [4294967295, 9007199254740991, 4294967295],"
     " made: true };"},
};

// In CI, the calls whose number over all kinds and functions falls on a kind's own offset,
// and those the kind aims at.
constexpr int kSampleStride = 8;

bool wholeWalk() {
    const char* value = std::getenv("QVMO_SCRIPT_WALK");
    return value && std::strcmp(value, "all") == 0;
}

// A context with the page's walk and the input of `kind`; null when either failed.
// On a loaded machine a run may be cut, or given up while its thread unwinds: each is tried
// again once the context answers.
std::shared_ptr<ScriptContext> contextWithInput(const Kind& kind) {
    auto context = ScriptContext::make("http://127.0.0.1/page.html");
    if (!context) return nullptr;
    auto runUntil = [&context](const char* script, const char* done) {
        for (int run = 0; run < 100; ++run) {
            if (!qvtest::answersAgain(*context)) return false;
            if (context->evaluate(done).toInt32() == 1) return true;
            context->runPageScript(script, "http://127.0.0.1/hostile.js");
        }
        return false;
    };
    if (!runUntil(kWalk, "typeof __walk === 'object' ? 1 : 0") ||
        !runUntil(kind.setUp, "typeof __hostile === 'object' ? 1 : 0") ||
        !runUntil(kind.fill, "__hostile.made ? 1 : 0")) {
        return nullptr;
    }
    return context;
}

// Calls made in one child, each in a context of its own made there once the last one's heap
// has ended: a process's first context pays for its allocator's fresh memory (about a second
// of CPU with the largest inputs, most of what a call cost), the next ones little.
constexpr size_t kCallsPerChild = 8;
// A child makes each call's input in runs of its own, the largest near the heap's budget: on a
// crowded machine (load 80 on eight cores) a child of eight such calls outlasted a minute. It
// is taken for hung only far past that.
constexpr double kWalkChildCapSeconds = 300;

struct WalkCall {
    std::string call;  // the page's line
    std::string what;  // the function, how it is called, and the input
};

// Runs `calls` in order in one forked child, each as the walk's rule says; gives each call's
// CPU, counted until its context answered again (0 for a call the child did not report).
std::vector<double> runInOneChild(const Kind& kind, const std::vector<WalkCall>& calls) {
    // The child's CPU figures, passed back through a file: the parent only learns its verdict.
    char report[] = "/tmp/qvmo-walk-XXXXXX";
    const int fd = mkstemp(report);
    if (fd < 0) {
        ADD_FAILURE() << "no report file";
        return std::vector<double>(calls.size(), 0.0);
    }
    close(fd);
    qvtest::expectChildChecksHold([&](const qvtest::ChildCheck& check) {
        FILE* out = std::fopen(report, "w");
        for (const WalkCall& walkCall : calls) {
            const std::string said = walkCall.what + ": ";
            const int heapsBefore = ScriptContext::heapsAlive();
            auto context = contextWithInput(kind);
            if (!context) {
                check(false, (said + "the walk and the input were made").c_str());
                if (out) std::fprintf(out, "0\n");
                continue;
            }
            const double before = qvtest::processCpuSeconds();
            context->evaluate(walkCall.call);
            std::optional<int32_t> sum = context->evaluate("1 + 2").toInt32();
            // A call that filled the heap with what the input holds leaves no room to
            // compile: once the input goes (it is held by __hostile only), the context
            // answers. One given up on a loaded machine answers once its thread has unwound.
            const auto until = std::chrono::steady_clock::now() +
                               std::chrono::duration<double>(qvtest::kPageThreadCapSeconds);
            while (!(sum && *sum == 3) && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                context->setUndefined("__hostile");
                sum = context->evaluate("1 + 2").toInt32();
            }
            const double cpu = qvtest::processCpuSeconds() - before;
            if (out) {
                std::fprintf(out, "%.3f\n", cpu);
                std::fflush(out);
            }
            if (cpu >= qvtest::scriptCallCpuBound()) std::fprintf(stderr, "child: %s%.2f s of CPU\n", said.c_str(), cpu);
            check(sum && *sum == 3, (said + "the context answers").c_str());
            check(cpu < qvtest::scriptCallCpuBound(), (said + "the call ended within the limit and half a second of CPU").c_str());
            // Its heap ends on its page's thread before the next call's CPU is counted.
            context.reset();
            check(qvtest::heapsBackTo(heapsBefore), (said + "its heap ended").c_str());
        }
        if (out) std::fclose(out);
    }, kWalkChildCapSeconds);
    std::vector<double> cpu(calls.size(), 0.0);
    if (FILE* in = std::fopen(report, "r")) {
        for (double& each : cpu) {
            if (std::fscanf(in, "%lf", &each) != 1) break;
        }
        std::fclose(in);
    }
    std::remove(report);
    return cpu;
}

class ScriptBuiltinWalkTest : public ::testing::TestWithParam<Kind> {};

TEST_P(ScriptBuiltinWalkTest, EveryFunctionEndsWithTheRunAndTheContextAnswers) {
    const Kind& kind = GetParam();
    int kindIndex = 0;  // GetParam() is a copy of the row: found by its name
    while (std::strcmp(kKinds[kindIndex].name, kind.name) != 0) ++kindIndex;
    // The list, from a context of this process that no call uses; each child walks again,
    // in the same order.
    const auto listing = contextWithInput(kind);
    ASSERT_TRUE(listing) << "the walk or the input was not made";
    const int functions = listing->evaluate("__walk.length").toInt32().value_or(0);
    ASSERT_GT(functions, 100) << "the walk found too few functions";

    const bool whole = wholeWalk();
    const std::optional<std::regex> aim = kind.aim ? std::optional<std::regex>(kind.aim) : std::nullopt;
    int number = 0;  // of the call, over all functions and both ways
    std::vector<WalkCall> calls;
    for (int i = 0; i < functions; ++i) {
        const bool ctor = listing->evaluate("__walk[" + std::to_string(i) + "].ctor ? 1 : 0").toInt32() == 1;
        const std::string path = listing->evaluate("__walk[" + std::to_string(i) + "].path").toString().value_or("?");
        for (int asConstructor = 0; asConstructor <= (ctor ? 1 : 0); ++asConstructor) {
            const bool sampled = number++ % kSampleStride == kindIndex % kSampleStride;
            if (!whole && !sampled && !(aim && std::regex_search(path, *aim))) continue;
            calls.push_back({"__walkCall(" + std::to_string(i) + ", " + (asConstructor ? "true" : "false") + ")",
                             (asConstructor ? "new " : "") + path + " with " + kind.name});
        }
    }

    double slowest = 0;
    std::string slowestCall;
    for (size_t first = 0; first < calls.size(); first += kCallsPerChild) {
        const std::vector<WalkCall> batch(calls.begin() + static_cast<std::ptrdiff_t>(first),
                                          calls.begin() + static_cast<std::ptrdiff_t>(
                                                              std::min(calls.size(), first + kCallsPerChild)));
        std::string named;
        for (const WalkCall& each : batch) named += (named.empty() ? "" : "; ") + each.what;
        SCOPED_TRACE(named);
        const std::vector<double> cpu = runInOneChild(kind, batch);
        for (size_t k = 0; k < batch.size(); ++k) {
            if (cpu[k] > slowest) {
                slowest = cpu[k];
                slowestCall = batch[k].what;
            }
        }
    }
    std::fprintf(stderr, "%s: %d functions found, %zu calls made (%s), the slowest %.2f s of CPU: %s\n", kind.name,
                 functions, calls.size(), whole ? "the whole walk" : "a sample", slowest, slowestCall.c_str());
}

INSTANTIATE_TEST_SUITE_P(Kinds, ScriptBuiltinWalkTest, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace scriptbuiltinwalktest
