// What the script context's files share (ScriptHeap, ScriptPageThread, ScriptValues,
// ScriptWindow, ScriptNatives, ScriptContext.cpp): the heap with its run state, the hand-over
// to the page's thread, a run, a protected call, the values kept for C++, and the steps one
// file makes for another. Everything that touches the engine runs on the page's thread: each
// public method hands its body over (onPage, runOnPage), and the body keeps what it uses. Included only by
// platform/kits/Script*.cpp; ScriptContext.h is the API.
//
// Duktape reports errors by longjmp: no C++ object with a destructor may be alive in a
// frame that a duk_error or a failing unprotected call could leave, so every call into a
// heap from C++, our own pushes included, is made in a protected call (see protect) whose
// body holds only trivially destructible locals, and every call that may run page code is
// a duk_safe_call or duk_pcall of its own inside it. Nothing a page defines or replaces (a
// getter, a setter on Object.prototype, a built-in method, a frozen object) runs or throws
// outside one: what the app keeps in the heap is in bare objects, which have no
// prototype, and the app's own members of page objects are defined, never assigned.
#pragma once

#include <duktape.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/duktape/ScriptRunLimit.h"
#include "platform/kits/ScriptContext.h"
#include "platform/kits/ScriptHeapMemory.h"

namespace platform {

namespace script {

using RunClock = std::chrono::steady_clock;
// How long one run may take: a few seconds, as browsers allow a page script before they
// stop it, and far beyond what any page's own script needs here. A build for a fuzz
// target shortens it (QVMO_SCRIPT_RUN_LIMIT_MS); nothing a page does reaches it.
#ifndef QVMO_SCRIPT_RUN_LIMIT_MS
#define QVMO_SCRIPT_RUN_LIMIT_MS 5000
#endif
static_assert(QVMO_SCRIPT_RUN_LIMIT_MS > 0, "a run needs some time");
inline constexpr RunClock::duration kScriptRunLimit = std::chrono::milliseconds(QVMO_SCRIPT_RUN_LIMIT_MS);
// What the report of a script that used up its run still gets: a fifth of a run.
inline constexpr RunClock::duration kErrorReportGrace = kScriptRunLimit / 5;

// Keys of the heap stash (a bare object).
inline constexpr const char* kRefs = "refs";
inline constexpr const char* kTiming = "timing";
// type -> bare object {count, 0 .. count - 1: listener}, in the order they were added.
inline constexpr const char* kListeners = "listeners";
// The index of an app function, on its trampoline.
inline constexpr const char* kFunctionIndex = "\xFF" "fn";
// Bare object {fileName, lineNumber}: the engine's getters of where an error was made, which
// the page no longer sees on Error.prototype; the error events read them.
inline constexpr const char* kErrorPlace = "errorPlace";

// Where the app entered one of its own steps (see AppStep): the thread, and the engine's
// thread and call depth then.
struct AppStepMark {
    bool active = false;
    std::thread::id osThread;
    const void* engineThread = nullptr;
    size_t depth = 0;
};

// The engine's heap while it is being created (ScriptHeap.cpp).
struct HeapCreation;
// A page's thread with its queues (ScriptPageThread.cpp).
struct PageLine;

}  // namespace script

struct ScriptContext::Heap {
    duk_context* ctx = nullptr;
    script::HeapCreation* creation = nullptr;  // while the engine creates ctx, on the page's thread
    // The page's thread and the hand-overs to and from it (ScriptPageThread.cpp). Every field
    // below but the atomics is touched on the page's thread only.
    std::shared_ptr<script::PageLine> line;
    // Null once the context is gone: natives and the exception handler are not called then.
    // Written on the app's side, read on both.
    std::atomic<ScriptContext*> owner{nullptr};
    std::vector<std::shared_ptr<const NativeFunction>> functions;
    std::shared_ptr<const ExceptionHandler> exceptionHandler;
    uint32_t nextRef = 0;
    std::weak_ptr<Heap> self;
    int runDepth = 0;           // calls into the heap under way
    // When the outermost of them has used up its time; read by the watchdog and the app's side too.
    std::atomic<script::RunClock::time_point> runDeadline{script::RunClock::time_point{}};
    // The latest an outermost run may end by, whenever it starts: the app's call it answers
    // was asked with this much of its time left, or the task it is part of started a run limit
    // before (ScriptPageThread.cpp). On the page's thread.
    script::RunClock::time_point runCap = script::RunClock::time_point::max();
    // The engine has asked whether the run is out of time since runDeadline passed: from then
    // on it asks at every instruction, and the watchdog pokes it no more (ScriptWatchdog.cpp).
    std::atomic<bool> runOverdueAsked{false};
    // How much later the outermost run's deadline is for the error report it makes (allowAtLeast):
    // room the page gets within the app's grace, never on top of it.
    std::atomic<script::RunClock::rep> reportRoom{0};
    bool timeoutReported = false;      // an error event of the outermost run reported its time-out
    int dispatchLevel = 0;             // dispatches of the run under way, nested in one another
    bool timeoutPending = false;       // a nested dispatch left its time-out to the outermost
    script::HeapMemory memory;  // every block of the engine's, counted against the budget
    script::AppStepMark appStep;  // the app's step under way, if any (AppStep)
    // The outermost run under way is watched (ScriptWatchdog.cpp), and its thread; read by
    // the watchdog, written by the run's thread.
    std::atomic<bool> runWatched{false};
    std::atomic<pthread_t> runThread{};
    // On the watchdog's list, from the first watched run to the heap's end; the list's links.
    // Under the watchdog's mutex (the flag is also read by the heap's runs).
    bool watchListed = false;
    Heap* watchPrev = nullptr;
    Heap* watchNext = nullptr;

