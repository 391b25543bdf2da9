// A page loop over a built-in whose every call does work the page sizes inside one
// instruction (the keys of an object of 300,000 members, an apply of 500,000 arguments, a
// read through a chain of 9,990 prototypes) asks the engine's instruction count almost
// never: the watchdog makes the engine ask at its next instruction once the run's time has
// passed, and it does so from a later run when its thread could not be made at first. Each
// row runs in a forked child (a row that fails holds its thread for hours): the call comes
// back near the run's limit of real time and of the process's CPU time, the context answers
// after, and its heap goes once it is let go.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/kits/ScriptContext.h"
#include "tests/kits/ChildChecks.h"
#include "tests/support/HeldTime.h"
#include "tests/support/PageMaterials.h"
#include "tests/support/PageThreads.h"
#include "tests/support/Sanitizers.h"
#include "tests/support/ScopedAddressSpaceCap.h"

namespace scriptwatchdogtest {
namespace {

using platform::ScriptContext;

// What stopped the loop, as the page's error event tells it.
constexpr const char* kErrorListener =
    "var stoppedBy = 'nothing'; addEventListener('error', function (e) { stoppedBy = String(e.error); });";

struct WatchedLoop {
    const char* name;
    const qvtest::PageMaterial* material;
    const char* loop;
};

void PrintTo(const WatchedLoop& row, std::ostream* out) { *out << row.name; }

const WatchedLoop kLoops[] = {
    {"ObjectKeys", &qvtest::kObjectOf300000Members, "for (;;) Object.keys(o);"},
    {"ForInStart", &qvtest::kObjectOf300000Members, "for (;;) { for (var k in o) break; }"},
    {"GetOwnPropertyNames", &qvtest::kObjectOf300000Members, "for (;;) Object.getOwnPropertyNames(o);"},
    {"IsFrozenOfFreeze", &qvtest::kObjectOf300000Members, "for (;;) Object.isFrozen(Object.freeze(o));"},
    // In a function: a program's loop keeps each statement's value as its completion value
    // while the next is made, and three such objects are past the budget.
    {"ObjectAssign", &qvtest::kObjectOf300000Members, "(function () { for (;;) Object.assign({}, o); })();"},
    {"ApplyOf500000Arguments", &qvtest::kArrayOf500000Numbers, "for (;;) f.apply(null, a);"},
    {"ReadThroughAChainOf9990Prototypes", &qvtest::kChainOf9990Objects, "for (;;) p.x;"},
};

// The run's limit is five seconds of real time; the rest is room for a loaded machine. A loop
// the watchdog does not stop holds the thread for minutes or hours.
constexpr double kCallBoundSeconds = 30;
// The process's own time, the page's thread's: the limit and the one call under way when it
// passed (a fraction of a second here), with room; unmoved by other processes' load.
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
        check(qvtest::makePageMaterial(*context, *row.material) &&
                  context->runPageScript(kErrorListener, "http://127.0.0.1/listener.js"),
              "the materials were made");

        const qvtest::HeldTime started;
        const double cpuBefore = qvtest::processCpuSeconds();
        const bool ran = context->runPageScript(row.loop, "http://127.0.0.1/loop.js");
        const double cpu = qvtest::processCpuSeconds() - cpuBefore;
        const std::chrono::duration<double> took{started.seconds()};
        std::fprintf(stderr, "child: %s stopped after %.2f s, %.2f s of the process's CPU\n", row.name, took.count(),
                     cpu);
        // A loaded machine's page thread may still be ending the loop's step when the call comes
        // back given up: the context answers once it has, and the listener has run by then.
        check(qvtest::answersAgain(*context), "the context answers");
        const auto stoppedBy = context->global("stoppedBy").toString();
        std::fprintf(stderr, "child: stopped by %s\n", stoppedBy ? stoppedBy->c_str() : "?");
        check(!ran && stoppedBy == std::string("RangeError: execution timeout"), "the loop was stopped by the time");
        check(took.count() < kCallBoundSeconds * platform::realWaitScale(), "the call came back within the bound");
        check(cpu < kCallCpuBoundSeconds * platform::realWaitScale(), "the process's CPU stayed near the limit");

