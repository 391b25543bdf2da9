// msgSend on the cached path against a C++ virtual call, in one run: the
// ratio is printed, and a replaced operator new counts allocations on the path.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "platform/runtime/NSObject.h"

namespace {

std::atomic<uint64_t> allocations{0};

}  // namespace

// The replacements pair malloc with free; the compiler cannot see that pairing.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

class BenchBase : public NSObject {
    QV_OBJECT(BenchBase)
public:
    // Kept out of line, as a body behind a real indirect call is.
    [[gnu::noinline]] virtual int64_t virtualValue() { return 1; }
    [[gnu::noinline]] virtual int64_t virtualSum(int64_t a, int64_t b) { return a + b; }

protected:
    int64_t valueImpl() { return 1; }
    int64_t sumImpl(int64_t a, int64_t b) { return a + b; }
};

class BenchObject : public BenchBase {
    QV_OBJECT(BenchObject)
public:
    [[gnu::noinline]] int64_t virtualValue() override { return 2; }
    [[gnu::noinline]] int64_t virtualSum(int64_t a, int64_t b) override { return a + b + 1; }
};

QV_REGISTER_CLASS(BenchBase, NSObject, QV_METHOD("value", valueImpl), QV_METHOD("sum:with:", sumImpl))
QV_REGISTER_CLASS(BenchObject, BenchBase)

namespace {

// Each benchmark times batches of virtual calls and of sends in turn, so the
// ratio compares the two in the same run and under the same conditions.
template <class Virtual, class Send>
void compare(benchmark::State& state, Virtual virtualCall, Send send) {
    using Clock = std::chrono::steady_clock;
    constexpr int kBatch = 1000;
    auto o = std::static_pointer_cast<BenchBase>(std::make_shared<BenchObject>());
    BenchBase* p = o.get();
    benchmark::DoNotOptimize(p);  // the dynamic type stays unknown to the compiler
    int64_t acc = 0;
    send(p, acc);  // the first send initialises the class and fills the cache
    Clock::duration virtualTime{}, sendTime{};
    uint64_t sendAllocations = 0, sends = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (int i = 0; i < kBatch; ++i) virtualCall(p, acc);
        auto t1 = Clock::now();
        uint64_t before = allocations.load(std::memory_order_relaxed);
        for (int i = 0; i < kBatch; ++i) send(p, acc);
        sendAllocations += allocations.load(std::memory_order_relaxed) - before;
        auto t2 = Clock::now();
        virtualTime += t1 - t0;
        sendTime += t2 - t1;
        sends += kBatch;
        benchmark::DoNotOptimize(acc);
    }
    auto perCall = [&](Clock::duration d) {
        return std::chrono::duration<double, std::nano>(d).count() / static_cast<double>(sends);
    };
    state.counters["virtual_ns"] = perCall(virtualTime);
    state.counters["msgsend_ns"] = perCall(sendTime);
    state.counters["ratio"] = perCall(sendTime) / perCall(virtualTime);
    state.counters["allocs_per_send"] = static_cast<double>(sendAllocations) / static_cast<double>(sends);
}

void BM_ZeroArguments(benchmark::State& state) {
    compare(
        state, [](BenchBase* p, int64_t& acc) { acc += p->virtualValue(); },
        [](BenchBase* p, int64_t& acc) { acc += msgSend<int64_t>(p, QV_SEL("value")); });
}

void BM_TwoArguments(benchmark::State& state) {
    compare(
        state, [](BenchBase* p, int64_t& acc) { acc += p->virtualSum(acc & 7, 3); },
        [](BenchBase* p, int64_t& acc) { acc += msgSend<int64_t>(p, QV_SEL("sum:with:"), acc & 7, 3); });
}

BENCHMARK(BM_ZeroArguments);
BENCHMARK(BM_TwoArguments);

}  // namespace
