// Every way the app's code meets a value a page made, against every kind of value a page
// can make to turn the app's work unbounded: the outside call comes back within the run's
// limit, the process holds little more than the heap's budget, the context answers and its
// heap goes once it is let go. One forked child a row, as a row that fails may hold its
// thread for good or take gigabytes.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "RVSAppAgent/core/RVSDebugLog.h"
#include "RVSAppAgent/net/RVSWebScriptHandlers.h"
#include "platform/foundation/Clock.h"
#include "platform/kits/ScriptContext.h"
#include "tests/support/CrashChild.h"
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
    {"BoundRepeat", "{ toString: null, valueOf: String.prototype.repeat.bind(mega, 1500) }",
     "String.prototype.repeat.bind(mega, 1500)"},
    {"BoundStringify", "{ toString: JSON.stringify.bind(JSON, refs) }", "JSON.stringify.bind(JSON, refs)"},
    {"BoundBacktrackingTest", "{ toString: null, valueOf: RegExp.prototype.test.bind(/(a+)+b/, 'a'.repeat(40)) }",
     "RegExp.prototype.test.bind(/(a+)+b/, 'a'.repeat(40))"},
    {"LoopingGetter", "Object.defineProperty({}, 'toString', { get: loop })", "loop"},
    {"ProxyWithLoopingTraps", "looping", "Reflect.get.bind(Reflect, looping, 'member')"},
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

struct Row {
    const Way* way;
    const HostileValue* value;
};

std::vector<Row> rows() {
    std::vector<Row> all;
    for (const Way& way : kWays) {
        for (const HostileValue& value : kValues) {
            if (way.meets == Meets::Getter && !value.getter) continue;
            all.push_back({&way, &value});
        }
    }
    return all;
}

long peakResidentKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A page that escapes the budget would take the machine's memory: the child's address space
// is held to a few gigabytes more than it has (not under a sanitizer, whose runtime reserves
// terabytes of it).
void boundAddressSpace() {
    if (QVMO_SANITIZED_ALLOCATOR) return;
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t bound = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t{3} << 30);
    const rlimit limit{bound, bound};
    setrlimit(RLIMIT_AS, &limit);
}

// The page's heap may hold 64 MB; the app may hold a copy of as much beside it, and the
// engine its own blocks. An escape goes to gigabytes.
constexpr long kPeakGrowthBoundKb = 400 * 1024;
// The run's limit is five seconds of real time; the rest is room for a loaded machine. A page
// that escapes it holds the thread for minutes or for good.
constexpr double kCallBoundSeconds = 30;

class HostilePageValuesTest : public ::testing::TestWithParam<Row> {};

TEST_P(HostilePageValuesTest, TheCallComesBackWithinTheLimitAndTheBudgetAndTheHeapGoes) {
    const Way& way = *GetParam().way;
    const HostileValue& value = *GetParam().value;
    const qvtest::ChildEnd end = qvtest::runForkedChild([&way, &value] {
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
        auto context = std::make_shared<ScriptContext>("http://127.0.0.1/page.html");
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
        check(context->runPageScript(setUp, "http://127.0.0.1/setup.js"), "the page's set-up ran");

        const auto started = std::chrono::steady_clock::now();
        if (way.pageScript) {
            context->runPageScript(way.pageScript, "http://127.0.0.1/hostile.js");
        } else {
            way.call(*context);
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        const long peakGrewKb = peakResidentKb() - peakBeforeKb;
        std::fprintf(stderr, "child: %s with %s took %.2f s; the peak grew by %ld kB\n", way.name, value.name,
                     took.count(), peakGrewKb);
        check(took.count() < kCallBoundSeconds * platform::realWaitScale(), "the call came back within the bound");
        check(peakGrewKb < kPeakGrowthBoundKb, "the peak stayed near the heap's budget");
        check(context->evaluate("1 + 2").toInt32() == 3, "the context answers");

        kept.clear();
        context.reset();
        check(ScriptContext::heapsAlive() == heapsBefore, "the heap was destroyed");
        std::fflush(stderr);
        if (failures) _exit(1);
    });
    EXPECT_FALSE(end.signaled) << "signal " << end.signal << " (9: held past 60 s)";
    EXPECT_EQ(end.exitCode, 0);
}

void PrintTo(const Row& row, std::ostream* out) { *out << row.way->name << "/" << row.value->name; }

INSTANTIATE_TEST_SUITE_P(Rows, HostilePageValuesTest, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return std::string(info.param.way->name) + "_" + info.param.value->name;
                         });

}  // namespace
}  // namespace hostilepagevaluestest
