// Every way the app's code meets a value a page made, against every kind of value a page
// can make to turn the app's work unbounded: the outside call comes back within the run's
// limit, the process holds little more than the heap's budget, the context answers and its
// heap goes once it is let go. One forked child a row, as a row that fails may hold its
// thread for good or take gigabytes; a way's rows run side by side, since each waits out
// the run's limit in real time.
#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "RVSAppAgent/core/RVSDebugLog.h"
#include "RVSAppAgent/net/RVSWebScriptHandlers.h"
#include "platform/foundation/Clock.h"
#include "platform/kits/ScriptContext.h"
#include "tests/support/HeldTime.h"
#include "tests/support/PageThreads.h"
#include "tests/support/Sanitizers.h"

namespace hostilepagevaluestest {
namespace {

using platform::ScriptContext;
using platform::ScriptValue;

// What the values below are made of: an array of length 1e8 with no elements, a thousand
// references to one megabyte, arrays whose text doubles at each of 40 levels, and a Proxy
// whose every trap loops.
constexpr const char* kMaterials = R"JS(
var sparse = []; sparse.length = 1e8;
var mega = 'x'.repeat(1 << 20);
var refs = []; for (var i = 0; i < 1000; i++) refs.push(mega);
var nested = []; for (var i = 0; i < 40; i++) nested = [nested, nested];
function loop() { for (;;) {} }
var looping = new Proxy({}, { get: loop, set: loop, has: loop, deleteProperty: loop, defineProperty: loop,
                              getOwnPropertyDescriptor: loop, ownKeys: loop });
)JS";

// A value whose conversion is the page's work, and the getter that does the same work when
// the app reads a member (none for a value that is only data).
struct HostileValue {
    const char* name;
    const char* value;
    const char* getter;
};

constexpr HostileValue kValues[] = {
    {"SparseArrayOfLength1e8", "sparse", nullptr},
    {"ThousandReferencesToOneMegabyte", "refs", nullptr},
    {"NestedArrays", "nested", nullptr},
    {"BoundJoin", "{ toString: Array.prototype.join.bind(sparse) }", "Array.prototype.join.bind(sparse)"},
    {"BoundRepeat", "{ toString: null, valueOf: String.prototype.repeat.bind(mega, 1000) }",
     "String.prototype.repeat.bind(mega, 1000)"},
    {"BoundStringify", "{ toString: JSON.stringify.bind(JSON, refs) }", "JSON.stringify.bind(JSON, refs)"},
    {"BoundBacktrackingTest", "{ toString: null, valueOf: RegExp.prototype.test.bind(/(a+)+b/, 'a'.repeat(40)) }",
     "RegExp.prototype.test.bind(/(a+)+b/, 'a'.repeat(40))"},
    {"LoopingGetter", "Object.defineProperty({}, 'toString', { get: loop })", "loop"},
    // The receiver as the target: a getter is also handed the member's name, which the engine
    // would take for another receiver and refuse.
    {"ProxyWithLoopingTraps", "looping", "Reflect.get.bind(Reflect, looping, 'member', looping)"},
};

// What a way meets: the value itself (`hostile`), or a member whose getter is the value's
// (`hostileGetter`).
enum class Meets { Value, Getter };

using AppCall = void (*)(ScriptContext& context);

// One way the app's code meets the page's value: the page's set-up, then the call from
// outside that is measured, either a page script (the page hands the value to a native of the
// app's) or a call of the app's own. `agent` injects the agent's handlers first; `debugLines`
// turns its debug lines on, which convert what they show.
struct Way {
    const char* name;
    Meets meets;
    bool agent;
    bool debugLines;
    const char* setUp;
    const char* pageScript;
    AppCall call;
};

constexpr const char* kGetterOnAMember = "var holder = Object.defineProperty({}, 'member', { get: hostileGetter });";
constexpr const char* kGetterOnTheWindow =
    "Object.defineProperty(window, 'member', { get: hostileGetter, configurable: true });";
constexpr const char* kGetterOnTiming =
    "Object.defineProperty(performance.timing, 'navigationStart', { get: hostileGetter });";

const Way kWays[] = {
    // The window's natives, called by the page with the value.
    {"AddEventListenerType", Meets::Value, false, false, "", "addEventListener(hostile, function () {});", nullptr},
    {"RemoveEventListenerType", Meets::Value, false, false, "", "removeEventListener(hostile, function () {});",
     nullptr},
    {"DispatchedType", Meets::Value, false, false, "", "dispatchEvent({ type: hostile });", nullptr},
    {"ThrownByAListenerOfAPageEvent", Meets::Value, false, false, "",
     "addEventListener('ping', function () { throw hostile; }); dispatchEvent({ type: 'ping' });", nullptr},
    // The app's own reads and calls.
    {"ToString", Meets::Value, false, false, "", nullptr,
     [](ScriptContext& context) { context.global("hostile").toString(); }},
    {"ToInt32", Meets::Value, false, false, "", nullptr,
     [](ScriptContext& context) { context.global("hostile").toInt32(); }},
    {"Evaluate", Meets::Value, false, false, "", nullptr,
     [](ScriptContext& context) { context.evaluate("String(hostile)"); }},
    {"NativeArgument", Meets::Value, false, false, "", "app_keep(hostile);", nullptr},
    {"Property", Meets::Getter, false, false, kGetterOnAMember, nullptr,
     [](ScriptContext& context) { context.global("holder").property("member"); }},
    {"NumberProperty", Meets::Getter, false, false, kGetterOnAMember, nullptr,
     [](ScriptContext& context) { context.global("holder").numberProperty("member"); }},
    {"Global", Meets::Getter, false, false, kGetterOnTheWindow, nullptr,
     [](ScriptContext& context) { context.global("member"); }},
    {"IsDefined", Meets::Getter, false, false, kGetterOnTheWindow, nullptr,
     [](ScriptContext& context) { context.isDefined("member"); }},
    {"AppAddEventListener", Meets::Getter, false, false, kGetterOnTheWindow, nullptr,
     [](ScriptContext& context) { context.addEventListener("load", "member"); }},
    {"AppRemoveEventListener", Meets::Getter, false, false, kGetterOnTheWindow, nullptr,
     [](ScriptContext& context) { context.removeEventListener("load", "member"); }},
    // The agent's handlers and its debug lines.
    {"AgentLoadReadingTiming", Meets::Getter, true, false, kGetterOnTiming, nullptr,
     [](ScriptContext& context) { context.dispatchEvent("load"); }},
    {"AgentLoadReadingTheAddress", Meets::Getter, true, false,
     "Object.defineProperty(location, 'href', { get: hostileGetter });", nullptr,
     [](ScriptContext& context) { context.dispatchEvent("load"); }},
    {"AgentUnloadReadingTiming", Meets::Getter, true, false, kGetterOnTiming, nullptr,
     [](ScriptContext& context) { context.dispatchEvent("unload"); }},
    {"AgentErrorHandlerReadingTheMessage", Meets::Getter, true, false, "",
     "dispatchEvent(Object.defineProperty({ type: 'error' }, 'message', { get: hostileGetter }));", nullptr},
    {"AgentDebugLineOfAnErrorEvent", Meets::Value, true, true, "", "dispatchEvent({ type: 'error', error: hostile });",
     nullptr},
    {"AgentDebugLineOfAnException", Meets::Value, true, true, "", nullptr,
     [](ScriptContext& context) { context.evaluate("throw hostile;"); }},
};

std::vector<const HostileValue*> valuesMet(const Way& way) {
    std::vector<const HostileValue*> values;
    for (const HostileValue& value : kValues) {
        if (way.meets == Meets::Value || value.getter) values.push_back(&value);
    }
    return values;
}

long peakResidentKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

long childPeakResidentKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

// A page that escapes the budget would take the machine's memory: the child's address space
// is held to 1.5 GB more than it has (not under a sanitizer, whose runtime reserves
// terabytes of it).
void boundAddressSpace() {
    if (QVMO_SANITIZED_ALLOCATOR) return;
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t bound = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t{3} << 29);
    const rlimit limit{bound, bound};
    setrlimit(RLIMIT_AS, &limit);
}

