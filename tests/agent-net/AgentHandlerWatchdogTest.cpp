// The agent's load handler reads performance.timing.navigationStart; a page that made it a
// getter looping over a built-in whose every call is long inside one instruction
// (Object.keys of 300,000 members) held the handler for hours, since the engine's count of
// instructions asks the clock almost never there. The watchdog stops the getter at the
// dispatch's limit. In a forked child: a row that fails holds its thread for good.
#include <gtest/gtest.h>

#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "RVSAppAgent/net/RVSWebScriptHandlers.h"
#include "platform/foundation/Clock.h"
#include "platform/kits/ScriptContext.h"
#include "tests/support/CrashChild.h"
#include "tests/support/HeldTime.h"
#include "tests/support/PageMaterials.h"
#include "tests/support/PageThreads.h"

namespace agenthandlerwatchdogtest {
namespace {

struct TimingGetterRow {
    const char* name;
    const qvtest::PageMaterial* material;
    const char* getterBody;
};

const TimingGetterRow kTimingGetterRows[] = {
    {"ObjectKeysLoop", &qvtest::kObjectOf300000Members, "for (;;) Object.keys(o);"},
    {"ApplyLoop", &qvtest::kArrayOf500000Numbers, "for (;;) f.apply(null, a);"},
};

void PrintTo(const TimingGetterRow* row, std::ostream* out) { *out << row->name; }

class AgentLoadHandlerWatchdogTest : public ::testing::TestWithParam<const TimingGetterRow*> {};

TEST_P(AgentLoadHandlerWatchdogTest, ALoopingTimingGetterEndsWithTheDispatchLimit) {
    const TimingGetterRow& row = *GetParam();
    // The child makes its materials and ends its heap in runs of the page's thread, a few
    // seconds of processor time that a machine loaded many times over stretches past a
    // minute: a thread held for good ends it at its alarm, far past that, and the harness's
    // kill comes after the alarm.
    constexpr double kAlarmSeconds = 240;
    const qvtest::ChildEnd end = qvtest::runForkedChild([&row] {
        alarm(static_cast<unsigned>(kAlarmSeconds * platform::realWaitScale()));
        int failures = 0;
        auto check = [&failures](bool holds, const char* what) {
            if (holds) return;
            std::fprintf(stderr, "child: not so: %s\n", what);
            ++failures;
        };
        const int heapsBefore = platform::ScriptContext::heapsAlive();
        auto context = platform::ScriptContext::make("http://127.0.0.1/page.html");
        if (!context) {
            std::fprintf(stderr, "child: the context was refused\n");
            _exit(1);
        }
        rvs::RVSInjectWebScriptHandlers(context);
        check(qvtest::makePageMaterial(*context, *row.material), "the materials were made");
        context->runPageScript("var lastError; addEventListener('error', function (e) { lastError = String(e.error); });",
                               "http://127.0.0.1/listener.js");
        const std::string script =
            std::string("Object.defineProperty(performance.timing, 'navigationStart', { get: function () { ") +
            row.getterBody + " } });";
        const bool ran = context->runPageScript(script, "http://127.0.0.1/timing.js");
        if (!ran) {
            const auto error = context->global("lastError").toString();
            std::fprintf(stderr, "child: the page's script failed: %s\n", error ? error->c_str() : "?");
        }
        check(ran, "the page's script ran");

        const double cpuBefore = qvtest::processCpuSeconds();
        const qvtest::HeldTime started;
        context->dispatchEvent("load");
        const std::chrono::duration<double> took{started.seconds()};
        const double cpu = qvtest::processCpuSeconds() - cpuBefore;
        std::fprintf(stderr, "child: %s: the load dispatch took %.2f s, %.2f s of the thread's time\n", row.name,
                     took.count(), cpu);
        // Five seconds of run limit, the rest room for a loaded machine: a getter the watchdog
        // does not stop holds the thread for hours.
        check(took.count() < 30 * platform::realWaitScale(), "the dispatch came back within the bound");
        check(cpu < 6.5 * platform::realWaitScale(), "the thread spent little past the run limit");
        // The agent reads the page's timing in a task of its own, which the getter holds for a
        // run: a call asked meanwhile has its run cut, and the context answers once it is over.
        check(qvtest::answersAgain(*context), "the context answers");
        context.reset();
        check(qvtest::heapsBackTo(heapsBefore), "the heap was destroyed");
        std::fflush(stderr);
        if (failures) _exit(1);
    }, kAlarmSeconds + 30);
    EXPECT_FALSE(end.signaled) << "signal " << end.signal;
    EXPECT_EQ(end.exitCode, 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, AgentLoadHandlerWatchdogTest,
                         ::testing::Values(&kTimingGetterRows[0], &kTimingGetterRows[1]),
                         [](const ::testing::TestParamInfo<const TimingGetterRow*>& info) {
                             return std::string(info.param->name);
                         });

}  // namespace
}  // namespace agenthandlerwatchdogtest
