// One Duktape heap per page. Values handed to C++ are kept alive in the heap stash
// under a numbered key ("refs") for as long as a ScriptValue names them; the window's
// listener lists and the loader's timing object live in the stash too, so page script can
// replace window.performance without blinding the loader.
// Duktape reports errors by longjmp: no C++ object with a destructor may be alive in a
// frame that a duk_error or a failing unprotected call could leave, so every call into a
// heap from C++, our own pushes included, is made in a protected call (see protect) whose
// body holds only trivially destructible locals, and every call that runs page code is a
// duk_safe_call or duk_pcall of its own inside it. Nothing a page defines or
// replaces (a getter, a setter on Object.prototype, a built-in method, a frozen object)
// runs or throws outside one: what the app keeps in the heap is in bare objects, which
// have no prototype, the listener lists are kept and copied natively, and the app's own
// members of page objects (event types, globals, timing) are defined, never assigned.
//
// Every call into a heap from outside (a page script, an event, a read of a value that may
// run a getter) is a run bounded by kScriptRunLimit of real time, as a browser stops a
// runaway script: the engine asks qvmo_script_run_expired as it executes bytecode and in
// its long native steps (regular expressions, joins, array walks, sorts), and once the
// limit has passed it throws a RangeError until the run has unwound, which catch and
// finally in script cannot hold off. Only page code is stopped so (see Heap::pageCode): the
// app's own steps between page calls are never cut mid-way. Calls made from inside a run (a
// native function's reads, its evaluations) share the run's limit. So do all the listeners
// of an event and the error events that report what failed in it: a page listener that
// would start after the limit is skipped, and the time-out is reported once a run; the
// app's own (native) listeners always run, and what they read of the page's objects fails
// at once. The error event that reports a failed page script shares the script's run, with
// at least kErrorReportGrace left after a script that used it all. Once the context is gone,
// no call starts a run of its own: the page's finalizers, when its last values or the heap
// go, get what is left of the last run.
//
// Each heap allocates within kHeapBudget while page code runs, finalizers included: a page
// building a string or an array of hundreds of megabytes gets a script error at once
// instead of holding the thread while it copies.
#include "platform/kits/ScriptContext.h"

#include <duktape.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstddef>
#include <cstdlib>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>
#include <type_traits>
#include <utility>

#include "platform/duktape/ScriptRunLimit.h"

namespace platform {

namespace {

using RunClock = std::chrono::steady_clock;
// How long one run may take: a few seconds, as browsers allow a page script before they
// stop it, and far beyond what any page's own script needs here. A build for a fuzz
// target shortens it (QVMO_SCRIPT_RUN_LIMIT_MS); nothing a page does reaches it.
#ifndef QVMO_SCRIPT_RUN_LIMIT_MS
#define QVMO_SCRIPT_RUN_LIMIT_MS 5000
#endif
static_assert(QVMO_SCRIPT_RUN_LIMIT_MS > 0, "a run needs some time");
constexpr RunClock::duration kScriptRunLimit = std::chrono::milliseconds(QVMO_SCRIPT_RUN_LIMIT_MS);
// What the report of a script that used up its run still gets: a fifth of a run.
constexpr RunClock::duration kErrorReportGrace = kScriptRunLimit / 5;
// What one page's heap may hold: far above what a page here needs, and small enough that
// copying it a few times takes well under the run limit.
constexpr size_t kHeapBudget = size_t{64} << 20;

// Run before any page script, with the window's natives (see addListener, removeListener,
// dispatchFromPage); returns the loader's timing object.
constexpr const char* kPrelude = R"JS(
(function (g, addEventListener, removeEventListener, dispatchEvent) {
    var timing = {};
    var members = MEMBERS;
    for (var m = 0; m < members.length; m++) timing[members[m]] = 0;
    g.window = g;
    g.addEventListener = addEventListener;
    g.removeEventListener = removeEventListener;
    g.dispatchEvent = dispatchEvent;
    g.location = { href: '' };
    g.performance = { timing: timing };
    return timing;
})
)JS";

// Keys of the heap stash (a bare object).
const char* const kRefs = "refs";
const char* const kTiming = "timing";
// type -> bare object {count, 0 .. count - 1: listener}, in the order they were added.
const char* const kListeners = "listeners";
const char* const kCount = "count";
const char* const kFunctionIndex = "\xFF" "fn";
// What the engine's RangeError says when it stops a run.
const char* const kTimeoutMessage = "RangeError: execution timeout";

// A safe call runs in its caller's value stack frame, not a frame of its own: inside a
// native function index 0 is that function's first argument, so these address the
// values they are given from the top.
duk_ret_t getProperty(duk_context* ctx, void*) {
    duk_get_prop(ctx, -2);  // [object key] -> [object value]
    return 1;
}

// [type name] -> [result of window[method](type, window[name], false)]
duk_ret_t callWindowListenerMethod(duk_context* ctx, void* method) {
    duk_push_global_object(ctx);                                  // type name global
    duk_get_prop_string(ctx, -1, static_cast<const char*>(method));  // ... global fn
    duk_dup(ctx, -2);                                             // ... fn this
    duk_dup(ctx, -5);                                             // ... fn this type
    duk_dup(ctx, -5);                                             // ... fn this type name
    duk_get_prop(ctx, -5);                                        // ... fn this type listener
    duk_push_false(ctx);
    duk_call_method(ctx, 3);
    return 1;
}

duk_ret_t coerceString(duk_context* ctx, void*) {
    duk_to_string(ctx, -1);
    return 1;
}

duk_ret_t coerceNumber(duk_context* ctx, void*) {
    duk_to_number(ctx, -1);
    return 1;
}

// [object key value] -> []: the own data property, defined over whatever the page made of
// the member (a setter, a read-only value) or of the object (frozen, not extensible).
duk_ret_t defineOwnForced(duk_context* ctx, void*) {
    duk_def_prop(ctx, -3, DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_SET_WEC | DUK_DEFPROP_FORCE);
    duk_pop(ctx);
    return 0;
}

// Reached only by a fault of the engine or of this file, never by what a page does: every
// page call is protected. The engine's heap may not be used again after one, and the frames
// between here and the call into the engine may hold C++ objects, so nothing can go on.
void fatal(void*, const char* message) {
    std::fprintf(stderr, "script engine fatal error: %s\n", message ? message : "");
    std::abort();
}

}  // namespace

