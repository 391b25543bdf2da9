// One Duktape heap per page. Values handed to C++ are kept alive in the heap stash
// under a numbered key ("refs") for as long as a ScriptValue names them; the prelude's
// private helpers (listenersOf, errorEvent, the loader's timing object) live in the stash
// too, so page script can replace window.performance without blinding the loader.
// Duktape reports errors by longjmp: no C++ object with a destructor may be alive in a
// frame that a duk_error or a failing unprotected call could leave, so every call that
// can throw in script goes through duk_safe_call or duk_pcall.
//
// Every call into a heap from outside (a page script, an event, a read of a value that may
// run a getter) is a run bounded by kScriptRunLimit of real time, as a browser stops a
// runaway script: the engine asks qvmo_script_run_expired as it executes bytecode and in
// its long native steps (regular expressions, joins, array walks, sorts), and once the
// limit has passed it throws a RangeError until the run has unwound, which catch and
// finally in script cannot hold off. Calls made from inside a run (a native function's
// reads, its evaluations) share the run's limit. Each listener of an event dispatched from
// outside, and of the error event that reports a failed page script or listener, is a run
// of its own: one that runs out of time does not keep the later ones from running.
//
// Each heap allocates within kHeapBudget: a page building a string or an array of hundreds
// of megabytes gets a script error at once instead of holding the thread while it copies.
#include "platform/kits/ScriptContext.h"

#include <duktape.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstddef>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <utility>

#include "platform/duktape/ScriptRunLimit.h"

namespace platform {

namespace {

using RunClock = std::chrono::steady_clock;
// How long one run may take: a few seconds, as browsers allow a page script before they
// stop it, and far beyond what any page's own script needs here.
constexpr RunClock::duration kScriptRunLimit = std::chrono::seconds(5);
// What one page's heap may hold: far above what a page here needs, and small enough that
// copying it a few times takes well under the run limit.
constexpr size_t kHeapBudget = size_t{64} << 20;

constexpr const char* kPrelude = R"JS(
(function (g) {
    var listeners = {};
    var timing = {};
    var members = MEMBERS;
    for (var m = 0; m < members.length; m++) timing[members[m]] = 0;
    function dispatch(event) {
        var list = (listeners[String(event.type)] || []).slice();
        for (var i = 0; i < list.length; i++) {
            try {
                list[i].call(g, event);
            } catch (e) {
                // An error inside an error listener is dropped, as a loop would follow.
                if (String(event.type) !== 'error') reportError(e, '');
            }
        }
        return true;
    }
    function errorEvent(e, fileName) {
        var message = 'Script error.', line = 0;
        try { message = String(e); } catch (x) {}
        try { if (e && typeof e.lineNumber === 'number') line = e.lineNumber; } catch (x) {}
        try { if (e && typeof e.fileName === 'string' && e.fileName) fileName = e.fileName; } catch (x) {}
        return { type: 'error', message: message, filename: fileName, lineno: line, colno: 0, error: e };
    }
    function reportError(e, fileName) { dispatch(errorEvent(e, fileName)); }
    function listenersOf(type) { return (listeners[String(type)] || []).slice(); }
    g.window = g;
    g.addEventListener = function (type, listener) {
        if (typeof listener !== 'function') return;
        var list = listeners[String(type)] || (listeners[String(type)] = []);
        if (list.indexOf(listener) < 0) list.push(listener);
    };
    g.removeEventListener = function (type, listener) {
        var list = listeners[String(type)];
        if (!list) return;
        var i = list.indexOf(listener);
        if (i >= 0) list.splice(i, 1);
    };
    g.dispatchEvent = function (event) { return event ? dispatch(event) : false; };
    g.location = { href: '' };
    g.performance = { timing: timing };
    return { errorEvent: errorEvent, listenersOf: listenersOf, timing: timing };
})(this)
)JS";

const char* const kRefs = "refs";
const char* const kInternal = "internal";
const char* const kFunctionIndex = "\xFF" "fn";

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
    size_t allocated = 0;       // bytes the engine holds
    bool bounded = false;       // allocations are held to kHeapBudget: see pageCall

    ~Heap();
};

