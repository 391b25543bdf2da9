// An alarm chart of 5 series of 1440 points each (one day by the minute, one
// series with gaps): every derived array read ten times from the view model, as
// ten builds of its chart row do, against parsing the same reply once with
// nlohmann::json. For comparison, the same ten reads derived anew each time.
// Prints the ratios at the end (target: <= 3).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "alarms/QVAppAlarmChartsViewModel.h"
#include "bench/RatioReporter.h"
#include "platform/kits/JsonModel.h"

namespace {

constexpr int kSeries = 5;
constexpr int kPoints = 1440;
constexpr int kReads = 10;

const std::string& reply() {
    static const std::string text = [] {
        nlohmann::ordered_json series = nlohmann::ordered_json::array();
        for (int s = 0; s < kSeries; ++s) {
            nlohmann::ordered_json data = nlohmann::ordered_json::array();
            for (int i = 0; i < kPoints; ++i) {
                if (s == 3 && i % 7 == 0) continue;
                data.push_back({{"x", 1765497600000 + int64_t(i) * 60000},
                                {"y", std::to_string(100 + (i * 37 + s * 11) % 900) + "." + std::to_string(i % 100)}});
            }
            series.push_back({{"name", "host-" + std::to_string(s) + ".example.cn"},
                              {"color", "#3a7bd" + std::to_string(s)},
                              {"data", data}});
        }
        nlohmann::ordered_json chart = {{"aggregateValue", 512.25},
                                        {"series", series},
                                        {"xAxis", {{{"tickInterval", "HH:mm"}}}},
                                        {"yAxis", {{{"tickUnit", "ms"}}}}};
        return nlohmann::ordered_json{{"status", 200}, {"data", {{"type", "area"}, {"chart", chart}}}}.dump();
    }();
    return text;
}

std::shared_ptr<ChartsModel> mapped() {
    static const auto model = platform::modelFromJSON<ChartsModel>(reply());
    return model;
}

// The view model with a reply kept, as a finished request leaves it.
class KeptChart : public QVAppAlarmChartsViewModel {
public:
    using ChartsSeriesViewModel::storeReply;
};

// What a chart row build reads.
size_t readEverything(ChartsSeriesViewModel& vm) {
    size_t n = vm.nameArray().size() + vm.colorArray().size() + vm.xAxisArray().size();
    n += vm.xPointArray().size() + vm.yPointArray().size();
    n += vm.yMinPoint().has_value() + vm.yMaxPoint().has_value() + vm.dateTimeFormat().size();
    n += vm.stackedLines().lineY.size();
    return n;
}

void ParseOnce(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(reply()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(reply().size()));
}

void TenRowBuilds(benchmark::State& state) {
    auto model = mapped();
    if (!model) state.SkipWithError("mapping failed");
    for (auto _ : state) {
        auto vm = std::make_shared<KeptChart>();
        vm->storeReply(model);
        for (int r = 0; r < kReads; ++r) benchmark::DoNotOptimize(readEverything(*vm));
    }
}

// The same reads, each deriving its arrays from the series again.
void TenRowBuildsDerivingEachRead(benchmark::State& state) {
    auto model = mapped();
    if (!model) state.SkipWithError("mapping failed");
    const auto& series = model->data->chart->series;
    for (auto _ : state) {
        for (int r = 0; r < kReads; ++r) {
            size_t n = SeriesPreparation::names(series).size() + SeriesPreparation::colors(series).size();
            n += SeriesPreparation::xAxis(series).size() + SeriesPreparation::yAxis(series).size() * 2;
            for (const auto& s : series) n += SeriesPreparation::xPoints(*s).size() + SeriesPreparation::yPoints(*s).size();
            n += SeriesPreparation::stackedLines(
                     SeriesPreparation::stack(series, SeriesPreparation::FillWithoutBase::LastValue))
                     .lineY.size();
            benchmark::DoNotOptimize(n);
        }
    }
}

BENCHMARK(ParseOnce)->Unit(benchmark::kMillisecond);
BENCHMARK(TenRowBuilds)->Unit(benchmark::kMillisecond);
BENCHMARK(TenRowBuildsDerivingEachRead)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    auto t = qvbench::runKeepingTimes(&argc, argv);
    if (t.count("ParseOnce") && t["ParseOnce"] > 0) {
        std::printf("reply size: %zu bytes, %d series of %d points\n", reply().size(), kSeries, kPoints);
        if (t.count("TenRowBuilds"))
            std::printf("TenRowBuilds / ParseOnce = %.2f target_ratio=3 (at most)\n", t["TenRowBuilds"] / t["ParseOnce"]);
        if (t.count("TenRowBuildsDerivingEachRead"))
            std::printf("TenRowBuildsDerivingEachRead / ParseOnce = %.2f (for information)\n",
                        t["TenRowBuildsDerivingEachRead"] / t["ParseOnce"]);
    }
    return 0;
}
