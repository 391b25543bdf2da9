// _priv_RVSStack: a stack that is itself a plain mutual-exclusion lock and
// serialises every operation, reads included, on it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "RVSAppAgent/core/RVSElement.h"

namespace rvs {

template <class T = std::shared_ptr<NSObject>>
class _priv_RVSStack : public NSObject {
public:
    using Element = Nullable<T>;

    // A new empty stack on every call.
    static std::shared_ptr<_priv_RVSStack> defaultStack() { return std::make_shared<_priv_RVSStack>(); }

    // The stack's own lock (not re-entrant: do not call the stack while holding it).
    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }
    bool tryLock() { return mutex_.try_lock(); }

    // The index of the pushed element.
    int32_t push(const Element& object) {
        requireElement<T>(object, "push:");
        std::lock_guard guard(mutex_);
        items_.push_back(unwrap<T>(object));
        return static_cast<int32_t>(items_.size()) - 1;
    }
    Element pop() {
        std::lock_guard guard(mutex_);
        if (items_.empty()) return Element();
        Element top = std::move(items_.back());
        items_.pop_back();
        return top;
    }
    Element peer() {
        std::lock_guard guard(mutex_);
        return items_.empty() ? Element() : Element(items_.back());
    }
    Element bottomOfStack() {
        std::lock_guard guard(mutex_);
        return items_.empty() ? Element() : Element(items_.front());
    }
    int32_t count() {
        std::lock_guard guard(mutex_);
        return static_cast<int32_t>(items_.size());
    }
    bool isEmpty() { return count() == 0; }
    void clearStack() {
        std::lock_guard guard(mutex_);
        items_.clear();
    }

protected:
    // Subclasses add operations that take mutex_ themselves.
    std::mutex mutex_;
    std::vector<T> items_;  // bottom first; guarded by mutex_
};

}  // namespace rvs
