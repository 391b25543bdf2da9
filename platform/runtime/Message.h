// Typed messaging over the boxed convention: box/unbox, msgSend, implementations
// made from member functions and lambdas, and the class registration macros.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "platform/runtime/NSObject.h"
#include "platform/runtime/Runtime.h"
#include "platform/runtime/Value.h"

// The interned selector of a literal name, looked up once per call site.
#define QV_SEL(name)                                    \
    ([]() -> SEL {                                      \
        static const SEL qv_sel = ::sel_registerName(name); \
        return qv_sel;                                  \
    }())

namespace platform::rt {

// --- boxing -------------------------------------------------------------------

[[noreturn]] void throwTypeMismatch(const Value& value, const char* expected);
[[noreturn]] void throwArityMismatch(NSObject* receiver, SEL cmd, size_t expected, size_t given);
[[noreturn]] void throwReceiverMismatch(NSObject* receiver, SEL cmd, const char* expected);
// The owning pointer of a live object (non-owning for class objects); throws
// when the object is not held by a shared_ptr.
std::shared_ptr<NSObject> retainedObject(NSObject* object);
std::shared_ptr<NSObject> classObjectPointer(Class cls);

template <class T> struct IsSharedPtr : std::false_type {};
template <class T> struct IsSharedPtr<std::shared_ptr<T>> : std::true_type { using Element = T; };
template <class T> struct IsWeakPtr : std::false_type {};
template <class T> struct IsWeakPtr<std::weak_ptr<T>> : std::true_type { using Element = T; };
template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type { using Element = T; };
template <class T> struct IsFunction : std::false_type {};
template <class Sig> struct IsFunction<std::function<Sig>> : std::true_type { using Signature = Sig; };
template <class T> inline constexpr bool kIsObjectPointer =
    std::is_pointer_v<T> && std::is_base_of_v<NSObject, std::remove_cv_t<std::remove_pointer_t<T>>>;
template <class T> inline constexpr bool kAlwaysFalse = false;

template <class T>
Value box(T&& v) {
    using D = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<D, Value>) {
        return std::forward<T>(v);
    } else if constexpr (std::is_same_v<D, std::nullptr_t>) {
        return Value();
    } else if constexpr (std::is_same_v<D, bool>) {
        return Value(v);
    } else if constexpr (std::is_same_v<D, Class>) {
        return Value(classObjectPointer(v));
    } else if constexpr (std::is_same_v<D, SEL>) {
        return Value(RawPointer{v, &typeid(SEL)});
    } else if constexpr (std::is_enum_v<D> || std::is_integral_v<D>) {
        return Value(static_cast<int64_t>(v));
    } else if constexpr (std::is_floating_point_v<D>) {
        return Value(static_cast<double>(v));
    } else if constexpr (std::is_same_v<D, std::string>) {
        return Value(std::forward<T>(v));
    } else if constexpr (std::is_convertible_v<D, std::string_view>) {
        return Value(std::string(std::string_view(v)));
    } else if constexpr (IsSharedPtr<D>::value) {
        return Value(std::shared_ptr<NSObject>(std::forward<T>(v)));
    } else if constexpr (IsWeakPtr<D>::value) {
        return Value(std::weak_ptr<NSObject>(v));
    } else if constexpr (IsFunction<D>::value) {
        if (!v) return Value();
        return Value(BlockValue(D(std::forward<T>(v))));
    } else if constexpr (IsOptional<D>::value) {
        if (!v) return Value();
        return box(*std::forward<T>(v));
    } else if constexpr (kIsObjectPointer<D>) {
        return v ? Value(retainedObject(const_cast<NSObject*>(static_cast<const NSObject*>(v)))) : Value();
    } else if constexpr (std::is_pointer_v<D>) {
        using P = std::remove_cv_t<std::remove_pointer_t<D>>;
        if constexpr (std::is_void_v<P>) return Value(RawPointer{v, nullptr});
        else return Value(RawPointer{v, &typeid(P*)});
    } else {
        static_assert(kAlwaysFalse<D>, "this type cannot travel in a message");
    }
}

// Boxes v straight into the next slot of args.
template <class T>
void pushBoxed(Args& args, T&& v) {
    args.emplace([&]() -> Value { return box(std::forward<T>(v)); });
}

