// Values handed to C++: each is kept alive in the heap stash under a numbered key ("refs")
// for as long as a ScriptValue names it, and its handle keeps the heap. A read runs on the
// page's thread, in a run of its own or in the run it is made from (a native's reads); what
// it runs of the page (a getter, a conversion) is page code, in a protected call: a read
// never throws, and gives undefined or nullopt when the page's code did or the page did not
// answer.
#include <algorithm>
#include <cmath>
#include <exception>

#include "platform/kits/ScriptInternal.h"

namespace platform {

using namespace script;

namespace {

// A safe call runs in its caller's value stack frame, not a frame of its own: inside a
// native function index 0 is that function's first argument, so these address the
// values they are given from the top.
duk_ret_t getProperty(duk_context* ctx, void*) {
    duk_get_prop(ctx, -2);  // [object key] -> [object value]
    return 1;
}

duk_ret_t coerceNumber(duk_context* ctx, void*) {
    duk_to_number(ctx, -1);
    return 1;
}

// Pushes the held value and runs `coerce` on it under protection; false when it threw.
// Leaves the result (or the error) on the stack. Inside a protected body.
bool coerceHeld(duk_context* ctx, const ScriptValue::Ref& ref, duk_safe_call_function coerce) {
    ref.push(ctx);
    return duk_safe_call(ctx, coerce, nullptr, 1, 1) == DUK_EXEC_SUCCESS;
}

}  // namespace

namespace script {

std::shared_ptr<ScriptValue::Ref> newRef(const std::shared_ptr<ScriptContext::Heap>& heap) {
    auto ref = std::make_shared<ScriptValue::Ref>();
    ref->heap = heap;
    return ref;
}

std::shared_ptr<ScriptValue::Ref> heldOrNone(std::shared_ptr<ScriptValue::Ref> ref) {
    return ref->id ? std::move(ref) : nullptr;
}

void keepTop(duk_context* ctx, ScriptValue::Ref& ref) {
    if (duk_is_null_or_undefined(ctx, -1)) return;
    const uint32_t id = ++ref.heap->nextRef;
    duk_push_heap_stash(ctx);
    duk_get_prop_string(ctx, -1, kRefs);
    duk_dup(ctx, -3);
    duk_put_prop_index(ctx, -2, id);
    duk_pop_2(ctx);
    ref.type = duk_get_type(ctx, -1);
    ref.id = id;
}

bool readMember(duk_context* ctx) { return duk_safe_call(ctx, getProperty, nullptr, 2, 1) == DUK_EXEC_SUCCESS; }

void pushOwnDataValue(duk_context* ctx, duk_idx_t object) {
    object = duk_normalize_index(ctx, object);
    duk_get_prop_desc(ctx, object, 0);  // an object of the step's making, or undefined
    if (!duk_is_object(ctx, -1)) return;
    // Bare, so that the read of its value finds no inherited member of the page's.
    duk_push_undefined(ctx);
    duk_set_prototype(ctx, -2);
    duk_get_prop_string(ctx, -1, "value");
    duk_remove(ctx, -2);
}

duk_ret_t coerceString(duk_context* ctx, void*) {
    duk_to_string(ctx, -1);
    return 1;
}

}  // namespace script

// Wherever the last handle goes, the value leaves the stash at the page's next job, never
// with a wait for the page.
ScriptValue::Ref::~Ref() {
    if (id) releaseLater(*heap, id);
}

void ScriptValue::Ref::push(duk_context* ctx) const {
    duk_push_heap_stash(ctx);
    duk_get_prop_string(ctx, -1, kRefs);
    duk_get_prop_index(ctx, -1, id);
    duk_replace(ctx, -3);
    duk_pop(ctx);
}

ScriptValue::ScriptValue() = default;
ScriptValue::~ScriptValue() = default;
ScriptValue::ScriptValue(const ScriptValue& other) = default;
ScriptValue& ScriptValue::operator=(const ScriptValue& other) = default;
ScriptValue::ScriptValue(std::shared_ptr<Ref> ref) : ref_(std::move(ref)) {}

bool ScriptValue::isUndefined() const { return !ref_; }

bool ScriptValue::isString() const { return ref_ && ref_->type == DUK_TYPE_STRING; }

bool ScriptValue::isNumber() const { return ref_ && ref_->type == DUK_TYPE_NUMBER; }

bool ScriptValue::isObject() const { return ref_ && ref_->type == DUK_TYPE_OBJECT; }

ScriptValue ScriptValue::property(const std::string& name) const {
    if (!ref_) return {};
    return ScriptValue(onPage<std::shared_ptr<Ref>>(*ref_->heap, nullptr, [ref = ref_, name] {
        HeapRun run(ref->heap);
        auto result = newRef(ref->heap);
        protect(ref->heap->ctx, [&](duk_context* ctx) {
            ref->push(ctx);
            if (!duk_is_object(ctx, -1)) return;
            duk_push_lstring(ctx, name.data(), name.size());
            if (readMember(ctx)) keepTop(ctx, *result);
        });
        return heldOrNone(std::move(result));
    }));
}

std::optional<double> ScriptValue::numberProperty(const std::string& name) const {
    if (!ref_) return std::nullopt;
    return onPage<std::optional<double>>(*ref_->heap, std::nullopt, [ref = ref_, name] {
        HeapRun run(ref->heap);
        std::optional<double> result;
        protect(ref->heap->ctx, [&](duk_context* ctx) {
            ref->push(ctx);
            if (!duk_is_object(ctx, -1)) return;
            duk_push_lstring(ctx, name.data(), name.size());
            if (readMember(ctx) && duk_is_number(ctx, -1)) result = duk_get_number(ctx, -1);
        });
        return result;
    });
}

std::vector<std::optional<double>> ScriptValue::numberProperties(const std::vector<std::string>& names) const {
    std::vector<std::optional<double>> none(names.size());
    if (!ref_) return none;
    return onPage(*ref_->heap, none, [ref = ref_, names] {
        HeapRun run(ref->heap);
        std::vector<std::optional<double>> result(names.size());
        protect(ref->heap->ctx, [&](duk_context* ctx) {
            ref->push(ctx);
            if (!duk_is_object(ctx, -1)) return;
            for (size_t i = 0; i < names.size(); ++i) {
                duk_dup_top(ctx);
                duk_push_lstring(ctx, names[i].data(), names[i].size());
                if (readMember(ctx) && duk_is_number(ctx, -1)) result[i] = duk_get_number(ctx, -1);
                duk_pop(ctx);
            }
        });
        return result;
    });
}

std::vector<ScriptDataMember> ScriptValue::ownDataMembers(const std::vector<std::string>& names,
                                                         size_t maxTextBytes) const {
    std::vector<ScriptDataMember> none(names.size());
    if (!isObject()) return none;
    return onPage(*ref_->heap, none, [ref = ref_, names, maxTextBytes] {
        HeapRun run(ref->heap);
        std::vector<ScriptDataMember> result(names.size());
        protectAppStep(ref->heap->ctx, [&](duk_context* ctx) {
            ref->push(ctx);
            const duk_idx_t object = duk_get_top_index(ctx);
            for (size_t i = 0; i < names.size(); ++i) {
                duk_push_lstring(ctx, names[i].data(), names[i].size());
                pushOwnDataValue(ctx, object);
                if (duk_is_number(ctx, -1)) result[i].number = duk_get_number(ctx, -1);
                duk_size_t length = 0;
                const char* text = duk_is_string(ctx, -1) ? duk_get_lstring(ctx, -1, &length) : nullptr;
                // Copied while the text is on the stack; a C++ exception must not cross the engine.
                try {
                    if (text) result[i].text.emplace(text, std::min<size_t>(length, maxTextBytes));
                } catch (...) {
                }
                duk_pop(ctx);
            }
        });
        return result;
    });
}

std::optional<std::string> ScriptValue::toString() const {
    if (!ref_) return std::nullopt;
    return onPage<std::optional<std::string>>(*ref_->heap, std::nullopt, [ref = ref_] {
        HeapRun run(ref->heap);
        const char* text = nullptr;
        duk_size_t length = 0;
        std::optional<std::string> result;
        protect(ref->heap->ctx, [&](duk_context* ctx) {
            if (!coerceHeld(ctx, *ref, coerceString)) return;
            text = duk_get_lstring(ctx, -1, &length);
            // Copied while the text is on the stack; a C++ exception must not cross the engine.
            try {
                result.emplace(text, length);
            } catch (...) {
            }
        });
        return result;
    });
}

std::optional<double> ScriptValue::toDouble() const {
    if (!ref_) return std::nullopt;
    return onPage<std::optional<double>>(*ref_->heap, std::nullopt, [ref = ref_] {
        HeapRun run(ref->heap);
        std::optional<double> result;
        protect(ref->heap->ctx, [&](duk_context* ctx) {
            if (coerceHeld(ctx, *ref, coerceNumber)) result = duk_get_number(ctx, -1);
        });
        return result;
    });
}

std::optional<int32_t> ScriptValue::toInt32() const {
    std::optional<double> number = toDouble();
    if (!number) return std::nullopt;
    return scriptToInt32(*number);
}

int32_t scriptToInt32(double number) {
    if (!std::isfinite(number)) return 0;
    double wrapped = std::fmod(std::trunc(number), 4294967296.0);
    if (wrapped < 0) wrapped += 4294967296.0;
    return static_cast<int32_t>(static_cast<uint32_t>(wrapped));
}

}  // namespace platform
