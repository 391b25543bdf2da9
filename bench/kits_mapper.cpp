// Mapping a 1 MB application-list reply into models, against parsing the same
// text into a plain JSON tree. Prints the ratios at the end (target: <= 1.5).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>

#include "platform/kits/JsonModel.h"
#include "platform/kits/JsonModelTree.h"
#include "bench/RatioReporter.h"

namespace {

// The members are listed again in QV_JSON_DEFINE below, and their names match the keys that
// reply() writes, so a new member has to be added in all three places.
struct Metric {
    QV_JSON_DECLARE(Metric)
    int64_t status = 0;
    double value = 0;
    // Can be without a value, which a plain string such as `tooltips` cannot tell apart from an
    // empty one.
    std::optional<std::string> unit;
    std::string tooltips;
};

// The four Metric members are pointers and start null, so code that reads them from a mapped reply
// has to test them first.
struct Figures {
    QV_JSON_DECLARE(Figures)
    int64_t activeDevices = 0;
    std::string score;
    int64_t status = 0;
    std::shared_ptr<Metric> crashPercent;
    std::shared_ptr<Metric> httpErrorPercent;
    int64_t activeVersions = 0;
    std::shared_ptr<Metric> networkErrorPercent;
    std::string activeTime;
    std::shared_ptr<Metric> responseTime;
};

struct App {
    QV_JSON_DECLARE(App)
    int64_t typeId = 0;
    std::shared_ptr<Figures> data;
    int64_t mobileAppId = 0;
    std::string mobileAppName;
    std::string dataMini;
    // The one member whose key differs from its name: the reply carries it as "newAlarmStatus",
    // hence QV_FIELD_KEY in the definition.
    std::string alarmStatus;
    std::string type;
    int64_t dataStatus = 0;
    int64_t appStatus = 0;
};

struct AppList {
    QV_JSON_DECLARE(AppList)
    int64_t status = 0;
    std::vector<std::shared_ptr<App>> data;
};

}  // namespace

QV_JSON_DEFINE(Metric, QV_FIELD(status), QV_FIELD(value), QV_FIELD(unit), QV_FIELD(tooltips))
QV_JSON_DEFINE(Figures, QV_FIELD(activeDevices), QV_FIELD(score), QV_FIELD(status), QV_FIELD(crashPercent),
               QV_FIELD(httpErrorPercent), QV_FIELD(activeVersions), QV_FIELD(networkErrorPercent), QV_FIELD(activeTime),
               QV_FIELD(responseTime))
QV_JSON_DEFINE(App, QV_FIELD(typeId), QV_FIELD(data), QV_FIELD(mobileAppId), QV_FIELD(mobileAppName), QV_FIELD(dataMini),
               QV_FIELD_KEY(alarmStatus, "newAlarmStatus"), QV_FIELD(type), QV_FIELD(dataStatus), QV_FIELD(appStatus))
QV_JSON_DEFINE(AppList, QV_FIELD(status), QV_FIELD(data))

namespace {

// Built on the first call and kept, so all three benchmarks and the size printed by main use the
// same text.
const std::string& reply() {
    static const std::string text = [] {
        nlohmann::ordered_json apps = nlohmann::ordered_json::array();
        std::size_t size = 0;
        // The size is tested before each app is added, so the last one crosses 1,048,576 bytes and
        // the text ends slightly above 1 MB.
        for (int i = 0; size < 1024 * 1024; ++i) {
            // `%` and `*` bind before `+`, so the value is base + (i % 97) * 0.125: for i = 100
            // and base 0.5 it is 0.5 + 3 * 0.125 = 0.875. Steps of an eighth are exact in binary,
            // which keeps the printed numbers short.
            auto metric = [i](double base, const char* unit) {
                return nlohmann::ordered_json{{"status", i % 3}, {"value", base + i % 97 * 0.125}, {"unit", unit},
                                              {"tooltips", "比上一周期"}};
            };
            apps.push_back({{"typeId", 1},
                            {"data",
                             {{"activeDevices", 1200 + i},
                              {"score", std::to_string(60 + i % 40)},
                              {"status", i % 3},
                              {"crashPercent", metric(0.5, "%")},
                              {"httpErrorPercent", metric(1.25, "%")},
                              {"activeVersions", 3},
                              {"networkErrorPercent", metric(0.75, "%")},
                              {"activeTime", "2017-06-01 12:00:00"},
                              {"responseTime", metric(120.5, "ms")}}},
                            {"mobileAppId", 100000 + i},
                            {"mobileAppName", "应用 " + std::to_string(i)},
                            {"dataMini", "0,1,2,3,4,5"},
                            {"newAlarmStatus", "normal"},
                            {"type", "iOS"},
                            {"dataStatus", 2},
                            {"appStatus", 1}});
            // Adds the app's length as it will be serialized, plus one byte for the comma between
            // array elements.
            size += apps.back().dump().size() + 1;
        }
        return nlohmann::ordered_json{{"status", 200}, {"data", apps}}.dump();
    }();
    return text;
}

// The denominator of both ratios. The parsed tree is a temporary, so freeing it is part of each
// iteration's time.
void ParseOnly(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(reply()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(reply().size()));
}

void MapFromText(benchmark::State& state) {
    for (auto _ : state) {
        auto list = platform::modelFromJSON<AppList>(reply());
        // Tests the pointer before reading through it. An empty list counts as a failure too,
        // since it would make the mapping look fast for having done nothing.
        if (!list || list->data.empty()) state.SkipWithError("mapping failed");
        benchmark::DoNotOptimize(list);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(reply().size()));
}

// The request layer's path: its serializer parses, the builder maps the tree.
void ParseTreeThenMap(benchmark::State& state) {
    for (auto _ : state) {
        // Parsed anew in each iteration, so this ratio covers parsing and mapping together,
        // comparable with MapFromText. The tree is an ordered_json, while ParseOnly builds a plain
        // json, so the two parses are not the same work.
        auto tree = nlohmann::ordered_json::parse(reply());
        auto list = platform::modelFromJSONObject<AppList>(tree);
        if (!list || list->data.empty()) state.SkipWithError("mapping failed");
        benchmark::DoNotOptimize(list);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(reply().size()));
}

// main looks the times up by these function names as strings; renaming a benchmark here without
// changing main drops its ratio from the output.
BENCHMARK(ParseOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(MapFromText)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseTreeThenMap)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    auto t = qvbench::runKeepingTimes(&argc, argv);
    // A benchmark filter can leave a name out of the results. Checking count() first keeps
    // operator[] from inserting a zero, and the test for a positive time prevents a division by
    // zero.
    if (t.count("ParseOnly") && t["ParseOnly"] > 0) {
        std::printf("reply size: %zu bytes\n", reply().size());
        for (const char* name : {"MapFromText", "ParseTreeThenMap"})
            if (t.count(name)) std::printf("%s / ParseOnly = %.2f target_ratio=1.5 (at most)\n", name, t[name] / t["ParseOnly"]);
    }
    // The exit status does not depend on the ratios: one above the target shows only in the
    // printed line.
    return 0;
}
