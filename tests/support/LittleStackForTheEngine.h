// Runs a step where the calling thread has almost no stack left above the script engine's
// floor (an eighth of the thread's stack, at least 128 KB: the engine's own margin), with
// the real stack below it still there for the app's own frames: the engine refuses to run
// there, the one refusal of a context a process meets without injected faults.
#pragma once

#include <gtest/gtest.h>

#include <alloca.h>
#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <functional>

namespace qvtest {

namespace detail {
__attribute__((noinline)) inline void callHere(const std::function<void()>& body) { body(); }
}  // namespace detail

inline void runWithLittleStackForTheEngine(const std::function<void()>& body) {
    pthread_attr_t attr;
    void* low = nullptr;
    size_t size = 0;
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    ASSERT_EQ(pthread_attr_getstack(&attr, &low, &size), 0);
    pthread_attr_destroy(&attr);
    const size_t margin = std::max(size / 8, size_t{128} * 1024);
    const auto floor = reinterpret_cast<uintptr_t>(low) + margin;
    const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    ASSERT_GT(here, floor + 64 * 1024);
    volatile char* taken = static_cast<char*>(alloca(here - floor));
    taken[0] = 0;
    detail::callHere(body);
}

}  // namespace qvtest
