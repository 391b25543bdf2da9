// The context's calls from outside that are neither the window's nor natives' (see
// ScriptHeap.cpp for the heap and its runs, ScriptValues.cpp for values handed to C++,
// ScriptWindow.cpp for listeners, dispatch and error events, ScriptNatives.cpp for the
// app's functions). Every method that may run page code or a native keeps the heap in its
// run and, after that step, touches only the heap: the native may have destroyed this
// context.
#include "platform/kits/ScriptContext.h"

#include "platform/duktape/ScriptRunLimit.h"
#include "platform/kits/ScriptInternal.h"

namespace platform {

using namespace script;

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

namespace script {

void reportException(ScriptContext::Heap& heap, std::shared_ptr<ScriptValue::Ref> exception) {
    if (!heap.owner || !heap.exceptionHandler) return;
    const ScriptContext::ExceptionHandler handler = heap.exceptionHandler;
    handler(*heap.owner, ScriptAccess::make(std::move(exception)));
}

}  // namespace script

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

void ScriptContext::setTiming(const std::string& member, double epochMs) {
    HeapRun run(heap_);
    // Page work, no step of the app's own: the loader's object is the page's performance.timing,
    // which the page can grow to its budget. Past the budget the member keeps what it had.
    protect(run.heap().ctx, [&](duk_context* ctx) {
        duk_push_heap_stash(ctx);
        duk_get_prop_string(ctx, -1, kTiming);
        duk_push_lstring(ctx, member.data(), member.size());
        duk_push_number(ctx, epochMs);
        duk_safe_call(ctx, defineOwnForced, nullptr, 3, 1);
    });
}

}  // namespace platform