struct ScriptContext::Heap {
    duk_context* ctx = nullptr;
    std::recursive_mutex mutex;  // guards the heap and the fields below; held across script calls
    ScriptContext* owner = nullptr;  // null once the context is gone: natives are not called then
    std::vector<NativeFunction> functions;
    ExceptionHandler exceptionHandler;
    uint32_t nextRef = 0;
    std::weak_ptr<Heap> self;
    int runDepth = 0;           // calls into the heap under way on the thread holding mutex
    RunClock::time_point runDeadline;  // when the outermost of them has used up its time
    bool timeoutReported = false;      // an error event of the outermost run reported its time-out
    int dispatchLevel = 0;             // dispatches of the run under way, nested in one another
    bool timeoutPending = false;       // a nested dispatch left its time-out to the outermost
    size_t allocated = 0;       // bytes the engine holds

    ~Heap();
};

namespace {

// The engine's allocation functions, counting each block against its heap's budget; the
// engine answers a refusal with a garbage collection and then a RangeError. Called with the
// heap's mutex held (or, at creation, before the heap is shared).
struct alignas(std::max_align_t) BlockHeader {
    size_t size;
};

// Asked only past the budget: the engine's answer walks the call stack when a native runs.
bool overBudget(const ScriptContext::Heap& heap, size_t more) {
    return (heap.allocated > kHeapBudget || more > kHeapBudget - heap.allocated) && heap.ctx &&
           qvmo_script_page_code_runs(heap.ctx);
}

void* heapAlloc(void* udata, duk_size_t size) {
    auto* heap = static_cast<ScriptContext::Heap*>(udata);
    if (overBudget(*heap, size)) return nullptr;
    auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
    if (!header) return nullptr;
    header->size = size;
    heap->allocated += size;
    return header + 1;
}

void heapFree(void* udata, void* block) {
    if (!block) return;
    auto* header = static_cast<BlockHeader*>(block) - 1;
    static_cast<ScriptContext::Heap*>(udata)->allocated -= header->size;
    std::free(header);
}

void* heapRealloc(void* udata, void* block, duk_size_t size) {
    if (!block) return heapAlloc(udata, size);
    if (size == 0) {
        heapFree(udata, block);
        return nullptr;
    }
    auto* heap = static_cast<ScriptContext::Heap*>(udata);
    auto* header = static_cast<BlockHeader*>(block) - 1;
    const size_t old = header->size;
    if (size > old && overBudget(*heap, size - old)) return nullptr;
    auto* moved = static_cast<BlockHeader*>(std::realloc(header, sizeof(BlockHeader) + size));
    if (!moved) return nullptr;
    moved->size = size;
    heap->allocated = heap->allocated - old + size;
    return moved + 1;
}

// One call into the heap: holds its mutex and, when no run is under way and the context is
// still there, starts one; after the context has gone, a call shares the last run's time.
// It keeps the heap until it has unwound and let go of the mutex, whoever lets the context
// go meanwhile (a native the page calls may): a heap lives until its outermost run is over.
class HeapRun {
public:
    explicit HeapRun(const std::shared_ptr<ScriptContext::Heap>& heap) : HeapRun(*heap, heap) {}
    // The heap's own destruction, which nothing keeps.
    explicit HeapRun(ScriptContext::Heap& dying) : HeapRun(dying, nullptr) {}
    ~HeapRun() { --heap_.runDepth; }
    HeapRun(const HeapRun&) = delete;
    HeapRun& operator=(const HeapRun&) = delete;

    ScriptContext::Heap& heap() const { return heap_; }

    // Leaves the outermost run at least `room` from now: a report of its failure reaches the
    // page's listeners even when the run ended out of time.
    void allowAtLeast(RunClock::duration room) {
        if (heap_.runDepth != 1) return;
        heap_.runDeadline = std::max(heap_.runDeadline, RunClock::now() + room);
    }

private:
    HeapRun(ScriptContext::Heap& heap, std::shared_ptr<ScriptContext::Heap> keep)
        : keep_(std::move(keep)), heap_(heap), lock_(heap.mutex) {
        if (heap_.runDepth++ == 0 && heap_.owner) {
            heap_.runDeadline = RunClock::now() + kScriptRunLimit;
            heap_.timeoutReported = false;
            heap_.dispatchLevel = 0;
            heap_.timeoutPending = false;
        }
    }

