// How long synchronize() holds its calling thread while the same writer keeps writing a
// store of the argument's size (2 MB; 0 for the wait alone) beside it (changed every kBigStoreEveryMs by another thread, as a cache
// kept in the defaults would be). The folder is $QVMO_BENCH_DIR, or a temporary one
// under /tmp: a memory-backed file system has no flush to wait for. Counters: the
// wait's p50 and p99 in milliseconds over the iterations.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/NSUserDefaults.h"

namespace {

constexpr int kBigStoreEveryMs = 30;
constexpr int kSynchronizeEveryMs = 10;

double percentile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(share * static_cast<double>(values.size())))];
}

void BM_SynchronizeBesideA2MBStore(benchmark::State& state) {
    const char* base = std::getenv("QVMO_BENCH_DIR");
    std::string templ = std::string(base ? base : "/tmp") + "/qvmo-bench-XXXXXX";
    if (!mkdtemp(templ.data())) {
        state.SkipWithError("no folder");
        return;
    }
    auto big = NSUserDefaults::initWithFile(templ + "/big.json");
    auto small = NSUserDefaults::initWithFile(templ + "/small.json");
    std::atomic<bool> stop{false};
    std::thread bigWriter([&] {
        for (int round = 0; !stop.load(); ++round) {
            big->setObject(std::string(static_cast<size_t>(state.range(0)), static_cast<char>('a' + round % 26)),
                           "cache");
            std::this_thread::sleep_for(std::chrono::milliseconds(kBigStoreEveryMs));
        }
    });
    std::vector<double> waitsMs;
    int64_t i = 0;
    for (auto _ : state) {
        small->setInteger(++i, "counter");
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(small->synchronize());
        const auto end = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(end - start).count();
        state.SetIterationTime(seconds);
        waitsMs.push_back(seconds * 1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(kSynchronizeEveryMs));
    }
    stop.store(true);
    bigWriter.join();
    big->synchronize();
    state.counters["p50_ms"] = percentile(waitsMs, 0.50);
    state.counters["p99_ms"] = percentile(waitsMs, 0.99);
    big.reset();
    small.reset();
    std::error_code ec;
    std::filesystem::remove_all(templ, ec);
}
BENCHMARK(BM_SynchronizeBesideA2MBStore)->Arg(0)->Arg(2 << 20)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace
