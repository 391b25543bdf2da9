// Value and Args: the one boxed calling convention of the object runtime. Every
// implementation takes its arguments as Args and answers a Value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>

class NSObject;
struct objc_class;
struct objc_selector;
using Class = objc_class*;
using SEL = const objc_selector*;

namespace platform {

// A block: a std::function of some signature, shared, with its signature kept
// so that unboxing it as another signature fails instead of misbehaving.
class BlockValue {
public:
    template <class Sig>
    explicit BlockValue(std::function<Sig> fn)
        : fn_(std::make_shared<std::function<Sig>>(std::move(fn))), type_(&typeid(std::function<Sig>)) {}

    template <class Sig>
    const std::function<Sig>* get() const {
        return *type_ == typeid(std::function<Sig>) ? static_cast<const std::function<Sig>*>(fn_.get()) : nullptr;
    }
    const std::type_info& type() const { return *type_; }
    bool sameBlock(const BlockValue& other) const { return fn_ == other.fn_; }

private:
    std::shared_ptr<const void> fn_;
    const std::type_info* type_;
};

// A raw pointer with the type it was boxed as (nullptr type: untyped void*).
struct RawPointer {
    const void* ptr = nullptr;
    const std::type_info* type = nullptr;
};

class Value {
public:
    enum class Kind : uint8_t { Nil, Bool, Integer, Double, String, Object, Weak, Block, Pointer };

    Value() noexcept {}
    Value(std::nullptr_t) noexcept {}
    Value(bool v) noexcept : kind_(Kind::Bool) { held_.b = v; }
    Value(int64_t v) noexcept : kind_(Kind::Integer) { held_.i = v; }
    Value(double v) noexcept : kind_(Kind::Double) { held_.d = v; }
    Value(std::string v) noexcept : kind_(Kind::String) { new (&held_.s) std::string(std::move(v)); }
    Value(const char* v) : Value(std::string(v ? v : "")) {}
    template <class T>
        requires std::is_convertible_v<T*, NSObject*>
    Value(std::shared_ptr<T> v) noexcept {
        if (!v) return;
        new (&held_.o) std::shared_ptr<NSObject>(std::move(v));
        kind_ = Kind::Object;
    }
    template <class T>
        requires std::is_convertible_v<T*, NSObject*>
    Value(std::weak_ptr<T> v) noexcept : kind_(Kind::Weak) {
        new (&held_.w) std::weak_ptr<NSObject>(std::move(v));
    }
    Value(BlockValue v) noexcept : kind_(Kind::Block) { new (&held_.block) BlockValue(std::move(v)); }
    Value(RawPointer v) noexcept : kind_(Kind::Pointer) { held_.p = v; }

    // A number, nil or pointer is copied, moved and dropped as plain bytes, without
    // asking what it holds: most values a message boxes are of those kinds.
    Value(const Value& other) : kind_(other.kind_) {
        if (plain(kind_)) copyPlain(other);
        else copyHeld(other);
    }
    Value(Value&& other) noexcept : kind_(other.kind_) {
        if (plain(kind_)) copyPlain(other);
        else moveHeld(std::move(other));
    }
    Value& operator=(const Value& other) {
        if (this != &other) *this = Value(other);
        return *this;
    }
    Value& operator=(Value&& other) noexcept {
        if (this == &other) return *this;
        if (plain(kind_)) {
            this->~Value();
            new (this) Value(std::move(other));
            return *this;
        }
        // What was held goes after this holds the new value: its destructor may reach this one.
        Value old(std::move(*this));
        this->~Value();
        new (this) Value(std::move(other));
        return *this;
    }
    ~Value() {
        if (!plain(kind_)) dropHeld();
    }

    Kind kind() const { return kind_; }
    bool isNil() const;  // also a weak reference whose object is gone