    std::shared_ptr<ScriptContext::Heap> keep_;  // released last, after the mutex
    ScriptContext::Heap& heap_;
    std::lock_guard<std::recursive_mutex> lock_;
};

// Heaps made and not yet destroyed, in this process.
std::atomic<int> liveHeaps{0};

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

}  // namespace

// The page's finalizers run here, in what is left of the last run: no context is there to
// start another.
ScriptContext::Heap::~Heap() {
    if (!ctx) return;
    {
        HeapRun run(*this);
        duk_destroy_heap(ctx);
    }
    liveHeaps.fetch_sub(1);
}

namespace {

bool runExpired(const ScriptContext::Heap& heap) { return heap.runDepth > 0 && RunClock::now() >= heap.runDeadline; }

}  // namespace

// Asked by the engine on the thread executing the heap's script, which holds its mutex:
// the clock first, the engine's walk of the call stack only once the time is up.
extern "C" int qvmo_script_run_expired(void* heapUserData) {
    const auto* heap = static_cast<const ScriptContext::Heap*>(heapUserData);
    return heap && runExpired(*heap) && heap->ctx && qvmo_script_page_code_runs(heap->ctx);
}

struct ScriptValue::Ref {
    std::shared_ptr<ScriptContext::Heap> heap;
    uint32_t id = 0;  // 0 until a value is kept under it

    ~Ref() {
        if (!id) return;
        HeapRun run(heap);
        protect(heap->ctx, [this](duk_context* ctx) {
            duk_push_heap_stash(ctx);
            duk_get_prop_string(ctx, -1, kRefs);
            duk_del_prop_index(ctx, -1, id);
        });
    }

    // Pushes the held value. Inside a protected body.
    void push(duk_context* ctx) const {
        duk_push_heap_stash(ctx);
        duk_get_prop_string(ctx, -1, kRefs);
        duk_get_prop_index(ctx, -1, id);
        duk_replace(ctx, -3);
        duk_pop(ctx);
    }
};

struct ScriptAccess {
    static ScriptValue make(std::shared_ptr<ScriptValue::Ref> ref) { return ScriptValue(std::move(ref)); }
};

ScriptValue::ScriptValue() = default;
ScriptValue::~ScriptValue() = default;
ScriptValue::ScriptValue(const ScriptValue& other) = default;
ScriptValue& ScriptValue::operator=(const ScriptValue& other) = default;
ScriptValue::ScriptValue(std::shared_ptr<Ref> ref) : ref_(std::move(ref)) {}

namespace {

// A handle not yet holding a value, made before the protected body that keeps one under it
// (keepTop), so that the body allocates nothing outside the heap.
std::shared_ptr<ScriptValue::Ref> newRef(const std::shared_ptr<ScriptContext::Heap>& heap) {
    auto ref = std::make_shared<ScriptValue::Ref>();
    ref->heap = heap;
    return ref;
}

// The handle once it holds a value; none for undefined and null.
std::shared_ptr<ScriptValue::Ref> heldOrNone(std::shared_ptr<ScriptValue::Ref> ref) {
    return ref->id ? std::move(ref) : nullptr;
}

// Keeps the top value under a new number for `ref`; undefined and null are not kept. Inside
// a protected body: ref.id is set only once the value is kept.
void keepTop(duk_context* ctx, ScriptValue::Ref& ref) {
    if (duk_is_null_or_undefined(ctx, -1)) return;
    const uint32_t id = ++ref.heap->nextRef;
    duk_push_heap_stash(ctx);
    duk_get_prop_string(ctx, -1, kRefs);
    duk_dup(ctx, -3);
    duk_put_prop_index(ctx, -2, id);
    duk_pop_2(ctx);
    ref.id = id;
}

template <typename Test>
bool testValue(const std::shared_ptr<ScriptValue::Ref>& ref, Test test) {
    if (!ref) return false;
    HeapRun run(ref->heap);
    bool result = false;
    protect(ref->heap->ctx, [&](duk_context* ctx) {
        ref->push(ctx);
        result = test(ctx);
    });
    return result;
}

// Pushes the held value and runs `coerce` on it under protection; false when it threw.
// Leaves the result (or the error) on the stack. Inside a protected body.
bool coerceHeld(duk_context* ctx, const ScriptValue::Ref& ref, duk_safe_call_function coerce) {
    ref.push(ctx);
    return duk_safe_call(ctx, coerce, nullptr, 1, 1) == DUK_EXEC_SUCCESS;
}

// [object key] -> [value]: the member as page code reads it, true when the read did not throw.
// Inside a protected body.
bool readMember(duk_context* ctx) { return duk_safe_call(ctx, getProperty, nullptr, 2, 1) == DUK_EXEC_SUCCESS; }

}  // namespace

bool ScriptValue::isUndefined() const { return !ref_; }

bool ScriptValue::isString() const {
    return testValue(ref_, [](duk_context* ctx) { return duk_is_string(ctx, -1) != 0; });
}

bool ScriptValue::isNumber() const {
    return testValue(ref_, [](duk_context* ctx) { return duk_is_number(ctx, -1) != 0; });
}

