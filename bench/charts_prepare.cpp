// Preparing a chart reply of 20 series x 1440 points (a day by the minute) the
// way the chart pages do: mapped into the reply model, turned into the view
// model's arrays and drawn by the line builder, or stacked into the area
// arrays; each against parsing the same text with the JSON library alone. Then
// a tap on the area legend against building that area chart. Prints the ratios.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>

#include "charts/QuvarelToolCharts.h"
#include "charts/ChartBuildSupport.h"
#include "charts/ChartsModel.h"
#include "charts/SeriesPreparation.h"
#include "charts/StackedLines.h"
#include "platform/kits/JsonModel.h"
#include "platform/kits/charts/LineChartView.h"
#include "platform/ui/UIButton.h"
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

// A chart cell's card and chart view, reused by every build as a table reuses its cell.
struct Card {
    std::shared_ptr<UIView> card = UIView::make<UIView>(CGRectMake(10, 0, 355, 208));
    std::shared_ptr<LineChartView> chart = UIView::make<LineChartView>(CGRectMake(0, 50, 340, 153));
    Card() { card->addSubview(chart); }
};

// A line chart as a chart page draws it: the view model's arrays, then the line builder.
void PrepareLineChart(benchmark::State& state) {
    Card cell;
    for (auto _ : state) {
        auto series = mappedSeries(state);
        std::vector<std::vector<std::string>> xs, ys;
        for (const auto& s : series) {
            xs.push_back(SeriesPreparation::xPoints(*s));
            ys.push_back(SeriesPreparation::yPoints(*s));
        }
        auto values = SeriesPreparation::yAxis(series);
        if (values.empty()) state.SkipWithError("preparation failed");
        QuvarelTool_Charts::setDataWithView(cell.card, cell.chart, SeriesPreparation::xAxis(series), ys, xs, kSeries, {},
                                     SeriesPreparation::names(series), 0, 0, "(rpm)", "MM-dd HH:mm", values.front(),
                                     values.back(), 200);
        auto data = cell.chart->data();
        if (!data || data->entryCount() != size_t(kSeries * kPoints)) state.SkipWithError("build failed");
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

// The area chart's input as the view model delivers it, mapped once.
struct AreaInput {
    std::vector<std::string> xAxis, names;
    QuvarelTool_Charts::StackedLines lines;
};

const AreaInput& areaInput() {
    static const AreaInput input = [] {
        auto model = platform::modelFromJSON<ChartsModel>(reply());
        const auto& series = model->data->chart->series;
        return AreaInput{SeriesPreparation::xAxis(series), SeriesPreparation::names(series),
                         SeriesPreparation::stackedLines(SeriesPreparation::stack(series))};
    }();
    return input;
}

void buildArea(Card& cell) {
    const auto& in = areaInput();
    QuvarelTool_Charts::setAreaDataDrawFilledWithView(cell.card, cell.chart, in.xAxis, QuvarelTool_Charts::colorArrays(), in.names,
                                               "(rpm)", "MM-dd HH:mm", in.lines, 200);
}

void BuildAreaChart(benchmark::State& state) {
    Card cell;
    for (auto _ : state) {
        buildArea(cell);
        if (!cell.chart->data() || cell.chart->data()->dataSetCount() != size_t(kSeries))
            state.SkipWithError("build failed");
    }
}

// A tap on the legend item of the series every other one stacks on: it hides or
// shows that series and restacks all the others.
void TapAreaLegend(benchmark::State& state) {
    Card cell;
    buildArea(cell);
    std::shared_ptr<UIButton> bottom;
    for (const auto& strip : cell.card->subviews())
        if (strip->tag() == ChartBuild::kLegendStripTag)
            for (const auto& item : strip->subviews())
                if (auto button = std::dynamic_pointer_cast<UIButton>(item)) bottom = button;
    if (!bottom) state.SkipWithError("no legend");
    for (auto _ : state) {
        if (bottom) bottom->sendActionsForControlEvents(UIControlEventTouchUpInside);
    }
}

BENCHMARK(ParseOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(PrepareLineChart)->Unit(benchmark::kMillisecond);
BENCHMARK(PrepareStackedArrays)->Unit(benchmark::kMillisecond);
BENCHMARK(BuildAreaChart)->Unit(benchmark::kMillisecond);
BENCHMARK(TapAreaLegend)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    auto t = qvbench::runKeepingTimes(&argc, argv);
    if (t.count("ParseOnly") && t["ParseOnly"] > 0) {
        std::printf("reply size: %zu bytes, %d series x %d points\n", reply().size(), kSeries, kPoints);
        for (const char* name : {"PrepareLineChart", "PrepareStackedArrays"})
            if (t.count(name)) std::printf("%s / ParseOnly = %.2f (no target set: for information)\n", name, t[name] / t["ParseOnly"]);
    }
    if (t.count("TapAreaLegend") && t.count("BuildAreaChart") && t["BuildAreaChart"] > 0)
        std::printf("TapAreaLegend / BuildAreaChart = %.3f (no target set: for information)\n",
                    t["TapAreaLegend"] / t["BuildAreaChart"]);
    return 0;
}