        context.reset();
        check(qvtest::heapsBackTo(heapsBefore), "the heap was destroyed");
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
        check(qvtest::makePageMaterial(*context, qvtest::kObjectOf300000Members) &&
                  context->runPageScript("var reported = 0; addEventListener('error', function () {"
                                         " reported++; for (;;) Object.keys(o); });",
                                         "http://127.0.0.1/listener.js"),
              "the materials were made");
        const qvtest::HeldTime started;
        const double cpuBefore = qvtest::processCpuSeconds();
        context->runPageScript("for (;;) Object.keys(o);", "http://127.0.0.1/loop.js");
        const double cpu = qvtest::processCpuSeconds() - cpuBefore;
        const std::chrono::duration<double> took{started.seconds()};
        std::fprintf(stderr, "child: the loop and its report took %.2f s, %.2f s of the thread's CPU\n", took.count(),
                     cpu);
        check(qvtest::answersAgain(*context), "the context answers");
        check(context->evaluate("reported").toInt32() == 1, "the error listener ran once");
        check(took.count() < kCallBoundSeconds * platform::realWaitScale(), "the call came back within the bound");
        // The run's five seconds and the report's grace of one.
        check(cpu < (kCallCpuBoundSeconds + 1) * platform::realWaitScale(), "the process's CPU stayed near the limit");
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
        check(qvtest::makePageMaterial(*context, qvtest::kObjectOf300000Members) && context->runPageScript(kErrorListener, "http://127.0.0.1/listener.js"),
              "the materials were made");
        const qvtest::HeldTime started;
        context->runPageScript("for (;;) Object.keys(o);", "http://127.0.0.1/loop.js");
        const std::chrono::duration<double> took{started.seconds()};
        std::fprintf(stderr, "child: the loop stopped after %.2f s\n", took.count());
        check(qvtest::answersAgain(*context), "the context answers");
        const auto stoppedBy = context->global("stoppedBy").toString();
        check(stoppedBy == std::string("RangeError: execution timeout"), "the loop was stopped by the time");
        check(took.count() < kCallBoundSeconds * platform::realWaitScale(), "the call came back within the bound");
    });
    // And the parent's watchdog still watches the parent.
    // Timed from the loop's call: the material's runs are many calls of their own.
    ASSERT_TRUE(qvtest::makePageMaterial(*parentContext, qvtest::kObjectOf300000Members));
    const qvtest::HeldTime started;
    EXPECT_FALSE(parentContext->runPageScript("for (;;) Object.keys(o);", "http://127.0.0.1/parent-loop.js"));
    const std::chrono::duration<double> took{started.seconds()};
    EXPECT_LT(took.count(), kCallBoundSeconds * platform::realWaitScale());
}

// Whether a thread of this process is named `name`.
bool threadNamed(const std::string& name) {
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return false;
    bool found = false;
    while (dirent* task = readdir(tasks)) {
        std::string comm;
        std::ifstream(std::string("/proc/self/task/") + task->d_name + "/comm") >> comm;
        found = found || comm == name;
    }
    closedir(tasks);
    return found;
}

// A watchdog whose thread could not be made (the first run of page code while the address
// space is short: a thread's stack does not fit) is started by a run after that, once there
// is room: the loop over a long built-in ends at the limit.
TEST(ScriptWatchdogStartTest, AWatchdogThatCouldNotStartIsStartedByALaterRun) {
    if (QVMO_SANITIZED_ALLOCATOR) GTEST_SKIP() << "a sanitizer's runtime reserves terabytes of address space";
    qvtest::expectChildChecksHold([](const qvtest::ChildCheck& check) {
        auto context = ScriptContext::make("http://127.0.0.1/page.html");
        if (!context) {
            check(false, "the context was made");
            return;
        }
        bool started = true;
        {
            // Room for the page's first run, not for a thread's stack (8 MB).
            const qvtest::ScopedAddressSpaceCap cap(rlim_t{4} << 20);
            check(cap.held(), "the address space was capped");
            context->evaluate("var first = 1;");
            started = threadNamed("script-watch");
        }
        check(!started, "the watchdog's first start failed");

        check(qvtest::makePageMaterial(*context, qvtest::kObjectOf300000Members) &&
                  context->runPageScript(kErrorListener, "http://127.0.0.1/listener.js"),
              "the materials were made");
        const qvtest::HeldTime begun;
        context->runPageScript("for (;;) Object.keys(o);", "http://127.0.0.1/loop.js");
        const std::chrono::duration<double> took{begun.seconds()};
        std::fprintf(stderr, "child: the loop stopped after %.2f s\n", took.count());
        check(threadNamed("script-watch"), "the watchdog runs");
        check(qvtest::answersAgain(*context), "the context answers");
        check(context->global("stoppedBy").toString() == std::string("RangeError: execution timeout"),
              "the loop was stopped by the time");
        check(took.count() < kCallBoundSeconds * platform::realWaitScale(), "the call came back within the bound");
    });
}

INSTANTIATE_TEST_SUITE_P(Loops, ScriptWatchdogTest, ::testing::ValuesIn(kLoops),
                         [](const ::testing::TestParamInfo<WatchedLoop>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace scriptwatchdogtest
