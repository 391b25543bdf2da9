// Main-queue work items and notification posts against a plain std::function queue
// (std::deque under a mutex, drained on one thread) measured in the same run.
// The counter "ratio" is our time over the baseline's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSRunLoop.h"

namespace {

// Passed to the baseline and to our side alike, so both do the same number of items and their
// seconds can be divided directly.
constexpr int kWorkItems = 1'000'000;
constexpr int kNotifications = 100'000;

// Reads a monotonic clock before and after one call of `body`, so a change of the system time
// during the run cannot skew or negate the result.
double secondsOf(const std::function<void()>& body) {
    auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Posts `count` blocks to a mutex-guarded deque, then drains it on this thread.
double baselineSeconds(int count, int64_t& sink) {
    // The mutex and the deque live inside the timed body, so building and freeing the queue count
    // towards the baseline.
    return secondsOf([&] {
        std::mutex mutex;
        std::deque<std::function<void()>> queue;
        for (int i = 0; i < count; ++i) {
            std::lock_guard lock(mutex);
            queue.push_back([&sink, i] { sink += i; });
        }
        for (;;) {
            std::function<void()> block;
            {
                // The lock covers only taking the front block out and ends with this scope, so the
                // block runs unlocked. A block that posted to the queue while the lock was held
                // would deadlock, since std::mutex is not recursive.
                std::lock_guard lock(mutex);
                if (queue.empty()) break;
                block = std::move(queue.front());
                queue.pop_front();
            }
            block();
        }
    });
}

// Sums of all iterations, reported once at the end.
struct Totals {
    // Both in seconds. Dividing sum by sum weights each iteration by its length: 0.3 s of ours
    // over 0.2 s of baseline gives a ratio of 1.5, and below 1 ours is faster.
    double ours = 0, baseline = 0;
    void report(benchmark::State& state, int itemsPerIteration) const {
        state.counters["baseline_ms"] = baseline * 1000 / static_cast<double>(state.iterations());
        state.counters["ratio"] = ours / baseline;
        state.SetItemsProcessed(state.iterations() * itemsPerIteration);
    }
};

void BM_MainQueueVsDeque(benchmark::State& state) {
    auto loop = NSRunLoop::mainRunLoop();
    auto main = dispatch_get_main_queue();
    // 64 bits are needed: one pass over the million items adds 499,999,500,000, and each iteration
    // makes two passes, the baseline's and ours.
    int64_t sink = 0;
    Totals totals;
    for (auto _ : state) {
        double baseline = baselineSeconds(kWorkItems, sink);
        double ours = secondsOf([&] {
            for (int i = 0; i < kWorkItems; ++i) dispatch_async(main, [&sink, i] { sink += i; });
            // Inside the timed body because the baseline's time also includes running its blocks,
            // not just posting them. The blocks hold a reference to the local `sink`, so they have
            // to run before this function returns.
            loop->runUntilIdle();
        });
        // Reports only our time as the iteration's; the baseline run in the same iteration would
        // otherwise be included.
        state.SetIterationTime(ours);
        totals.ours += ours;
        totals.baseline += baseline;
    }
    totals.report(state, kWorkItems);
    benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_MainQueueVsDeque)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_NotificationsVsDeque(benchmark::State& state) {
    NSNotificationCenter center;
    int64_t sink = 0;
    int owner = 0;
    // Each delivery adds 4, the length of "tick", so the handler does about as little work as a
    // baseline block. `owner` serves only by its address; its value is not read here.
    center.addObserver(&owner, "tick", nullptr, [&sink](const NSNotification& n) { sink += n.name().size(); });
    Totals totals;
    for (auto _ : state) {
        double baseline = baselineSeconds(kNotifications, sink);
        double ours = secondsOf([&] {
            for (int i = 0; i < kNotifications; ++i) center.postNotificationName("tick");
        });
        state.SetIterationTime(ours);
        totals.ours += ours;
        totals.baseline += baseline;
    }
    totals.report(state, kNotifications);
    benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_NotificationsVsDeque)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