    Heap();
    ~Heap();
    // The deleter of its shared pointers: the heap ends on its page's thread (ScriptPageThread.cpp).
    static void endOnPage(Heap* heap);
};

struct ScriptValue::Ref {
    std::shared_ptr<ScriptContext::Heap> heap;
    uint32_t id = 0;  // 0 until a value is kept under it
    // The kept value's type (DUK_TYPE_...), which never changes: asked without the page.
    duk_int_t type = DUK_TYPE_NONE;

    ~Ref();
    // Pushes the held value. Inside a protected body.
    void push(duk_context* ctx) const;
};

struct ScriptAccess {
    static ScriptValue make(std::shared_ptr<ScriptValue::Ref> ref) { return ScriptValue(std::move(ref)); }
};

namespace script {

// Counts, on an app's thread, the calls into any heap it waits for and the page's requests it
// serves (a native, the exception handler); the end of the outermost one posts the steps
// asked for meanwhile (ScriptContext::afterRuns).
class ThreadRun {
public:
    ThreadRun();
    ~ThreadRun();
    ThreadRun(const ThreadRun&) = delete;
    ThreadRun& operator=(const ThreadRun&) = delete;
};

// The process's watchdog of the runs' deadlines (ScriptWatchdog.cpp): once a watched run's
// deadline has passed, it pokes the engine (qvmo_script_poke) until the engine has asked.
// When the watchdog wakes next (RunClock's ticks): a run whose deadline comes before must
// wake it; the lowest value while it is starting (no run need wake it), the largest while its
// thread could not be made (every run takes the slow side, which tries to start it again).
extern std::atomic<RunClock::rep> watchdogWakesAt;
// The slow side of watchRun: lists the heap, starts the watchdog or wakes it.
void watchRunSlowly(ScriptContext::Heap& heap);
// Takes the heap off the watchdog's list, at its end.
void unlistWatched(ScriptContext::Heap& heap);

// The outermost run on `heap`, whose deadline is set, is watched from now until
// endWatchedRun; called again when the deadline moves later. On the run's thread. The
// watchdog reads runWatched after it has published watchdogWakesAt: either it sees this
// run, or this run sees its wake and wakes it when the deadline comes first (both
// sequentially consistent), so a run that starts wakes the watchdog only when the
// watchdog would sleep past it.
inline void watchRun(ScriptContext::Heap& heap) {
    heap.runThread.store(pthread_self(), std::memory_order_relaxed);
    heap.runWatched.store(true);
    if (!heap.watchListed ||
        heap.runDeadline.load(std::memory_order_relaxed).time_since_epoch().count() < watchdogWakesAt.load()) {
        watchRunSlowly(heap);
    }
}

inline void endWatchedRun(ScriptContext::Heap& heap) { heap.runWatched.store(false, std::memory_order_relaxed); }

// Moves the outermost run's deadline to `later` (later than it was): the watchdog reads it
// again, and the engine, which may have asked already, pokes and asks anew. On the page's thread.
inline void moveDeadlineLater(ScriptContext::Heap& heap, RunClock::time_point later, bool watched) {
    heap.runDeadline.store(later, std::memory_order_relaxed);
    heap.runOverdueAsked.store(false, std::memory_order_relaxed);
    if (watched) watchRun(heap);
}

// One call into the heap, on the page's thread: when no run is under way and the context is
// still there, starts one; after the context has gone, a call shares the last run's time.
// It keeps the heap until it has unwound, whoever lets the context go meanwhile (a native the
// page calls may): a heap lives until its outermost run is over. The rules of a run:
// ScriptHeap.cpp.
class HeapRun {
public:
    explicit HeapRun(const std::shared_ptr<ScriptContext::Heap>& heap) : HeapRun(*heap, heap) {}
    // The heap's own destruction, which nothing keeps.
    explicit HeapRun(ScriptContext::Heap& dying) : HeapRun(dying, nullptr) {}
    ~HeapRun() {
        if (--heap_.runDepth == 0 && heap_.runWatched.load(std::memory_order_relaxed)) endWatchedRun(heap_);
    }
    HeapRun(const HeapRun&) = delete;
    HeapRun& operator=(const HeapRun&) = delete;

