// The window's listeners, its dispatch and the error events. Page script reaches the
// listener lists only through the window's natives and its listeners' calls, and the app
// through ScriptContext::addEventListener and removeEventListener, steps of its own that
// change the lists directly, never through the window's methods the page may replace: the
// lists are bare objects in the heap stash the page never sees, read and written by own
// property, so no getter, setter or replaced method of the page runs while they are kept or
// copied, and a copy is never longer than its list. The loader's timing object is the page's
// performance.timing, kept in the stash too, so page script can replace window.performance
// without blinding the loader; the page reaches it, so the loader's writes to it are page work
// (ScriptContext::setTiming).
//
// All the listeners of an event dispatched from outside, and the error events that report
// what failed in it, share one run (ScriptHeap.cpp): a page listener that would start after
// the run's limit is skipped, and the time-out is reported once a run, by the outermost
// dispatch, where there is room for the report; the app's own (native) listeners always
// run, and what they read of the page's objects fails at once. A dispatch's bookkeeping
// (the lists, the loop, the time-out report) is a step of the app's own and never cut; what
// it calls (each listener) and the conversion of a type the page dispatches are bounded,
// and the copy of a list stops once the page's heap is past its budget.
#include <cstring>

#include "platform/kits/ScriptInternal.h"

namespace platform {

using namespace script;

namespace {

// Run before any page script, with the window's natives (addListener, removeListener,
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

const char* const kCount = "count";
// What the engine's RangeError says when it stops a run.
const char* const kTimeoutMessage = "RangeError: execution timeout";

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

// Adds the listener at `listener` to the list of the type at `type` (a string; indices from
// the bottom): each callable once per type.
void addToList(duk_context* ctx, duk_idx_t type, duk_idx_t listener) {
    pushListenerList(ctx, type);
    const duk_idx_t list = duk_get_top_index(ctx);
    if (!duk_is_object(ctx, list)) {
        duk_pop(ctx);
        duk_push_bare_object(ctx);
        duk_push_heap_stash(ctx);
        duk_get_prop_string(ctx, -1, kListeners);
        duk_dup(ctx, type);
        duk_dup(ctx, list);
        duk_put_prop(ctx, -3);
        duk_pop_2(ctx);
    }
    const duk_uarridx_t count = listenerCount(ctx, list);
    if (listenerIndex(ctx, list, listener, count) == count) {
        duk_dup(ctx, listener);
        duk_put_prop_index(ctx, list, count);
        setListenerCount(ctx, list, count + 1);
    }
    duk_pop(ctx);
}

// Takes the listener at `listener` off the list of the type at `type` (a string).
void removeFromList(duk_context* ctx, duk_idx_t type, duk_idx_t listener) {
    pushListenerList(ctx, type);
    const duk_idx_t list = duk_get_top_index(ctx);
    const duk_uarridx_t count = listenerCount(ctx, list);
    const duk_uarridx_t at = listenerIndex(ctx, list, listener, count);
    if (at < count) {
        for (duk_uarridx_t i = at + 1; i < count; ++i) {
            duk_get_prop_index(ctx, list, i);
            duk_put_prop_index(ctx, list, i - 1);
        }
        duk_del_prop_index(ctx, list, count - 1);
        setListenerCount(ctx, list, count - 1);
    }
    duk_pop(ctx);
}

// window.addEventListener(type, listener). The conversion of the type may run page code and
// throw, back to its caller.
duk_ret_t addListener(duk_context* ctx) {
    if (!duk_is_function(ctx, 1)) return 0;
    duk_to_string(ctx, 0);
    addToList(ctx, 0, 1);
    return 0;
}

// window.removeEventListener(type, listener).
duk_ret_t removeListener(duk_context* ctx) {
    duk_to_string(ctx, 0);
    removeFromList(ctx, 0, 1);
    return 0;
}

// The app's own change to a list (ScriptContext::addEventListener and its removal).
struct ListChange {
    bool add;
};

// [type name] -> [type name]: adds the global `name` to the list of `type`, or takes it off,
// when it is the window's own function value, read in place from its descriptor: no getter,
// setter or replaced window method of the page runs. Nothing for any other value. An app step.
duk_ret_t changeListStep(duk_context* ctx, void* udata) {
    const duk_idx_t type = duk_get_top_index(ctx) - 1;
    duk_push_global_object(ctx);
    duk_dup(ctx, type + 1);
    pushOwnDataValue(ctx, -2);
    if (!duk_is_function(ctx, -1)) return 0;
    if (static_cast<const ListChange*>(udata)->add) {
        addToList(ctx, type, duk_get_top_index(ctx));
    } else {
        removeFromList(ctx, type, duk_get_top_index(ctx));
    }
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

// Pushes where the error at `error` was made, as the engine's own getter `key` (of
// kErrorPlace) tells it: undefined for no error of the engine's, or when it threw.
void pushErrorPlace(duk_context* ctx, duk_idx_t error, const char* key) {
    duk_push_heap_stash(ctx);
    duk_get_prop_string(ctx, -1, kErrorPlace);
    duk_get_prop_string(ctx, -1, key);
    duk_dup(ctx, error);
    if (duk_pcall_method(ctx, 0) != DUK_EXEC_SUCCESS) {
        duk_pop(ctx);
        duk_push_undefined(ctx);
    }
    duk_replace(ctx, -3);
    duk_pop(ctx);
}

bool isNonEmptyString(duk_context* ctx, duk_idx_t at) { return duk_is_string(ctx, at) && duk_get_length(ctx, at) > 0; }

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
    if (!isNonEmptyString(ctx, -1)) {
        duk_pop(ctx);
        pushErrorPlace(ctx, error, "fileName");
    }
    if (!isNonEmptyString(ctx, -1)) {
        duk_pop(ctx);
        duk_dup(ctx, fileName);
    }
    defineMember(ctx, event, "filename");
    pushMemberRead(ctx, error, "lineNumber");
    if (!duk_is_number(ctx, -1)) {
        duk_pop(ctx);
        pushErrorPlace(ctx, error, "lineNumber");
    }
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
// run only, where there is room for the report, and once. An app step (see runListeners).
struct Dispatch {
    duk_idx_t event;
    duk_idx_t type;
};

duk_ret_t runListenersStep(duk_context* ctx, void* udata) {
    const duk_idx_t event = static_cast<const Dispatch*>(udata)->event;
    const duk_idx_t type = static_cast<const Dispatch*>(udata)->type;
    ScriptContext::Heap& heap = *heapOf(ctx);
    const int level = heap.dispatchLevel++;
    // Room for what this and one report push; too deep a recursion of page dispatches throws.
    duk_require_stack(ctx, 32);
    const bool isError = isErrorType(ctx, type);
    pushListenerList(ctx, type);
    const duk_idx_t list = duk_get_top_index(ctx);
    const duk_uarridx_t count = listenerCount(ctx, list);
    // The copy is the page's to pay for: each nested dispatch makes one, so none is made
    // once the heap is past its budget.
    if (count > 0 && pastBudget(heap)) return duk_error(ctx, DUK_ERR_RANGE_ERROR, "alloc failed");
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
    return 0;
}

// The dispatch as a step of the app's own: never cut, while each listener it calls is
// bounded; what fails in the step goes on to the caller.
void runListeners(duk_context* ctx, duk_idx_t event, duk_idx_t type) {
    Dispatch dispatch{event, type};
    if (appStepCall(ctx, runListenersStep, &dispatch, 0, 1) != DUK_EXEC_SUCCESS) duk_throw(ctx);
    duk_pop(ctx);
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

namespace script {

// window.dispatchEvent(event), in the run of the page script that calls it: false for no
// event. Reading and converting its type is bounded as page code is, and may throw, back
// to the caller.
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

std::string windowPrelude() {
    std::string members = "[";
    for (const std::string& member : ScriptContext::timingMembers()) {
        members += (members.size() > 1 ? ",'" : "'") + member + "'";
    }
    members += "]";
    std::string prelude = kPrelude;
    prelude.replace(prelude.find("MEMBERS"), 7, members);
    return prelude;
}

bool hideEngineBuiltIns(duk_context* ctx) {
    duk_push_global_object(ctx);
    // Not the engine's own object either, whose hooks (errCreate, errThrow, fin) and
    // coroutines would run page code in the app's steps. Only the global hands it out; the
    // engine reads its hooks from its own slot, so a look-alike the page sets does nothing.
    for (const char* name : {"Duktape", "Buffer", "CBOR"}) {
        if (!duk_del_prop_string(ctx, -1, name)) return false;
    }
    duk_get_prop_string(ctx, -1, "Uint8Array");
    if (!duk_del_prop_string(ctx, -1, "allocPlain") || !duk_del_prop_string(ctx, -1, "plainOf")) return false;
    duk_pop(ctx);
    // Where an error was made, which the error events report, read with the engine's own
    // getters from the stash.
    duk_get_prop_string(ctx, -1, "Error");
    duk_get_prop_string(ctx, -1, "prototype");
    const duk_idx_t prototype = duk_get_top_index(ctx);
    duk_push_heap_stash(ctx);
    duk_push_bare_object(ctx);
    const duk_idx_t place = prototype + 2;
    for (const char* key : {"fileName", "lineNumber"}) {
        duk_push_string(ctx, key);
        duk_get_prop_desc(ctx, prototype, 0);
        duk_get_prop_string(ctx, -1, "get");
        duk_put_prop_string(ctx, place, key);
        duk_pop(ctx);
        if (!duk_del_prop_string(ctx, prototype, key)) return false;
    }
    duk_put_prop_string(ctx, prototype + 1, kErrorPlace);
    duk_pop_n(ctx, 4);
    return true;
}

bool setUpWindow(duk_context* ctx, const std::string& prelude, const std::string& href) {
    duk_push_heap_stash(ctx);
    duk_push_bare_object(ctx);
    duk_put_prop_string(ctx, -2, kListeners);
    if (duk_peval_lstring(ctx, prelude.data(), prelude.size()) != 0) return false;
    duk_push_global_object(ctx);
    duk_push_c_function(ctx, addListener, 2);
    duk_push_c_function(ctx, removeListener, 2);
    duk_push_c_function(ctx, dispatchFromPage, 1);
    if (duk_pcall(ctx, 4) != DUK_EXEC_SUCCESS) return false;
    duk_put_prop_string(ctx, -2, kTiming);
    duk_pop(ctx);  // heap stash

    duk_push_global_object(ctx);
    duk_get_prop_string(ctx, -1, "location");
    duk_push_lstring(ctx, href.data(), href.size());
    duk_put_prop_string(ctx, -2, "href");
    return true;
}

}  // namespace script

void ScriptContext::addEventListener(const std::string& type, const std::string& listener) {
    changeListener(true, type, listener);
}

void ScriptContext::removeEventListener(const std::string& type, const std::string& listener) {
    changeListener(false, type, listener);
}

// A step of the app's own: the page's code has no part in it, so no run's time or budget cuts
// it, and nothing reaches the exception handler.
void ScriptContext::changeListener(bool add, const std::string& type, const std::string& listener) {
    const std::shared_ptr<Heap> heap = heap_;
    runOnPage(*heap, [heap, add, type, listener] {
        HeapRun run(heap);
        protect(heap->ctx, [&](duk_context* ctx) {
            duk_push_lstring(ctx, type.data(), type.size());
            duk_push_lstring(ctx, listener.data(), listener.size());
            ListChange change{add};
            appStepCall(ctx, changeListStep, &change, 2, 1);
        });
    });
}

bool ScriptContext::runPageScript(const std::string& source, const std::string& fileName) {
    const std::shared_ptr<Heap> heap = heap_;
    // The source is read where it is, until the engine has its copy (runOnPage's borrowing).
    return onPage(
        *heap, false,
        [heap, text = &source, fileName] {
        HeapRun run(heap);
        bool ok = false;
        protect(heap->ctx, [&](duk_context* ctx) {
            duk_push_lstring(ctx, text->data(), text->size());
            doneBorrowing(*heap);
            duk_push_lstring(ctx, fileName.data(), fileName.size());
            ok = duk_pcompile(ctx, 0) == 0 && duk_pcall(ctx, 0) == DUK_EXEC_SUCCESS;
            if (ok) return;
            heap->timeoutReported = runExpired(*heap);
            // The loader's error event shares the script's run, with a short grace after a
            // script that used it all: the page's error listeners record a failure in far less,
            // and a looping one holds the thread that much longer, not a second run limit.
            run.allowAtLeast(kErrorReportGrace);
            duk_push_lstring(ctx, fileName.data(), fileName.size());
            reportError(ctx);
        });
        doneBorrowing(*heap);
        return ok;
        },
        true);
}

void ScriptContext::dispatchEvent(const std::string& type) {
    const std::shared_ptr<Heap> heap = heap_;
    runOnPage(*heap, [heap, type] {
        HeapRun run(heap);
        protect(heap->ctx, [&](duk_context* ctx) {
            duk_push_lstring(ctx, type.data(), type.size());
            dispatchFromOutside(ctx);
        });
    });
}

}  // namespace platform