    const bool* boolValue() const { return kind_ == Kind::Bool ? &held_.b : nullptr; }
    const int64_t* integerValue() const { return kind_ == Kind::Integer ? &held_.i : nullptr; }
    const double* doubleValue() const { return kind_ == Kind::Double ? &held_.d : nullptr; }
    const std::string* stringValue() const { return kind_ == Kind::String ? &held_.s : nullptr; }
    const BlockValue* blockValue() const { return kind_ == Kind::Block ? &held_.block : nullptr; }
    const RawPointer* pointerValue() const { return kind_ == Kind::Pointer ? &held_.p : nullptr; }
    // The object of an object or a live weak value; nullptr otherwise.
    std::shared_ptr<NSObject> object() const&;
    // The same from a value about to go, which gives up its reference instead of sharing it.
    std::shared_ptr<NSObject> object() && {
        if (kind_ == Kind::Object) return std::move(held_.o);
        return static_cast<const Value&>(*this).object();
    }
    const std::weak_ptr<NSObject>* weakValue() const { return kind_ == Kind::Weak ? &held_.w : nullptr; }
    // The held string or (strong) object, for an owner that moves it out and then drops
    // the value: a moved-from one is no longer what its kind says.
    std::string* takeableString() { return kind_ == Kind::String ? &held_.s : nullptr; }
    std::shared_ptr<NSObject>* takeableObject() { return kind_ == Kind::Object ? &held_.o : nullptr; }

    // Equal numbers, equal strings, the same block or pointer, objects equal by -isEqual:.
    bool equals(const Value& other) const;
    // Consistent with equals().
    uint64_t hashValue() const;
    // Kind and content, for error texts and -description.
    std::string describe() const;
    static const char* kindName(Kind kind);

private:
    static bool plain(Kind kind) { return kind < Kind::String || kind == Kind::Pointer; }
    void copyPlain(const Value& other) {
        static_assert(sizeof(RawPointer) >= sizeof(int64_t) && sizeof(RawPointer) >= sizeof(double));
        std::memcpy(static_cast<void*>(&held_), static_cast<const void*>(&other.held_), sizeof(RawPointer));
    }
    void copyHeld(const Value& other);
    void moveHeld(Value&& other) noexcept;
    void dropHeld() noexcept;

    union Held {
        Held() : p{} {}  // a plain value's unused bytes are copied too
        ~Held() {}
        bool b;
        int64_t i;
        double d;
        std::string s;
        std::shared_ptr<NSObject> o;
        std::weak_ptr<NSObject> w;
        BlockValue block;
        RawPointer p;
    } held_;
    Kind kind_ = Kind::Nil;
};

// The arguments of one message: a small inline vector (no heap allocation).
class Args {
public:
    static constexpr size_t kCapacity = 8;

    Args() = default;
    Args(std::initializer_list<Value> values);
    Args(const Args& other) { copyFrom(other); }
    Args& operator=(const Args& other);
    ~Args() { clear(); }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    Value& operator[](size_t i) { return slot(i); }
    const Value& operator[](size_t i) const { return slot(i); }
    // Throws NSInvalidArgumentException beyond kCapacity arguments.
    void push(Value v) {
        emplace([&]() -> Value&& { return std::move(v); });
    }
    // Appends the value that make() answers, made in its slot.
    template <class Make>
    void emplace(Make&& make) {
        if (size_ == kCapacity) raiseFull();
        new (storage_ + size_ * sizeof(Value)) Value(make());
        ++size_;
    }
    void clear() {
        while (size_ > 0) {
            --size_;
            slot(size_).~Value();
        }
    }

private:
    Value& slot(size_t i) { return *std::launder(reinterpret_cast<Value*>(storage_ + i * sizeof(Value))); }
    const Value& slot(size_t i) const {
        return *std::launder(reinterpret_cast<const Value*>(storage_ + i * sizeof(Value)));
    }
    void copyFrom(const Args& other);
    [[noreturn]] static void raiseFull();

    alignas(Value) std::byte storage_[kCapacity * sizeof(Value)];
    size_t size_ = 0;
};

}  // namespace platform