namespace {

// The engine's allocation functions, counting each block against its heap's budget; the
// engine answers a refusal with a garbage collection and then a RangeError. Called with the
// heap's mutex held (or, at creation, before the heap is shared).
struct alignas(std::max_align_t) BlockHeader {
    size_t size;
};

bool overBudget(const ScriptContext::Heap& heap, size_t more) {
    return heap.bounded && (heap.allocated > kHeapBudget || more > kHeapBudget - heap.allocated);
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

// One call into the heap: holds its mutex and, when no run is under way, starts one.
class HeapRun {
public:
    explicit HeapRun(ScriptContext::Heap& heap) : heap_(heap), lock_(heap.mutex) {
        if (heap_.runDepth++ == 0) heap_.runDeadline = RunClock::now() + kScriptRunLimit;
    }
    ~HeapRun() { --heap_.runDepth; }
    HeapRun(const HeapRun&) = delete;
    HeapRun& operator=(const HeapRun&) = delete;

    // Gives the outermost run a new limit: what follows is a run of its own.
    void restart() {
        if (heap_.runDepth == 1) heap_.runDeadline = RunClock::now() + kScriptRunLimit;
    }

private:
    ScriptContext::Heap& heap_;
    std::lock_guard<std::recursive_mutex> lock_;
};

// Makes a protected call that runs what the page controls (its script, a getter, a
// conversion) with the engine's allocations held to the heap's budget. Only there: an
// allocation refused in one of our own unprotected calls would have no catchpoint, and the
// engine would end the process. Natives called from script lift the bound again.
template <typename Call>
auto pageCall(ScriptContext::Heap& heap, Call call) {
    const bool previous = std::exchange(heap.bounded, true);
    auto result = call();
    heap.bounded = previous;
    return result;
}

}  // namespace

// Finalizers the page registered run here: they are a run too.
ScriptContext::Heap::~Heap() {
    if (!ctx) return;
    HeapRun run(*this);
    duk_destroy_heap(ctx);
}

// Asked by the engine on the thread executing the heap's script, which holds its mutex.
extern "C" int qvmo_script_run_expired(void* heapUserData) {
    const auto* heap = static_cast<const ScriptContext::Heap*>(heapUserData);
    return heap && heap->runDepth > 0 && RunClock::now() >= heap->runDeadline;
}

struct ScriptValue::Ref {
    std::shared_ptr<ScriptContext::Heap> heap;
    uint32_t id = 0;

    ~Ref() {
        HeapRun run(*heap);
        duk_context* ctx = heap->ctx;
        duk_push_heap_stash(ctx);
        duk_get_prop_string(ctx, -1, kRefs);
        duk_del_prop_index(ctx, -1, id);
        duk_pop_2(ctx);
    }

