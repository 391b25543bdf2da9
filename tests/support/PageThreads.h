// What the script tests wait for now that a page runs on a thread of its own: a heap let go
// ends on its page's thread soon after, and a context given up answers again once its thread
// has unwound. Each wait is a cap far past what an idle machine takes, never a verdict on
// time; the processor time of a call is the whole process's, wherever the page ran.
#pragma once

#include <time.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/foundation/NSRunLoop.h"
#include "platform/kits/ScriptContext.h"
#include "tests/support/RealWait.h"

namespace qvtest {

// How long a heap's end or a page's unwinding may take on a loaded machine: the longest
// single step of the engine, stretched many times over.
inline constexpr double kPageThreadCapSeconds = 120;

inline double processCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Waits until the process holds at most `count` heaps (one counted in `count` may have been
// ending then); false when the cap passed first.
inline bool heapsBackTo(int count) {
    const auto until = realDeadline(kPageThreadCapSeconds);
    while (platform::ScriptContext::heapsAlive() > count) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// `1 + 2` as the context answers it, asked until it does (a context given up refuses calls
// until its thread has unwound); `firstTry` tells whether the first ask was answered.
inline bool answersAgain(platform::ScriptContext& context, bool* firstTry = nullptr) {
    const auto until = realDeadline(kPageThreadCapSeconds);
    for (bool first = true;; first = false) {
        const std::optional<int32_t> sum = context.evaluate("1 + 2").toInt32();
        if (firstTry && first) *firstTry = sum == 3;
        if (sum == 3) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// What `read` (a step on the page's thread, given the context) gives once the calls and tasks
// asked before it have run, waited for on the main thread with its queue turning: a page's
// state that does not depend on its thread answering within a call's bound, which a loaded
// machine's may not. What `read` returns by default when the context was given up first or
// the cap passed.
template <class Read>
auto readOnThePageThread(platform::ScriptContext& context, Read read) -> decltype(read(context)) {
    using Value = decltype(read(context));
    auto value = std::make_shared<Value>();
    auto answered = std::make_shared<bool>(false);
    auto ran = std::make_shared<bool>(false);
    context.post([value, read](platform::ScriptContext& page) { *value = read(page); },
                 [answered, ran](bool taskRan) {
                     *ran = taskRan;
                     *answered = true;
                 });
    const bool done = NSRunLoop::mainRunLoop()->runUntil([&] { return *answered; }, kPageThreadCapSeconds);
    return done && *ran ? *value : Value{};
}

// Runs a page's set-up script until a run of it ends well: on a slow machine (a sanitizer's,
// a loaded one) a run may be cut by its limit, or given up, and the context answers again
// once its thread has unwound. The script must bear being run again.
inline bool runUntilItRuns(platform::ScriptContext& context, const std::string& script, int tries = 10) {
    for (int run = 0; run < tries; ++run) {
        if (run > 0 && !answersAgain(context)) return false;
        if (context.runPageScript(script, "http://127.0.0.1/setup.js")) return true;
    }
    return false;
}

}  // namespace qvtest
