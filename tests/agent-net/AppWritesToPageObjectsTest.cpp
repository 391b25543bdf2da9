// The app's writes to objects the page reaches (the loader's timing, the app's globals, the
// agent's handlers on the window) after the page has filled the object up to its heap's
// budget: the write is held to the budget as the page's own work is, so the process's peak
// does not grow past it, the call returns and the context still answers. One forked child a
// row: its peak is its own.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "RVSAppAgent/net/RVSWebScriptHandlers.h"
#include "platform/kits/ScriptContext.h"
#include "tests/support/CrashChild.h"
#include "tests/support/PageThreads.h"

namespace appwritestopageobjectstest {
namespace {

using platform::ScriptContext;
using platform::ScriptValue;

// fill(n) gives the object `target` n members more, each under a new name; 'more' when it
// did, else what stopped it.
constexpr const char* kFill = R"JS(
var filled = 0;
function fill(n) {
    try {
        for (var end = filled + n; filled < end; filled++) target['m' + filled] = filled;
    } catch (e) {
        return String(e);
    }
    return 'more';
}
)JS";

using AppCall = void (*)(ScriptContext& context);

// The page's object the app writes to, what the page does to it first, and the app's call.
struct Write {
    const char* name;
    bool agent;  // the agent's handlers are injected first
    const char* setUp;
    AppCall call;
};

const Write kWrites[] = {
    {"SetTimingOfAMemberThePageDeleted", false,
     "var target = performance.timing; delete target.navigationStart;",
     [](ScriptContext& context) { context.setTiming("navigationStart", 1); }},
    {"SetUndefinedOnTheWindow", false, "var target = window;",
     [](ScriptContext& context) { context.setUndefined("appMember"); }},
    {"SetFunctionOnTheWindow", false, "var target = window;",
     [](ScriptContext& context) {
         context.setFunction("appFunction", [](ScriptContext&, const std::vector<ScriptValue>&) {});
     }},
    // The agent's load handler takes its handlers off the window, which the page deleted.
    {"AgentLoadHandlerClearingItsGlobals", true,
     "var target = window; delete window.rvs_onload; delete window.rvs_unload;"
     " delete window.rvs_JSErrorHandler;",
     [](ScriptContext& context) { context.dispatchEvent("load"); }},
};

long peakResidentKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// What the app's one write may add to the peak: its own few blocks, far below a copy of the
// object's member table, which takes tens of megabytes here.
constexpr long kPeakGrowthBoundKb = 4 * 1024;
// Chunks of fill() before the budget must have refused one: the budget holds a few million
// members.
constexpr int kMaxFills = 1000;

// One row in this forked child: exits 0 when every check held.
void runRow(const Write& write) {
    int failures = 0;
    auto check = [&failures](bool holds, const char* what) {
        if (holds) return;
        std::fprintf(stderr, "child: not so: %s\n", what);
        ++failures;
    };
    auto context = ScriptContext::make("http://127.0.0.1/page.html");
    if (!context) {
        std::fprintf(stderr, "child: the context was refused\n");
        _exit(1);
    }
    if (write.agent) rvs::RVSInjectWebScriptHandlers(context);
    check(qvtest::runUntilItRuns(*context, std::string(write.setUp) + kFill), "the page's set-up ran");
    // One run a chunk: a chunk the time limit cuts on a slow machine (its catch is cut too,
    // and gives nothing), or one given up while the budget's collection outlasts the grace, is
    // followed by the next once the context answers, until the budget refuses one.
    std::string stopped = "more";
    for (int fills = 0; fills < kMaxFills &&
                        (stopped == "more" || stopped.empty() || stopped.find("timeout") != std::string::npos);
         ++fills) {
        if (stopped.empty() && !qvtest::answersAgain(*context)) break;
        stopped = context->evaluate("fill(100000)").toString().value_or("");
    }
    check(stopped.find("alloc failed") != std::string::npos, "the budget stopped the page's fill");

    const long peakBeforeKb = peakResidentKb();
    write.call(*context);
    const long peakGrewKb = peakResidentKb() - peakBeforeKb;
    std::fprintf(stderr, "child: %s after %s members; the peak grew by %ld kB\n", write.name,
                 context->evaluate("String(filled)").toString().value_or("?").c_str(), peakGrewKb);
    check(peakGrewKb < kPeakGrowthBoundKb, "the app's write stayed within the budget");
    check(qvtest::answersAgain(*context), "the context answers");
    std::fflush(stderr);
    if (failures) _exit(1);
}

class AppWritesToPageObjectsTest : public ::testing::TestWithParam<const Write*> {};

TEST_P(AppWritesToPageObjectsTest, AWriteAfterThePageFilledTheObjectStaysWithinTheBudget) {
    const Write& write = *GetParam();
    const qvtest::ChildEnd end = qvtest::runForkedChild([&write] { runRow(write); });
    EXPECT_FALSE(end.signaled) << "signal " << end.signal;
    EXPECT_EQ(end.exitCode, 0);
}

void PrintTo(const Write* write, std::ostream* out) { *out << write->name; }

INSTANTIATE_TEST_SUITE_P(Writes, AppWritesToPageObjectsTest,
                         ::testing::ValuesIn([] {
                             std::vector<const Write*> writes;
                             for (const Write& write : kWrites) writes.push_back(&write);
                             return writes;
                         }()),
                         [](const ::testing::TestParamInfo<const Write*>& info) {
                             return std::string(info.param->name);
                         });

}  // namespace
}  // namespace appwritestopageobjectstest