// A remembered cast: the object's dynamic type in the high bits, the offset
// from the object to its E part in the low 16; 0 when it cannot be packed.
inline uint64_t packCast(const std::type_info* type, ptrdiff_t offset) {
    auto address = reinterpret_cast<uintptr_t>(type);
    if ((address >> 48) != 0 || offset < INT16_MIN || offset > INT16_MAX) return 0;
    return (static_cast<uint64_t>(address) << 16) | static_cast<uint16_t>(offset);
}

// The object as E* through a remembered cast, or nullptr when it was made for
// another dynamic type.
template <class E>
E* applyCast(NSObject* object, const std::type_info* type, uint64_t cached) {
    if (!cached || (cached >> 16) != reinterpret_cast<uintptr_t>(type)) return nullptr;
    return reinterpret_cast<E*>(reinterpret_cast<char*>(object) + static_cast<int16_t>(cached & 0xffff));
}

// An object as E*, or nullptr. The casts for the last two dynamic types seen
// are remembered per E (a class and its mutable subclass often alternate),
// so that passing the same kinds of object again costs no dynamic_cast.
template <class E>
E* castObject(NSObject* object) {
    if (!object) return nullptr;
    static std::atomic<uint64_t> last[2] = {0, 0};
    static std::atomic<unsigned> next{0};
    const std::type_info* type = &typeid(*object);
    for (auto& slot : last)
        if (E* cast = applyCast<E>(object, type, slot.load(std::memory_order_relaxed))) return cast;
    E* cast = dynamic_cast<E*>(object);
    if (!cast) return nullptr;
    if (uint64_t packed = packCast(type, reinterpret_cast<char*>(cast) - reinterpret_cast<char*>(object)))
        last[next.fetch_add(1, std::memory_order_relaxed) & 1].store(packed, std::memory_order_relaxed);
    return cast;
}

// A parameter of these types taken as const T& binds to what the boxed argument holds:
// the arguments outlive the call, and a copy of a block or a string may allocate.
template <class T>
inline constexpr bool kUnboxesInPlace =
    std::is_same_v<T, Value> || std::is_same_v<T, std::string> || IsFunction<T>::value;

// The empty T that a nil argument binds to. Never destroyed: a thread may still send
// while the process exits.
template <class T>
const T& emptyArgument() {
    static const T* empty = new T();
    return *empty;
}

template <class T>
    requires kUnboxesInPlace<T>
const T& unboxInPlace(const Value& v) {
    if constexpr (std::is_same_v<T, Value>) {
        return v;
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (auto* s = v.stringValue()) return *s;
        if (v.kind() == Value::Kind::Nil) return emptyArgument<T>();
        throwTypeMismatch(v, "string");
    } else {
        if (v.kind() == Value::Kind::Nil) return emptyArgument<T>();
        auto* b = v.blockValue();
        auto* f = b ? b->get<typename IsFunction<T>::Signature>() : nullptr;
        if (!f) throwTypeMismatch(v, typeid(T).name());
        return *f;
    }
}

template <class T>
T unbox(const Value& v) {
    using K = Value::Kind;
    if constexpr (kUnboxesInPlace<T>) {
        return unboxInPlace<T>(v);
    } else if constexpr (std::is_same_v<T, bool>) {
        if (auto* b = v.boolValue()) return *b;
        if (auto* i = v.integerValue()) return *i != 0;
        if (v.kind() == K::Nil) return false;
        throwTypeMismatch(v, "bool");
    } else if constexpr (std::is_same_v<T, Class>) {
        if (v.isNil()) return nullptr;
        auto o = v.object();
        if (Class c = o ? objectAsClass(o.get()) : nullptr) return c;
        throwTypeMismatch(v, "Class");
    } else if constexpr (std::is_same_v<T, SEL>) {
        if (v.kind() == K::Nil) return nullptr;
        auto* p = v.pointerValue();
        if (p && p->type && *p->type == typeid(SEL)) return static_cast<SEL>(p->ptr);
        throwTypeMismatch(v, "SEL");
    } else if constexpr (std::is_enum_v<T> || std::is_integral_v<T>) {
        if (auto* i = v.integerValue()) return static_cast<T>(*i);
        if (auto* b = v.boolValue()) return static_cast<T>(*b ? 1 : 0);
        if (v.kind() == K::Nil) return static_cast<T>(0);
        throwTypeMismatch(v, "integer");
    } else if constexpr (std::is_floating_point_v<T>) {
        if (auto* d = v.doubleValue()) return static_cast<T>(*d);
        if (auto* i = v.integerValue()) return static_cast<T>(*i);
        if (v.kind() == K::Nil) return T(0);
        throwTypeMismatch(v, "double");
    } else if constexpr (IsOptional<T>::value) {
        if (v.isNil()) return std::nullopt;
        return unbox<typename IsOptional<T>::Element>(v);
    } else if constexpr (IsSharedPtr<T>::value) {
        using E = typename IsSharedPtr<T>::Element;
        if (v.isNil()) return nullptr;
        auto o = v.object();
        if (!o) throwTypeMismatch(v, typeid(E).name());
        if constexpr (std::is_same_v<E, NSObject>) {
            return o;
        } else {
            E* cast = castObject<E>(o.get());
            if (!cast) throwTypeMismatch(v, typeid(E).name());
            return std::shared_ptr<E>(std::move(o), cast);
        }
    } else if constexpr (IsWeakPtr<T>::value) {
        return T(unbox<std::shared_ptr<typename IsWeakPtr<T>::Element>>(v));
    } else if constexpr (kIsObjectPointer<T>) {
        // The object stays alive while the Value that holds it does.
        using E = std::remove_pointer_t<T>;
        if (v.isNil()) return nullptr;
        auto o = v.object();
        T cast = castObject<E>(o.get());
        if (!cast) throwTypeMismatch(v, typeid(E).name());
        return cast;
    } else if constexpr (std::is_pointer_v<T>) {
        using P = std::remove_cv_t<std::remove_pointer_t<T>>;
        if (v.kind() == K::Nil) return nullptr;
        auto* p = v.pointerValue();
        if (p && (std::is_void_v<P> || !p->type || *p->type == typeid(P*))) {
            return static_cast<T>(const_cast<void*>(p->ptr));
        }
        throwTypeMismatch(v, typeid(P*).name());
    } else {
        static_assert(kAlwaysFalse<T>, "this type cannot travel in a message");
    }
}

// The argument for a body's parameter of type P.
template <class P>
decltype(auto) argument(const Value& v) {
    using T = std::remove_cvref_t<P>;
    if constexpr (std::is_lvalue_reference_v<P> && kUnboxesInPlace<T>) return unboxInPlace<T>(v);
    else return unbox<T>(v);
}

// A send's result as R: a string or object is moved out of it, as nothing reads it after.
template <class R>
R unboxResult(Value& v) {
    if constexpr (std::is_same_v<R, Value>) {
        return std::move(v);
    } else {
        if constexpr (std::is_same_v<R, std::string>) {
            if (std::string* s = v.takeableString()) return std::move(*s);
        } else if constexpr (IsSharedPtr<R>::value) {
            using E = typename IsSharedPtr<R>::Element;
            if (std::shared_ptr<NSObject>* o = v.takeableObject()) {
                if constexpr (std::is_same_v<E, NSObject>) {
                    return std::move(*o);
                } else {
                    if (E* cast = castObject<E>(o->get())) return std::shared_ptr<E>(std::move(*o), cast);
                }
            }
        }
        return unbox<R>(v);
    }
}

// --- unboxed sends -------------------------------------------------------------

// What an argument travels as in a send that skips boxing. A number travels as what
// box() would make of it (bool as bool, other integers and enums as int64_t, floating
// point as double), so that the body sees what unbox() would have given it. An object
// travels as the sender holds it (a shared_ptr by reference, a pointer as it is), and
// reaches only a body taking that very type: no copy of its owner's count on the way.
struct NotUnboxed {};
template <class D>
auto unboxedTypeOf() {
    if constexpr (std::is_same_v<D, bool>) return std::type_identity<bool>{};
    else if constexpr (std::is_enum_v<D> || std::is_integral_v<D>) return std::type_identity<int64_t>{};
    else if constexpr (std::is_floating_point_v<D>) return std::type_identity<double>{};
    else if constexpr (IsSharedPtr<D>::value) return std::type_identity<const D&>{};
    else if constexpr (std::is_same_v<D, Class>) return std::type_identity<NotUnboxed>{};  // boxed as a class object
    else if constexpr (kIsObjectPointer<D>) return std::type_identity<D>{};
    else return std::type_identity<NotUnboxed>{};
}
template <class T>
using Unboxed = typename decltype(unboxedTypeOf<std::remove_cvref_t<T>>())::type;
template <class T> inline constexpr bool kTravelsUnboxed = !std::is_same_v<Unboxed<T>, NotUnboxed>;
// Results travel unboxed only as numbers: an object result is made by the body.
template <class T> inline constexpr bool kResultTravelsUnboxed = std::is_arithmetic_v<Unboxed<T>>;
// A message whose result (or void) and arguments all travel unboxed.
template <class R, class... A>
inline constexpr bool kUnboxedMessage =
    (std::is_void_v<R> || kResultTravelsUnboxed<R>) && (kTravelsUnboxed<A> && ...);
