#include "platform/kits/ScriptContext.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Clock.h"
#include "tests/kits/ChildChecks.h"
#include "tests/support/CrashChild.h"
#include "tests/support/HeldTime.h"
#include "tests/support/PageThreads.h"
#include "tests/support/RealWait.h"
#include "tests/support/Sanitizers.h"

using namespace platform;

namespace {

// What a native function saw of its first argument at each call.
struct Seen {
    std::vector<std::string> types;
    std::vector<ScriptValue> events;
};

void recordEvents(ScriptContext& context, const std::string& name, Seen& seen) {
    context.setFunction(name, [&seen](ScriptContext&, const std::vector<ScriptValue>& args) {
        ScriptValue event = args.empty() ? ScriptValue() : args[0];
        seen.events.push_back(event);
        seen.types.push_back(event.property("type").toString().value_or("<none>"));
    });
}

// A context that notes its page's error events and the exceptions of injected lines.
struct WatchedContext {
    std::shared_ptr<ScriptContext> made = ScriptContext::make("about:blank");
    ScriptContext& context = *made;
    Seen errors;
    std::vector<std::string> handled;

    WatchedContext() {
        recordEvents(context, "on_error", errors);
        context.evaluate("addEventListener('error', on_error)");
        context.setExceptionHandler([this](ScriptContext&, const ScriptValue& exception) {
            handled.push_back(exception.toString().value_or(""));
        });
    }
};

}  // namespace

TEST(ScriptContextTest, PreludeMakesWindowTheGlobalWithLocationAndStandardTiming) {
    const auto made = ScriptContext::make("http://127.0.0.1:8080/page.html");
    ScriptContext& context = *made;
    EXPECT_EQ(context.evaluate("window === this && window.window === window").toString(), "true");
    EXPECT_EQ(context.global("location").property("href").toString(), "http://127.0.0.1:8080/page.html");

    ScriptValue timing = context.global("window").property("performance").property("timing");
    for (const char* member : {"navigationStart", "fetchStart", "domainLookupStart", "domainLookupEnd", "connectStart",
                               "connectEnd", "secureConnectionStart", "responseStart", "responseEnd",
                               "domContentLoadedEventEnd", "loadEventEnd"}) {
        SCOPED_TRACE(member);
        EXPECT_TRUE(timing.property(member).isNumber());
    }
    // The standard timing object has no such member.
    EXPECT_TRUE(timing.property("secureConnectionEnd").isUndefined());

    context.setTiming("navigationStart", 1700000000123.0);
    EXPECT_EQ(timing.property("navigationStart").toDouble(), 1700000000123.0);
}

TEST(ScriptContextTest, LoaderTimingStaysReachableWhenPageScriptReplacesPerformance) {
    const auto made = ScriptContext::make("about:blank");
    ScriptContext& context = *made;
    ScriptValue timing = context.evaluate("performance.timing");
    context.evaluate("window.performance = {}");
    context.setTiming("loadEventEnd", 42);
    EXPECT_EQ(timing.property("loadEventEnd").toInt32(), 42);
}

TEST(ScriptContextTest, NativeFunctionsReceiveEventsFromListenersAddedByScript) {
    const auto made = ScriptContext::make("about:blank");
    ScriptContext& context = *made;
    Seen seen;
    recordEvents(context, "native_handler", seen);
    context.evaluate("window.addEventListener('load', native_handler)");
    context.dispatchEvent("DOMContentLoaded");
    context.dispatchEvent("load");
    EXPECT_EQ(seen.types, std::vector<std::string>{"load"});

    // Unqualified names resolve to the window's.
    context.evaluate("removeEventListener('load', native_handler)");
    context.dispatchEvent("load");
    EXPECT_EQ(seen.types.size(), 1u);

    // Script can call a native function with no argument or with its own objects.
    context.evaluate("native_handler(); native_handler({type: 'custom'})");
    EXPECT_EQ(seen.types, (std::vector<std::string>{"load", "<none>", "custom"}));
}

TEST(ScriptContextTest, UncaughtPageScriptErrorsAreDispatchedAsErrorEvents) {
    const auto made = ScriptContext::make("http://127.0.0.1/page.html");
    ScriptContext& context = *made;
    Seen seen;
    recordEvents(context, "on_error", seen);
    context.evaluate("addEventListener('error', on_error)");

    EXPECT_TRUE(context.runPageScript("var fine = 1;", "http://127.0.0.1/a.js"));
    EXPECT_FALSE(context.runPageScript("var x = 1;\n\nnoSuchFunction();\n", "http://127.0.0.1/b.js"));
    EXPECT_FALSE(context.runPageScript("this is not script", "http://127.0.0.1/c.js"));
    ASSERT_EQ(seen.events.size(), 2u);

    const ScriptValue& event = seen.events[0];
    EXPECT_EQ(event.property("type").toString(), "error");
    EXPECT_EQ(event.property("lineno").toInt32(), 3);
    EXPECT_EQ(event.property("colno").toInt32(), 0);
    EXPECT_EQ(event.property("filename").toString(), "http://127.0.0.1/b.js");
    EXPECT_NE(event.property("message").toString().value_or("").find("noSuchFunction"), std::string::npos);
    EXPECT_TRUE(event.property("error").isObject());
    EXPECT_EQ(seen.events[1].property("filename").toString(), "http://127.0.0.1/c.js");

    // A listener that throws while the page loads is reported the same way.
    context.runPageScript("addEventListener('load', function () {\n  throw new Error('late');\n});",
                          "http://127.0.0.1/d.js");
    context.dispatchEvent("load");
    ASSERT_EQ(seen.events.size(), 3u);
    EXPECT_EQ(seen.events[2].property("lineno").toInt32(), 2);
    EXPECT_EQ(seen.events[2].property("filename").toString(), "http://127.0.0.1/d.js");
    EXPECT_NE(seen.events[2].property("message").toString().value_or("").find("late"), std::string::npos);
}