    ScriptContext::Heap& heap() const { return heap_; }

    // Leaves the outermost run at least `room` from now: a report of its failure reaches the
    // page's listeners even when the run ended out of time.
    void allowAtLeast(RunClock::duration room) {
        if (heap_.runDepth != 1) return;
        const RunClock::time_point later = RunClock::now() + room;
        const RunClock::time_point deadline = heap_.runDeadline.load(std::memory_order_relaxed);
        if (later <= deadline) return;
        heap_.reportRoom.fetch_add((later - deadline).count(), std::memory_order_relaxed);
        moveDeadlineLater(heap_, later, keep_ != nullptr);
    }

private:
    HeapRun(ScriptContext::Heap& heap, std::shared_ptr<ScriptContext::Heap> keep)
        : keep_(std::move(keep)), heap_(heap) {
        if (heap_.runDepth++ != 0) return;
        const RunClock::time_point now = RunClock::now();
        if (heap_.owner.load(std::memory_order_relaxed)) {
            heap_.runDeadline.store(std::min(now + kScriptRunLimit, heap_.runCap), std::memory_order_relaxed);
            heap_.runOverdueAsked.store(false, std::memory_order_relaxed);
            heap_.reportRoom.store(0, std::memory_order_relaxed);
            heap_.timeoutReported = false;
            heap_.dispatchLevel = 0;
            heap_.timeoutPending = false;
        }
        // Watched until it ends: not the heap's own destruction, which runs none of the
        // page's code (see ~Heap), nor a run that starts past its deadline (a call after the
        // context has gone shares the last run's time), which asks at its first instruction:
        // the engine's entry from outside sets its counter to 0; nor the context's set-up,
        // which has none.
        const RunClock::time_point deadline = heap_.runDeadline.load(std::memory_order_relaxed);
        if (keep_ && now < deadline && deadline != RunClock::time_point::max()) watchRun(heap_);
    }