bool ScriptValue::isObject() const {
    return testValue(ref_, [](duk_context* ctx) { return duk_is_object(ctx, -1) != 0; });
}

ScriptValue ScriptValue::property(const std::string& name) const {
    if (!ref_) return {};
    HeapRun run(ref_->heap);
    auto result = newRef(ref_->heap);
    protect(ref_->heap->ctx, [&](duk_context* ctx) {
        ref_->push(ctx);
        if (!duk_is_object(ctx, -1)) return;
        duk_push_lstring(ctx, name.data(), name.size());
        if (readMember(ctx)) keepTop(ctx, *result);
    });
    return ScriptValue(heldOrNone(std::move(result)));
}

std::optional<double> ScriptValue::numberProperty(const std::string& name) const {
    if (!ref_) return std::nullopt;
    HeapRun run(ref_->heap);
    std::optional<double> result;
    protect(ref_->heap->ctx, [&](duk_context* ctx) {
        ref_->push(ctx);
        if (!duk_is_object(ctx, -1)) return;
        duk_push_lstring(ctx, name.data(), name.size());
        if (readMember(ctx) && duk_is_number(ctx, -1)) result = duk_get_number(ctx, -1);
    });
    return result;
}

std::optional<std::string> ScriptValue::toString() const {
    if (!ref_) return std::nullopt;
    HeapRun run(ref_->heap);
    const char* text = nullptr;
    duk_size_t length = 0;
    std::optional<std::string> result;
    protect(ref_->heap->ctx, [&](duk_context* ctx) {
        if (!coerceHeld(ctx, *ref_, coerceString)) return;
        text = duk_get_lstring(ctx, -1, &length);
        // Copied while the text is on the stack; a C++ exception must not cross the engine.
        try {
            result.emplace(text, length);
        } catch (...) {
        }
    });
    return result;
}

std::optional<double> ScriptValue::toDouble() const {
    if (!ref_) return std::nullopt;
    HeapRun run(ref_->heap);
    std::optional<double> result;
    protect(ref_->heap->ctx, [&](duk_context* ctx) {
        if (coerceHeld(ctx, *ref_, coerceNumber)) result = duk_get_number(ctx, -1);
    });
    return result;
}

std::optional<int32_t> ScriptValue::toInt32() const {
    std::optional<double> number = toDouble();
    if (!number) return std::nullopt;
    // Script's ToInt32: NaN and the infinities give 0, the rest wraps modulo 2^32.
    if (!std::isfinite(*number)) return 0;
    double wrapped = std::fmod(std::trunc(*number), 4294967296.0);
    if (wrapped < 0) wrapped += 4294967296.0;
    return static_cast<int32_t>(static_cast<uint32_t>(wrapped));
}

