// A network chart of 20 series of 1440 points each (one day by the minute, values
// as texts, some "null"): the reply mapped into the chart view model and every
// derived value read ten times, as ten builds of its chart row do, against
// parsing the same text once with nlohmann::json. Prints the ratio (target: <= 2).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "bench/RatioReporter.h"
#include "netmon/QVNWChartsIndicatorViewModel.h"
#include "platform/kits/JsonModel.h"

namespace {

constexpr int kSeries = 20;
constexpr int kPoints = 1440;
constexpr int kReads = 10;

const std::string& reply() {
    static const std::string text = [] {
        nlohmann::ordered_json series = nlohmann::ordered_json::array();
        for (int s = 0; s < kSeries; ++s) {
            nlohmann::ordered_json data = nlohmann::ordered_json::array();
            for (int i = 0; i < kPoints; ++i) {
                std::string y = i % 97 == s ? "null"
                                            : std::to_string((i * 37 + s * 11) % 900) + "." + std::to_string(i % 100);
                data.push_back({{"x", std::to_string(1765497600000 + int64_t(i) * 60000)}, {"y", y}});
            }
            series.push_back({{"name", "运营商" + std::to_string(s)},
                              {"baseName", "总下载时间"},
                              {"color", "#3a7bd" + std::to_string(s % 10)},
                              {"id", std::to_string(s)},
                              {"data", data}});
        }
        nlohmann::ordered_json chart = {{"aggregateValue", "512.25"},
                                        {"series", series},
                                        {"xAxis", {{{"tickInterval", "HH:mm"}}}},
                                        {"yAxis", {{{"tickUnit", "s"}}}}};
        return nlohmann::ordered_json{{"status", 200}, {"data", {{"type", "line"}, {"chart", chart}}}}.dump();
    }();
    return text;
}

// What a chart row build reads.
size_t readEverything(const QVNWChartsIndicatorViewModel& vm) {
    size_t n = size_t(vm.lineCount()) + vm.nameArray().size() + vm.xAxisArray().size() + vm.yAxisArray().size();
    n += vm.xPointArray().size() + vm.yPointArray().size();
    n += vm.yMinPoint().has_value() + vm.yMaxPoint().has_value() + vm.dateTimeFormat().size() + vm.tickUnit().size();
    return n;
}

void ParseOnce(benchmark::State& state) {
    reply();  // built once, outside the timing
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(reply()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(reply().size()));
}

void MapAndTenRowBuilds(benchmark::State& state) {
    reply();
    for (auto _ : state) {
        auto model = platform::modelFromJSON<QVNWChartsModel>(reply());
        if (!model) {
            state.SkipWithError("mapping failed");
            break;
        }
        auto vm = std::make_shared<QVNWChartsIndicatorViewModel>();
        vm->applyReply(model);
        for (int r = 0; r < kReads; ++r) benchmark::DoNotOptimize(readEverything(*vm));
    }
}

BENCHMARK(ParseOnce)->Unit(benchmark::kMillisecond);
BENCHMARK(MapAndTenRowBuilds)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    auto t = qvbench::runKeepingTimes(&argc, argv);
    if (t.count("ParseOnce") && t["ParseOnce"] > 0 && t.count("MapAndTenRowBuilds")) {
        std::printf("reply size: %zu bytes, %d series of %d points\n", reply().size(), kSeries, kPoints);
        std::printf("MapAndTenRowBuilds / ParseOnce = %.2f target_ratio=2 (at most)\n", t["MapAndTenRowBuilds"] / t["ParseOnce"]);
    }
    return 0;
}
