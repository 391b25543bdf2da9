// Preparing a chart reply of 20 series x 1440 points (a day by the minute):
// mapped into the reply model and turned into line data sets, and into the
// stacked-area arrays, each against parsing the same text with the JSON
// library alone. Prints the ratios at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>

#include "charts/ChartsModel.h"
#include "charts/SeriesLineData.h"
#include "charts/SeriesPreparation.h"
#include "platform/kits/JsonModel.h"
#include "bench/RatioReporter.h"

namespace {

constexpr int kSeries = 20;
constexpr int kPoints = 1440;

const std::string& reply() {
    static const std::string text = [] {
        nlohmann::ordered_json series = nlohmann::ordered_json::array();
        for (int s = 0; s < kSeries; ++s) {
            nlohmann::ordered_json points = nlohmann::ordered_json::array();
            for (int i = 0; i < kPoints; ++i)
                points.push_back({{"x", int64_t(1497240000000) + int64_t(i) * 60000},
                                  {"y", double((s * 7919 + i * 104729) % 100000) / 100.0}});
            series.push_back({{"name", "host-" + std::to_string(s) + ".example.cn"},
                              {"color", "#3a7bd5"},
                              {"params", R"({"hostId":)" + std::to_string(1000 + s) + "}"},
                              {"id", std::to_string(1000 + s)},
                              {"data", points}});
        }
        nlohmann::ordered_json chart{{"aggregateValue", 9.931},
                                     {"series", series},
                                     {"xAxis", nlohmann::ordered_json::array({{{"tickInterval", "MM-dd HH:mm"},
                                                                               {"type", "datetime"}}})},
                                     {"yAxis", nlohmann::ordered_json::array({{{"tickUnit", "rpm"}}})}};
        return nlohmann::ordered_json{{"status", 200}, {"data", {{"type", "area"}, {"chart", chart}}}}.dump();
    }();
    return text;
}

SeriesPreparation::SeriesList mappedSeries(benchmark::State& state) {
    auto model = platform::modelFromJSON<ChartsModel>(reply());
    if (!model || !model->data || !model->data->chart || model->data->chart->series.size() != kSeries) {
        state.SkipWithError("mapping failed");
        return {};
    }
    return model->data->chart->series;
}

void ParseOnly(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(reply()));
}

// What a line chart needs: the model, the value range and one data set per series.
void PrepareLineDataSets(benchmark::State& state) {
    for (auto _ : state) {
        auto series = mappedSeries(state);
        auto values = SeriesPreparation::yAxis(series);
        auto data = SeriesLineData::plainLineData(series, "MM-dd HH:mm");
        if (!data || data->entryCount() != size_t(kSeries * kPoints) || values.empty())
            state.SkipWithError("preparation failed");
        benchmark::DoNotOptimize(data);
    }
}

// What a stacked-area chart needs: the model and the stacked arrays.
void PrepareStackedArrays(benchmark::State& state) {
    for (auto _ : state) {
        auto lines = SeriesPreparation::stack(mappedSeries(state));
        if (lines.size() != size_t(kSeries) || lines.back().values.size() != size_t(kPoints))
            state.SkipWithError("preparation failed");
        benchmark::DoNotOptimize(lines);
    }
}

BENCHMARK(ParseOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(PrepareLineDataSets)->Unit(benchmark::kMillisecond);
BENCHMARK(PrepareStackedArrays)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    auto t = qvbench::runKeepingTimes(&argc, argv);
    if (t.count("ParseOnly") && t["ParseOnly"] > 0) {
        std::printf("reply size: %zu bytes, %d series x %d points\n", reply().size(), kSeries, kPoints);
        for (const char* name : {"PrepareLineDataSets", "PrepareStackedArrays"})
            if (t.count(name)) std::printf("%s / ParseOnly = %.2f\n", name, t[name] / t["ParseOnly"]);
    }
    return 0;
}
