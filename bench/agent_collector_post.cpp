// The agent's collector posts one after another over loopback HTTPS to the fake service,
// as the upload thread makes them: a small gzip JSON body, a connection of its own each,
// resuming the link's TLS session. The first post (the process's first certificates and
// the link's one full handshake) is made before timing. For the instructions of a post,
// which do not depend on the machine's load, run it under
//   valgrind --tool=callgrind --toggle-collect='rvs::RVSPostToCollector*' \
//       ./build/bench/bench_agent_collector_post
// and divide by the calls of RVSPostToCollector in callgrind_annotate's tree.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <string>

#include "RVSAppAgent/core/RVSPostToCollector.h"
#include "platform/net/TLSSettings.h"
#include "tools/fake-service/FakeService.h"

namespace {

void BM_CollectorPost(benchmark::State& state) {
    qvfake::FakeService service;
    if (!service.start()) {
        state.SkipWithError(service.error().c_str());
        return;
    }
    platform::setExtraCAFile(service.caFile());
    const std::string url = service.url(qvfake::Host::Collector, "/reportUser");
    const auto headers = rvs::RVSCollectorCommonHeaders();
    const auto body = nlohmann::ordered_json::array({{{"name", "page"}, {"time", 1700000000000}, {"count", 3}}});
    if (!rvs::RVSPostToCollector(url, headers, body)) {
        state.SkipWithError("the first post got no reply (no network interface up?)");
        return;
    }
    const int32_t resumedBefore = rvs::RVSCollectorResumedPosts();
    for (auto _ : state) {
        if (!rvs::RVSPostToCollector(url, headers, body)) {
            state.SkipWithError("a post got no reply");
            return;
        }
    }
    state.counters["resumed_share"] =
        static_cast<double>(rvs::RVSCollectorResumedPosts() - resumedBefore) / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK(BM_CollectorPost)->Iterations(40)->Unit(benchmark::kMicrosecond)->UseRealTime();
