// The heap of a page's context, with its runs, its budget, the rule of what they bound, and
// the context's creation and end. One Duktape heap per page.
//
// Where it runs: on the page's own thread, never on the app's (ScriptPageThread.cpp). The
// heap's creation, every run, every collection and the heap's end happen there; an app's
// call hands its work over and waits for the answer at most what is left of its turn's run
// limit and grace (1.5 s), whatever one step of the engine costs, and a page whose step has
// no bound is given up (abandonment, ScriptPageThread.cpp). A call's run ends by its ask's
// share of the limit (Heap::runCap). The app's natives run on the app's thread while the
// page's thread waits for them. So no rule below needs to hold for the app's thread to stay
// responsive: they keep a page's thread from burning a core, and a context usable once its
// run has ended.
//
// Every call into a heap from outside (a page script, an event, a read of a value that may
// run a getter) is a run (HeapRun) bounded by kScriptRunLimit of the page's thread's real
// time (its waits for the app's natives included), as a browser stops a runaway script:
// the engine asks qvmo_script_run_expired (see "When the engine asks" below), and once the
// limit has passed it throws a RangeError until the run has unwound, which catch and finally
// in script cannot hold off. Calls made from inside a run (a native function's reads, its
// evaluations) share the run's limit. So do all the listeners of an event and the error
// events that report what failed in it (ScriptWindow.cpp). The error event that reports a
// failed page script shares the script's run, with at least kErrorReportGrace left after a
// script that used it all: room within the app's grace, which it never lengthens
// (ScriptPageThread.cpp). Once the context is gone, no call starts a run of its own. A run
// keeps its heap until it has unwound: a native may let go of the context it was called
// from, and the heap lives until the outermost run is over. The engine's blocks come from
// memory of the heap's own (ScriptHeapMemory.h), which goes back to the system as it empties
// and all at once when the heap ends: a page thread's arena of the C library would keep what
// a page filled. Once its blocks in use would pass kHeapBudget, or its mappings kHeapMapped,
// what the engine allocates fails at once ("alloc failed") instead of holding the thread
// while it copies hundreds of megabytes; so no mix of sizes a page makes and lets go holds
// more of the process than kHeapMapped.
//
// When the engine asks: the time between two asks of the clock is bounded wherever the
// engine is, whatever built-in runs, so a run ends within its limit and one bounded unit of
// work:
// - Once a run's deadline has passed, the watchdog thread (ScriptWatchdog.cpp) pokes its
//   engine within about a millisecond, and again until the engine has asked (less often the
//   longer the run is overdue): the executor asks before its next instruction, wherever it
//   is, and from then on at every instruction until the run has unwound (it throws, or, in
//   an app step, goes on and asks at the next). So a loop of calls that each do long work
//   inside one instruction stops at its next instruction. The executor also asks at the
//   first instruction of each call from outside and every 262,144 instructions.
// - Every loop inside the engine whose trip count a page sizes counts its units and asks
//   every 16384 of them, each unit costing a bounded amount whatever the page made
//   (platform/duktape/native-deadline.patch): a prototype visited by a property lookup (so
//   any built-in that reads elements through a chain), the bytes of a string made and the
//   entries of the string table its intern passes, a token, a decoded character and a label
//   of a compile, a character of a case conversion or of a case-insensitive class's compile,
//   a regular expression's step, an element of the Array methods and of JSON, a byte of a
//   search; copies ask between megabytes.
// - What may not stop midway is linear in what the budget holds: a collection, and a heap's
//   destruction, cost a constant times the heap whatever chain it holds, and a refusal at
//   the budget costs one collection. The longest single steps (bounded by the budget, not
//   by asks), on a shared 8-core machine (bench/kits_script_run.cpp --longest-steps): one
//   Object.keys, getOwnPropertyNames or for-in start over the largest object the budget
//   holds (400,000 members) up to 0.23 s, one Object.assign 0.31 s, one apply of as many
//   arguments as the engine takes (650,000) 0.03 s, a write the budget refuses 0.05 s (its
//   collection), a heap's destruction at the budget 0.37 s.
//
// The rule: during a run, everything the engine executes and allocates is held to the run's
// time and the heap's budget, whoever started it: compiled page functions, built-ins,
// conversions, getters, traps, copies, joins, the app's natives and what they read and keep
// of the page (as page code: past the limit or the budget their reads give nothing at once).
// The one exception is a step of the app's own, marked where it is written (AppStep, entered
// through appStepCall or protectAppStep): while the engine is still at the call depth where
// the step began, on its thread, and compiles nothing, it is not cut. A call into any
// function from a step is deeper, and bounded again. A step touches only what a page cannot
// reach: the stash's bare objects, values it made itself, fixed texts (the time-out report,
// the listener bookkeeping, finding the app's native). What the app writes where the page
// reaches (its globals, the loader's timing, which is the page's performance.timing) is no
// step: the page can grow those objects to its budget, so the write is held to it as page
// work, and a write refused is dropped. A mark forgotten shows as an app step cut short,
// never as page work without a limit. The engine asks where its code stands
// (qvmo_script_in_app_step) only once the time is up or the budget passed.
//
// Setting a context up (the window's prelude, the app's own code) is no page run: no clock
// cuts it and no watchdog watches it, so a process stopped or descheduled across it loses
// nothing. A set-up that still fails (no thread for the page, memory short as the engine
// creates its heap or runs the prelude) refuses the context: make() gives null, and nothing
// the engine made is left.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "platform/duktape/ScriptRunLimit.h"
#include "platform/foundation/Dispatch.h"
#include "platform/kits/ScriptInternal.h"