// As a browser stops a runaway script: after a few seconds of real time the run ends with
// a script error that catch and finally in script cannot hold off, the page's error
// listeners still run, and the context goes on.
double cpuSeconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The processor time the process (its page's thread) spends past the run limit, counted from
// start(): a watcher reads the process's clock when the limit passes, so that a loaded
// machine, which stretches the wall time, does not count against the script.
class OvertimeWatch {
public:
    ~OvertimeWatch() {
        if (watcher_.joinable()) stop();
    }
    void start() {
        started_ = std::chrono::steady_clock::now();
        held_ = qvtest::HeldTime();
        const auto limit = started_ + std::chrono::seconds(5);
        watcher_ = std::thread([this, limit] {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!changed_.wait_until(lock, limit, [this] { return done_; })) cpuAtLimit_ = cpuSeconds(clock_);
        });
    }
    // Seconds of the process's time past the limit; 0 when it was back before.
    double stop() {
        const double now = cpuSeconds(clock_);
        took_ = std::chrono::steady_clock::now() - started_;
        heldSeconds_ = held_.seconds();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        changed_.notify_one();
        watcher_.join();
        return cpuAtLimit_ ? std::max(0.0, now - *cpuAtLimit_) : 0.0;
    }
    // The real time from start() to stop().
    std::chrono::duration<double> took() const { return took_; }
    // What of it the calling thread was held, not waiting for a processor (HeldTime).
    std::chrono::duration<double> held() const { return std::chrono::duration<double>(heldSeconds_); }

private:
    std::chrono::steady_clock::time_point started_;
    std::chrono::duration<double> took_{};
    qvtest::HeldTime held_;
    double heldSeconds_ = 0;
    clockid_t clock_ = CLOCK_PROCESS_CPUTIME_ID;
    std::mutex mutex_;  // guards done_ and cpuAtLimit_
    std::condition_variable changed_;
    bool done_ = false;
    std::optional<double> cpuAtLimit_;
    std::thread watcher_;
};

TEST(ScriptContextTest, ARunawayScriptIsStoppedWithAScriptErrorAndTheContextGoesOn) {
    WatchedContext watched;
    ScriptContext& context = watched.context;
    const Seen& errors = watched.errors;
    const std::vector<std::string>& handled = watched.handled;

    OvertimeWatch watch;
    watch.start();
    EXPECT_FALSE(context.runPageScript("var i = 0; for (;;) { try { while (true) { i++; } } catch (e) {} }",
                                       "http://127.0.0.1/loop.js"));
    // Held to the limit by the page's own time past it: a loaded machine stretches the wall time.
    EXPECT_LT(watch.stop(), 0.25 * platform::realWaitScale());
    EXPECT_GE(watch.took(), std::chrono::seconds(5));
    EXPECT_LT(watch.held(), std::chrono::duration<double>(10 * platform::realWaitScale()));
    ASSERT_TRUE(qvtest::answersAgain(context));
    ASSERT_EQ(errors.events.size(), 1u);
    EXPECT_EQ(errors.events[0].property("message").toString(), "RangeError: execution timeout");
    EXPECT_EQ(errors.events[0].property("filename").toString(), "http://127.0.0.1/loop.js");
    EXPECT_GT(context.global("i").toInt32().value_or(0), 0);

    // Injected lines are bounded the same way, and each run has time of its own.
    EXPECT_TRUE(context.evaluate("while (true) {}").isUndefined());
    EXPECT_EQ(handled, std::vector<std::string>{"RangeError: execution timeout"});
    EXPECT_EQ(context.evaluate("1 + 2").toInt32(), 3);
    EXPECT_TRUE(context.runPageScript("var after = 1;", "http://127.0.0.1/after.js"));
    EXPECT_EQ(errors.events.size(), 1u);
}

// No page script holds the thread much past the run limit, in bytecode or in the engine's
// long native steps: it ends with a script error to the page's error listeners (out of time,
// or out of the heap's memory), the context goes on, and the page's later listeners of an
// event whose listeners ran out of time are skipped while the app's own listeners run.
struct RunawayShape {
    const char* name;
    const char* script;
    const char* event;     // dispatched after the script when set; then the timed step
    // The error event's message starts with one of these (the second may be null): a run
    // that fills the heap may, on a loaded machine, run out of time before it is full.
    const char* messages[2];
    const char* ranAfter;  // a global that must be defined afterwards, when set
    double reportGrace = 0;  // seconds the report of the script's failure may add by design
};

class RunawayScriptTest : public ::testing::TestWithParam<RunawayShape> {};

TEST_P(RunawayScriptTest, TheThreadIsBackSoonAfterTheRunLimit) {
    const RunawayShape& shape = GetParam();
    WatchedContext watched;
    ScriptContext& context = watched.context;
    // The page's own record of its error events, beside the app's: a call that a loaded machine's
    // page thread answers only after the limit and the grace is given up and runs no app listener
    // after it, while an event's listeners that the limit cuts skip the page's later ones.
    context.evaluate("var errorsSeen = 0, lastError = null;"
                     "addEventListener('error', function (e) { errorsSeen++; lastError = e; });");
    Seen native;
    OvertimeWatch watch;
    if (shape.event) {
        ASSERT_TRUE(context.runPageScript(shape.script, "http://127.0.0.1/listeners.js"));
        // The app's own listener, after the page's: it runs whatever they did.
        recordEvents(context, "on_event", native);
        context.addEventListener(shape.event, "on_event");
        watch.start();
        context.dispatchEvent(shape.event);
    } else {
        watch.start();
        EXPECT_FALSE(context.runPageScript(shape.script, "http://127.0.0.1/runaway.js"));
    }
    // Five seconds of run limit, and a quarter second of the page's own time (stretched on
    // slower builds) to notice it, where the rows take under a tenth: time a loaded machine
    // gave other processes is not the script's. Even so, not a second run limit's worth of
    // real time.
    EXPECT_LT(watch.stop(), shape.reportGrace + 0.25 * platform::realWaitScale());
    EXPECT_LT(watch.held(), std::chrono::duration<double>(10 * platform::realWaitScale()));
    // A loaded machine's page thread may still be ending the step, and reporting it, when the
    // call comes back given up: what the page did is read once it answers again.
    ASSERT_TRUE(qvtest::answersAgain(context));
    if (shape.event) {
        EXPECT_EQ(native.types, std::vector<std::string>{shape.event});
    }

    // Reported once: each listener that runs sees it once, and one of them runs.
    const int pageSaw = context.global("errorsSeen").toInt32().value_or(0);
    const size_t appSaw = watched.errors.events.size();
    EXPECT_LE(pageSaw, 1);
    EXPECT_LE(appSaw, 1u);
    ASSERT_TRUE(pageSaw == 1 || appSaw == 1u) << "the page's listener saw " << pageSaw << ", the app's " << appSaw;
    const ScriptValue event = pageSaw == 1 ? context.global("lastError") : watched.errors.events[0];
    const std::string message = event.property("message").toString().value_or("");
    EXPECT_TRUE(std::any_of(std::begin(shape.messages), std::end(shape.messages),
                            [&](const char* start) { return start && message.rfind(start, 0) == 0; }))
        << message;
    if (shape.ranAfter) {
        EXPECT_TRUE(context.isDefined(shape.ranAfter));
    }
    EXPECT_TRUE(context.runPageScript("var after = 'x'.repeat(1000).length;", "http://127.0.0.1/after.js"));
    EXPECT_EQ(context.global("after").toInt32(), 1000);
}

void PrintTo(const RunawayShape& shape, std::ostream* out) { *out << shape.name; }

constexpr const char* kTimeout = "RangeError: execution timeout";
constexpr const char* kOutOfMemory = "Error: alloc failed";

INSTANTIATE_TEST_SUITE_P(
    Shapes, RunawayScriptTest,
    ::testing::Values(
        RunawayShape{"Loop", "var i = 0; for (;;) { try { while (true) i++; } catch (e) {} }", nullptr, {kTimeout},
                     nullptr},
        // Caught each time, as a page retrying it would.
        RunawayShape{"BacktrackingRegularExpression",
                     "for (;;) { try { /(a+)+b/.test('a'.repeat(40)); } catch (e) {} }", nullptr, {kTimeout}, nullptr},
        // The error report of a script out of time is no second run limit.
        RunawayShape{"LoopWithALoopingErrorListener",
                     "addEventListener('error', function () { for (;;) {} }); for (;;) {}", nullptr, {kTimeout},
                     nullptr, 1.0},
        RunawayShape{"JoinOfALongArray", "new Array(3e7).join('ab')", nullptr, {kTimeout}, nullptr},
        RunawayShape{"RepeatIntoHundredsOfMegabytes", "'x'.repeat(2e8)", nullptr, {kOutOfMemory}, nullptr},
        RunawayShape{"DoublingString", "var s = 'x'; for (;;) s += s;", nullptr, {kOutOfMemory, kTimeout},
                     nullptr},
        // Ten thousand times the same thousand texts of a kilobyte.
        RunawayShape{"StringifyOfASharedArray",
                     "var a = []; for (var i = 0; i < 1000; i++) a.push('x'.repeat(1024));"
                     "var b = []; for (i = 0; i < 1e4; i++) b.push(a); JSON.stringify(b);",
                     nullptr, {kOutOfMemory, kTimeout}, nullptr},
        // Built in native steps; the default order compares numbers as strings, which is slow.
        RunawayShape{"SortOfNumbers", "var a = 'x'.repeat(3e5).split('').map(Math.random); a.sort();", nullptr,
                     {kTimeout}, nullptr},
        // A global regular expression over a huge text: millions of short matches in one call.
        RunawayShape{"GlobalReplace", "var s = 'a'.repeat(16e6); for (;;) s.replace(/a/g, 'b');", nullptr,
                     {kTimeout}, nullptr},
        RunawayShape{"GlobalSplit", "var s = 'ab'.repeat(2e6); for (;;) s.split(/b/);", nullptr,
                     {kTimeout, kOutOfMemory}, nullptr},
        RunawayShape{"GlobalMatch", "var s = 'a'.repeat(2e6); for (;;) s.match(/a/g);", nullptr,
                     {kTimeout, kOutOfMemory}, nullptr},
        // Each of a million retreats of the middle part compares the million-character capture again.
        RunawayShape{"Backreference", "/(a{1000000})a{1000000,2000000}\\1b/.test('a'.repeat(4e6))", nullptr,
                     {kTimeout}, nullptr},
        // A script loop of short native walks: each call's elements count towards the next call's.
        RunawayShape{"LoopOfArraySearches",
                     "var a = []; for (var i = 0; i < 16000; i++) a.push(i); for (;;) a.indexOf(-1);", nullptr,
                     {kTimeout}, nullptr},
        // Script loops of native calls that each copy or scan a huge text.
        // Four million characters: one call converts them in tens of milliseconds.
        RunawayShape{"LoopOfHugeCopies", "var s = 'a'.repeat(4e6); for (;;) s.toUpperCase();", nullptr, {kTimeout},
                     nullptr},
        RunawayShape{"LoopOfReadsFarIntoAWideText",
                     "var s = '\\u00e9'.repeat(8e6); for (;;) s.charCodeAt(Math.random() * 8e6 | 0);", nullptr,
                     {kTimeout}, nullptr},
        // A text nearly found at every place: megabytes compared at each.
        RunawayShape{"IndexOfANearMatch", "'a'.repeat(8e6).indexOf('a'.repeat(4e6) + 'b')", nullptr, {kTimeout},
                     nullptr},
        RunawayShape{"SplitAtANearMatch", "'a'.repeat(8e6).split('a'.repeat(4e6) + 'b')", nullptr, {kTimeout},
                     nullptr},
        RunawayShape{"ReplaceOfANearMatch", "'a'.repeat(8e6).replace('a'.repeat(4e6) + 'b', '')", nullptr,
                     {kTimeout}, nullptr},
        RunawayShape{"SearchOfAHugeArrayLike", "Array.prototype.lastIndexOf.call({length: 2e9}, 1)", nullptr,
                     {kTimeout}, nullptr},
        RunawayShape{"ReverseOfAHugeArrayLike", "Array.prototype.reverse.call({length: 2e9})", nullptr, {kTimeout},
                     nullptr},
        // One run for all the page's listeners and the reports of their errors: those that would
        // start after it are skipped, and the time-out is reported once.
        RunawayShape{"ThreeLoopingLoadListeners",
                     "addEventListener('load', function () { window.ranFirst = true; });"
                     "for (var n = 0; n < 3; n++) addEventListener('load', function () { for (;;) {} });",
                     "load", {kTimeout}, "ranFirst"},
        RunawayShape{"TwoLoopingLoadAndTwoLoopingErrorListeners",
                     "for (var n = 0; n < 2; n++) {"
                     "  addEventListener('load', function () { for (;;) {} });"
                     "  addEventListener('error', function () { for (;;) {} });"
                     "}",
                     "load", {kTimeout}, nullptr}),
    [](const ::testing::TestParamInfo<RunawayShape>& info) { return std::string(info.param.name); });

// What a page defines or replaces before the app's next calls into its context (an event,
// a failing page script, the loader's timing, a native): none of it runs outside a protected
// call, so none of it ends the process or holds the thread, and the context still answers.
// In a child process, as a failure here may end the process.
struct PageReplacement {
    const char* name;
    const char* script;
};

using qvtest::ChildCheck;
using qvtest::expectChildChecksHold;

class PageReplacementTest : public ::testing::TestWithParam<PageReplacement> {};

TEST_P(PageReplacementTest, TheAppsNextCallsComeBackAndTheContextStillAnswers) {
    const PageReplacement& row = GetParam();
    expectChildChecksHold([&row](const ChildCheck& check) {
        WatchedContext watched;
        ScriptContext& context = watched.context;
        Seen loads;
        recordEvents(context, "on_load", loads);
        context.addEventListener("load", "on_load");
        const ScriptValue timing = context.evaluate("performance.timing");
        check(context.runPageScript(row.script, "http://127.0.0.1/replace.js"), "the page's script ran");

        const qvtest::HeldTime started;
        context.dispatchEvent("load");
        check(!context.runPageScript("throw new Error('after');", "http://127.0.0.1/after.js"), "the script threw");
        context.setTiming("loadEventEnd", 42);
        context.setFunction("late_native", [](ScriptContext&, const std::vector<ScriptValue>&) {});
        const std::chrono::duration<double> took{started.seconds()};
        check(took.count() < qvtest::kUnderTwoRunLimits, "back within one run limit");

        check(loads.types == std::vector<std::string>{"load"}, "the app's load listener ran once");
        check(!watched.errors.events.empty() &&
                  watched.errors.events.back().property("message").toString() == "Error: after",
              "the script's error was reported");
        check(timing.property("loadEventEnd").toInt32() == 42, "the loader's timing was set");
        check(context.isDefined("late_native"), "the native was defined");
        check(context.evaluate("1 + 2").toInt32() == 3, "the context answers");
    });
}

void PrintTo(const PageReplacement& row, std::ostream* out) { *out << row.name; }

INSTANTIATE_TEST_SUITE_P(
    Rows, PageReplacementTest,
    ::testing::Values(
        PageReplacement{"SliceGivingAThrowingLength",
                        "Array.prototype.slice = function () { return { get length() { throw new Error('x'); } }; };"},
        PageReplacement{"SliceGivingALoopingElement",
                        "Array.prototype.slice = function () { return { length: 1, get 0() { for (;;) {} } }; };"},
        PageReplacement{"SliceGivingAHugeLength",
                        "Array.prototype.slice = function () { return { length: 4294967295 }; };"},
        PageReplacement{"SliceGivingAProxy",
                        "Array.prototype.slice = function () {"
                        "  return new Proxy([], { get: function () { throw new Error('x'); } });"
                        "};"},
        // Every new object's "type", and the numbered members the app keeps its handles under.
        PageReplacement{"SettersOnEveryObject",
                        "function fail() { throw new Error('x'); }"
                        "Object.defineProperty(Object.prototype, 'type', { set: fail });"
                        "for (var i = 0; i < 1000; i++) Object.defineProperty(Object.prototype, i, { set: fail });"},
        PageReplacement{"FrozenTimingAndALockedWindow",
                        "Object.freeze(performance.timing); Object.preventExtensions(window);"}),
    [](const ::testing::TestParamInfo<PageReplacement>& info) { return std::string(info.param.name); });

