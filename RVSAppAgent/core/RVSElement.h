// How the agent's containers treat their elements: object equality and hash
// through the runtime (-isEqual:, -hash), and nil for any element type.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "platform/runtime/NSException.h"
#include "platform/runtime/NSObject.h"

namespace rvs {

template <class T> inline constexpr bool kIsObjectElement = false;
template <class T> inline constexpr bool kIsObjectElement<std::shared_ptr<T>> = std::is_base_of_v<NSObject, T>;
template <class T> inline constexpr bool kIsNullableElement =
    kIsObjectElement<T> || std::is_same_v<T, platform::Value>;

// An element or nil: the element type itself when it has a nil, else an optional.
template <class T>
using Nullable = std::conditional_t<kIsNullableElement<T>, T, std::optional<T>>;

template <class T>
bool isNil(const Nullable<T>& v) {
    if constexpr (std::is_same_v<T, platform::Value>) return v.isNil();
    else if constexpr (kIsObjectElement<T>) return v == nullptr;
    else return !v.has_value();
}

template <class T>
const T& unwrap(const Nullable<T>& v) {
    if constexpr (kIsNullableElement<T>) return v;
    else return *v;
}

template <class T>
struct ElementEqual {
    bool operator()(const T& a, const T& b) const {
        if constexpr (kIsObjectElement<T>) return a == b || (a && b && a->isEqual(b));
        else if constexpr (std::is_same_v<T, platform::Value>) return a.equals(b);
        else return a == b;
    }
};

template <class T>
struct ElementHash {
    size_t operator()(const T& v) const {
        if constexpr (kIsObjectElement<T>) return v ? static_cast<size_t>(v->hash()) : 0;
        else if constexpr (std::is_same_v<T, platform::Value>) return static_cast<size_t>(v.hashValue());
        else return std::hash<T>{}(v);
    }
};

// Containers refuse nil elements, as the platform's collections do.
template <class T>
void requireElement(const Nullable<T>& v, const char* operation) {
    if (isNil<T>(v)) NSException::raise(NSInvalidArgumentException, std::string(operation) + ": nil element");
}

[[noreturn]] inline void raiseIndex(const char* operation, uint64_t index, uint64_t count) {
    NSException::raise(NSRangeException, std::string(operation) + ": index " + std::to_string(index) +
                                             " beyond bounds [0 .. " + std::to_string(count) + ")");
}

}  // namespace rvs
