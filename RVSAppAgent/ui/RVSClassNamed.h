// A class the hooks test objects against by name on every registration of a target.
#pragma once

#include <atomic>

#include "platform/runtime/Runtime.h"

namespace rvs {

// The class of a fixed name, looked up once it exists: classes are never unregistered, so
// a class found stays good, and a name missing stays missing until the number of classes
// changes. A lookup by name hashes the name under the runtime's lock.
class RVSClassNamed {
public:
    explicit RVSClassNamed(const char* name) : name_(name) {}

    Class get() const {
        if (Class found = found_.load(std::memory_order_acquire)) return found;
        const int classes = objc_getClassList(nullptr, 0);
        if (classes == missingAt_.load(std::memory_order_relaxed)) return nullptr;
        Class found = objc_getClass(name_);
        if (found) found_.store(found, std::memory_order_release);
        else missingAt_.store(classes, std::memory_order_relaxed);
        return found;
    }

private:
    const char* const name_;
    mutable std::atomic<Class> found_{nullptr};
    mutable std::atomic<int> missingAt_{-1};  // the class count at the last lookup that missed
};

}  // namespace rvs
