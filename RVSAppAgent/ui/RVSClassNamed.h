// A class the hooks test objects against by name on every registration of a target.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/runtime/Runtime.h"

namespace rvs {

// The class of a fixed name, looked up once it exists: classes are never unregistered, so
// a class found stays good, and a name missing stays missing while the runtime's method
// generation (which every registered class moves) stands. A lookup by name hashes the
// name under the runtime's lock.
class RVSClassNamed {
public:
    explicit constexpr RVSClassNamed(const char* name) : name_(name) {}

    Class get() const {
        if (Class found = found_.load(std::memory_order_acquire)) return found;
        // Read before the lookup: a class registered meanwhile leaves an older generation.
        const uint64_t generation = objc_methodGeneration();
        if (generation == missingAt_.load(std::memory_order_relaxed)) return nullptr;
        Class found = objc_getClass(name_);
        if (found) found_.store(found, std::memory_order_release);
        else missingAt_.store(generation, std::memory_order_relaxed);
        return found;
    }

private:
    const char* const name_;
    mutable std::atomic<Class> found_{nullptr};
    mutable std::atomic<uint64_t> missingAt_{0};  // the generation of the last lookup that missed; 0: none
};

}  // namespace rvs
