// Gzip of a 1 MB JSON upload body through the agent's helper against zlib's one-shot
// compress2 at the same level (6, zlib's default), timed side by side in each iteration.
// The counter "ratio" is helper time / compress2 time; the target is at most 0.65.
// "size_ratio" is helper output / compress2 output (the helper's 18 bytes of gzip
// framing against zlib's 6 included).
#include "RVSAppAgent/core/GZData.h"
#include "platform/foundation/Clock.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include <random>
#include <string>

namespace {

std::string jsonPayload(size_t size) {
    std::mt19937 random(11);
    nlohmann::json items = nlohmann::json::array();
    std::string text;
    while (text.size() < size) {
        for (int i = 0; i < 256; ++i) {
            items.push_back({{"url", "https://api.example.com/v2/orders/" + std::to_string(random() % 1'000'000)},
                             {"method", random() % 2 ? "GET" : "POST"},
                             {"status", random() % 10 ? 200 : 500},
                             {"durationMs", random() % 3000},
                             {"bytesReceived", random() % 200'000},
                             {"startTime", 1'700'000'000'000LL + static_cast<long long>(random())}});
        }
        text = nlohmann::json{{"networkPerfMetrics", items}}.dump();
    }
    return text;
}

void BM_GzipHelperVersusCompress2(benchmark::State& state) {
    const std::string payload = jsonPayload(1'000'000);
    const auto& clock = platform::Clock::current();
    int64_t helperNs = 0, zlibNs = 0;
    size_t helperBytes = 0, zlibBytes = 0;
    std::string zlibOut(compressBound(payload.size()), '\0');
    for (auto _ : state) {
        int64_t t0 = clock.monotonicNs();
        auto zipped = rvs::_priv_RVSGZData::getZipedFrom(payload);
        int64_t t1 = clock.monotonicNs();
        uLongf size = zlibOut.size();
        compress2(reinterpret_cast<Bytef*>(zlibOut.data()), &size, reinterpret_cast<const Bytef*>(payload.data()),
                  payload.size(), Z_DEFAULT_COMPRESSION);
        int64_t t2 = clock.monotonicNs();
        benchmark::DoNotOptimize(zipped);
        benchmark::DoNotOptimize(zlibOut.data());
        helperNs += t1 - t0;
        zlibNs += t2 - t1;
        helperBytes = zipped ? zipped->size() : 0;
        zlibBytes = size;
    }
    state.counters["ratio"] = zlibNs > 0 ? static_cast<double>(helperNs) / static_cast<double>(zlibNs) : 0;
    state.counters["target_ratio"] = 0.65;  // at most
    state.counters["helper_ms"] = static_cast<double>(helperNs) / 1e6 / static_cast<double>(state.iterations());
    state.counters["compress2_ms"] = static_cast<double>(zlibNs) / 1e6 / static_cast<double>(state.iterations());
    state.counters["size_ratio"] =
        zlibBytes > 0 ? static_cast<double>(helperBytes) / static_cast<double>(zlibBytes) : 0;
    state.counters["helper_bytes"] = static_cast<double>(helperBytes);
    state.counters["compress2_bytes"] = static_cast<double>(zlibBytes);
    state.counters["input_bytes"] = static_cast<double>(payload.size());
}
BENCHMARK(BM_GzipHelperVersusCompress2)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