// A page that fills its heap to the budget gets script errors; the app's own calls between
// page scripts (globals, reads, natives) still work, where a refused allocation would end
// the process, and the page runs again once it lets go of what it holds.
TEST(ScriptContextTest, APageAtItsMemoryBudgetGetsErrorsAndTheAppsCallsGoOn) {
    WatchedContext watched;
    ScriptContext& context = watched.context;
    Seen seen;
    recordEvents(context, "native0", seen);
    // A megabyte a run, so that no run comes near its time even on a loaded machine.
    context.runPageScript("var keep = [];", "http://127.0.0.1/fill.js");
    double lastRunSeconds = 0;
    for (int i = 0; i < 100 && watched.errors.events.empty(); ++i) {
        const auto started = std::chrono::steady_clock::now();
        context.runPageScript("keep.push('x'.repeat(1 << 20) + keep.length);", "http://127.0.0.1/fill.js");
        lastRunSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
    ASSERT_EQ(watched.errors.events.size(), 1u);
    // The budget ends the run that would pass it. A machine slow enough may reach a run's
    // limit first, which is as right: then that run did last the limit.
    const std::string message = watched.errors.events[0].property("message").toString().value_or("");
    if (message != kOutOfMemory) {
        EXPECT_EQ(message, kTimeout);
        EXPECT_GE(lastRunSeconds, qvtest::kScriptRunLimitSeconds) << "a run was cut before its limit";
    }
    // Small blocks to the last byte the budget allows, none of them garbage.
    context.runPageScript("var head = null; try { for (;;) head = {next: head}; } catch (e) {}",
                          "http://127.0.0.1/fill.js");

    // The window is the page's: what the app defines on it now is held to the budget, and
    // refused once there is no room.
    for (int i = 0; i < 100; ++i) recordEvents(context, "native" + std::to_string(i), seen);
    // The app reads the page's values as page code: at the budget a read with no room to
    // keep its value gives nothing, at once. How much room the refusals' collections leave
    // is the engine's to say, so a read may also find some: then it gives the page's value,
    // which the app lets go before it clears the globals.
    {
        const ScriptValue keep = context.global("keep");
        EXPECT_TRUE(keep.isUndefined() || keep.isObject());
        const ScriptValue head = context.global("head");
        EXPECT_TRUE(head.isUndefined() || head.isObject());
    }

    context.setUndefined("keep");
    context.setUndefined("head");
    EXPECT_TRUE(context.runPageScript("var after = 'x'.repeat(1000).length; native0({type: 'again'});",
                                      "http://127.0.0.1/after.js"));
    EXPECT_EQ(context.global("after").toInt32(), 1000);
    EXPECT_EQ(seen.types, std::vector<std::string>{"again"});
}

TEST(ScriptContextTest, ExceptionsOfInjectedLinesGoToTheExceptionHandlerOnly) {
    WatchedContext watched;
    ScriptContext& context = watched.context;
    const Seen& errors = watched.errors;
    const std::vector<std::string>& handled = watched.handled;

    EXPECT_TRUE(context.evaluate("undefinedName.member").isUndefined());
    EXPECT_TRUE(context.evaluate("throw 'plain'").isUndefined());
    EXPECT_EQ(context.evaluate("1 + 2").toInt32(), 3);
    ASSERT_EQ(handled.size(), 2u);
    EXPECT_NE(handled[0].find("undefinedName"), std::string::npos);
    EXPECT_EQ(handled[1], "plain");
    EXPECT_TRUE(errors.events.empty());
}

TEST(ScriptContextTest, ReadsOfCraftedObjectsNeverThrow) {
    const auto made = ScriptContext::make("about:blank");
    ScriptContext& context = *made;
    ScriptValue crafted = context.evaluate(
        "({ get lineno() { throw new Error('getter'); },"
        "   message: { toString: function () { throw new Error('toString'); } },"
        "   colno: { valueOf: function () { return 7; } },"
        "   filename: null, big: 4294967297, text: 'x' })");
    ASSERT_TRUE(crafted.isObject());
    EXPECT_TRUE(crafted.property("lineno").isUndefined());
    EXPECT_TRUE(crafted.property("message").isObject());
    EXPECT_EQ(crafted.property("message").toString(), std::nullopt);
    EXPECT_EQ(crafted.property("colno").toInt32(), 7);
    EXPECT_TRUE(crafted.property("filename").isUndefined());
    EXPECT_EQ(crafted.property("filename").toString(), std::nullopt);
    EXPECT_EQ(crafted.property("big").toInt32(), 1);  // wraps as script's ToInt32 does
    EXPECT_EQ(crafted.property("text").property("length").toInt32(), std::nullopt);  // no object
    EXPECT_TRUE(crafted.property("text").isString());
    EXPECT_TRUE(ScriptValue().property("x").isUndefined());
}

TEST(ScriptContextTest, GlobalsCanBeDefinedAndCleared) {
    const auto made = ScriptContext::make("about:blank");
    ScriptContext& context = *made;
    EXPECT_FALSE(context.isDefined("rvs_handler"));
    context.setFunction("rvs_handler", [](ScriptContext&, const std::vector<ScriptValue>&) {});
    EXPECT_TRUE(context.isDefined("rvs_handler"));
    EXPECT_EQ(context.evaluate("typeof rvs_handler").toString(), "function");
    context.setUndefined("rvs_handler");
    EXPECT_FALSE(context.isDefined("rvs_handler"));
}

TEST(ScriptContextTest, NativeFailuresBecomeScriptErrorsAndNativesMayCallBack) {
    const auto made = ScriptContext::make("about:blank");
    ScriptContext& context = *made;
    context.setFunction("failing", [](ScriptContext&, const std::vector<ScriptValue>&) {
        throw std::runtime_error("native broke");
    });
    context.setFunction("reentrant", [](ScriptContext& self, const std::vector<ScriptValue>&) {
        self.evaluate("window.reentered = true");
    });
    EXPECT_EQ(context.evaluate("try { failing(); 'no' } catch (e) { String(e.message) }").toString(), "native broke");
    context.evaluate("reentrant()");
    EXPECT_EQ(context.global("reentered").toString(), "true");
}

// A native function's reads run inside its call, where the stack holds its arguments.
TEST(ScriptContextTest, NativesReadTheirArgumentsAndGlobalsDuringTheirCall) {
    const auto made = ScriptContext::make("http://127.0.0.1:8080/page.html");
    ScriptContext& context = *made;
    std::vector<std::string> seen;
    context.setFunction("probe", [&seen](ScriptContext& self, const std::vector<ScriptValue>& args) {
        seen.push_back(args.at(0).toString().value_or("<none>"));
        seen.push_back(std::to_string(args.at(1).property("n").toInt32().value_or(-1)));
        seen.push_back(args.at(1).property("text").toString().value_or("<none>"));
        seen.push_back(self.global("location").property("href").toString().value_or("<none>"));
    });
    context.evaluate("probe({ toString: function () { return 'first'; } }, { n: 7, text: 'second' })");
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "7", "second", "http://127.0.0.1:8080/page.html"}));
}