template <class R> using UnboxedResult = std::conditional_t<std::is_void_v<R>, void, Unboxed<R>>;

// An unboxed argument as the body's parameter of type A takes it.
template <class A, class U>
decltype(auto) passUnboxed(U&& u) {
    if constexpr (std::is_arithmetic_v<std::remove_cvref_t<U>>) return static_cast<std::remove_cvref_t<A>>(u);
    else return static_cast<U&&>(u);
}

// One address per unboxed signature: a send calls an implementation's typed body
// only when its own signature is the body's.
template <class R, class... A> struct UnboxedSignatureTag {
    static constexpr char tag = 0;
};
template <class R, class... A>
const void* unboxedSignature() {
    return &UnboxedSignatureTag<UnboxedResult<R>, Unboxed<A>...>::tag;
}
template <class R, class... A>
using UnboxedBody = UnboxedResult<R> (*)(const objc_imp* imp, NSObject* receiver, SEL cmd, Unboxed<A>... args);

// --- type encodings -----------------------------------------------------------

template <class T>
constexpr const char* typeCode() {
    using D = std::remove_cvref_t<T>;
    if constexpr (std::is_void_v<D>) return "v";
    else if constexpr (std::is_same_v<D, bool>) return "B";
    else if constexpr (std::is_same_v<D, Class>) return "#";
    else if constexpr (std::is_same_v<D, SEL>) return ":";
    else if constexpr (std::is_same_v<D, char> || std::is_same_v<D, signed char>) return "c";
    else if constexpr (std::is_same_v<D, unsigned char>) return "C";
    else if constexpr (std::is_same_v<D, short>) return "s";
    else if constexpr (std::is_same_v<D, unsigned short>) return "S";
    else if constexpr (std::is_same_v<D, int> || std::is_enum_v<D>) return "i";
    else if constexpr (std::is_same_v<D, unsigned>) return "I";
    else if constexpr (std::is_integral_v<D> && std::is_signed_v<D>) return "q";
    else if constexpr (std::is_integral_v<D>) return "Q";
    else if constexpr (std::is_same_v<D, float>) return "f";
    else if constexpr (std::is_floating_point_v<D>) return "d";
    else if constexpr (IsFunction<D>::value) return "@?";
    else if constexpr (std::is_pointer_v<D> && !kIsObjectPointer<D>) return "^v";
    else return "@";
}

template <class R, class... A>
std::string typeEncoding() {
    std::string out = typeCode<R>();
    out += "@:";
    ((out += typeCode<A>()), ...);
    return out;
}

// --- implementations ----------------------------------------------------------

// Receiver conversion for implementation bodies: NSObject*, T*, shared_ptr<T> or Class.
// The casts of receivers whose dynamic type is not E itself, remembered per
// implementation so that a send does not pay for a dynamic_cast each time. The slots
// are looked at inline, a compare each (a call site whose receivers take turns among
// four classes would otherwise leave the body for three of them); the dynamic_cast and
// the remembering stay out of line.
template <class E>
[[gnu::noinline]] E* castAndRememberReceiver(const objc_imp* imp, NSObject* receiver, SEL cmd,
                                              const std::type_info* type) {
    E* cast = dynamic_cast<E*>(receiver);
    if (!cast) throwReceiverMismatch(receiver, cmd, typeid(E).name());
    if (imp) {
        if (uint64_t packed = packCast(type, reinterpret_cast<char*>(cast) - reinterpret_cast<char*>(receiver)))
            imp->receiverCasts[imp->nextReceiverCast.fetch_add(1, std::memory_order_relaxed) %
                               objc_imp::kReceiverCasts]
                .store(packed, std::memory_order_relaxed);
    }
    return cast;
}

