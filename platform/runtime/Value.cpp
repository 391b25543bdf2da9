#include "platform/runtime/Value.h"

#include <cstdio>
#include <functional>

#include "platform/runtime/Message.h"
#include "platform/runtime/NSException.h"

namespace platform {

bool Value::isNil() const {
    if (kind() == Kind::Nil) return true;
    if (auto* w = weakValue()) return w->expired();
    return false;
}

std::shared_ptr<NSObject> Value::object() const& {
    if (kind_ == Kind::Object) return held_.o;
    if (kind_ == Kind::Weak) return held_.w.lock();
    return nullptr;
}

void Value::copyHeld(const Value& other) {
    switch (kind_) {
    case Kind::String: new (&held_.s) std::string(other.held_.s); break;
    case Kind::Object: new (&held_.o) std::shared_ptr<NSObject>(other.held_.o); break;
    case Kind::Weak: new (&held_.w) std::weak_ptr<NSObject>(other.held_.w); break;
    case Kind::Block: new (&held_.block) BlockValue(other.held_.block); break;
    default: copyPlain(other);
    }
}

// The value moved from is left nil: its own end then has nothing to ask or release.
void Value::moveHeld(Value&& other) noexcept {
    switch (kind_) {
    case Kind::String:
        new (&held_.s) std::string(std::move(other.held_.s));
        other.held_.s.~basic_string();
        break;
    case Kind::Object:
        new (&held_.o) std::shared_ptr<NSObject>(std::move(other.held_.o));
        other.held_.o.~shared_ptr();
        break;
    case Kind::Weak:
        new (&held_.w) std::weak_ptr<NSObject>(std::move(other.held_.w));
        other.held_.w.~weak_ptr();
        break;
    case Kind::Block:
        new (&held_.block) BlockValue(std::move(other.held_.block));
        other.held_.block.~BlockValue();
        break;
    default: copyPlain(other); return;
    }
    other.kind_ = Kind::Nil;
}

void Value::dropHeld() noexcept {
    switch (kind_) {
    case Kind::String: held_.s.~basic_string(); break;
    case Kind::Object: held_.o.~shared_ptr(); break;
    case Kind::Weak: held_.w.~weak_ptr(); break;
    case Kind::Block: held_.block.~BlockValue(); break;
    default: break;
    }
}

bool Value::equals(const Value& other) const {
    if (isNil() || other.isNil()) return isNil() && other.isNil();
    auto a = object();
    auto b = other.object();
    if (a || b) return a && b && (a == b || a->isEqual(b));
    if (kind() == Kind::String || other.kind() == Kind::String) {
        return kind() == other.kind() && *stringValue() == *other.stringValue();
    }
    if (auto* p = pointerValue()) {
        auto* q = other.pointerValue();
        return q && p->ptr == q->ptr;
    }
    if (auto* f = blockValue()) {
        auto* g = other.blockValue();
        return g && f->sameBlock(*g);
    }
    if (other.kind() == Kind::String || other.kind() == Kind::Pointer || other.kind() == Kind::Block) return false;
    // Numbers (bool, integer, double) compare by value.
    auto asDouble = [](const Value& v) { return rt::unbox<double>(v); };
    if (kind() == Kind::Double || other.kind() == Kind::Double) return asDouble(*this) == asDouble(other);
    return rt::unbox<int64_t>(*this) == rt::unbox<int64_t>(other);
}

uint64_t Value::hashValue() const {
    if (isNil()) return 0;
    if (auto o = object()) return o->hash();
    if (auto* s = stringValue()) return std::hash<std::string>{}(*s);
    if (auto* p = pointerValue()) return std::hash<const void*>{}(p->ptr);
    if (blockValue()) return 1;
    double d = rt::unbox<double>(*this);
    if (d == static_cast<double>(static_cast<int64_t>(d))) return std::hash<int64_t>{}(static_cast<int64_t>(d));
    return std::hash<double>{}(d);
}

const char* Value::kindName(Kind kind) {
    switch (kind) {
    case Kind::Nil: return "nil";
    case Kind::Bool: return "bool";
    case Kind::Integer: return "integer";
    case Kind::Double: return "double";
    case Kind::String: return "string";
    case Kind::Object: return "object";
    case Kind::Weak: return "weak object";
    case Kind::Block: return "block";
    case Kind::Pointer: return "pointer";
    }
    return "?";
}

std::string Value::describe() const {
    switch (kind()) {
    case Kind::Nil: return "nil";
    case Kind::Bool: return *boolValue() ? "YES" : "NO";
    case Kind::Integer: return std::to_string(*integerValue());
    case Kind::Double: return std::to_string(*doubleValue());
    case Kind::String: return *stringValue();
    case Kind::Object:
    case Kind::Weak: {
        auto o = object();
        return o ? o->description() : "nil";
    }
    case Kind::Block: return std::string("<block ") + blockValue()->type().name() + ">";
    case Kind::Pointer: {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%p", pointerValue()->ptr);
        return buf;
    }
    }
    return "?";
}

Args::Args(std::initializer_list<Value> values) {
    for (const Value& v : values) push(v);
}

Args& Args::operator=(const Args& other) {
    if (this != &other) {
        clear();
        copyFrom(other);
    }
    return *this;
}

void Args::raiseFull() {
    NSException::raise(NSInvalidArgumentException, "a message takes at most " + std::to_string(kCapacity) + " arguments");
}

void Args::copyFrom(const Args& other) {
    for (size_t i = 0; i < other.size_; ++i) push(other[i]);
}

}  // namespace platform
