// The agent's collector posts one after another over loopback HTTPS to the fake service,
// as the upload thread makes them: a small gzip JSON body, on the link's kept connection,
// or on a connection of its own each (the collector closes it after its reply) resuming
// the link's TLS session. The first post (the process's first certificates and the link's
// one full handshake) is made before timing. For the instructions of a post, which do not
// depend on the machine's load, run it under
//   valgrind --tool=callgrind --toggle-collect='rvs::RVSPostToCollector*' \
//       ./build/bench/bench_agent_collector_post --benchmark_filter=Kept
// and divide by the calls of RVSPostToCollector in callgrind_annotate's tree.
//
// A launch's first post, its link new: with a full handshake, or resuming the session an
// earlier launch stored beside the host cache. The process's one-time costs of the crypto
// library are paid before timing, so this is the handshake's own share of a start.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <string>

#include "RVSAppAgent/core/RVSPostToCollector.h"
#include "RVSAppAgent/core/RVSStoredTLSSessions.h"
#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "platform/foundation/Sandbox.h"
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

void launchFirstPosts(benchmark::State& state, bool resuming) {
    char folder[] = "/tmp/qvmo-bench-launch.XXXXXX";
    if (!::mkdtemp(folder)) {
        state.SkipWithError("no temporary home");
        return;
    }
    ::setenv("QVMO_HOME", folder, 1);
    platform::Sandbox::reset();
    qvfake::FakeService service;
    if (!service.start()) {
        state.SkipWithError(service.error().c_str());
        return;
    }
    const std::string url = service.url(qvfake::Host::Collector, "/reportUser");
    const auto body = nlohmann::ordered_json::array({1});
    const std::string stored = rvs::_priv_RVSConfig::filePath(rvs::kRVSCollectorSessionCacheFile);
    // The earlier launch: a full handshake whose session its upload loop stored.
    rvs::RVSResetCollectorLink();
    platform::setExtraCAFile(service.caFile());
    if (!rvs::RVSPostToCollector(url, rvs::RVSCollectorCommonHeaders(), body)) {
        state.SkipWithError("the first post got no reply (no network interface up?)");
        return;
    }
    rvs::RVSWriteStoredTLSSessions();
    int resumed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        rvs::RVSResetCollectorLink();  // what a new process's link knows: the files
        if (!resuming) std::remove(stored.c_str());
        state.ResumeTiming();
        platform::setExtraCAFile(service.caFile());  // a new process builds its store of authorities
        if (!rvs::RVSPostToCollector(url, rvs::RVSCollectorCommonHeaders(), body)) {
            state.SkipWithError("a post got no reply");
            break;
        }
        state.PauseTiming();
        resumed += rvs::RVSStoredTLSSessionResumptions();
        state.ResumeTiming();
    }
    state.counters["stored_session_resumed"] = resumed / static_cast<double>(state.iterations());
    rvs::RVSResetCollectorLink();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

void BM_LaunchFirstPostWithAFullHandshake(benchmark::State& state) { launchFirstPosts(state, false); }
void BM_LaunchFirstPostResumingTheStoredSession(benchmark::State& state) { launchFirstPosts(state, true); }

}  // namespace

BENCHMARK(BM_LaunchFirstPostWithAFullHandshake)->Iterations(40)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_LaunchFirstPostResumingTheStoredSession)->Iterations(40)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK(BM_CollectorPostOnKeptConnection)->Iterations(40)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CollectorPostOnNewConnection)->Iterations(40)->Unit(benchmark::kMicrosecond)->UseRealTime();