template <class E>
E* cachedReceiverCast(const objc_imp* imp, NSObject* receiver, SEL cmd, const std::type_info* type) {
    if (imp) {
        // One compare a slot: the packed type is matched before the offset is applied.
        const uint64_t wanted = reinterpret_cast<uintptr_t>(type);
        for (const auto& slot : imp->receiverCasts) {
            uint64_t cached = slot.load(std::memory_order_relaxed);
            if ((cached >> 16) == wanted && cached)
                return reinterpret_cast<E*>(reinterpret_cast<char*>(receiver) + static_cast<int16_t>(cached & 0xffff));
        }
    }
    return castAndRememberReceiver<E>(imp, receiver, cmd, type);
}

template <class P>
decltype(auto) castReceiver(NSObject* receiver, SEL cmd, const objc_imp* imp = nullptr) {
    using D = std::remove_cvref_t<P>;
    if constexpr (std::is_same_v<D, Class>) {
        Class c = objectAsClass(receiver);
        if (!c) throwReceiverMismatch(receiver, cmd, "a class");
        return c;
    } else if constexpr (IsSharedPtr<D>::value) {
        using E = typename IsSharedPtr<D>::Element;
        E* typed = castReceiver<E*>(receiver, cmd, imp);
        return std::shared_ptr<E>(retainedObject(receiver), typed);
    } else {
        static_assert(kIsObjectPointer<D>, "a receiver is an object pointer, shared_ptr or Class");
        using E = std::remove_cv_t<std::remove_pointer_t<D>>;
        if constexpr (std::is_same_v<E, NSObject>) {
            return receiver;
        } else {
            const std::type_info* type = &typeid(*receiver);
            if (type == &typeid(E)) return static_cast<E*>(receiver);
            return cachedReceiverCast<E>(imp, receiver, cmd, type);
        }
    }
}

template <class R, class F>
Value callBoxed(F&& f) {
    if constexpr (std::is_void_v<R>) {
        f();
        return Value();
    } else {
        return box(f());
    }
}

// Recv: the body's receiver parameter, or void when the body takes none.
template <class R, class Recv, class Call, class... A>
struct ImpAdapter {
    static Value invoke(const objc_imp* imp, NSObject* receiver, SEL cmd, Args& args) {
        if (args.size() != sizeof...(A)) throwArityMismatch(receiver, cmd, sizeof...(A), args.size());
        const Call& call = *static_cast<const Call*>(imp->context);
        return run(imp, call, receiver, cmd, args, std::index_sequence_for<A...>{});
    }

    template <size_t... I>
    static Value run(const objc_imp* imp, const Call& call, NSObject* receiver, SEL cmd, Args& args,
                     std::index_sequence<I...>) {
        static_assert(((!std::is_lvalue_reference_v<A> || std::is_const_v<std::remove_reference_t<A>>) && ...),
                      "message arguments are passed by value or const reference");
        if constexpr (std::is_void_v<Recv>) {
            (void)imp;
            (void)receiver;
            (void)cmd;
            return callBoxed<R>([&]() -> decltype(auto) { return call(argument<A>(args[I])...); });
        } else {
            decltype(auto) self = castReceiver<Recv>(receiver, cmd, imp);
            return callBoxed<R>(
                [&]() -> decltype(auto) { return call(self, argument<A>(args[I])...); });
        }
    }

    static UnboxedResult<R> invokeUnboxed(const objc_imp* imp, NSObject* receiver, SEL cmd, Unboxed<A>... args) {
        const Call& call = *static_cast<const Call*>(imp->context);
        if constexpr (std::is_void_v<Recv>) {
            (void)receiver;
            (void)cmd;
            return static_cast<UnboxedResult<R>>(call(passUnboxed<A>(args)...));
        } else {
            decltype(auto) self = castReceiver<Recv>(receiver, cmd, imp);
            return static_cast<UnboxedResult<R>>(call(self, passUnboxed<A>(args)...));
        }
    }
};

// Keeps the context for as long as the process runs. typedBody: the body taking
// the arguments unboxed (an UnboxedBody of typedSignature), or null.
IMP makeImp(objc_imp::Body body, std::shared_ptr<const void> context, int arity,
            const void* typedSignature = nullptr, void (*typedBody)() = nullptr);
// An implementation whose body sees the boxed arguments (arity -1: any count).
IMP boxedImp(std::function<Value(NSObject* self, SEL cmd, Args& args)> body, int arity = -1);