    // Pushes the held value. Caller holds heap->mutex.
    void push() const {
        duk_context* ctx = heap->ctx;
        duk_push_heap_stash(ctx);
        duk_get_prop_string(ctx, -1, kRefs);
        duk_get_prop_index(ctx, -1, id);
        duk_replace(ctx, -3);
        duk_pop(ctx);
    }
};

namespace {

// Pops the top value into a new handle; undefined and null give the empty handle.
// Caller holds heap->mutex.
std::shared_ptr<ScriptValue::Ref> popToRefLocked(const std::shared_ptr<ScriptContext::Heap>& heap);

}  // namespace

ScriptValue::ScriptValue() = default;
ScriptValue::~ScriptValue() = default;
ScriptValue::ScriptValue(const ScriptValue& other) = default;
ScriptValue& ScriptValue::operator=(const ScriptValue& other) = default;
ScriptValue::ScriptValue(std::shared_ptr<Ref> ref) : ref_(std::move(ref)) {}

namespace {

std::shared_ptr<ScriptValue::Ref> popToRefLocked(const std::shared_ptr<ScriptContext::Heap>& heap) {
    duk_context* ctx = heap->ctx;
    if (duk_is_null_or_undefined(ctx, -1)) {
        duk_pop(ctx);
        return nullptr;
    }
    auto ref = std::make_shared<ScriptValue::Ref>();
    ref->heap = heap;
    ref->id = ++heap->nextRef;
    duk_push_heap_stash(ctx);
    duk_get_prop_string(ctx, -1, kRefs);
    duk_dup(ctx, -3);
    duk_put_prop_index(ctx, -2, ref->id);
    duk_pop_3(ctx);
    return ref;
}

template <typename Test>
bool testValue(const std::shared_ptr<ScriptValue::Ref>& ref, Test test) {
    if (!ref) return false;
    HeapRun run(*ref->heap);
    ref->push();
    bool result = test(ref->heap->ctx);
    duk_pop(ref->heap->ctx);
    return result;
}

// Runs `coerce` on the held value under protection; false when it threw. Leaves the
// result (or the error) on the stack. Caller holds the mutex.
bool coerceLocked(const ScriptValue::Ref& ref, duk_safe_call_function coerce) {
    ref.push();
    return pageCall(*ref.heap, [&] { return duk_safe_call(ref.heap->ctx, coerce, nullptr, 1, 1); }) ==
           DUK_EXEC_SUCCESS;
}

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
    HeapRun run(*ref_->heap);
    duk_context* ctx = ref_->heap->ctx;
    ref_->push();
    if (!duk_is_object(ctx, -1)) {
        duk_pop(ctx);
        return {};
    }
    duk_push_lstring(ctx, name.data(), name.size());
    if (pageCall(*ref_->heap, [ctx] { return duk_safe_call(ctx, getProperty, nullptr, 2, 1); }) !=
        DUK_EXEC_SUCCESS) {
        duk_pop(ctx);
        return {};
    }
    return ScriptValue(popToRefLocked(ref_->heap));
}

std::optional<double> ScriptValue::numberProperty(const std::string& name) const {
    if (!ref_) return std::nullopt;
    HeapRun run(*ref_->heap);
    duk_context* ctx = ref_->heap->ctx;
    ref_->push();
    if (!duk_is_object(ctx, -1)) {
        duk_pop(ctx);
        return std::nullopt;
    }
    duk_push_lstring(ctx, name.data(), name.size());
    std::optional<double> result;
    if (pageCall(*ref_->heap, [ctx] { return duk_safe_call(ctx, getProperty, nullptr, 2, 1); }) ==
            DUK_EXEC_SUCCESS &&
        duk_is_number(ctx, -1)) {
        result = duk_get_number(ctx, -1);
    }
    duk_pop(ctx);
    return result;
}

std::optional<std::string> ScriptValue::toString() const {
    if (!ref_) return std::nullopt;
    HeapRun run(*ref_->heap);
    duk_context* ctx = ref_->heap->ctx;
    std::optional<std::string> result;
    if (coerceLocked(*ref_, coerceString)) {
        duk_size_t length = 0;
        const char* text = duk_get_lstring(ctx, -1, &length);
        result = std::string(text, length);
    }
    duk_pop(ctx);
    return result;
}

std::optional<double> ScriptValue::toDouble() const {
    if (!ref_) return std::nullopt;
    HeapRun run(*ref_->heap);
    duk_context* ctx = ref_->heap->ctx;
    std::optional<double> result;
    if (coerceLocked(*ref_, coerceNumber)) result = duk_get_number(ctx, -1);
    duk_pop(ctx);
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
bool callNative(ScriptContext::Heap* heap, size_t index, duk_idx_t argc, char* message, size_t messageSize);

duk_ret_t trampoline(duk_context* ctx) {
    duk_idx_t argc = duk_get_top(ctx);
    duk_push_current_function(ctx);
    duk_get_prop_string(ctx, -1, kFunctionIndex);
    size_t index = duk_get_uint(ctx, -1);
    duk_pop_2(ctx);
    char message[256] = {0};
    ScriptContext::Heap* heap = heapOf(ctx);
    if (!callNative(heap, index, argc, message, sizeof message)) {
        return duk_error(ctx, DUK_ERR_ERROR, "%s", message);
    }
    return 0;
}

}  // namespace

ScriptContext::ScriptContext(const std::string& href) : heap_(std::make_shared<Heap>()) {
    heap_->owner = this;
    heap_->self = heap_;
    heap_->ctx = duk_create_heap(heapAlloc, heapRealloc, heapFree, heap_.get(), fatal);
    if (!heap_->ctx) fatal(nullptr, "cannot create heap");
    HeapRun run(*heap_);
    duk_context* ctx = heap_->ctx;
    duk_push_heap_stash(ctx);
    duk_push_object(ctx);
    duk_put_prop_string(ctx, -2, kRefs);

    std::string members = "[";
    for (const std::string& member : timingMembers()) members += (members.size() > 1 ? ",'" : "'") + member + "'";
    members += "]";
    std::string prelude = kPrelude;
    prelude.replace(prelude.find("MEMBERS"), 7, members);
    if (duk_peval_lstring(ctx, prelude.data(), prelude.size()) != 0) {
        fatal(nullptr, duk_safe_to_string(ctx, -1));
    }
    duk_put_prop_string(ctx, -2, kInternal);
    duk_pop(ctx);  // heap stash

    duk_push_global_object(ctx);
    duk_get_prop_string(ctx, -1, "location");
    duk_push_lstring(ctx, href.data(), href.size());
    duk_put_prop_string(ctx, -2, "href");
    duk_pop_2(ctx);
}

ScriptContext::~ScriptContext() {
    HeapRun run(*heap_);
    heap_->owner = nullptr;
    heap_->functions.clear();
    heap_->exceptionHandler = nullptr;
}

const std::vector<std::string>& ScriptContext::timingMembers() {
    static const std::vector<std::string> members = {
        "navigationStart", "unloadEventStart", "unloadEventEnd", "redirectStart", "redirectEnd",
        "fetchStart", "domainLookupStart", "domainLookupEnd", "connectStart", "connectEnd",
        "secureConnectionStart", "requestStart", "responseStart", "responseEnd", "domLoading",
        "domInteractive", "domContentLoadedEventStart", "domContentLoadedEventEnd", "domComplete",
        "loadEventStart", "loadEventEnd"};
    return members;
}

ScriptValue ScriptContext::global(const std::string& name) {
    HeapRun run(*heap_);
    duk_context* ctx = heap_->ctx;
    duk_push_global_object(ctx);
    duk_push_lstring(ctx, name.data(), name.size());
    if (pageCall(*heap_, [ctx] { return duk_safe_call(ctx, getProperty, nullptr, 2, 1); }) !=
        DUK_EXEC_SUCCESS) {
        duk_pop(ctx);
        return {};
    }
    return ScriptValue(popToRefLocked(heap_));
}

void ScriptContext::setFunction(const std::string& name, NativeFunction function) {
    HeapRun run(*heap_);
    duk_context* ctx = heap_->ctx;
    heap_->functions.push_back(std::move(function));
    duk_push_global_object(ctx);
    duk_push_c_function(ctx, trampoline, DUK_VARARGS);
    duk_push_uint(ctx, static_cast<duk_uint_t>(heap_->functions.size() - 1));
    duk_put_prop_string(ctx, -2, kFunctionIndex);
    duk_put_prop_lstring(ctx, -2, name.data(), name.size());
    duk_pop(ctx);
}

void ScriptContext::setUndefined(const std::string& name) {
    HeapRun run(*heap_);
    duk_context* ctx = heap_->ctx;
    duk_push_global_object(ctx);
    duk_push_undefined(ctx);
    duk_put_prop_lstring(ctx, -2, name.data(), name.size());
    duk_pop(ctx);
}

void ScriptContext::addEventListener(const std::string& type, const std::string& listener) {
    callListenerMethod("addEventListener", type, listener);
}

void ScriptContext::removeEventListener(const std::string& type, const std::string& listener) {
    callListenerMethod("removeEventListener", type, listener);
}

void ScriptContext::callListenerMethod(const char* method, const std::string& type, const std::string& listener) {
    HeapRun run(*heap_);
    duk_context* ctx = heap_->ctx;
    duk_push_lstring(ctx, type.data(), type.size());
    duk_push_lstring(ctx, listener.data(), listener.size());
    if (pageCall(*heap_, [ctx, method] {
            return duk_safe_call(ctx, callWindowListenerMethod, const_cast<char*>(method), 2, 1);
        }) == DUK_EXEC_SUCCESS) {
        duk_pop(ctx);
        return;
    }
    ScriptValue exception(popToRefLocked(heap_));
    ExceptionHandler handler = heap_->exceptionHandler;
    if (handler) handler(*this, exception);
}

void ScriptContext::setExceptionHandler(ExceptionHandler handler) {
    HeapRun run(*heap_);
    heap_->exceptionHandler = std::move(handler);
}

ScriptValue ScriptContext::evaluate(const std::string& source) {
    HeapRun run(*heap_);
    duk_context* ctx = heap_->ctx;
    if (pageCall(*heap_, [&] { return duk_peval_lstring(ctx, source.data(), source.size()); }) == 0) {
        return ScriptValue(popToRefLocked(heap_));
    }
    ScriptValue exception(popToRefLocked(heap_));
    ExceptionHandler handler = heap_->exceptionHandler;
    if (handler) handler(*this, exception);
    return {};
}

namespace {

// Calls internal.<helper>(args on the stack) under protection: [args...] -> [result or
// error]. False when it threw. Caller holds the mutex.
bool callInternalLocked(ScriptContext::Heap& heap, const char* helper, duk_idx_t nargs) {
    duk_context* ctx = heap.ctx;
    duk_push_heap_stash(ctx);
    duk_get_prop_string(ctx, -1, kInternal);
    duk_get_prop_string(ctx, -1, helper);
    duk_swap(ctx, -1, -2);  // [args... stash fn internal]
    for (duk_idx_t i = 0; i < nargs; ++i) duk_pull(ctx, -3 - nargs);  // move each arg to the top
    const bool ok = pageCall(heap, [ctx, nargs] { return duk_pcall_method(ctx, nargs); }) == DUK_EXEC_SUCCESS;
    duk_remove(ctx, -2);  // stash
    return ok;
}

// Dispatches the event on the stack top to the window's listeners of its type, as they
// were when it began, and pops it. Each listener is a run of its own (when `run` is the
// outermost); an error a listener throws is dispatched as an error event, except from an
// error listener, where it would loop. Caller holds the mutex.
void dispatchLocked(HeapRun& run, ScriptContext::Heap& heap, const std::string& type) {
    duk_context* ctx = heap.ctx;
    duk_push_lstring(ctx, type.data(), type.size());
    if (!callInternalLocked(heap, "listenersOf", 1)) {  // [event list]
        duk_pop_2(ctx);
        return;
    }
    const bool isError = type == "error";
    const duk_size_t count = duk_get_length(ctx, -1);
    for (duk_size_t i = 0; i < count; ++i) {
        run.restart();
        duk_get_prop_index(ctx, -1, static_cast<duk_uarridx_t>(i));  // an own element of a fresh array
        duk_push_global_object(ctx);
        duk_dup(ctx, -4);
        if (pageCall(heap, [ctx] { return duk_pcall_method(ctx, 1); }) == DUK_EXEC_SUCCESS || isError) {
            duk_pop(ctx);
            continue;
        }
        run.restart();  // the report has time of its own, also after a listener that used up its
        duk_push_string(ctx, "");
        if (callInternalLocked(heap, "errorEvent", 2)) {
            dispatchLocked(run, heap, "error");
        } else {
            duk_pop(ctx);
        }
    }
    duk_pop_2(ctx);
}

}  // namespace

bool ScriptContext::runPageScript(const std::string& source, const std::string& fileName) {
    HeapRun run(*heap_);
    duk_context* ctx = heap_->ctx;
    duk_push_lstring(ctx, source.data(), source.size());
    duk_push_lstring(ctx, fileName.data(), fileName.size());
    bool ok = pageCall(*heap_, [ctx] { return duk_pcompile(ctx, 0) == 0 && duk_pcall(ctx, 0) == DUK_EXEC_SUCCESS; });
    if (ok) {
        duk_pop(ctx);
        return true;
    }
    // The error listeners run in time of their own, also after a script that ran out of it.
    run.restart();
    duk_push_lstring(ctx, fileName.data(), fileName.size());
    if (callInternalLocked(*heap_, "errorEvent", 2)) {
        dispatchLocked(run, *heap_, "error");
    } else {
        duk_pop(ctx);
    }
    return false;
}

void ScriptContext::dispatchEvent(const std::string& type) {
    HeapRun run(*heap_);
    duk_context* ctx = heap_->ctx;
    duk_push_object(ctx);
    duk_push_lstring(ctx, type.data(), type.size());
    duk_put_prop_string(ctx, -2, "type");
    dispatchLocked(run, *heap_, type);
}

void ScriptContext::setTiming(const std::string& member, double epochMs) {
    HeapRun run(*heap_);
    duk_context* ctx = heap_->ctx;
    duk_push_heap_stash(ctx);
    duk_get_prop_string(ctx, -1, kInternal);
    duk_get_prop_string(ctx, -1, "timing");
    duk_push_number(ctx, epochMs);
    duk_put_prop_lstring(ctx, -2, member.data(), member.size());
    duk_pop_3(ctx);
}

struct ScriptAccess {
    static ScriptValue make(std::shared_ptr<ScriptValue::Ref> ref) { return ScriptValue(std::move(ref)); }
};

namespace {

bool callNative(ScriptContext::Heap* heap, size_t index, duk_idx_t argc, char* message, size_t messageSize) {
    if (!heap->owner || index >= heap->functions.size()) return true;
    std::shared_ptr<ScriptContext::Heap> shared = heap->self.lock();
    // Our own pushes below have no catchpoint of their own: not held to the budget.
    const bool bounded = std::exchange(heap->bounded, false);
    struct Restore {
        ScriptContext::Heap* heap;
        bool bounded;
        ~Restore() { heap->bounded = bounded; }
    } restore{heap, bounded};
    try {
        std::vector<ScriptValue> args;
        args.reserve(static_cast<size_t>(argc));
        for (duk_idx_t i = 0; i < argc; ++i) {
            duk_dup(heap->ctx, i);
            args.push_back(ScriptAccess::make(popToRefLocked(shared)));
        }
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

}  // namespace platform