namespace {

ScriptContext::Heap* heapOf(duk_context* ctx) {
    duk_memory_functions functions;
    duk_get_memory_functions(ctx, &functions);
    return static_cast<ScriptContext::Heap*>(functions.udata);
}

// Runs the native function in a frame of its own, so that no C++ object is alive when
// the trampoline raises the script error. Returns false with `message` filled on failure.
bool callNative(duk_context* ctx, ScriptContext::Heap* heap, duk_idx_t argc, char* message, size_t messageSize);

// The app's code from its first step (the engine tells it by this function): the run's
// time or the page's budget never cuts it, and what it reads of the page is page code.
duk_ret_t trampoline(duk_context* ctx) {
    char message[256] = {0};
    if (!callNative(ctx, heapOf(ctx), duk_get_top(ctx), message, sizeof message)) {
        return duk_error(ctx, DUK_ERR_ERROR, "%s", message);
    }
    return 0;
}

// The window's listeners. Page script reaches them only through these natives and its
// listeners' calls: the lists are bare objects it never sees, read and written by own
// property, so no getter, setter or replaced method of the page runs while they are kept
// or copied, and a copy is never longer than its list.

// Pushes the list of the type at `type` (an index from the bottom), or undefined.
void pushListenerList(duk_context* ctx, duk_idx_t type) {
    duk_push_heap_stash(ctx);
    duk_get_prop_string(ctx, -1, kListeners);
    duk_dup(ctx, type);
    duk_get_prop(ctx, -2);  // [stash lists list]
    duk_replace(ctx, -3);
    duk_pop(ctx);
}

duk_uarridx_t listenerCount(duk_context* ctx, duk_idx_t list) {
    if (!duk_is_object(ctx, list)) return 0;
    duk_get_prop_string(ctx, list, kCount);
    const duk_uarridx_t count = duk_get_uint(ctx, -1);
    duk_pop(ctx);
    return count;
}

void setListenerCount(duk_context* ctx, duk_idx_t list, duk_uarridx_t count) {
    duk_push_uint(ctx, count);
    duk_put_prop_string(ctx, list, kCount);
}

// Where `listener` is in `list`, or count when it is not.
duk_uarridx_t listenerIndex(duk_context* ctx, duk_idx_t list, duk_idx_t listener, duk_uarridx_t count) {
    for (duk_uarridx_t i = 0; i < count; ++i) {
        duk_get_prop_index(ctx, list, i);
        const bool same = duk_strict_equals(ctx, -1, listener) != 0;
        duk_pop(ctx);
        if (same) return i;
    }
    return count;
}

// window.addEventListener(type, listener): each callable once per type. The conversion of
// the type may run page code and throw, back to its caller.
duk_ret_t addListener(duk_context* ctx) {
    if (!duk_is_function(ctx, 1)) return 0;
    duk_to_string(ctx, 0);
    pushListenerList(ctx, 0);  // [type listener list]
    if (!duk_is_object(ctx, 2)) {
        duk_pop(ctx);
        duk_push_bare_object(ctx);
        duk_push_heap_stash(ctx);
        duk_get_prop_string(ctx, -1, kListeners);
        duk_dup(ctx, 0);
        duk_dup(ctx, 2);
        duk_put_prop(ctx, -3);
        duk_pop_2(ctx);
    }
    const duk_uarridx_t count = listenerCount(ctx, 2);
    if (listenerIndex(ctx, 2, 1, count) < count) return 0;
    duk_dup(ctx, 1);
    duk_put_prop_index(ctx, 2, count);
    setListenerCount(ctx, 2, count + 1);
    return 0;
}

// window.removeEventListener(type, listener).
duk_ret_t removeListener(duk_context* ctx) {
    duk_to_string(ctx, 0);
    pushListenerList(ctx, 0);  // [type listener list]
    const duk_uarridx_t count = listenerCount(ctx, 2);
    const duk_uarridx_t at = listenerIndex(ctx, 2, 1, count);
    if (at == count) return 0;
    for (duk_uarridx_t i = at + 1; i < count; ++i) {
        duk_get_prop_index(ctx, 2, i);
        duk_put_prop_index(ctx, 2, i - 1);
    }
    duk_del_prop_index(ctx, 2, count - 1);
    setListenerCount(ctx, 2, count - 1);
    return 0;
}

bool isErrorType(duk_context* ctx, duk_idx_t type) {
    duk_size_t length = 0;
    const char* text = duk_get_lstring(ctx, type, &length);
    return text && length == 5 && std::memcmp(text, "error", 5) == 0;
}

// [... value] -> [...]: the value as the own member `key` of the object at `object`.
void defineMember(duk_context* ctx, duk_idx_t object, const char* key) {
    duk_push_string(ctx, key);
    duk_insert(ctx, -2);
    duk_def_prop(ctx, object, DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_SET_WEC);
}

// Pushes the member `key` of the value at `value` as page code reads it, under protection:
// undefined when the read threw.
void pushMemberRead(duk_context* ctx, duk_idx_t value, const char* key) {
    duk_dup(ctx, value);
    duk_push_string(ctx, key);
    if (!readMember(ctx)) {
        duk_pop(ctx);
        duk_push_undefined(ctx);
    }
}

// [... error fileName] -> [... error fileName event]: the event {type: 'error', message,
// filename, lineno, colno: 0, error} that reports `error`; its own fileName and lineNumber
// when they are a non-empty string and a number. A conversion that throws leaves "Script
// error." and the defaults; a report made past the run's limit says it timed out.
void pushErrorEvent(duk_context* ctx, const ScriptContext::Heap& heap) {
    const duk_idx_t error = duk_get_top_index(ctx) - 1;
    const duk_idx_t fileName = error + 1;
    duk_push_object(ctx);
    const duk_idx_t event = error + 2;
    duk_push_string(ctx, "error");
    defineMember(ctx, event, "type");
    if (runExpired(heap)) {
        // No page code runs past the limit, the error's own conversion included: what fails
        // then is the time-out, told in the engine's words.
        duk_push_string(ctx, kTimeoutMessage);
    } else {
        duk_dup(ctx, error);
        if (duk_safe_call(ctx, coerceString, nullptr, 1, 1) != DUK_EXEC_SUCCESS) {
            duk_pop(ctx);
            duk_push_string(ctx, "Script error.");
        }
    }
    defineMember(ctx, event, "message");
    pushMemberRead(ctx, error, "fileName");
    if (!duk_is_string(ctx, -1) || duk_get_length(ctx, -1) == 0) {
        duk_pop(ctx);
        duk_dup(ctx, fileName);
    }
    defineMember(ctx, event, "filename");
    pushMemberRead(ctx, error, "lineNumber");
    if (!duk_is_number(ctx, -1)) {
        duk_pop(ctx);
        duk_push_int(ctx, 0);
    }
    defineMember(ctx, event, "lineno");
    duk_push_int(ctx, 0);
    defineMember(ctx, event, "colno");
    duk_dup(ctx, error);
    defineMember(ctx, event, "error");
}

void runListeners(duk_context* ctx, duk_idx_t event, duk_idx_t type);
void reportError(duk_context* ctx);

// Reports that the run's time is up (a listener stopped, or skipped) in an error event, once
// a run and by the outermost dispatch of the run, where there is room for the report; a
// nested one leaves it to that dispatch.
void reportTimeout(duk_context* ctx, ScriptContext::Heap& heap, int level) {
    if (heap.timeoutReported) return;
    if (level > 0) {
        heap.timeoutPending = true;
        return;
    }
    heap.timeoutReported = true;
    // Blamed on no file: the report names the page's, as for the engine's own.
    duk_push_error_object_raw(ctx, DUK_ERR_RANGE_ERROR, nullptr, 0, "execution timeout");
    duk_push_string(ctx, "");
    reportError(ctx);
}

// [... error fileName] -> [...]: dispatches the error event that reports `error`.
void reportError(duk_context* ctx) {
    pushErrorEvent(ctx, *heapOf(ctx));
    duk_push_string(ctx, "error");
    const duk_idx_t type = duk_get_top_index(ctx);
    runListeners(ctx, type - 1, type);
    duk_pop_n(ctx, 4);
}

// Calls each listener of the type at `type` that was there when it began with the event at
// `event` (indices from the bottom), as a method of the window, and reports what a listener
// throws in an error event, except for an error listener's, whose report would loop. A page
// listener that would start after the run's time is skipped; the app's natives always run.
// Once the run's time-out has been reported, what fails after it is that time-out again
// (nested dispatches unwinding one by one): it is reported by the outermost dispatch of the
// run only, where there is room for the report, and once.
void runListeners(duk_context* ctx, duk_idx_t event, duk_idx_t type) {
    ScriptContext::Heap& heap = *heapOf(ctx);
    const int level = heap.dispatchLevel++;
    // Room for what this and one report push; too deep a recursion of page dispatches throws.
    duk_require_stack(ctx, 32);
    const bool isError = isErrorType(ctx, type);
    pushListenerList(ctx, type);
    const duk_idx_t list = duk_get_top_index(ctx);
    const duk_uarridx_t count = listenerCount(ctx, list);
    duk_push_bare_object(ctx);
    const duk_idx_t copy = list + 1;
    for (duk_uarridx_t i = 0; i < count; ++i) {
        duk_get_prop_index(ctx, list, i);
        duk_put_prop_index(ctx, copy, i);
    }
    for (duk_uarridx_t i = 0; i < count; ++i) {
        duk_get_prop_index(ctx, copy, i);
        const bool native = duk_get_c_function(ctx, -1) == trampoline;
        if (!native && runExpired(heap)) {
            duk_pop(ctx);
            if (!isError) reportTimeout(ctx, heap, level);
            continue;
        }
        duk_push_global_object(ctx);
        duk_dup(ctx, event);
        const bool ok = duk_pcall_method(ctx, 1) == DUK_EXEC_SUCCESS;
        heap.dispatchLevel = level + 1;  // a nested dispatch the listener left by an error did not
        if (ok || isError) {
            duk_pop(ctx);
            continue;
        }
        if (runExpired(heap)) {
            duk_pop(ctx);
            reportTimeout(ctx, heap, level);
            continue;
        }
        duk_push_string(ctx, "");
        reportError(ctx);
    }
    // Page code may go on after a nested dispatch stopped (its next check is far off), and
    // return from every listener: the time-out is still reported, here.
    if (level == 0 && !isError && heap.timeoutPending) reportTimeout(ctx, heap, level);
    duk_pop_2(ctx);
    heap.dispatchLevel = level;
}

// window.dispatchEvent(event), in the run of the page script that calls it: false for no
// event. Reading and converting its type may run page code and throw, back to the caller.
duk_ret_t dispatchFromPage(duk_context* ctx) {
    duk_dup(ctx, 0);
    if (!duk_to_boolean(ctx, -1)) return 1;
    duk_pop(ctx);
    duk_get_prop_string(ctx, 0, "type");
    duk_to_string(ctx, 1);
    // In a protected call: what runListeners meets (a value stack at its limit) goes back to the
    // page.
    const duk_int_t result = duk_safe_call(
        ctx,
        [](duk_context* inner, void*) -> duk_ret_t {
            runListeners(inner, 0, 1);
            return 0;
        },
        nullptr, 0, 1);
    if (result != DUK_EXEC_SUCCESS) return duk_throw(ctx);
    duk_push_true(ctx);
    return 1;
}

// [type] -> [type event]: dispatches {type} from outside. Inside a protected body.
void dispatchFromOutside(duk_context* ctx) {
    const duk_idx_t type = duk_get_top_index(ctx);
    duk_push_object(ctx);
    duk_dup(ctx, type);
    defineMember(ctx, type + 1, "type");
    runListeners(ctx, type + 1, type);
}

}  // namespace

