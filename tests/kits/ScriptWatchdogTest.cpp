// A page loop over a built-in whose every call does work the page sizes inside one
// instruction (the keys of an object of 300,000 members, an apply of 500,000 arguments, a
// read through a chain of 9,990 prototypes) asks the engine's instruction count almost
// never: the watchdog makes the engine ask at its next instruction once the run's time has
// passed. Each row runs in a forked child (a row that fails holds its thread for hours):
// the call comes back near the run's limit of real time and of the thread's CPU time, the
// context answers after, and its heap goes once it is let go.
#include <gtest/gtest.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/kits/ScriptContext.h"
#include "tests/kits/ChildChecks.h"

namespace scriptwatchdogtest {
namespace {

using platform::ScriptContext;

// What the loops go over: an object of 300,000 members (well inside the heap's budget), an
// array of 500,000 numbers, a chain of 9,990 objects made by Object.create over one that
// has `x`. A row makes only its own, so that its loop is stopped by the time, not the budget,
// in scripts of 50,000 steps each, so that a loaded machine makes them within their runs.
const std::vector<std::string> kObject = [] {
    std::vector<std::string> scripts{"var o = {};"};
    for (int from = 0; from < 300000; from += 50000) {
        scripts.push_back("for (var i = " + std::to_string(from) + "; i < " + std::to_string(from + 50000) +
                          "; i++) o['k' + i] = i;");
    }
    return scripts;
}();
const std::vector<std::string> kArray = [] {
    std::vector<std::string> scripts{"var a = []; function f() {}"};
    for (int from = 0; from < 500000; from += 50000) scripts.push_back("for (var i = 0; i < 50000; i++) a.push(i);");
    return scripts;
}();
const std::vector<std::string> kChain = {"var p = { x: 1 }; for (var i = 0; i < 9990; i++) p = Object.create(p);"};

// Runs the scripts as the page's, each a run; false when one failed.
bool makeMaterials(ScriptContext& context, const std::vector<std::string>& scripts) {
    for (const std::string& script : scripts) {
        if (!context.runPageScript(script, "http://127.0.0.1/materials.js")) return false;
    }
    return true;
}

// What stopped the loop, as the page's error event tells it.
constexpr const char* kErrorListener =
    "var stoppedBy = 'nothing'; addEventListener('error', function (e) { stoppedBy = String(e.error); });";

struct WatchedLoop {
    const char* name;
    const std::vector<std::string>* materials;
    const char* loop;
};

void PrintTo(const WatchedLoop& row, std::ostream* out) { *out << row.name; }

const WatchedLoop kLoops[] = {
    {"ObjectKeys", &kObject, "for (;;) Object.keys(o);"},
    {"ForInStart", &kObject, "for (;;) { for (var k in o) break; }"},
    {"GetOwnPropertyNames", &kObject, "for (;;) Object.getOwnPropertyNames(o);"},
    {"IsFrozenOfFreeze", &kObject, "for (;;) Object.isFrozen(Object.freeze(o));"},
    // In a function: a program's loop keeps each statement's value as its completion value
    // while the next is made, and three such objects are past the budget.
    {"ObjectAssign", &kObject, "(function () { for (;;) Object.assign({}, o); })();"},
    {"ApplyOf500000Arguments", &kArray, "for (;;) f.apply(null, a);"},
    {"ReadThroughAChainOf9990Prototypes", &kChain, "for (;;) p.x;"},
};

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The run's limit is five seconds of real time; the rest is room for a loaded machine. A loop
// the watchdog does not stop holds the thread for minutes or hours.
constexpr double kCallBoundSeconds = 30;
// The thread's own time: the limit and the one call under way when it passed (a fraction of
// a second here), with room; unmoved by other processes' load.
constexpr double kCallCpuBoundSeconds = 6.5;

class ScriptWatchdogTest : public ::testing::TestWithParam<WatchedLoop> {};

TEST_P(ScriptWatchdogTest, TheLoopStopsAtTheRunLimitAndTheContextAnswersAfter) {
    const WatchedLoop& row = GetParam();
    qvtest::expectChildChecksHold([&row](const qvtest::ChildCheck& check) {
        const int heapsBefore = ScriptContext::heapsAlive();
        auto context = ScriptContext::make("http://127.0.0.1/page.html");
        if (!context) {
            check(false, "the context was made");
            return;
        }
        check(makeMaterials(*context, *row.materials) &&
                  context->runPageScript(kErrorListener, "http://127.0.0.1/listener.js"),
              "the materials were made");

        const auto started = std::chrono::steady_clock::now();
        const double cpuBefore = threadCpuSeconds();
        const bool ran = context->runPageScript(row.loop, "http://127.0.0.1/loop.js");
        const double cpu = threadCpuSeconds() - cpuBefore;
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        std::fprintf(stderr, "child: %s stopped after %.2f s, %.2f s of the thread's CPU\n", row.name, took.count(),
                     cpu);
        const auto stoppedBy = context->global("stoppedBy").toString();
        std::fprintf(stderr, "child: stopped by %s\n", stoppedBy ? stoppedBy->c_str() : "?");
        check(!ran && stoppedBy == std::string("RangeError: execution timeout"), "the loop was stopped by the time");
        check(took.count() < kCallBoundSeconds * platform::realWaitScale(), "the call came back within the bound");
        check(cpu < kCallCpuBoundSeconds * platform::realWaitScale(), "the thread's CPU stayed near the limit");
        const auto sum = context->evaluate("1 + 2").toInt32();
        check(sum && *sum == 3, "the context answers");

        context.reset();
        check(ScriptContext::heapsAlive() == heapsBefore, "the heap was destroyed");
    });
}

// A script stopped at its limit is reported to the page's error listeners with a grace of
// their own, which moves the run's deadline later: a listener that loops the same way is
// stopped at the grace's end, the watchdog having read the moved deadline.
TEST(ScriptWatchdogGraceTest, ALoopingErrorListenerIsStoppedAtTheGracesEnd) {
    qvtest::expectChildChecksHold([](const qvtest::ChildCheck& check) {
        auto context = ScriptContext::make("http://127.0.0.1/page.html");
        if (!context) {
            check(false, "the context was made");
            return;
        }
        check(makeMaterials(*context, kObject) &&
                  context->runPageScript("var reported = 0; addEventListener('error', function () {"
                                         " reported++; for (;;) Object.keys(o); });",
                                         "http://127.0.0.1/listener.js"),
              "the materials were made");
        const auto started = std::chrono::steady_clock::now();
        const double cpuBefore = threadCpuSeconds();
        context->runPageScript("for (;;) Object.keys(o);", "http://127.0.0.1/loop.js");
        const double cpu = threadCpuSeconds() - cpuBefore;
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        std::fprintf(stderr, "child: the loop and its report took %.2f s, %.2f s of the thread's CPU\n", took.count(),
                     cpu);
        check(context->evaluate("reported").toInt32() == 1, "the error listener ran once");
        check(took.count() < kCallBoundSeconds * platform::realWaitScale(), "the call came back within the bound");
        // The run's five seconds and the report's grace of one.
        check(cpu < (kCallCpuBoundSeconds + 1) * platform::realWaitScale(), "the thread's CPU stayed near the limit");
        const auto sum = context->evaluate("1 + 2").toInt32();
        check(sum && *sum == 3, "the context answers");
    });
}

// fork(): a child of a process whose watchdog runs has none until its own first run starts
// one; its runs are watched as the parent's are.
TEST(ScriptWatchdogForkTest, AChildOfAWatchedProcessStopsItsOwnLoops) {
    auto parentContext = ScriptContext::make("http://127.0.0.1/parent.html");
    ASSERT_TRUE(parentContext);
    // The parent's watchdog starts with this run, and still sleeps until its deadline as the
    // child is made.
    ASSERT_FALSE(parentContext->runPageScript("var n = 0; for (;;) n++;", "http://127.0.0.1/parent.js"));
    ASSERT_TRUE(parentContext->runPageScript("n = 1;", "http://127.0.0.1/parent.js"));
    qvtest::expectChildChecksHold([](const qvtest::ChildCheck& check) {
        auto context = ScriptContext::make("http://127.0.0.1/page.html");
        if (!context) {
            check(false, "the context was made");
            return;
        }
        check(makeMaterials(*context, kObject) && context->runPageScript(kErrorListener, "http://127.0.0.1/listener.js"),
              "the materials were made");
        const auto started = std::chrono::steady_clock::now();
        context->runPageScript("for (;;) Object.keys(o);", "http://127.0.0.1/loop.js");
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        std::fprintf(stderr, "child: the loop stopped after %.2f s\n", took.count());
        const auto stoppedBy = context->global("stoppedBy").toString();
        check(stoppedBy == std::string("RangeError: execution timeout"), "the loop was stopped by the time");
        check(took.count() < kCallBoundSeconds * platform::realWaitScale(), "the call came back within the bound");
    });
    // And the parent's watchdog still watches the parent.
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(makeMaterials(*parentContext, kObject));
    EXPECT_FALSE(parentContext->runPageScript("for (;;) Object.keys(o);", "http://127.0.0.1/parent-loop.js"));
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    EXPECT_LT(took.count(), kCallBoundSeconds * platform::realWaitScale());
}

INSTANTIATE_TEST_SUITE_P(Loops, ScriptWatchdogTest, ::testing::ValuesIn(kLoops),
                         [](const ::testing::TestParamInfo<WatchedLoop>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace scriptwatchdogtest
