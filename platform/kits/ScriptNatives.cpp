// Natives: the app's functions (setFunction) as script calls them, through a trampoline
// that runs each in a frame of its own, so that no C++ object is alive when it raises the
// script error a C++ exception becomes. A native is the app's code from its first step: the
// run's time or the page's budget never cuts it (qvmo_script_app_native), and what it reads
// of the page is page code. `ctx` is the thread that called it: its arguments are there. A
// native is not called once its context is gone, and may let the context go itself: the
// heap stays for the run it was called from.
#include <cstdio>
#include <exception>

#include "platform/duktape/ScriptRunLimit.h"
#include "platform/kits/ScriptInternal.h"

namespace platform {

using namespace script;

namespace {

// Runs the native function in a frame of its own, so that no C++ object is alive when
// the trampoline raises the script error. Returns false with `message` filled on failure.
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

}  // namespace

namespace script {

// The app's code from its first step (the engine tells it by this function): the run's
// time or the page's budget never cuts it, and what it reads of the page is page code.
duk_ret_t trampoline(duk_context* ctx) {
    char message[256] = {0};
    if (!callNative(ctx, heapOf(ctx), duk_get_top(ctx), message, sizeof message)) {
        return duk_error(ctx, DUK_ERR_ERROR, "%s", message);
    }
    return 0;
}

}  // namespace script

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

// The app's natives, whose own steps the page's run limit and budget never cut: a function
// of the app's (the trampoline) and the window's dispatch, whose listeners share the run
// and whose report of a time-out must be made whole. The listener methods work for the
// page as a built-in does, and are its caller's.
extern "C" int qvmo_script_app_native(void (*function)(void)) {
    return function == reinterpret_cast<void (*)(void)>(&trampoline) ||
           function == reinterpret_cast<void (*)(void)>(&dispatchFromPage);
}

}  // namespace platform