ScriptContext::ScriptContext(const std::string& href) : heap_(std::make_shared<Heap>()) {
    heap_->owner = this;
    heap_->self = heap_;
    heap_->ctx = duk_create_heap(heapAlloc, heapRealloc, heapFree, heap_.get(), fatal);
    if (!heap_->ctx) fatal(nullptr, "cannot create heap");
    liveHeaps.fetch_add(1);
    std::string members = "[";
    for (const std::string& member : timingMembers()) members += (members.size() > 1 ? ",'" : "'") + member + "'";
    members += "]";
    std::string prelude = kPrelude;
    prelude.replace(prelude.find("MEMBERS"), 7, members);

    HeapRun run(heap_);
    bool set = false;
    protect(heap_->ctx, [&](duk_context* ctx) {
        // A page sees what a browser's page sees: not the engine's own object, whose hooks
        // (errCreate, errThrow, fin) and coroutines would run its code in the app's steps.
        // The engine keeps it apart from the global, so nothing else hands it out.
        duk_push_global_object(ctx);
        if (!duk_del_prop_string(ctx, -1, "Duktape")) return;
        duk_pop(ctx);

        duk_push_heap_stash(ctx);
        duk_push_bare_object(ctx);
        duk_put_prop_string(ctx, -2, kRefs);
        duk_push_bare_object(ctx);
        duk_put_prop_string(ctx, -2, kListeners);
        if (duk_peval_lstring(ctx, prelude.data(), prelude.size()) != 0) return;
        duk_push_global_object(ctx);
        duk_push_c_function(ctx, addListener, 2);
        duk_push_c_function(ctx, removeListener, 2);
        duk_push_c_function(ctx, dispatchFromPage, 1);
        if (duk_pcall(ctx, 4) != DUK_EXEC_SUCCESS) return;
        duk_put_prop_string(ctx, -2, kTiming);
        duk_pop(ctx);  // heap stash

        duk_push_global_object(ctx);
        duk_get_prop_string(ctx, -1, "location");
        duk_push_lstring(ctx, href.data(), href.size());
        duk_put_prop_string(ctx, -2, "href");
        set = true;
    });
    if (!set) fatal(nullptr, "cannot set up a page's context");
}