    std::shared_ptr<ScriptContext::Heap> keep_;
    ScriptContext::Heap& heap_;
};

// The outermost run under way has used up its time.
inline bool runExpired(const ScriptContext::Heap& heap) {
    return heap.runDepth > 0 && RunClock::now() >= heap.runDeadline.load(std::memory_order_relaxed);
}

// Whether what the engine does now is held to the run's time and the heap's budget: all
// it does is, except the app's own marked step while the engine is still at its level.
inline bool boundedNow(const ScriptContext::Heap& heap) {
    const AppStepMark& step = heap.appStep;
    return !(step.active && heap.ctx && step.osThread == std::this_thread::get_id() &&
             qvmo_script_in_app_step(heap.ctx, step.engineThread, step.depth));
}

// One of the app's own steps, marked where it is written: while it lasts, and only at the
// engine call depth where it began, neither the run's time nor the heap's budget cuts the
// engine; whatever the engine calls from it (a page function, a built-in, a getter, an app
// native) is bounded again. A step touches only what a page cannot reach (the stash's bare
// objects, values it made itself, fixed texts). No engine error may unwind past one: it is
// entered only through appStepCall, whose safe call catches them.
class AppStep {
public:
    AppStep(ScriptContext::Heap& heap, duk_context* ctx) : heap_(heap), outer_(heap.appStep) {
        AppStepMark mark;
        mark.active = true;
        mark.osThread = std::this_thread::get_id();
        qvmo_script_step_position(ctx, &mark.engineThread, &mark.depth);
        heap_.appStep = mark;
    }
    ~AppStep() { heap_.appStep = outer_; }
    AppStep(const AppStep&) = delete;
    AppStep& operator=(const AppStep&) = delete;

private:
    ScriptContext::Heap& heap_;
    AppStepMark outer_;
};

// Starts a detached thread with every signal blocked (the app's handlers and the agent's
// samples go to the app's threads); `stackSize` 0 for the default. pthread_create's answer.
int startDetachedThread(pthread_t* thread, void* (*main)(void*), void* arg, size_t stackSize);

// The page's thread (ScriptPageThread.cpp): the rule of who waits for whom is there.
// Starts the heap's page thread; false when none can be made.
bool startPageLine(ScriptContext::Heap& heap);
// This thread is the heap's page thread.
bool onPageThread(const ScriptContext::Heap& heap);
// Runs `work` on the heap's page thread (at once when this is it) and waits for it, serving
// the page's requests meanwhile: true once it has run; false when the page was abandoned or
// refused it, and then `work` may still run, or be under way, after the return: it keeps
// what it uses. `bounded` false: waits however long it takes (the context's set-up).
// `borrows`: `work` reads the caller's memory in place until it calls doneBorrowing, which
// it does before any page code runs; the call does not return before, abandoned or not.
bool runOnPage(ScriptContext::Heap& heap, std::function<void()> work, bool bounded = true, bool borrows = false);
// The job under way on this page's thread has copied what it borrowed (see runOnPage).
void doneBorrowing(ScriptContext::Heap& heap);
// Queues `work` as a task of the page's; `done` goes to the main queue, true once it has run.
void postToPage(ScriptContext::Heap& heap, std::function<void()> work, std::function<void(bool)> done);
// On the page's thread, inside a run: has an app's thread run `request` (a native, the
// exception handler) and waits for it; false when the app refused it (the page is abandoned).
bool askApp(ScriptContext::Heap& heap, std::function<void()> request);
// A kept value the app let go: forgotten at the page's next job.
void releaseLater(ScriptContext::Heap& heap, uint32_t id);
// No more pages are unwinding after an abandonment than the process allows.
bool mayMakePage();

// runOnPage with a result: `refused` when the page did not answer.
template <typename R, typename Body>
R onPage(ScriptContext::Heap& heap, R refused, Body body, bool borrows = false) {
    if (onPageThread(heap)) return body();
    auto result = std::make_shared<std::optional<R>>();
    if (!runOnPage(heap, [result, body = std::move(body)]() mutable { result->emplace(body()); }, true, borrows) ||
        !*result) {
        return refused;
    }
    return std::move(**result);
}

// Room a protected body may push into without asking.
constexpr duk_idx_t kBodyStack = 16;

// Runs body(ctx) in a protected call of its own, in the caller's value stack frame; what it
// leaves there is dropped. An engine error it meets (a refused allocation, a value stack at
// its limit) ends it there: a longjmp that leaves only its own frames, so a body keeps no
// local with a destructor. False when it failed.
template <typename Body>
bool protect(duk_context* ctx, Body&& body) {
    using Held = std::remove_reference_t<Body>;
    return duk_safe_call(
               ctx,
               [](duk_context* inner, void* udata) -> duk_ret_t {
                   duk_require_stack(inner, kBodyStack);
                   (*static_cast<Held*>(udata))(inner);
                   return 0;
               },
               const_cast<void*>(static_cast<const void*>(&body)), 0, 0) == DUK_EXEC_SUCCESS;
}

// The heap whose engine context this is.
ScriptContext::Heap* heapOf(duk_context* ctx);

// The heap holds more than its budget.
bool pastBudget(const ScriptContext::Heap& heap);

// duk_safe_call(ctx, function, udata, nargs, nrets) as an app step (AppStep).
duk_int_t appStepCall(duk_context* ctx, duk_safe_call_function function, void* udata, duk_idx_t nargs,
                      duk_idx_t nrets);

// protect(ctx, body) as an app step (AppStep).
template <typename Body>
bool protectAppStep(duk_context* ctx, Body&& body) {
    AppStep step(*heapOf(ctx), ctx);
    return protect(ctx, std::forward<Body>(body));
}

// [object key value] -> []: the own data property, defined over whatever the page made of
// the member (a setter, a read-only value) or of the object (frozen, not extensible).
duk_ret_t defineOwnForced(duk_context* ctx, void*);

// Values handed to C++ (ScriptValues.cpp).
// A handle not yet holding a value, made before the protected body that keeps one under it
// (keepTop), so that the body allocates nothing outside the heap.
std::shared_ptr<ScriptValue::Ref> newRef(const std::shared_ptr<ScriptContext::Heap>& heap);
// The handle once it holds a value; none for undefined and null.
std::shared_ptr<ScriptValue::Ref> heldOrNone(std::shared_ptr<ScriptValue::Ref> ref);
// Keeps the top value under a new number for `ref`; undefined and null are not kept. Inside
// a protected body: ref.id is set only once the value is kept.
void keepTop(duk_context* ctx, ScriptValue::Ref& ref);
// [object key] -> [value]: the member as page code reads it, true when the read did not
// throw. Inside a protected body.
bool readMember(duk_context* ctx);
// [key] -> [value]: the own data member `key` of the object at `object`, read in place from
// its descriptor, so no getter, setter or proxy trap of the page's runs; undefined for an
// accessor, an inherited member or none. Inside an app step.
void pushOwnDataValue(duk_context* ctx, duk_idx_t object);
// [value] -> [string or error], in a safe call: script's ToString, which may run page code.
duk_ret_t coerceString(duk_context* ctx, void*);
// Hands an exception to the context's handler, while the context is there. Inside a run.
void reportException(ScriptContext::Heap& heap, std::shared_ptr<ScriptValue::Ref> exception);

// The window (ScriptWindow.cpp).
// The prelude (windowPrelude()), run before any page script, makes the window with its
// natives and the loader's timing; setUpWindow runs it and sets location.href, false when
// that failed. Inside a protected body, which may hold no string: the prelude is made before.
std::string windowPrelude();
// Takes off the global what a browser's page has not (the engine's object, Buffer, CBOR,
// Uint8Array.allocPlain and plainOf, Error.prototype.fileName and lineNumber, whose getters
// go to the stash); false when that failed. Inside a protected body, before any page code.
bool hideEngineBuiltIns(duk_context* ctx);
bool setUpWindow(duk_context* ctx, const std::string& prelude, const std::string& href);
// window.dispatchEvent, an app native.
duk_ret_t dispatchFromPage(duk_context* ctx);

// Natives (ScriptNatives.cpp).
// What calls an app function.
duk_ret_t trampoline(duk_context* ctx);

}  // namespace script

}  // namespace platform