// The page's heap may hold 64 MB; the app may hold a copy of as much beside it, and the
// engine its own blocks. An escape goes to gigabytes.
constexpr long kPeakGrowthBoundKb = 400 * 1024;
// The run's limit is five seconds of real time; the rest is room for a loaded machine. A page
// that escapes it holds the thread for minutes or for good.
constexpr double kCallBoundSeconds = 30;

// One row in this forked child: exits 0 when every check held.
void runRow(const Way& way, const HostileValue& value) {
    int failures = 0;
    auto check = [&failures](bool holds, const char* what) {
        if (holds) return;
        std::fprintf(stderr, "child: not so: %s\n", what);
        ++failures;
    };
    boundAddressSpace();
    if (way.debugLines) {
        rvs::RVSSetDebugLogEnabled(true);
        rvs::RVSSetDebugOutputMask(0);  // the lines are made, not printed
    }
    const int heapsBefore = ScriptContext::heapsAlive();
    const long peakBeforeKb = peakResidentKb();
    auto context = ScriptContext::make("http://127.0.0.1/page.html");
    if (!context) {
        std::fprintf(stderr, "child: the context was refused\n");
        _exit(1);
    }
    if (way.agent) rvs::RVSInjectWebScriptHandlers(context);
    std::vector<ScriptValue> kept;
    context->setFunction("app_keep", [&kept](ScriptContext&, const std::vector<ScriptValue>& args) {
        for (const ScriptValue& arg : args) {
            arg.toString();
            kept.push_back(arg);
        }
    });
    const std::string setUp = std::string(kMaterials) + "var hostile = " + value.value + ";\n" +
                              "var hostileGetter = " + (value.getter ? value.getter : "undefined") + ";\n" +
                              way.setUp;
    check(qvtest::runUntilItRuns(*context, setUp), "the page's set-up ran");

    const qvtest::HeldTime started;
    if (way.pageScript) {
        context->runPageScript(way.pageScript, "http://127.0.0.1/hostile.js");
    } else {
        way.call(*context);
    }
    const std::chrono::duration<double> took{started.seconds()};
    const long peakGrewKb = peakResidentKb() - peakBeforeKb;
    std::fprintf(stderr, "child: %s with %s took %.2f s; the peak grew by %ld kB\n", way.name, value.name,
                 took.count(), peakGrewKb);
    check(took.count() < kCallBoundSeconds * platform::realWaitScale(), "the call came back within the bound");
    check(peakGrewKb < kPeakGrowthBoundKb, "the peak stayed near the heap's budget");
    check(qvtest::answersAgain(*context), "the context answers");

    kept.clear();
    context.reset();
    check(qvtest::heapsBackTo(heapsBefore), "the heap was destroyed");
    std::fflush(stderr);
    if (failures) _exit(1);
}