TEST(ScriptContextTest, ValuesOutliveTheirContext) {
    ScriptValue kept;
    {
        const auto made = ScriptContext::make("about:blank");
        ScriptContext& context = *made;
        kept = context.evaluate("({ name: 'kept' })");
    }
    EXPECT_EQ(kept.property("name").toString(), "kept");
}

// A page sees what a browser's page sees: the engine's own object, with its finalizers,
// error hooks and coroutines, is out of its reach whichever way it looks, and hooks it
// sets on a look-alike do nothing.
TEST(ScriptContextTest, ThePageCannotReachTheEnginesObjectNorItsHooks) {
    WatchedContext watched;
    ScriptContext& context = watched.context;
    for (const char* look : {"typeof Duktape", "typeof window.Duktape", "typeof this.Duktape",
                             "new Function('return typeof Duktape')()", "typeof (0, eval)('this').Duktape",
                             "typeof Object.getOwnPropertyDescriptor(this, 'Duktape')",
                             "Object.getOwnPropertyNames(this).indexOf('Duktape') < 0 ? 'undefined' : 'listed'",
                             "typeof Reflect.get(this, 'Duktape')"}) {
        SCOPED_TRACE(look);
        EXPECT_EQ(context.evaluate(look).toString(), "undefined");
    }
    EXPECT_FALSE(context.runPageScript("Duktape.errCreate = function (e) { return 'hooked'; };",
                                       "http://127.0.0.1/reach.js"));
    ASSERT_EQ(watched.errors.events.size(), 1u);
    EXPECT_EQ(watched.errors.events[0].property("message").toString(), "ReferenceError: identifier 'Duktape' undefined");
    EXPECT_TRUE(context.runPageScript(
        "this.Duktape = { errCreate: function (e) { window.hooked = 1; return e; },"
        " errThrow: function (e) { window.hooked = 1; return e; }, fin: Object };"
        "try { null.x; } catch (e) { window.caught = String(e); }",
        "http://127.0.0.1/lookalike.js"));
    EXPECT_FALSE(context.isDefined("hooked"));
    EXPECT_EQ(context.global("caught").toString().value_or("").rfind("TypeError", 0), 0u);
    context.dispatchEvent("load");
    EXPECT_FALSE(context.isDefined("hooked"));
}

// The page's end within one run limit and the heap's budget, with the finalizers a page
// would set if it could reach the engine's: it cannot, so none runs, and the unload's run
// is the last. In a child process each, for its memory peak.
struct FinalizerRow {
    const char* name;
    const char* script;  // run before the unload; sets finalizerSet when it found a way
};

class PageFinalizerTest : public ::testing::TestWithParam<FinalizerRow> {};

TEST_P(PageFinalizerTest, TheContextsEndStaysWithinTheBudgetAndTheUnloadsRun) {
    const FinalizerRow& row = GetParam();
    expectChildChecksHold([&row](const ChildCheck& check) {
        const int heapsBefore = ScriptContext::heapsAlive();
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        const long peakBeforeKb = usage.ru_maxrss;
        auto context = ScriptContext::make("http://127.0.0.1/page.html");
        check(context->runPageScript(row.script, "http://127.0.0.1/fin.js"), "the page's script ran");
        check(!context->isDefined("finalizerSet"), "the page found no way to set a finalizer");

        const qvtest::HeldTime started;
        context->dispatchEvent("unload");
        context.reset();
        const std::chrono::duration<double> took{started.seconds()};
        check(took.count() < qvtest::kUnderTwoRunLimits, "unload and end within one run limit");
        check(qvtest::heapsBackTo(heapsBefore), "the heap was destroyed");
        getrusage(RUSAGE_SELF, &usage);
        std::fprintf(stderr, "child: took %.2f s, peak grew by %ld kB\n", took.count(), usage.ru_maxrss - peakBeforeKb);
        check(usage.ru_maxrss - peakBeforeKb < 150 * 1024, "the peak stayed near the heap's budget");
    });
}

void PrintTo(const FinalizerRow& row, std::ostream* out) { *out << row.name; }

INSTANTIATE_TEST_SUITE_P(
    Rows, PageFinalizerTest,
    ::testing::Values(
        FinalizerRow{"FinalizerAllocating300MB",
                     "var kept = {}; var fin = function () { window.big = 'x'.repeat(3e8); };"
                     "var engines = [this.Duktape, Object.getPrototypeOf(this).Duktape];"
                     "for (var i = 0; i < engines.length; i++) {"
                     "  var engine = engines[i];"
                     "  if (engine && typeof engine.fin === 'function') { engine.fin(kept, fin); window.finalizerSet = 1; }"
                     "}"},
        FinalizerRow{"LoopingFinalizersWithALoopingUnload",
                     "addEventListener('unload', function () { for (;;) {} });"
                     "var kept = [];"
                     "try {"
                     "  for (var i = 0; i < 3; i++) { kept.push({}); Duktape.fin(kept[i], function () { for (;;) {} }); }"
                     "  window.finalizerSet = 1;"
                     "} catch (e) {}"}),
    [](const ::testing::TestParamInfo<FinalizerRow>& info) { return std::string(info.param.name); });

