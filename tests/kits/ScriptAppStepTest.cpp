// What a page's run bounds: everything the engine does, whoever starts it, except the app's
// own marked steps; the app's set-up of a context is no run, and a context that cannot be
// set up is refused. Each case that may hold the thread or fill memory runs in a forked
// child, which the parent kills after 60 s.
#include "platform/kits/ScriptContext.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Clock.h"
#include "tests/kits/ChildChecks.h"
#include "tests/support/CrashChild.h"
#include "tests/support/HeldTime.h"
#include "tests/support/RealWait.h"
#include "tests/support/Sanitizers.h"
#include "tests/support/ScopedAddressSpaceCap.h"

using namespace platform;

namespace {

using qvtest::ChildCheck;
using qvtest::expectChildChecksHold;

long peakKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// How the app's code meets a value the page made: each row's `setUp` (page script) makes
// `hostile`, and `meet` is the app's call from outside that meets it.
struct Meeting {
    const char* name;
    const char* setUp;
    std::function<void(ScriptContext&)> meet;
};

// A sparse array whose conversion joins 1e8 empty elements, and 1,000 references to one
// 1 MB text, whose join would be a gigabyte.
constexpr const char* kLongArray = "var hostile = []; hostile.length = 1e8;";
constexpr const char* kManyCopies =
    "var mb = 'x'.repeat(1 << 20); var hostile = []; for (var i = 0; i < 1000; i++) hostile.push(mb);";

std::vector<Meeting> meetings() {
    auto run = [](const char* script) {
        return [script](ScriptContext& context) { context.runPageScript(script, "http://127.0.0.1/meet.js"); };
    };
    return {
        // The type of an event the page dispatches is converted by the window's native.
        {"DispatchedTypeLongArray", kLongArray, run("dispatchEvent({ type: hostile });")},
        {"DispatchedTypeManyCopies", kManyCopies, run("dispatchEvent({ type: hostile });")},
        // What a listener of a page-dispatched event throws is converted for its error event.
        {"ThrownByAListener", kLongArray,
         run("addEventListener('t', function () { throw hostile; }); dispatchEvent({ type: 't' });")},
        // An app native converts its argument.
        {"NativeArgument", kLongArray, run("convert(hostile);")},
        {"NativeArgumentManyCopies", kManyCopies, run("convert(hostile);")},
        // A getter the page made of a built-in, read by the app from outside.
        {"BoundJoinAsAGetter", kLongArray,
         [](ScriptContext& context) {
             context.evaluate("Object.defineProperty(window, 'read', { get: Array.prototype.join.bind(hostile) });");
             context.global("read");
         }},
        // The same as the type of an event the app dispatches (its listeners read it).
        {"BoundRepeatAsToString", "var hostile = { toString: String.prototype.repeat.bind('x'.repeat(1 << 20), 1500) };",
         run("dispatchEvent({ type: hostile });")},
    };
}

void PrintTo(const Meeting& meeting, std::ostream* out) { *out << meeting.name; }

class PageValueMeetingTest : public ::testing::TestWithParam<Meeting> {};

// However the app's code meets a page's value, the call comes back within about one run
// limit, the heap stays near its budget, and the context answers afterwards.
TEST_P(PageValueMeetingTest, TheCallIsBoundedByTheRunAndTheBudget) {
    const Meeting& meeting = GetParam();
    expectChildChecksHold([&meeting](const ChildCheck& check) {
        const auto context = ScriptContext::make("http://127.0.0.1/page.html");
        check(context != nullptr, "the context was made");
        if (!context) return;
        context->setFunction("convert", [](ScriptContext&, const std::vector<ScriptValue>& args) {
            if (!args.empty()) (void) args[0].toString();
        });
        check(context->runPageScript(meeting.setUp, "http://127.0.0.1/setup.js"), "the page made its value");
        const long before = peakKb();
        const qvtest::HeldTime started;
        meeting.meet(*context);
        const std::chrono::duration<double> took{started.seconds()};
        std::fprintf(stderr, "child: %s took %.2f s, the peak grew by %ld kB\n", meeting.name, took.count(),
                     peakKb() - before);
        // One run limit (5 s) and room for a machine several times slower.
        check(took.count() < 6 * platform::realWaitScale() + 10, "the call came back");
        // A sanitizer's allocator holds freed blocks in quarantine: its peak tells nothing here.
        if (!QVMO_SANITIZED_ALLOCATOR) check(peakKb() - before < 200 * 1024, "the peak stayed near the heap's budget");
        check(context->evaluate("1 + 2").toInt32() == 3, "the context answers");
    });
}

INSTANTIATE_TEST_SUITE_P(Meetings, PageValueMeetingTest, ::testing::ValuesIn(meetings()),
                         [](const ::testing::TestParamInfo<Meeting>& info) { return std::string(info.param.name); });

// A page sees none of the engine's own built-ins that a browser's page lacks; the error
// events still tell where an error was made.
TEST(ScriptAppStepTest, APageSeesNoBuiltInsABrowsersPageLacks) {
    const auto context = ScriptContext::make("http://127.0.0.1/page.html");
    ASSERT_NE(context, nullptr);
    for (const char* expression : {"typeof Buffer", "typeof CBOR", "typeof Uint8Array.allocPlain",
                                   "typeof Uint8Array.plainOf", "typeof Error.prototype.fileName",
                                   "typeof Error.prototype.lineNumber", "typeof new Error('x').fileName",
                                   "typeof Duktape"}) {
        SCOPED_TRACE(expression);
        EXPECT_EQ(context->evaluate(expression).toString(), "undefined");
    }
    EXPECT_EQ(context->evaluate("typeof Uint8Array").toString(), "function");
    EXPECT_EQ(context->evaluate("typeof new Error('x').stack").toString(), "string");

    std::vector<ScriptValue> events;
    context->setFunction("note", [&events](ScriptContext&, const std::vector<ScriptValue>& args) {
        if (!args.empty()) events.push_back(args[0]);
    });
    context->evaluate("addEventListener('error', note)");
    context->runPageScript("var a = 1;\n\nnoSuchFunction();", "http://127.0.0.1/where.js");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].property("filename").toString(), "http://127.0.0.1/where.js");
    EXPECT_EQ(events[0].property("lineno").toInt32(), 3);
}

