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
    const std::shared_ptr<Heap> heap = heap_;
    return ScriptValue(onPage<std::shared_ptr<ScriptValue::Ref>>(*heap, nullptr, [heap, name] {
        HeapRun run(heap);
        auto result = newRef(heap);
        protect(heap->ctx, [&](duk_context* ctx) {
            duk_push_global_object(ctx);
            duk_push_lstring(ctx, name.data(), name.size());
            if (readMember(ctx)) keepTop(ctx, *result);
        });
        return heldOrNone(std::move(result));
    }));
}

bool ScriptContext::isDefined(const std::string& name) {
    const std::shared_ptr<Heap> heap = heap_;
    return onPage(*heap, false, [heap, name] {
        HeapRun run(heap);
        bool defined = false;
        protect(heap->ctx, [&](duk_context* ctx) {
            duk_push_global_object(ctx);
            duk_push_lstring(ctx, name.data(), name.size());
            defined = qvmo_script_has_defined(ctx) != 0;
        });
        return defined;
    });
}

namespace script {

void reportException(ScriptContext::Heap& heap, std::shared_ptr<ScriptValue::Ref> exception) {
    if (!heap.owner.load() || !heap.exceptionHandler) return;
    const std::shared_ptr<const ScriptContext::ExceptionHandler> handler = heap.exceptionHandler;
    // The page's thread waits in askApp until the handler has returned: `heap` lives.
    askApp(heap, [&heap, handler, exception = std::move(exception)] {
        ScriptContext* owner = heap.owner.load();
        if (!owner) return;
        try {
            (*handler)(*owner, ScriptAccess::make(exception));
        } catch (...) {
            // The app's own failure: the page's run has nothing to do with it.
        }
    });
}

}  // namespace script

void ScriptContext::setExceptionHandler(ExceptionHandler handler) {
    const std::shared_ptr<Heap> heap = heap_;
    std::shared_ptr<const ExceptionHandler> kept;
    if (handler) kept = std::make_shared<const ExceptionHandler>(std::move(handler));
    runOnPage(*heap, [heap, kept] { heap->exceptionHandler = kept; });
}

ScriptValue ScriptContext::evaluate(const std::string& source) {
    const std::shared_ptr<Heap> heap = heap_;
    // The source is read where it is, until the engine has its copy (runOnPage's borrowing).
    return ScriptValue(onPage<std::shared_ptr<ScriptValue::Ref>>(
        *heap, nullptr,
        [heap, text = &source] {
            HeapRun run(heap);
            auto result = newRef(heap);
            auto exception = newRef(heap);
            bool threw = false;
            protect(heap->ctx, [&](duk_context* ctx) {
                duk_push_lstring(ctx, text->data(), text->size());
                doneBorrowing(*heap);
                threw = duk_peval(ctx) != 0;
                keepTop(ctx, threw ? *exception : *result);
            });
            doneBorrowing(*heap);
            if (!threw) return heldOrNone(std::move(result));
            reportException(*heap, heldOrNone(std::move(exception)));
            return std::shared_ptr<ScriptValue::Ref>();
        },
        true));
}

void ScriptContext::setTiming(const std::string& member, double epochMs) {
    const std::shared_ptr<Heap> heap = heap_;
    runOnPage(*heap, [heap, member, epochMs] {
        HeapRun run(heap);
        // Page work, no step of the app's own: the loader's object is the page's
        // performance.timing, which the page can grow to its budget. Past the budget the member
        // keeps what it had.
        protect(heap->ctx, [&](duk_context* ctx) {
            duk_push_heap_stash(ctx);
            duk_get_prop_string(ctx, -1, kTiming);
            duk_push_lstring(ctx, member.data(), member.size());
            duk_push_number(ctx, epochMs);
            duk_safe_call(ctx, defineOwnForced, nullptr, 3, 1);
        });
    });
}

// The task holds the context weakly: a context the app has let go is not kept by what it queued,
// and a task that finds it gone runs neither page code nor a native.
void ScriptContext::post(std::function<void(ScriptContext&)> work, std::function<void(bool)> done) {
    auto ran = std::make_shared<bool>(false);  // written on the page's thread before its answer is posted
    std::function<void(bool)> answer;
    if (done) answer = [done = std::move(done), ran](bool answered) { done(answered && *ran); };
    postToPage(
        *heap_,
        [weak = weak_from_this(), work = std::move(work), ran] {
            const std::shared_ptr<ScriptContext> self = weak.lock();
            if (!self) return;
            work(*self);
            *ran = true;
        },
        std::move(answer));
}

}  // namespace platform
