// What an app's thread waits for pages: between two of its run loop's turns, at most the run's
// limit and the grace in all, however many calls the turn makes and to whichever pages, the
// natives it serves for them included; and a call's bound runs from its ask, whatever is
// queued ahead of it. Each bound is read as the time the calling thread was held (HeldTime),
// which a loaded machine does not stretch.
#include <gtest/gtest.h>
#include <time.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/kits/ScriptContext.h"
#include "tests/support/HeldTime.h"
#include "tests/support/MainQueueHeartbeat.h"
#include "tests/support/PageThreads.h"
#include "tests/support/RealWait.h"

namespace scriptturnwaittest {
namespace {

using platform::ScriptContext;

// The run's limit and the grace, and a little for the waiting thread's own wake and answer.
double limitAndGraceSeconds() { return qvtest::kScriptRunLimitSeconds + 1.5 * platform::realWaitScale() + 0.5; }

struct TurnOfCalls {
    const char* name;
    int pages;  // the calls go to these, in turn
    int calls;
};

void PrintTo(const TurnOfCalls& row, std::ostream* out) { *out << row.name; }

class ScriptTurnWaitTest : public ::testing::TestWithParam<TurnOfCalls> {};

// Three looping calls in one main-queue turn held it 15 s: each was a run of its own.
TEST_P(ScriptTurnWaitTest, OneTurnOfLoopingCallsWaitsForOneRunAndTheGraceAtMost) {
    const TurnOfCalls& row = GetParam();
    std::vector<std::shared_ptr<ScriptContext>> pages;
    for (int i = 0; i < row.pages; ++i) {
        pages.push_back(ScriptContext::make("http://127.0.0.1/page" + std::to_string(i) + ".html"));
        ASSERT_TRUE(pages.back());
    }
    std::optional<double> held;
    dispatch_async(dispatch_get_main_queue(), [&] {
        qvtest::HeldTime turn;
        for (int i = 0; i < row.calls; ++i) pages[i % row.pages]->evaluate("for (;;) {}");
        held = turn.seconds();
    });
    ASSERT_TRUE(NSRunLoop::mainRunLoop()->runUntil([&] { return held.has_value(); }, 120));
    EXPECT_LT(*held, limitAndGraceSeconds()) << row.calls << " calls held the turn";
    // The next turn has its own time: each page answers again.
    for (auto& page : pages) EXPECT_TRUE(qvtest::answersAgain(*page)) << "a page answers again";
}

INSTANTIATE_TEST_SUITE_P(Turns, ScriptTurnWaitTest,
                         ::testing::Values(TurnOfCalls{"ThreeCallsToOnePage", 1, 3},
                                           TurnOfCalls{"ThreeCallsToThreePages", 3, 3}),
                         [](const ::testing::TestParamInfo<TurnOfCalls>& info) { return info.param.name; });

// A call asked 50 ms after a task that runs 4.9 s waited for the task and then for a run of
// its own: 9.9 s.
TEST(ScriptCallBoundTest, ACallQueuedBehindABusyTaskComesBackWithinTheLimitAndTheGraceOfItsAsk) {
    auto context = ScriptContext::make("http://127.0.0.1/page.html");
    ASSERT_TRUE(context);
    bool taskStarted = false;
    context->setFunction("taskStarted", [&](ScriptContext&, const std::vector<platform::ScriptValue>&) {
        taskStarted = true;
    });
    bool answered = false;
    context->post(
        [](ScriptContext& page) {
            page.evaluate("taskStarted(); var t = Date.now(); while (Date.now() - t < 4900) {}");
        },
        [&](bool) { answered = true; });
    ASSERT_TRUE(NSRunLoop::mainRunLoop()->runUntil([&] { return taskStarted; }, 60));
    qvtest::HeldTime call;
    context->evaluate("for (;;) {}");
    const double held = call.seconds();
    EXPECT_LT(held, limitAndGraceSeconds());
    NSRunLoop::mainRunLoop()->runUntil([&] { return answered; }, 60);
    EXPECT_TRUE(qvtest::answersAgain(*context));
}

// Works `micros` of this thread's processor time: a loaded machine stretches it, not its cost.
void busyWork(double micros) {
    auto cpu = [] {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
    };
    const double until = cpu() + micros;
    while (cpu() < until) {
    }
}

struct LoopOnANative {
    const char* name;
    bool posted;  // a task of the page's, whose natives the main queue serves, or a main-queue block's call
    double workMicros;
    bool callsBack;  // the native evaluates in the context that called it
};

void PrintTo(const LoopOnANative& row, std::ostream* out) { *out << row.name; }

class ScriptNativeLoopTest : public ::testing::TestWithParam<LoopOnANative> {};

// A page that called a native without end held a main-queue block's call 11 s with a native
// that did nothing and 86 s with one that worked 0.2 ms: the app's time in them was not
// counted, and moved the page's deadline later. A task did the same to the main queue.
TEST_P(ScriptNativeLoopTest, APageLoopingOnANativeHoldsTheMainQueueTheLimitAndTheGraceAtMost) {
    const LoopOnANative& row = GetParam();
    auto context = ScriptContext::make("http://127.0.0.1/page.html");
    ASSERT_TRUE(context);
    // Shared with the native and the answer, which may outlive a failed test.
    struct Seen {
        int calls = 0;
        std::optional<qvtest::HeldTime> sinceFirstCall;  // on the main queue, which serves a task's natives
        std::optional<double> held;
    };
    auto seen = std::make_shared<Seen>();
    context->setFunction("appNative", [seen, row](ScriptContext& page, const std::vector<platform::ScriptValue>&) {
        if (seen->calls++ == 0 && row.posted) seen->sinceFirstCall.emplace();
        busyWork(row.workMicros);
        if (row.callsBack) page.evaluate("0");
    });
    qvtest::MainQueueHeartbeat heartbeat;
    if (row.posted) {
        context->post([](ScriptContext& page) { page.evaluate("for (;;) appNative();"); },
                      [seen](bool) { seen->held = seen->sinceFirstCall ? seen->sinceFirstCall->seconds() : 0; });
    } else {
        dispatch_async(dispatch_get_main_queue(), [seen, context] {
            qvtest::HeldTime turn;
            context->evaluate("for (;;) appNative();");
            seen->held = turn.seconds();
        });
    }
    ASSERT_TRUE(
        NSRunLoop::mainRunLoop()->runUntil([&] { return seen->held.has_value(); }, qvtest::kPageThreadCapSeconds));
    EXPECT_GT(seen->calls, 1) << "the page called its native";
    EXPECT_LT(*seen->held, limitAndGraceSeconds()) << seen->calls << " natives served";
    EXPECT_LT(heartbeat.longestGapAfterNextBeat(), limitAndGraceSeconds());
    EXPECT_TRUE(qvtest::answersAgain(*context));
}

INSTANTIATE_TEST_SUITE_P(
    Natives, ScriptNativeLoopTest,
    ::testing::Values(LoopOnANative{"BlockWithANativeThatDoesNothing", false, 0, false},
                      LoopOnANative{"BlockWithANativeThatWorks200Microseconds", false, 200, false},
                      LoopOnANative{"BlockWithANativeThatCallsBackIntoThePage", false, 0, true},
                      LoopOnANative{"TaskWithANativeThatDoesNothing", true, 0, false},
                      LoopOnANative{"TaskWithANativeThatWorks200Microseconds", true, 200, false},
                      LoopOnANative{"TaskWithANativeThatCallsBackIntoThePage", true, 0, true}),
    [](const ::testing::TestParamInfo<LoopOnANative>& info) { return info.param.name; });

}  // namespace
}  // namespace scriptturnwaittest