// Lets the heap go with no run of its own: what the page's finalizers get, when its last
// values go, is what is left of its last run (see HeapRun). A run under way keeps the heap.
ScriptContext::~ScriptContext() {
    std::lock_guard<std::recursive_mutex> lock(heap_->mutex);
    heap_->owner = nullptr;
    heap_->functions.clear();
    heap_->exceptionHandler = nullptr;
}

int ScriptContext::heapsAlive() { return liveHeaps.load(); }

const std::vector<std::string>& ScriptContext::timingMembers() {
    static const std::vector<std::string> members = {
        "navigationStart", "unloadEventStart", "unloadEventEnd", "redirectStart", "redirectEnd",
        "fetchStart", "domainLookupStart", "domainLookupEnd", "connectStart", "connectEnd",
        "secureConnectionStart", "requestStart", "responseStart", "responseEnd", "domLoading",
        "domInteractive", "domContentLoadedEventStart", "domContentLoadedEventEnd", "domComplete",
        "loadEventStart", "loadEventEnd"};
    return members;
}

// Every method below that may run page code or a native keeps the heap in its run and,
// after that step, touches only the heap: the native may have destroyed this context.

ScriptValue ScriptContext::global(const std::string& name) {
    HeapRun run(heap_);
    auto result = newRef(heap_);
    protect(run.heap().ctx, [&](duk_context* ctx) {
        duk_push_global_object(ctx);
        duk_push_lstring(ctx, name.data(), name.size());
        if (readMember(ctx)) keepTop(ctx, *result);
    });
    return ScriptValue(heldOrNone(std::move(result)));
}

bool ScriptContext::isDefined(const std::string& name) {
    HeapRun run(heap_);
    bool defined = false;
    protect(run.heap().ctx, [&](duk_context* ctx) {
        duk_push_global_object(ctx);
        duk_push_lstring(ctx, name.data(), name.size());
        defined = qvmo_script_has_defined(ctx) != 0;
    });
    return defined;
}

namespace {

// Defines the global `name` as a native (the function at `index`), or as undefined without
// one, over whatever the page made of it; false when that failed. Inside a protected body.
bool defineGlobal(duk_context* ctx, const std::string& name, duk_c_function function, duk_uint_t index) {
    duk_push_global_object(ctx);
    duk_push_lstring(ctx, name.data(), name.size());
    if (function) {
        duk_push_c_function(ctx, function, DUK_VARARGS);
        duk_push_uint(ctx, index);
        duk_put_prop_string(ctx, -2, kFunctionIndex);
    } else {
        duk_push_undefined(ctx);
    }
    return duk_safe_call(ctx, defineOwnForced, nullptr, 3, 1) == DUK_EXEC_SUCCESS;
}

// Hands an exception to the context's handler, while the context is there. Inside a run.
void reportException(ScriptContext::Heap& heap, std::shared_ptr<ScriptValue::Ref> exception) {
    if (!heap.owner || !heap.exceptionHandler) return;
    const ScriptContext::ExceptionHandler handler = heap.exceptionHandler;
    handler(*heap.owner, ScriptAccess::make(std::move(exception)));
}

}  // namespace

void ScriptContext::setFunction(const std::string& name, NativeFunction function) {
    HeapRun run(heap_);
    Heap& heap = run.heap();
    heap.functions.push_back(std::move(function));
    const auto index = static_cast<duk_uint_t>(heap.functions.size() - 1);
    bool defined = false;
    protect(heap.ctx, [&](duk_context* ctx) { defined = defineGlobal(ctx, name, trampoline, index); });
    if (!defined) std::fprintf(stderr, "script context: cannot define %s\n", name.c_str());
}

void ScriptContext::setUndefined(const std::string& name) {
    HeapRun run(heap_);
    bool defined = false;
    protect(run.heap().ctx, [&](duk_context* ctx) { defined = defineGlobal(ctx, name, nullptr, 0); });
    if (!defined) std::fprintf(stderr, "script context: cannot clear %s\n", name.c_str());
}

void ScriptContext::addEventListener(const std::string& type, const std::string& listener) {
    callListenerMethod("addEventListener", type, listener);
}

void ScriptContext::removeEventListener(const std::string& type, const std::string& listener) {
    callListenerMethod("removeEventListener", type, listener);
}

