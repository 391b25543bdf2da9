// msgSend on the cached path against a C++ virtual call, in one run: the
// ratio is printed, and a replaced operator new counts allocations on the path.
// Cases: one receiver class with 0 and 2 number arguments; a call site whose
// receivers take turns among 2 and 4 classes; an object argument (a shared_ptr the
// body takes by const reference). Target for each: at most 3x a virtual call.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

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
    [[gnu::noinline]] virtual int64_t virtualTake(const std::shared_ptr<BenchBase>& other) {
        return other ? 1 : 0;
    }

protected:
    int64_t valueImpl() { return 1; }
    int64_t sumImpl(int64_t a, int64_t b) { return a + b; }
    [[gnu::noinline]] int64_t takeImpl(const std::shared_ptr<BenchBase>& other) { return other ? 1 : 0; }
};

class BenchObject : public BenchBase {
    QV_OBJECT(BenchObject)
public:
    [[gnu::noinline]] int64_t virtualValue() override { return 2; }
    [[gnu::noinline]] int64_t virtualSum(int64_t a, int64_t b) override { return a + b + 1; }
};

// Further subclasses, so that one call site can see several receiver classes.
class BenchSecond : public BenchBase {
    QV_OBJECT(BenchSecond)
public:
    [[gnu::noinline]] int64_t virtualValue() override { return 3; }
};
class BenchThird : public BenchBase {
    QV_OBJECT(BenchThird)
public:
    [[gnu::noinline]] int64_t virtualValue() override { return 4; }
};
class BenchFourth : public BenchBase {
    QV_OBJECT(BenchFourth)
public:
    [[gnu::noinline]] int64_t virtualValue() override { return 5; }
};

QV_REGISTER_CLASS(BenchBase, NSObject, QV_METHOD("value", valueImpl), QV_METHOD("sum:with:", sumImpl),
                  QV_METHOD("take:", takeImpl))
QV_REGISTER_CLASS(BenchObject, BenchBase)
QV_REGISTER_CLASS(BenchSecond, BenchBase)
QV_REGISTER_CLASS(BenchThird, BenchBase)
QV_REGISTER_CLASS(BenchFourth, BenchBase)

namespace {

constexpr double kTargetRatio = 3.0;

// Receivers of `classes` classes that a call site takes in turn.
std::vector<std::shared_ptr<BenchBase>> receivers(int classes) {
    std::vector<std::shared_ptr<BenchBase>> out{std::make_shared<BenchObject>(), std::make_shared<BenchSecond>(),
                                                std::make_shared<BenchThird>(), std::make_shared<BenchFourth>()};
    out.resize(static_cast<size_t>(classes));
    return out;
}

// Each benchmark times batches of virtual calls and of sends in turn, so the
// ratio compares the two in the same run and under the same conditions. The
// receivers take turns, one a call.
template <class Virtual, class Send>
void compare(benchmark::State& state, int classes, Virtual virtualCall, Send send) {
    using Clock = std::chrono::steady_clock;
    constexpr int kBatch = 1000;
    auto objects = receivers(classes);
    std::vector<BenchBase*> pointers;
    for (auto& o : objects) pointers.push_back(o.get());
    BenchBase* const* p = pointers.data();
    const int mask = classes - 1;  // classes is a power of two
    benchmark::DoNotOptimize(p);  // the dynamic types stay unknown to the compiler
    int64_t acc = 0;
    for (int i = 0; i < classes; ++i) send(p[i], acc);  // the first sends initialise the classes and fill the cache
    Clock::duration virtualTime{}, sendTime{};
    uint64_t sendAllocations = 0, sends = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (int i = 0; i < kBatch; ++i) virtualCall(p[i & mask], acc);
        auto t1 = Clock::now();
        uint64_t before = allocations.load(std::memory_order_relaxed);
        for (int i = 0; i < kBatch; ++i) send(p[i & mask], acc);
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
    double ratio = perCall(sendTime) / perCall(virtualTime);
    state.counters["virtual_ns"] = perCall(virtualTime);
    state.counters["msgsend_ns"] = perCall(sendTime);
    state.counters["ratio"] = ratio;
    state.counters["target_ratio"] = kTargetRatio;  // at most
    state.counters["allocs_per_send"] = static_cast<double>(sendAllocations) / static_cast<double>(sends);
}

void BM_ZeroArguments(benchmark::State& state) {
    compare(
        state, 1, [](BenchBase* p, int64_t& acc) { acc += p->virtualValue(); },
        [](BenchBase* p, int64_t& acc) { acc += msgSend<int64_t>(p, QV_SEL("value")); });
}

void BM_TwoArguments(benchmark::State& state) {
    compare(
        state, 1, [](BenchBase* p, int64_t& acc) { acc += p->virtualSum(acc & 7, 3); },
        [](BenchBase* p, int64_t& acc) { acc += msgSend<int64_t>(p, QV_SEL("sum:with:"), acc & 7, 3); });
}

// One call site, its receivers of 2 or 4 classes in turn (the classes share the body;
// the virtual calls reach a body of each class).
void BM_Polymorphic(benchmark::State& state) {
    int classes = static_cast<int>(state.range(0));
    compare(
        state, classes,
        [](BenchBase* p, int64_t& acc) { acc += p->virtualValue(); },
        [](BenchBase* p, int64_t& acc) { acc += msgSend<int64_t>(p, QV_SEL("value")); });
}

// An object argument: the caller's shared_ptr, taken by const reference.
void BM_ObjectArgument(benchmark::State& state) {
    static const auto argument = std::make_shared<BenchBase>();
    compare(
        state, 1, [](BenchBase* p, int64_t& acc) { acc += p->virtualTake(argument); },
        [](BenchBase* p, int64_t& acc) { acc += msgSend<int64_t>(p, QV_SEL("take:"), argument); });
}

BENCHMARK(BM_ZeroArguments);
BENCHMARK(BM_TwoArguments);
BENCHMARK(BM_Polymorphic)->Arg(2)->Arg(4);
BENCHMARK(BM_ObjectArgument);

}  // namespace
