// Mapping an app alarm list reply of 1400 events of 43 members and splitting it
// into continuing and relieved alarms, against parsing the same text into a
// plain JSON tree. Prints the ratios at the end (target: <= 1.5).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "alarms/AlarmViwModel.h"
#include "app/AlarmNetManager.h"
#include "app/BaseNetManager.h"
#include "bench/RatioReporter.h"
#include "platform/foundation/Json.h"
#include "platform/kits/JsonModel.h"

namespace {

// The three benchmarks share one generated text, which reply() builds once and keeps, so their
// times can be divided by one another. ParseOnly gives the base time. MapAndSplit goes from the
// text straight to an AlarmModel, while RequestLayerRoad reaches the same model type through a
// JSON tree and a property list; both then hand it to an AlarmViwModel and read a row count. The
// ratios are worked out in main, after the runs have finished.
constexpr int kEvents = 1400;

// The lambda fills the static on the first call and later calls return the same string.
// ordered_json keeps the members in the order written here, where nlohmann::json would sort them
// by key.
const std::string& reply() {
    static const std::string text = [] {
        nlohmann::ordered_json events = nlohmann::ordered_json::array();
        for (int64_t i = 0; i < kEvents; ++i) {
            // The remainder adds odd milliseconds to the minute steps: i = 61 gives 1765497600000
            // + 3660000 + 61 = 1765501260061, and the end time lies 900000 later.
            int64_t begin = 1765497600000 + i * 60000 + i % 1000;
            std::string url = "https://shop.example.com/api/" + std::to_string(i % 37);
            // A braced list made up of pairs that start with a string becomes a JSON object, so
            // this appends one event.
            events.push_back({{"ctime", begin}, {"icon", ""}, {"relatedEventType", 0}, {"beginTime", begin},
                              {"id", 900000 + i}, {"cost", 60 * (i % 90)}, {"url", url},
                              {"notify", "sms,mail"}, {"unit", i % 2 ? "ms" : "%"},
                              {"historyState", ""}, {"eventLevel", i % 3}, {"sampleGroup", 0}, {"uriId", i % 37},
                              {"targetId", 2001 + i % 3}, {"targetParentId", 2001 + i % 3},
                              {"value", std::to_string(1000 + i) + ".456"}, {"eventType", 1},
                              {"endTime", begin + 900000}, {"timePeriod", 5}, {"minuteCost", i % 90},
                              {"carrierName", "中国移动"}, {"beginTimeMills", begin}, {"name", "演示商城"},
                              {"threshold", "1000"}, {"count", 1 + i % 4}, {"status", i % 3},
                              {"eventTraceId", 0}, {"cityName", "北京"}, {"targetType", i % 5 == 0 ? 4 : 1},
                              {"cityId", 110000}, {"endTimeMills", begin + 900000},
                              {"endTimePeriod", "2025-12-12 10:15"}, {"hostId", 0}, {"readStatus", i % 2},
                              {"alarmSettingsId", 300 + i % 7}, {"targetName", "演示商城"}, {"relatedEventId", 0},
                              {"eventDetailUrl", ""}, {"carrierId", 1}, {"timeCost", "1.2s"}, {"agreementId", 0},
                              {"message", "响应时间超过阈值"}, {"metricId", 1 + i % 4}});
        }
        // Total and page size both equal kEvents, so the reply presents itself as one full page.
        return nlohmann::ordered_json{{"status", 0},        {"msg", "success"}, {"totalRecoreds", kEvents},
                                      {"pageSize", kEvents}, {"pageNo", 0},       {"events", events}}
            .dump();
    }();
    return text;
}

void ParseOnly(benchmark::State& state) {
    // The tree is a temporary, so freeing it is timed along with building it.
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(reply()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(reply().size()));
}

// The list view model's work on a reply's text: map, then split into its sections.
void MapAndSplit(benchmark::State& state) {
    // Made before the loop, so its construction is not timed, and reused by the iterations.
    auto vm = AlarmViwModel::initWithTargetId(0, 10);
    for (auto _ : state) {
        auto model = platform::modelFromJSON<AlarmModel>(reply());
        if (!model || model->events.size() != kEvents) state.SkipWithError("mapping failed");
        vm->applyListReply(*model);
        benchmark::DoNotOptimize(vm->conRowNumber());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(reply().size()));
}

// The whole road from reply text in the request layer: its serializer makes a
// property list, the builder maps that, the view model splits.
void RequestLayerRoad(benchmark::State& state) {
    auto vm = AlarmViwModel::initWithTargetId(0, 10);
    for (auto _ : state) {
        // Both intermediate forms are built anew in each iteration, which is the extra cost over
        // MapAndSplit.
        auto object = platform::plistFromJson(platform::parseJson(reply()).value());
        auto model = BaseNetManager::mapReply<AlarmModel>(object);
        if (!model || model->events.size() != kEvents) state.SkipWithError("mapping failed");
        vm->applyListReply(*model);
        benchmark::DoNotOptimize(vm->conRowNumber());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(reply().size()));
}

BENCHMARK(ParseOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(MapAndSplit)->Unit(benchmark::kMillisecond);
BENCHMARK(RequestLayerRoad)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    auto t = qvbench::runKeepingTimes(&argc, argv);
    // A benchmark filter can leave a run out, so each name is looked up before use; the test for >
    // 0 also keeps the divisor from being zero.
    if (t.count("ParseOnly") && t["ParseOnly"] > 0) {
        std::printf("reply size: %zu bytes, %d events\n", reply().size(), kEvents);
        if (t.count("MapAndSplit"))
            std::printf("MapAndSplit / ParseOnly = %.2f target_ratio=1.5 (at most)\n", t["MapAndSplit"] / t["ParseOnly"]);
        if (t.count("RequestLayerRoad"))
            std::printf("RequestLayerRoad / ParseOnly = %.2f (for information)\n", t["RequestLayerRoad"] / t["ParseOnly"]);
    }
    return 0;
}