template <class Recv, class R, class Call, class... A>
IMP impFromCall(Call call) {
    using Adapter = ImpAdapter<R, Recv, Call, A...>;
    const void* typedSignature = nullptr;
    void (*typedBody)() = nullptr;
    if constexpr (kUnboxedMessage<R, A...>) {
        typedSignature = unboxedSignature<R, A...>();
        typedBody = reinterpret_cast<void (*)()>(&Adapter::invokeUnboxed);
    }
    return makeImp(&Adapter::invoke, std::make_shared<const Call>(std::move(call)), static_cast<int>(sizeof...(A)),
                   typedSignature, typedBody);
}

template <class F> struct CallTraits;
template <class C, class R, class P, class... A>
struct CallTraits<R (C::*)(P, A...) const> {
    using Receiver = P;
    using Result = R;
    template <class Call> static IMP make(Call call) { return impFromCall<P, R, Call, A...>(std::move(call)); }
    static std::string types() { return typeEncoding<R, A...>(); }
};
template <class C, class R, class P, class... A>
struct CallTraits<R (C::*)(P, A...)> : CallTraits<R (C::*)(P, A...) const> {};

// --- class registration -------------------------------------------------------

struct MemberSpec {
    enum class Kind { InstanceMethod, ClassMethod, Property, Protocol };
    Kind kind;
    std::string name;
    IMP imp = nullptr;
    std::string types;  // method type encoding or property attribute text
};

template <class M> struct MemberFunctionTraits;
template <class T, class R, class... A>
struct MemberFunctionTraits<R (T::*)(A...)> {
    template <class Self, class Call>
    static IMP make(Call call) {
        return impFromCall<Self*, R, Call, A...>(std::move(call));
    }
    static std::string types() { return typeEncoding<R, A...>(); }
};
template <class T, class R, class... A>
struct MemberFunctionTraits<R (T::*)(A...) const> : MemberFunctionTraits<R (T::*)(A...)> {};
template <class T, class R, class... A>
struct MemberFunctionTraits<R (T::*)(A...) noexcept> : MemberFunctionTraits<R (T::*)(A...)> {};

template <class F> struct StaticFunctionTraits;
template <class R, class... A>
struct StaticFunctionTraits<R (*)(A...)> {
    template <class Call> static IMP make(Call call) { return impFromCall<void, R, Call, A...>(std::move(call)); }
    static std::string types() { return typeEncoding<R, A...>(); }
};
template <class R, class... A>
struct StaticFunctionTraits<R (*)(Class, A...)> {
    template <class Call> static IMP make(Call call) { return impFromCall<Class, R, Call, A...>(std::move(call)); }
    static std::string types() { return typeEncoding<R, A...>(); }
};

// Self: the registering class (the body may be inherited from a base).
template <class Self, class M, class Call>
MemberSpec instanceMethod(const char* sel, Call call) {
    return {MemberSpec::Kind::InstanceMethod, sel, MemberFunctionTraits<M>::template make<Self>(std::move(call)),
            MemberFunctionTraits<M>::types()};
}
template <class F> struct ReceiverFunctionTraits;
template <class R, class P, class... A>
struct ReceiverFunctionTraits<R (*)(P, A...)> {
    template <class Call> static IMP make(Call call) { return impFromCall<P, R, Call, A...>(std::move(call)); }
    static std::string types() { return typeEncoding<R, A...>(); }
};

// An instance method whose body is a static function taking the receiver first
// (a replacement that an agent holder class lends to other classes).
template <class F, class Call>
MemberSpec receiverMethod(const char* sel, Call call) {
    return {MemberSpec::Kind::InstanceMethod, sel, ReceiverFunctionTraits<F>::make(std::move(call)),
            ReceiverFunctionTraits<F>::types()};
}
template <class F, class Call>
MemberSpec classMethod(const char* sel, Call call) {
    return {MemberSpec::Kind::ClassMethod, sel, StaticFunctionTraits<F>::make(std::move(call)),
            StaticFunctionTraits<F>::types()};
}
inline MemberSpec property(const char* name, const char* attributes) {
    return {MemberSpec::Kind::Property, name, nullptr, attributes};
}
inline MemberSpec protocol(const char* name) { return {MemberSpec::Kind::Protocol, name, nullptr, {}}; }