// The agent asks whether a global is there while the page loads: the answer runs none of
// the page's code (a getter, a proxy's trap), and a name the page made an accessor counts.
TEST(ScriptContextTest, IsDefinedAsksWithoutRunningThePagesCode) {
    const auto made = ScriptContext::make("about:blank");
    ScriptContext& context = *made;
    context.evaluate(
        "var ran = [];"
        "Object.defineProperty(window, 'looping', { get: function () { ran.push('getter'); for (;;) {} },"
        " configurable: true });"
        "Object.defineProperty(window, 'setterOnly', { set: function () { ran.push('setter'); } });"
        "var plain = 0; var cleared = undefined;"
        "var trapped = new Proxy({}, { get: function () { ran.push('get trap'); return 1; },"
        " has: function () { ran.push('has trap'); return true; },"
        " getOwnPropertyDescriptor: function () { ran.push('descriptor trap'); return undefined; } });"
        "var base = Object.create(trapped); base.inherited = 'x';"
        "Object.setPrototypeOf(window, base);");
    OvertimeWatch watch;
    watch.start();
    EXPECT_TRUE(context.isDefined("looping"));
    EXPECT_TRUE(context.isDefined("setterOnly"));
    EXPECT_TRUE(context.isDefined("plain"));
    EXPECT_TRUE(context.isDefined("inherited"));
    EXPECT_FALSE(context.isDefined("cleared"));
    EXPECT_FALSE(context.isDefined("behindTheProxy"));
    watch.stop();
    EXPECT_LT(watch.held(), std::chrono::duration<double>(2 * platform::realWaitScale()));
    EXPECT_EQ(context.evaluate("ran.join(',')").toString(), "");
}

// A native the page calls may let go of the last reference to its own context (a script
// bridge navigating the view away): the heap lives until the outermost run has unwound,
// the page's code after the call runs on in it, and the context's exception handler is
// not called once the context is gone. In a child process each: the old fault ended it.
struct DroppedContextRow {
    const char* name;
    std::function<void(ScriptContext&)> call;  // the app's call that runs the page's code
};

class ContextDroppedByItsNativeTest : public ::testing::TestWithParam<DroppedContextRow> {};

TEST_P(ContextDroppedByItsNativeTest, TheRunGoesOnAndTheHeapGoesAfterIt) {
    const DroppedContextRow& row = GetParam();
    expectChildChecksHold([&row](const ChildCheck& check) {
        const int heapsBefore = ScriptContext::heapsAlive();
        auto context = ScriptContext::make("http://127.0.0.1/page.html");
        bool handled = false;
        int drops = 0;
        context->setExceptionHandler([&handled](ScriptContext&, const ScriptValue&) { handled = true; });
        context->setFunction("drop", [&context, &drops](ScriptContext&, const std::vector<ScriptValue>&) {
            ++drops;
            context.reset();
        });
        // Page code that goes on after the drop: it makes a few megabytes of objects and throws.
        context->evaluate(
            "function leave() { drop(); var kept = [];"
            " for (var i = 0; i < 100000; i++) kept.push({ n: i, text: 'x' + i });"
            " window.kept = kept; throw new Error('after the drop'); }"
            "addEventListener('error', function () { window.reported = 'x'.repeat(1000); });");
        ScriptContext& self = *context;
        row.call(self);
        check(drops == 1, "the native ran");
        check(context == nullptr, "the context is gone");
        check(!handled, "the exception handler was not called once the context had gone");
        check(qvtest::heapsBackTo(heapsBefore), "the heap was destroyed");
    });
}

void PrintTo(const DroppedContextRow& row, std::ostream* out) { *out << row.name; }

INSTANTIATE_TEST_SUITE_P(
    Rows, ContextDroppedByItsNativeTest,
    ::testing::Values(
        DroppedContextRow{"RunPageScript",
                          [](ScriptContext& context) { context.runPageScript("leave();", "http://127.0.0.1/a.js"); }},
        DroppedContextRow{"Evaluate", [](ScriptContext& context) { context.evaluate("leave()"); }},
        DroppedContextRow{"DispatchEvent",
                          [](ScriptContext& context) {
                              context.evaluate("addEventListener('load', leave)");
                              context.dispatchEvent("load");
                          }},
        DroppedContextRow{"ListenerAddedByTheApp",
                          [](ScriptContext& context) {
                              context.addEventListener("load", "leave");
                              context.dispatchEvent("load");
                          }},
        DroppedContextRow{"Global",
                          [](ScriptContext& context) {
                              context.evaluate("Object.defineProperty(window, 'trap', { get: leave })");
                              context.global("trap");
                          }}),
    [](const ::testing::TestParamInfo<DroppedContextRow>& info) { return std::string(info.param.name); });

// A context may be called from a thread with a small stack: the engine's recursion limit
// holds there too, and deep recursion ends in a RangeError, where a report of it from the
// depth itself may find no room to run. In a child process: the old fault overflowed the stack.
// What a run cut by its limit reports, and how often a recursion is started before the
// machine is taken to be too loaded for it.
const std::string kRunCut = "RangeError: execution timeout";
constexpr int kRecursionRuns = 20;

