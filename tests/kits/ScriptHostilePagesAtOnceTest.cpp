// Several pages at once whose steps the engine once did not bound (the enumerator's ordering
// of index keys written in descending order took minutes of a core a call): each is cut at
// its run's limit, never given up, so the cap of pages given up and still unwinding is never
// reached, and a page made after them loads within the limit and the grace.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/kits/ScriptContext.h"
#include "tests/kits/ChildChecks.h"
#include "tests/support/PageMaterials.h"
#include "tests/support/PageThreads.h"
#include "tests/support/RealWait.h"

namespace scripthostilepagesatoncetest {
namespace {

using platform::ScriptContext;

constexpr int kHostilePages = 5;

// What a page load may wait for pages before it: the run's limit and the grace past it,
// stretched as every real-time wait is for a slower build, and half a second for the
// threads' own wakes.
double limitAndGraceSeconds() { return qvtest::kScriptRunLimitSeconds + 2.0 * platform::realWaitScale(); }

// Five objects of 300,000 keys made in runs a loaded machine cuts short, then three times the
// limit and the grace: the child is taken for hung only far past what that takes at load.
constexpr double kChildCapSeconds = 600;

// Five contexts at once loop over Object.keys of their object; a new context is made and
// asked every quarter second until three times the limit and the grace have passed: none
// made after the limit and the grace is refused, and the five answer again.
TEST(ScriptHostilePagesAtOnceTest, FivePagesOfDescendingIndexKeysLeaveTheNextPagesLoading) {
    qvtest::expectChildChecksHold([](const qvtest::ChildCheck& check) {
        std::vector<std::shared_ptr<ScriptContext>> hostile;
        for (int i = 0; i < kHostilePages; ++i) {
            auto context = ScriptContext::make("http://127.0.0.1/hostile.html");
            if (!context || !qvtest::makePageMaterial(*context, qvtest::kObjectOfDescendingIndexKeys)) {
                check(false, "the hostile pages and their objects were made");
                return;
            }
            hostile.push_back(context);
        }

        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> calls;
        for (const auto& context : hostile) {
            calls.emplace_back([context] { context->evaluate("(function () { for (;;) Object.keys(o); })();"); });
        }
        auto since = [start] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };

        int made = 0;
        int refusedLate = 0;
        double lastRefused = -1;
        while (since() < 3 * limitAndGraceSeconds()) {
            const double asked = since();
            auto next = ScriptContext::make("http://127.0.0.1/next.html");
            const bool loads = next && next->evaluate("1 + 2").toInt32() == 3;
            if (!next) lastRefused = asked;
            if (!loads && asked > limitAndGraceSeconds()) ++refusedLate;
            ++made;
            next.reset();
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        for (std::thread& call : calls) call.join();
        std::fprintf(stderr, "child: %d pages made, %d failed past the limit and the grace, the last refused at %.2f s\n",
                     made, refusedLate, lastRefused);
        check(refusedLate == 0, "no page made past the limit and the grace failed");
        bool answer = true;
        for (const auto& context : hostile) answer = qvtest::answersAgain(*context) && answer;
        check(answer, "the hostile pages answer again");
    }, kChildCapSeconds);
}

}  // namespace
}  // namespace scripthostilepagesatoncetest
