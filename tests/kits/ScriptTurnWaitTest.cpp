// What an app's thread waits for pages: between two of its run loop's turns, at most the run's
// limit and the grace in all, however many calls the turn makes and to whichever pages; and a
// call's bound runs from its ask, whatever is queued ahead of it. Each bound is read as the
// time the calling thread was held (HeldTime), which a loaded machine does not stretch.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/kits/ScriptContext.h"
#include "tests/support/HeldTime.h"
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

}  // namespace
}  // namespace scriptturnwaittest