void ScriptContext::callListenerMethod(const char* method, const std::string& type, const std::string& listener) {
    HeapRun run(heap_);
    auto exception = newRef(heap_);
    bool threw = false;
    protect(run.heap().ctx, [&](duk_context* ctx) {
        duk_push_lstring(ctx, type.data(), type.size());
        duk_push_lstring(ctx, listener.data(), listener.size());
        threw = duk_safe_call(ctx, callWindowListenerMethod, const_cast<char*>(method), 2, 1) != DUK_EXEC_SUCCESS;
        if (threw) keepTop(ctx, *exception);
    });
    if (threw) reportException(run.heap(), heldOrNone(std::move(exception)));
}

void ScriptContext::setExceptionHandler(ExceptionHandler handler) {
    HeapRun run(heap_);
    run.heap().exceptionHandler = std::move(handler);
}

ScriptValue ScriptContext::evaluate(const std::string& source) {
    HeapRun run(heap_);
    auto result = newRef(heap_);
    auto exception = newRef(heap_);
    bool threw = false;
    protect(run.heap().ctx, [&](duk_context* ctx) {
        threw = duk_peval_lstring(ctx, source.data(), source.size()) != 0;
        keepTop(ctx, threw ? *exception : *result);
    });
    if (!threw) return ScriptValue(heldOrNone(std::move(result)));
    reportException(run.heap(), heldOrNone(std::move(exception)));
    return {};
}

bool ScriptContext::runPageScript(const std::string& source, const std::string& fileName) {
    HeapRun run(heap_);
    Heap& heap = run.heap();
    bool ok = false;
    protect(heap.ctx, [&](duk_context* ctx) {
        duk_push_lstring(ctx, source.data(), source.size());
        duk_push_lstring(ctx, fileName.data(), fileName.size());
        ok = duk_pcompile(ctx, 0) == 0 && duk_pcall(ctx, 0) == DUK_EXEC_SUCCESS;
        if (ok) return;
        heap.timeoutReported = runExpired(heap);
        // The loader's error event shares the script's run, with a short grace after a script
        // that used it all: the page's error listeners record a failure in far less, and a
        // looping one holds the thread that much longer, not a second run limit.
        run.allowAtLeast(kErrorReportGrace);
        duk_push_lstring(ctx, fileName.data(), fileName.size());
        reportError(ctx);
    });
    return ok;
}

void ScriptContext::dispatchEvent(const std::string& type) {
    HeapRun run(heap_);
    protect(run.heap().ctx, [&](duk_context* ctx) {
        duk_push_lstring(ctx, type.data(), type.size());
        dispatchFromOutside(ctx);
    });
}

void ScriptContext::setTiming(const std::string& member, double epochMs) {
    HeapRun run(heap_);
    protect(run.heap().ctx, [&](duk_context* ctx) {
        duk_push_heap_stash(ctx);
        duk_get_prop_string(ctx, -1, kTiming);
        duk_push_lstring(ctx, member.data(), member.size());
        duk_push_number(ctx, epochMs);
        duk_safe_call(ctx, defineOwnForced, nullptr, 3, 1);
    });
}

namespace {

// `ctx` is the thread that called the native (a finalizer's is the heap's own): its arguments are there.
bool callNative(duk_context* ctx, ScriptContext::Heap* heap, duk_idx_t argc, char* message, size_t messageSize) {
    if (!heap->owner) return true;
    std::shared_ptr<ScriptContext::Heap> shared = heap->self.lock();
    try {
        std::vector<std::shared_ptr<ScriptValue::Ref>> refs;
        refs.reserve(static_cast<size_t>(argc));
        for (duk_idx_t i = 0; i < argc; ++i) refs.push_back(newRef(shared));
        size_t index = heap->functions.size();
        if (!protect(ctx, [&](duk_context* caller) {
                duk_push_current_function(caller);
                duk_get_prop_string(caller, -1, kFunctionIndex);
                index = duk_get_uint(caller, -1);
                for (duk_idx_t i = 0; i < argc; ++i) {
                    duk_dup(caller, i);
                    keepTop(caller, *refs[static_cast<size_t>(i)]);
                    duk_pop(caller);
                }
            })) {
            std::snprintf(message, messageSize, "native function failed");
            return false;
        }
        if (index >= heap->functions.size()) return true;
        std::vector<ScriptValue> args;
        args.reserve(refs.size());
        for (auto& ref : refs) args.push_back(ScriptAccess::make(heldOrNone(std::move(ref))));
        ScriptContext::NativeFunction function = heap->functions[index];
        function(*heap->owner, args);
        return true;
    } catch (const std::exception& e) {
        std::snprintf(message, messageSize, "%s", e.what());
    } catch (...) {
        std::snprintf(message, messageSize, "native function failed");
    }
    return false;
}

}  // namespace

// The app's natives, whose own steps the page's run limit and budget never cut: a function
// of the app's (the trampoline) and the window's dispatch, whose listeners share the run
// and whose report of a time-out must be made whole. The listener methods work for the
// page as a built-in does, and are its caller's.
extern "C" int qvmo_script_app_native(void (*function)(void)) {
    return function == reinterpret_cast<void (*)(void)>(&trampoline) ||
           function == reinterpret_cast<void (*)(void)>(&dispatchFromPage);
}

}  // namespace platform
