// Natives: the app's functions (setFunction) as script calls them, through a trampoline
// that runs each in a frame of its own, so that no C++ object is alive when it raises the
// script error a C++ exception becomes. The function itself runs on an app's thread (the
// one waiting on the context, else the main queue's), while the page's thread waits for it
// and runs what it calls back into the context (ScriptPageThread.cpp). Finding the app's function is a step of the app's
// own (its native listeners are called past the run's time); keeping its arguments, however
// many the page passes, is bounded by the run's time and the page's budget, and so is all
// the native reads of the page: it gets nothing once they are used up. `ctx` is the thread
// that called it: its arguments are there. A native is not called once its context is gone,
// and may let the context go itself: the heap stays for the run it was called from.
#include <cstdio>
#include <exception>

#include "platform/kits/ScriptInternal.h"

namespace platform {

using namespace script;

namespace {

// Keeps the arguments and has the app run the native function (askApp), in a frame of its
// own, so that no C++ object is alive when the trampoline raises the script error. Returns
// false with `message` filled on failure. A native the app refuses (the page is abandoned)
// gives undefined.
bool callNative(duk_context* ctx, ScriptContext::Heap* heap, duk_idx_t argc, char* message, size_t messageSize) {
    if (!heap->owner.load()) return true;
    std::shared_ptr<ScriptContext::Heap> shared = heap->self.lock();
    try {
        std::vector<std::shared_ptr<ScriptValue::Ref>> refs;
        refs.reserve(static_cast<size_t>(argc));
        for (duk_idx_t i = 0; i < argc; ++i) refs.push_back(newRef(shared));
        size_t index = heap->functions.size();
        protectAppStep(ctx, [&](duk_context* caller) {
            duk_push_current_function(caller);
            duk_get_prop_string(caller, -1, kFunctionIndex);
            index = duk_get_uint(caller, -1);
        });
        if (index >= heap->functions.size()) return true;
        if (!protect(ctx, [&](duk_context* caller) {
                for (duk_idx_t i = 0; i < argc; ++i) {
                    // Asked of the clock as the engine's own long walks ask it.
                    if (i % 4096 == 4095 && qvmo_script_run_expired(heap) == 1) {
                        duk_error(caller, DUK_ERR_RANGE_ERROR, "execution timeout");
                    }
                    duk_dup(caller, i);
                    keepTop(caller, *refs[static_cast<size_t>(i)]);
                    duk_pop(caller);
                }
            })) {
            std::snprintf(message, messageSize, "native function failed");
            return false;
        }
        const std::shared_ptr<const ScriptContext::NativeFunction> function = heap->functions[index];
        std::string failure;
        bool failed = false;
        // This thread waits in askApp until the native has returned (or was never started):
        // what the request refers to here lives until then.
        askApp(*heap, [heap, &function, &refs, &failure, &failed] {
            ScriptContext* owner = heap->owner.load();
            if (!owner) return;
            std::vector<ScriptValue> args;
            args.reserve(refs.size());
            for (auto& ref : refs) args.push_back(ScriptAccess::make(heldOrNone(std::move(ref))));
            try {
                (*function)(*owner, args);
            } catch (const std::exception& e) {
                failed = true;
                failure = e.what();
            } catch (...) {
                failed = true;
                failure = "native function failed";
            }
        });
        if (!failed) return true;
        std::snprintf(message, messageSize, "%s", failure.c_str());
    } catch (const std::exception& e) {
        std::snprintf(message, messageSize, "%s", e.what());
    } catch (...) {
        std::snprintf(message, messageSize, "native function failed");
    }
    return false;
}

// Defines the global `name` as a native (the function at `index`), or as undefined without
// one, over whatever the page made of it; false when that failed. Inside a protected body of
// page work, no step of the app's own: the window is the page's, which it can grow to its
// budget, and past it the write is refused.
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

duk_ret_t trampoline(duk_context* ctx) {
    char message[256] = {0};
    if (!callNative(ctx, heapOf(ctx), duk_get_top(ctx), message, sizeof message)) {
        return duk_error(ctx, DUK_ERR_ERROR, "%s", message);
    }
    return 0;
}

}  // namespace script

void ScriptContext::setFunction(const std::string& name, NativeFunction function) {
    const std::shared_ptr<Heap> heap = heap_;
    runOnPage(*heap, [heap, name, kept = std::make_shared<const NativeFunction>(std::move(function))] {
        HeapRun run(heap);
        heap->functions.push_back(kept);
        const auto index = static_cast<duk_uint_t>(heap->functions.size() - 1);
        bool defined = false;
        protect(heap->ctx, [&](duk_context* ctx) { defined = defineGlobal(ctx, name, trampoline, index); });
        if (!defined) std::fprintf(stderr, "script context: cannot define %s\n", name.c_str());
    });
}

void ScriptContext::setUndefined(const std::string& name) {
    const std::shared_ptr<Heap> heap = heap_;
    runOnPage(*heap, [heap, name] {
        HeapRun run(heap);
        bool defined = false;
        protect(heap->ctx, [&](duk_context* ctx) { defined = defineGlobal(ctx, name, nullptr, 0); });
        if (!defined) std::fprintf(stderr, "script context: cannot clear %s\n", name.c_str());
    });
}

}  // namespace platform