using InstanceFactory = std::shared_ptr<NSObject> (*)();
// Registers a C++ class (at load time, through QV_REGISTER_CLASS). imageAnchor
// is an address inside the defining image.
Class registerNativeClass(const char* name, Class superclass, const void* imageAnchor, InstanceFactory factory,
                          std::initializer_list<MemberSpec> members);

template <class T>
InstanceFactory factoryFor() {
    if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>) {
        return []() -> std::shared_ptr<NSObject> { return std::make_shared<T>(); };
    } else {
        return nullptr;
    }
}

// Runs a class's registration while the image loads.
struct LoadTimeRegistration {
    explicit LoadTimeRegistration(Class (*registrar)()) { registrar(); }
};

// A protocol with its method descriptions, registered once (an existing one is returned).
struct ProtocolMethod {
    const char* selector;
    const char* types;
    bool required;
    bool instance = true;
};
Protocol* defineProtocol(const char* name, std::initializer_list<ProtocolMethod> methods);

}  // namespace platform::rt

#define QV_PP_CAT2(a, b) a##b
#define QV_PP_CAT(a, b) QV_PP_CAT2(a, b)

// Members for QV_REGISTER_CLASS. A method names a member function of the class
// (its body; called non-virtually, so a subclass overrides a message by listing
// its own body for the selector).
#define QV_METHOD(selector, body)                                                    \
    ::platform::rt::instanceMethod<Self, decltype(&Self::body)>(                        \
        selector, [](Self* qv_self, auto&&... qv_args) -> decltype(auto) {           \
            return qv_self->Self::body(std::forward<decltype(qv_args)>(qv_args)...); \
        })
// A class method names a static member function; a first parameter of type
// Class receives the class that the message was sent to.
#define QV_CLASS_METHOD(selector, body)                                                  \
    ::platform::rt::classMethod<decltype(&Self::body)>(                                  \
        selector, [](auto&&... qv_args) -> decltype(auto) {                              \
            return Self::body(std::forward<decltype(qv_args)>(qv_args)...);              \
        })
// An instance method whose body is a static member function taking the receiver
// (NSObject*, T*, std::shared_ptr<T>) first: for bodies that run on other classes.
#define QV_RECEIVER_METHOD(selector, body)                                              \
    ::platform::rt::receiverMethod<decltype(&Self::body)>(                              \
        selector, [](auto&&... qv_args) -> decltype(auto) {                             \
            return Self::body(std::forward<decltype(qv_args)>(qv_args)...);             \
        })
#define QV_PROPERTY(name, attributes) ::platform::rt::property(name, attributes)
#define QV_PROTOCOL(name) ::platform::rt::protocol(name)

// Registers Type (declared with QV_OBJECT) under RuntimeName with the listed
// members; at global scope in the class's .cpp.
#define QV_REGISTER_CLASS_AS(Type, RuntimeName, Super, ...)                                          \
    Class Type::staticClass() {                                                                     \
        using Self = Type;                                                                          \
        static const char qv_image_anchor = 0;                                                      \
        static const Class qv_class = ::platform::rt::registerNativeClass(                          \
            RuntimeName, Super::staticClass(), &qv_image_anchor, ::platform::rt::factoryFor<Self>(), \
            {__VA_ARGS__});                                                                         \
        return qv_class;                                                                            \
    }                                                                                               \
    static const ::platform::rt::LoadTimeRegistration QV_PP_CAT(qv_load_registration_, __COUNTER__){  \
        &Type::staticClass};
#define QV_REGISTER_CLASS(Type, Super, ...) QV_REGISTER_CLASS_AS(Type, #Type, Super, __VA_ARGS__)

// --- typed sends ------------------------------------------------------------------