TEST(ScriptContextTest, RecursionOnASmallStackEndsInARangeError) {
    expectChildChecksHold([](const ChildCheck& check) {
        struct Outcome {
            std::vector<std::string> messages;
            std::string deepest;
            bool answered = false;
        } outcome;
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, 256 * 1024);
        pthread_t thread;
        auto body = [](void* arg) -> void* {
            auto* out = static_cast<Outcome*>(arg);
            const auto made = ScriptContext::make("http://127.0.0.1/page.html");
            ScriptContext& context = *made;
            context.setFunction("note", [out](ScriptContext&, const std::vector<ScriptValue>& args) {
                if (!args.empty()) out->messages.push_back(args[0].property("message").toString().value_or(""));
            });
            context.evaluate("addEventListener('error', note)");
            // Each recursion set up once and started until its run is not cut by the run's
            // limit: a machine too loaded for the depth in one run tells nothing about it.
            auto untilNotCut = [&context, out](const char* setUp, const char* start) {
                context.runPageScript(setUp, "http://127.0.0.1/deep-set-up.js");
                for (int run = 0; run < kRecursionRuns; ++run) {
                    const size_t before = out->messages.size();
                    context.runPageScript(start, "http://127.0.0.1/deep.js");
                    const bool cut = std::find(out->messages.begin() + static_cast<long>(before), out->messages.end(),
                                               kRunCut) != out->messages.end();
                    if (!cut) return;
                    out->messages.resize(before);
                }
            };
            // Caught where it is thrown, with no call: the depth has no room for one.
            untilNotCut("var deepest = '';"
                        "addEventListener('deep', function () {"
                        "  try { dispatchEvent({type: 'deep'}); }"
                        "  catch (e) { if (!deepest) deepest = e.name + ': ' + e.message; }"
                        "});",
                        "deepest = ''; dispatchEvent({type: 'deep'});");
            out->deepest = context.global("deepest").toString().value_or("");
            untilNotCut("addEventListener('deeper', function () { dispatchEvent({type: 'deeper'}); });",
                        "dispatchEvent({type: 'deeper'});");
            untilNotCut("function f(n) { return f(n + 1) + 1; }", "f(0);");
            untilNotCut("var o = { toString: function () { return String(o); } };", "String(o);");
            untilNotCut("var g = { get x() { return this.x; } };", "g.x;");
            untilNotCut("function s(a) { return [a].map(s); }", "s(0);");
            out->answered = context.evaluate("1 + 2").toInt32() == 3;
            return nullptr;
        };
        check(pthread_create(&thread, &attr, body, &outcome) == 0, "the thread started");
        pthread_join(thread, nullptr);
        pthread_attr_destroy(&attr);
        std::fprintf(stderr, "child: the deepest dispatch met %s\n", outcome.deepest.c_str());
        check(outcome.deepest.rfind("RangeError", 0) == 0 && outcome.deepest != kRunCut,
              "the deepest dispatch met a RangeError of its depth");
        for (const std::string& message : outcome.messages) std::fprintf(stderr, "child: reported %s\n", message.c_str());
        // A report made at the depth reaches the native with no room left to read it: empty.
        const auto rangeErrors =
            std::count_if(outcome.messages.begin(), outcome.messages.end(),
                          [](const std::string& m) { return m.rfind("RangeError", 0) == 0 && m != kRunCut; });
        const auto unread = std::count(outcome.messages.begin(), outcome.messages.end(), std::string());
        check(rangeErrors >= 4, "each uncaught recursion was reported as a RangeError");
        check(rangeErrors + unread == static_cast<long>(outcome.messages.size()), "nothing else was reported");
        check(outcome.answered, "the context answers afterwards");
    });
}

// A built-in the page hands the app to call (a bound getter) does the page's work, held to
// its budget and its run's time though no script of the page runs around it. In a child
// process, for its memory peak.
TEST(ScriptContextTest, ABuiltInThePageHandsTheAppIsHeldToThePagesBudgetAndTime) {
    expectChildChecksHold([](const ChildCheck& check) {
        const auto made = ScriptContext::make("about:blank");
        ScriptContext& context = *made;
        context.evaluate("Object.defineProperty(window, 'huge', { get: String.prototype.repeat.bind('x', 3e8) });"
                         "Object.defineProperty(window, 'endless',"
                         " { get: RegExp.prototype.test.bind(/(a+)+b/, 'a'.repeat(40)) });");
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        const long peakBeforeKb = usage.ru_maxrss;
        check(context.global("huge").isUndefined(), "the 300 MB text was refused");
        getrusage(RUSAGE_SELF, &usage);
        check(usage.ru_maxrss - peakBeforeKb < 150 * 1024, "the peak stayed near the heap's budget");

        OvertimeWatch watch;
        watch.start();
        check(context.global("endless").isUndefined(), "the backtracking search was stopped");
        check(watch.stop() < 0.25 * platform::realWaitScale(), "stopped at the run limit");
        check(context.evaluate("1 + 2").toInt32() == 3, "the context answers");
    });
}

// Compiling a page's script is the page's work: a script whose compiled form would pass the
// heap's budget fails at once, within it. In a child process, for its memory peak.
TEST(ScriptContextTest, AScriptTooBigToCompileWithinTheBudgetFailsAtOnce) {
    expectChildChecksHold([](const ChildCheck& check) {
        WatchedContext watched;
        std::string source = "function never() { var a = [";
        for (int i = 0; i < 8000000; ++i) source += "0,";
        source += "0]; }";
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        const long peakBeforeKb = usage.ru_maxrss;
        const auto started = std::chrono::steady_clock::now();
        check(!watched.context.runPageScript(source, "http://127.0.0.1/huge.js"), "the script failed");
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        getrusage(RUSAGE_SELF, &usage);
        std::fprintf(stderr, "child: peak grew by %ld kB\n", usage.ru_maxrss - peakBeforeKb);
        // A sanitizer's allocator holds the compiler's freed buffers in quarantine: the peak
        // then tells nothing of what the heap held.
        if (!QVMO_SANITIZED_ALLOCATOR) {
            check(usage.ru_maxrss - peakBeforeKb < 100 * 1024, "the peak stayed near the heap's budget");
        }
        const std::string reported =
            watched.errors.events.empty() ? "" : watched.errors.events[0].property("message").toString().value_or("");
        std::fprintf(stderr, "child: %zu reports, the first: %s\n", watched.errors.events.size(), reported.c_str());
        // Bounded is what is asked: a slow or loaded machine (or a sanitizer) may reach the
        // run's time before the budget, and either ends the compile.
        const bool limited = reported.rfind(kOutOfMemory, 0) == 0 || reported.rfind(kTimeout, 0) == 0;
        // The report shares the run, with a grace after a compile that used it all: only a
        // run that lasted its limit may have had its report cut too.
        const bool reportMayBeCut = watched.errors.events.empty() && took.count() >= qvtest::kScriptRunLimitSeconds;
        check((watched.errors.events.size() == 1 && limited) || reportMayBeCut, "its failure to compile was reported");
        check(qvtest::answersAgain(watched.context), "the context answers");
    });
}