// A native called with 400,000 arguments is held to the page's budget: keeping them would
// pass it when the page has filled its heap, and the call fails instead of the app keeping
// them all outside it.
TEST(ScriptAppStepTest, ANativeCallWithManyArgumentsIsHeldToThePagesBudget) {
    expectChildChecksHold([](const ChildCheck& check) {
        const auto context = ScriptContext::make("http://127.0.0.1/page.html");
        check(context != nullptr, "the context was made");
        if (!context) return;
        int calls = 0;
        context->setFunction("take", [&calls](ScriptContext&, const std::vector<ScriptValue>&) { ++calls; });
        const long before = peakKb();
        context->runPageScript("var args = []; for (var i = 0; i < 400000; i++) args.push(i);"
                               // The heap filled to its budget, then about 10 MB let go.
                               "var fill = [];"
                               "try { for (;;) fill.push('x'.repeat(1 << 20) + fill.length); } catch (e) {}"
                               "fill.length -= 10;"
                               "var failed = '';"
                               "try { take.apply(null, args); } catch (e) { failed = String(e); }",
                               "http://127.0.0.1/many.js");
        std::fprintf(stderr, "child: %d calls, %s, the peak grew by %ld kB\n", calls,
                     context->global("failed").toString().value_or("").c_str(), peakKb() - before);
        check(calls == 0, "the call was cut");
        // A sanitizer's allocator holds freed blocks in quarantine: its peak tells nothing here.
        if (!QVMO_SANITIZED_ALLOCATOR) check(peakKb() - before < 200 * 1024, "the peak stayed near the heap's budget");
        check(context->evaluate("1 + 2").toInt32() == 3, "the context answers");
    });
}

// The app's own set-up of a context is no page run: a process stopped across it for longer
// than a run limit, again and again, makes its contexts and goes on. The child's own check
// of a context is page code, which a stop may cut by design: a context refused ends the
// child, an evaluation cut is let pass, and after each stop contexts answer again.
TEST(ScriptAppStepTest, AContextMadeWhileItsProcessIsStoppedIsSetUp) {
    void* shared =
        mmap(nullptr, sizeof(std::atomic<uint64_t>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    auto* answers = new (shared) std::atomic<uint64_t>(0);  // contexts that answered, counted by the child
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Contexts made one after another until the parent ends it: most stops land in one.
        for (;;) {
            const auto context = ScriptContext::make("http://127.0.0.1/page.html");
            if (!context) _exit(3);
            const std::optional<int32_t> sum = context->evaluate("1 + 2").toInt32();
            if (sum && *sum != 3) _exit(4);
            if (sum) answers->fetch_add(1);
        }
    }
    int status = 0;
    bool ended = false;
    // Whether a context answered after the first `seen` (a wait stretched for a slower build).
    const auto answeredAfter = [&](uint64_t seen) {
        const auto until = qvtest::realDeadline(10);
        while (answers->load() <= seen) {
            ended = waitpid(child, &status, WNOHANG) == child;
            if (ended || std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    };
    bool answering = answeredAfter(0);
    int stops = 0;
    for (; stops < 4 && answering; ++stops) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        kill(child, SIGSTOP);
        ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
        ended = !WIFSTOPPED(status);
        if (ended) break;
        const uint64_t seen = answers->load();
        // Longer than the run limit.
        std::this_thread::sleep_for(std::chrono::duration<double>(qvtest::kScriptRunLimitSeconds + 0.5));
        kill(child, SIGCONT);
        answering = answeredAfter(seen);
    }
    if (!ended) {
        kill(child, SIGKILL);
        ASSERT_EQ(waitpid(child, &status, 0), child);
    }
    munmap(shared, sizeof(std::atomic<uint64_t>));
    EXPECT_FALSE(ended) << "the child ended by itself: "
                        << (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                                : "status " + std::to_string(WEXITSTATUS(status)));
    EXPECT_TRUE(answering) << "no context answered after stop " << stops;
}

// A context that cannot be set up (here: no room left for its page's thread) is refused, and
// the process goes on: once there is room again, contexts are made and answer.
TEST(ScriptAppStepTest, AContextThatCannotBeSetUpIsRefused) {
    if (QVMO_SANITIZED_ALLOCATOR) GTEST_SKIP() << "a sanitizer's runtime reserves terabytes of address space";
    expectChildChecksHold([](const ChildCheck& check) {
        {
            const qvtest::ScopedAddressSpaceCap cap(1 << 20);
            check(cap.held(), "the address space was capped");
            check(ScriptContext::make("about:blank") == nullptr, "the context was refused");
        }
        const auto context = ScriptContext::make("about:blank");
        check(context && context->evaluate("1 + 2").toInt32() == 3, "a context made with room answers");
    });
}

}  // namespace