namespace platform::rt {

// The key of a receiver's class in a selector's cache: the runtime class when one
// was set, else the C++ type (whose runtime class is its nativeClass()). The two
// kinds of address never meet, and each names one class.
struct SendKey {
    static uintptr_t of(const NSObject* receiver) {
        if (Class cls = receiver->isa_.load(std::memory_order_acquire)) return reinterpret_cast<uintptr_t>(cls);
        return reinterpret_cast<uintptr_t>(&typeid(*receiver));
    }
};

// The implementation a send of sel to receiver runs: the selector's cache when it
// holds this class under the current method generation, else the miss.
inline IMP lookUpForSend(NSObject* receiver, SEL sel) {
    if (sel) {
        uintptr_t key = SendKey::of(receiver);
        const SendCache& cache = sel->cache;
        // Acquire loads of the fields keep the second read of the sequence after them.
        uint64_t sequence = cache.sequence.load(std::memory_order_acquire);
        uint64_t generation = cache.generation.load(std::memory_order_acquire);
        if (generation == methodGeneration.load(std::memory_order_acquire)) {
            for (const SendCache::Entry& entry : cache.entries) {
                if (entry.key.load(std::memory_order_acquire) != key) continue;
                IMP imp = entry.imp.load(std::memory_order_acquire);
                if (cache.sequence.load(std::memory_order_relaxed) == sequence && !(sequence & 1)) return imp;
                break;
            }
        }
    }
    return lookUpForSendMiss(receiver, sel);
}

// Runs imp for a message with boxed arguments and result. Out of line, so that a
// send site stays small enough to inline.
template <class R, class... A>
[[gnu::noinline]] R sendBoxed(IMP imp, NSObject* receiver, SEL cmd, A&&... args) {
    Args boxed;
    (pushBoxed(boxed, std::forward<A>(args)), ...);
    Value result = imp->body(imp, receiver, cmd, boxed);
    if constexpr (!std::is_void_v<R>) return unboxResult<R>(result);
}

// Runs imp for a message: numbers and objects go straight to a body that takes them
// as they are, anything else boxed.
template <class R, class... A>
R sendThrough(IMP imp, NSObject* receiver, SEL cmd, A&&... args) {
    if constexpr (kUnboxedMessage<R, A...>) {
        if (imp->typedSignature == unboxedSignature<R, A...>()) {
            auto body = reinterpret_cast<UnboxedBody<R, A...>>(imp->typedBody);
            return static_cast<R>(body(imp, receiver, cmd, static_cast<Unboxed<A>>(args)...));
        }
    }
    return sendBoxed<R>(imp, receiver, cmd, std::forward<A>(args)...);
}

}  // namespace platform::rt

template <class R = void, class... A>
R msgSend(NSObject* receiver, SEL sel, A&&... args) {
    if (!receiver) {
        if constexpr (std::is_void_v<R>) return;
        else return R{};
    }
    IMP imp = platform::rt::lookUpForSend(receiver, sel);
    return platform::rt::sendThrough<R>(imp, receiver, sel, std::forward<A>(args)...);
}

template <class R = void, class T, class... A>
R msgSend(const std::shared_ptr<T>& receiver, SEL sel, A&&... args) {
    return msgSend<R>(static_cast<NSObject*>(receiver.get()), sel, std::forward<A>(args)...);
}

template <class R = void, class... A>
R msgSend(Class receiver, SEL sel, A&&... args) {
    return msgSend<R>(platform::rt::classAsObject(receiver), sel, std::forward<A>(args)...);
}

// A send that starts its lookup at startClass (for a super call pass the
// superclass, or the superclass's metaclass for a class method).
template <class R = void, class... A>
R msgSendSuper(NSObject* receiver, Class startClass, SEL sel, A&&... args) {
    platform::Args boxed;
    (platform::rt::pushBoxed(boxed, std::forward<A>(args)), ...);
    platform::Value result = objc_msgSendSuperv(receiver, startClass, sel, boxed);
    if constexpr (!std::is_void_v<R>) return platform::rt::unboxResult<R>(result);
}

// Calls an implementation as a message would (a replacement calling the
// implementation it captured).
template <class R = void, class... A>
R callImp(IMP imp, NSObject* receiver, SEL cmd, A&&... args) {
    if (imp && receiver) return platform::rt::sendThrough<R>(imp, receiver, cmd, std::forward<A>(args)...);
    platform::Args boxed;
    (platform::rt::pushBoxed(boxed, std::forward<A>(args)), ...);
    platform::Value result = platform::rt::callImpBoxed(imp, receiver, cmd, boxed);
    if constexpr (!std::is_void_v<R>) return platform::rt::unboxResult<R>(result);
}

// An implementation from a lambda whose first parameter is the receiver
// (NSObject*, T*, std::shared_ptr<T> or Class) followed by the message's arguments.
template <class F>
IMP imp_implementationWithBlock(F block) {
    return platform::rt::CallTraits<decltype(&F::operator())>::make(std::move(block));
}
namespace platform::rt {
// The type encoding of a message with the lambda's arguments and result.
template <class F>
std::string blockTypeEncoding() {
    return CallTraits<decltype(&F::operator())>::types();
}
}  // namespace platform::rt