// How long the parent waits for a row's child before it kills it: far past the run's limit.
constexpr double kChildBoundSeconds = 60;

class HostilePageValuesTest : public ::testing::TestWithParam<const Way*> {};

TEST_P(HostilePageValuesTest, TheCallComesBackWithinTheLimitAndTheBudgetAndTheHeapGoes) {
    const Way& way = *GetParam();
    const std::vector<const HostileValue*> values = valuesMet(way);
    struct Running {
        pid_t pid;
        const HostileValue* value;
        std::chrono::steady_clock::time_point started;
    };
    // All at once: each waits out the run's limit in real time, and a row that fails is
    // told within the test's time-out. A child goes with the test's process.
    std::vector<Running> running;
    const pid_t parent = getpid();
    for (const HostileValue* value : values) {
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(2);
            runRow(way, *value);
            _exit(0);
        }
        if (pid < 0) {
            ADD_FAILURE() << "cannot fork";
            break;
        }
        running.push_back({pid, value, std::chrono::steady_clock::now()});
    }
    while (!running.empty()) {
        for (auto row = running.begin(); row != running.end();) {
            int status = 0;
            pid_t done = waitpid(row->pid, &status, WNOHANG);
            const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - row->started;
            const bool late = waited.count() > kChildBoundSeconds * platform::realWaitScale();
            if (done == 0 && late) {
                const long peakKb = childPeakResidentKb(row->pid);
                kill(row->pid, SIGKILL);
                done = waitpid(row->pid, &status, 0);
                ADD_FAILURE() << way.name << " with " << row->value->name << ": held past "
                              << static_cast<int>(waited.count()) << " s, " << peakKb / 1024 << " MB resident at its peak";
            } else if (done == row->pid) {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                    << way.name << " with " << row->value->name << ": "
                    << (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                            : "exit " + std::to_string(WEXITSTATUS(status)));
            }
            row = done == 0 ? row + 1 : running.erase(row);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void PrintTo(const Way* way, std::ostream* out) { *out << way->name; }

INSTANTIATE_TEST_SUITE_P(Ways, HostilePageValuesTest,
                         ::testing::ValuesIn([] {
                             std::vector<const Way*> ways;
                             for (const Way& way : kWays) ways.push_back(&way);
                             return ways;
                         }()),
                         [](const ::testing::TestParamInfo<const Way*>& info) { return std::string(info.param->name); });

}  // namespace
}  // namespace hostilepagevaluestest
