// Requests through an URL session one after another, each started from the previous
// one's completion handler, the way asynchronous code runs them; the calling thread
// waits once for the whole chain. Aborts when a request fails or answers nothing.
#pragma once

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>

#include "platform/foundation/Dispatch.h"
#include "platform/net/NSURLSession.h"

namespace qvbench {

// Milliseconds for `count` requests of `request`.
inline double sequentialSessionRequestsMs(const std::shared_ptr<NSURLSession>& session,
                                          const std::shared_ptr<NSURLRequest>& request, int count) {
    auto done = dispatch_semaphore_create(0);
    bool ok = true;
    int left = count;
    std::function<void()> next = [&] {
        session->dataTaskWithRequest(request, [&](const std::string& data, const auto&, const auto& error) {
                   ok = ok && !error && !data.empty();
                   if (--left > 0) next();
                   else dispatch_semaphore_signal(done);
               })->resume();
    };
    auto start = std::chrono::steady_clock::now();
    next();
    dispatch_semaphore_wait(done, DISPATCH_TIME_FOREVER);
    auto end = std::chrono::steady_clock::now();
    if (!ok) std::abort();
    return std::chrono::duration<double, std::milli>(end - start).count();
}

}  // namespace qvbench
