// The agent's collector posts one after another over loopback HTTPS to the fake service,
// as the upload thread makes them: a small gzip JSON body, on the link's kept connection,
// or on a connection of its own each (the collector closes it after its reply) resuming
// the link's TLS session. The first post (the process's first certificates and the link's
// one full handshake) is made before timing. For the instructions of a post, which do not
// depend on the machine's load, run it under
//   valgrind --tool=callgrind --toggle-collect='rvs::RVSPostToCollector*' \
//       ./build/bench/bench_agent_collector_post --benchmark_filter=Kept
// and divide by the calls of RVSPostToCollector in callgrind_annotate's tree.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <string>

#include "RVSAppAgent/core/RVSPostToCollector.h"
#include "platform/net/TLSSettings.h"
#include "tools/fake-service/FakeService.h"

namespace {

void collectorPosts(benchmark::State& state, bool closedAfterEach) {
    qvfake::FakeService service;
    if (!service.start()) {
        state.SkipWithError(service.error().c_str());
        return;
    }
    rvs::RVSResetCollectorLink();
    platform::setExtraCAFile(service.caFile());
    if (closedAfterEach) {
        service.setReply(qvfake::Host::Collector, "POST", "/reportUser",
                         qvfake::Reply::json({{"status", "success"}}).withHeader("Connection", "close"));
    }
    const std::string url = service.url(qvfake::Host::Collector, "/reportUser");
    const auto headers = rvs::RVSCollectorCommonHeaders();
    const auto body = nlohmann::ordered_json::array({{{"name", "page"}, {"time", 1700000000000}, {"count", 3}}});
    if (!rvs::RVSPostToCollector(url, headers, body)) {
        state.SkipWithError("the first post got no reply (no network interface up?)");
        return;
    }
    const int32_t resumedBefore = rvs::RVSCollectorResumedPosts();
    const int32_t connectionsBefore = rvs::RVSCollectorConnections();
    for (auto _ : state) {
        if (!rvs::RVSPostToCollector(url, headers, body)) {
            state.SkipWithError("a post got no reply");
            return;
        }
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["resumed_share"] = (rvs::RVSCollectorResumedPosts() - resumedBefore) / iterations;
    state.counters["connections_per_post"] = (rvs::RVSCollectorConnections() - connectionsBefore) / iterations;
}

void BM_CollectorPostOnKeptConnection(benchmark::State& state) { collectorPosts(state, false); }
void BM_CollectorPostOnNewConnection(benchmark::State& state) { collectorPosts(state, true); }

}  // namespace

BENCHMARK(BM_CollectorPostOnKeptConnection)->Iterations(40)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CollectorPostOnNewConnection)->Iterations(40)->Unit(benchmark::kMicrosecond)->UseRealTime();