namespace platform {

using namespace script;

namespace {

// What one page's heap may have in use: far above what a page here needs, and small enough
// that copying it a few times takes well under the run limit. Its blocks are counted at the
// sizes of their classes: an eighth more than the 64 MB it was of the engine's asks.
constexpr size_t kHeapBudget = size_t{72} << 20;
// What its memory may map, the slabs' room around their blocks and what is kept for reuse
// included: what the heap costs the process at most. 64 MB of the engine's asks took half as
// much again in the C library's arenas, and more as sizes were made and let go in turn.
constexpr size_t kHeapMapped = size_t{96} << 20;

// Heaps made and not yet destroyed, in this process.
std::atomic<int> liveHeaps{0};

}  // namespace

// Where the engine's creation of a heap is abandoned. The engine creates its built-ins with
// no catcher for the errors it raises: one there (a block refused, the stack too short) would
// end the process as an uncaught error, whose report itself allocates. So the first block
// refused, or any fatal error, goes back to createOrAbandon at once, and the heap's memory
// goes with everything the engine made in it.
struct script::HeapCreation {
    std::jmp_buf abandon;
};

namespace {

[[noreturn]] void abandonCreation(ScriptContext::Heap& heap) { std::longjmp(heap.creation->abandon, 1); }

// Asked before a block would take the heap's memory past the budget or what it may map: only
// an app's step may (the engine's answer looks at its current activation), and the engine's
// creation, whose refusal would end it.
bool mayPassBudget(void* udata) {
    const auto& heap = *static_cast<const ScriptContext::Heap*>(udata);
    return !heap.ctx || !boundedNow(heap);
}

// The engine's allocation functions, on the page's thread; the engine answers a refusal with
// a garbage collection and then a RangeError.
void* heapAlloc(void* udata, duk_size_t size) {
    auto* heap = static_cast<ScriptContext::Heap*>(udata);
    void* block = heap->memory.allocate(size);
    if (!block && heap->creation) abandonCreation(*heap);
    return block;
}

void heapFree(void* udata, void* block) { static_cast<ScriptContext::Heap*>(udata)->memory.release(block); }

void* heapRealloc(void* udata, void* block, duk_size_t size) {
    auto* heap = static_cast<ScriptContext::Heap*>(udata);
    void* moved = heap->memory.reallocate(block, size);
    if (!moved && size > 0 && heap->creation) abandonCreation(*heap);
    return moved;
}

// Reached only by a fault of the engine or of this file, never by what a page does: every
// page call is protected. The engine's heap may not be used again after one, and the frames
// between here and the call into the engine may hold C++ objects, so nothing can go on. While
// the heap is created, nothing but the engine's own frames are there: the creation is
// abandoned instead (see HeapCreation).
void fatal(void* udata, const char* message) {
    auto* heap = static_cast<ScriptContext::Heap*>(udata);
    if (heap && heap->creation) abandonCreation(*heap);
    std::fprintf(stderr, "script engine fatal error: %s\n", message ? message : "");
    std::abort();
}

// The engine's heap, or null when its creation was abandoned. The abandon returns to this
// frame, where no local changes after setjmp. The frames the longjmp leaves are the
// engine's, which are C, and this file's allocation functions' or fatal's, which hold nothing
// with a destructor: no C++ destructor is skipped.
[[gnu::noinline]] duk_context* createOrAbandon(ScriptContext::Heap& heap) {
    if (setjmp(heap.creation->abandon) != 0) return nullptr;
    return duk_create_heap(heapAlloc, heapRealloc, heapFree, &heap, fatal);
}

// Creates the heap's engine heap, null when it could not be (a block refused, an error in
// the engine's creation of its built-ins); nothing the engine made is left then.
duk_context* createEngineHeap(ScriptContext::Heap& heap) {
    HeapCreation creation;
    heap.creation = &creation;
    duk_context* ctx = createOrAbandon(heap);
    heap.creation = nullptr;
    if (!ctx) heap.memory.releaseAll();
    return ctx;
}

}  // namespace

namespace script {

ScriptContext::Heap* heapOf(duk_context* ctx) {
    duk_memory_functions functions;
    duk_get_memory_functions(ctx, &functions);
    return static_cast<ScriptContext::Heap*>(functions.udata);
}

bool pastBudget(const ScriptContext::Heap& heap) { return heap.memory.inUse() > kHeapBudget; }

duk_int_t appStepCall(duk_context* ctx, duk_safe_call_function function, void* udata, duk_idx_t nargs,
                      duk_idx_t nrets) {
    AppStep step(*heapOf(ctx), ctx);
    return duk_safe_call(ctx, function, udata, nargs, nrets);
}

// [object key value] -> []: the own data property, defined over whatever the page made of
// the member (a setter, a read-only value) or of the object (frozen, not extensible).
duk_ret_t defineOwnForced(duk_context* ctx, void*) {
    duk_def_prop(ctx, -3, DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_SET_WEC | DUK_DEFPROP_FORCE);
    duk_pop(ctx);
    return 0;
}

}  // namespace script

// On the page's thread (Heap::endOnPage). Whatever finalizers the heap holds run here, in what
// is left of the last run: no context is there to start another. None is the page's (it has
// no `Duktape` object to set one), so the watchdog does not watch this run: its heap goes
// within it.
// Its memory goes back to the system before the heap is counted ended.
ScriptContext::Heap::Heap() : memory(kHeapBudget, kHeapMapped, &mayPassBudget, this) {}

ScriptContext::Heap::~Heap() {
    if (watchListed) unlistWatched(*this);
    if (!ctx) return;
    {
        HeapRun run(*this);
        duk_destroy_heap(ctx);
    }
    memory.releaseAll();
    liveHeaps.fetch_sub(1);
}

// Asked by the engine on the page's thread: the clock first, where the engine stands only
// once the time is up. Once it is, the engine asks at every instruction (it throws, or goes
// on through the app's step and asks at the next one), and the watchdog need not poke it
// again.
extern "C" int qvmo_script_run_expired(void* heapUserData) {
    auto* heap = static_cast<ScriptContext::Heap*>(heapUserData);
    if (!heap || !runExpired(*heap) || !heap->ctx) return 0;
    heap->runOverdueAsked.store(true, std::memory_order_relaxed);
    return boundedNow(*heap) ? 1 : 2;
}

ScriptContext::ScriptContext() : heap_(new Heap(), &Heap::endOnPage) {}

namespace {

// On the page's thread: the engine's heap with the window set up; false when it could not be.
bool setUp(const std::shared_ptr<ScriptContext::Heap>& heap, const std::string& href) {
    heap->ctx = createEngineHeap(*heap);
    if (!heap->ctx) return false;
    liveHeaps.fetch_add(1);
    const std::string prelude = windowPrelude();

    // The app's own set-up is no page run: no clock cuts it (see the head comment). With no
    // owner yet, the run keeps this deadline and is not watched.
    heap->runDeadline = RunClock::time_point::max();
    HeapRun run(heap);
    bool set = false;
    protect(heap->ctx, [&](duk_context* ctx) {
        duk_push_heap_stash(ctx);
        duk_push_bare_object(ctx);
        duk_put_prop_string(ctx, -2, kRefs);
        duk_pop(ctx);
        if (!hideEngineBuiltIns(ctx)) return;
        if (!setUpWindow(ctx, prelude, href)) return;
        set = true;
    });
    return set;
}

}  // namespace

std::shared_ptr<ScriptContext> ScriptContext::make(const std::string& href) {
    if (!mayMakePage()) return nullptr;
    std::shared_ptr<ScriptContext> context(new ScriptContext());
    context->address_ = href;
    const std::shared_ptr<Heap> heap = context->heap_;
    heap->self = heap;
    if (!startPageLine(*heap)) return nullptr;
    auto set = std::make_shared<bool>(false);
    runOnPage(*heap, [heap, href, set] { *set = setUp(heap, href); }, false);
    if (!*set) return nullptr;
    // From here on a call starts a run of its own; the set-up's was none, and no watchdog
    // watched it.
    heap->owner.store(context.get());
    return context;
}

// Lets the heap go with no run of its own: what the page's finalizers get, when its last
// values go, is what is left of its last run (see HeapRun). A run under way keeps the heap.
// What the natives and the handler keep goes on the page's thread, without a wait.
ScriptContext::~ScriptContext() {
    heap_->owner.store(nullptr);
    const std::shared_ptr<Heap> heap = heap_;
    postToPage(
        *heap,
        [heap] {
            heap->functions.clear();
            heap->exceptionHandler.reset();
        },
        {});
}

int ScriptContext::heapsAlive() { return liveHeaps.load(); }

// Steps asked for while this thread is in a run wait for its outermost run to end; then
// each goes to the main queue as a turn due from that moment, so that what fell due while
// the run held the thread (a timer, a block) comes first.
namespace {

thread_local int threadRuns = 0;
thread_local std::vector<std::function<void()>> stepsAfterRuns;

void postTurn(std::function<void()> step) {
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 0), dispatch_get_main_queue(), std::move(step));
}

}  // namespace

script::ThreadRun::ThreadRun() { ++threadRuns; }

script::ThreadRun::~ThreadRun() {
    if (--threadRuns > 0) return;
    std::vector<std::function<void()>> steps;
    steps.swap(stepsAfterRuns);
    for (auto& step : steps) postTurn(std::move(step));
}

void ScriptContext::afterRuns(std::function<void()> step) {
    if (threadRuns > 0) {
        stepsAfterRuns.push_back(std::move(step));
    } else {
        postTurn(std::move(step));
    }
}

}  // namespace platform
