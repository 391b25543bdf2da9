// Value and Args: the one boxed calling convention of the object runtime. Every
// implementation takes its arguments as Args and answers a Value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <variant>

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

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool v) : v_(v) {}
    Value(int64_t v) : v_(v) {}
    Value(double v) : v_(v) {}
    Value(std::string v) : v_(std::move(v)) {}
    Value(const char* v) : v_(std::string(v ? v : "")) {}
    template <class T>
        requires std::is_convertible_v<T*, NSObject*>
    Value(std::shared_ptr<T> v) : v_(objectOrNil(std::move(v))) {}
    template <class T>
        requires std::is_convertible_v<T*, NSObject*>
    Value(std::weak_ptr<T> v) : v_(std::weak_ptr<NSObject>(std::move(v))) {}
    Value(BlockValue v) : v_(std::move(v)) {}
    Value(RawPointer v) : v_(v) {}

    Kind kind() const { return static_cast<Kind>(v_.index()); }
    bool isNil() const;  // also a weak reference whose object is gone

    const bool* boolValue() const { return std::get_if<bool>(&v_); }
    const int64_t* integerValue() const { return std::get_if<int64_t>(&v_); }
    const double* doubleValue() const { return std::get_if<double>(&v_); }
    const std::string* stringValue() const { return std::get_if<std::string>(&v_); }
    const BlockValue* blockValue() const { return std::get_if<BlockValue>(&v_); }
    const RawPointer* pointerValue() const { return std::get_if<RawPointer>(&v_); }
    // The object of an object or a live weak value; nullptr otherwise.
    std::shared_ptr<NSObject> object() const;
    const std::weak_ptr<NSObject>* weakValue() const { return std::get_if<std::weak_ptr<NSObject>>(&v_); }
    // The held string or (strong) object, for an owner that moves it out and then drops
    // the value: a moved-from one is no longer what its kind says.
    std::string* takeableString() { return std::get_if<std::string>(&v_); }
    std::shared_ptr<NSObject>* takeableObject() { return std::get_if<std::shared_ptr<NSObject>>(&v_); }

    // Equal numbers, equal strings, the same block or pointer, objects equal by -isEqual:.
    bool equals(const Value& other) const;
    // Consistent with equals().
    uint64_t hashValue() const;
    // Kind and content, for error texts and -description.
    std::string describe() const;
    static const char* kindName(Kind kind);

private:
    using Storage = std::variant<std::monostate, bool, int64_t, double, std::string, std::shared_ptr<NSObject>,
                                 std::weak_ptr<NSObject>, BlockValue, RawPointer>;
    // Made in place: an object value is boxed with every send.
    static Storage objectOrNil(std::shared_ptr<NSObject>&& object) {
        if (!object) return Storage();
        return Storage(std::in_place_type<std::shared_ptr<NSObject>>, std::move(object));
    }

    Storage v_;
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
