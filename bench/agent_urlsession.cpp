// 1000 sequential loopback GETs through an URL session with the agent's session hooks in
// and out: each request starts from the previous one's completion handler, and the two
// sides take turns within a round (exchanging the hooks again takes them out, once more
// puts them back), so that a change in the machine's load falls on both alike. With the
// hooks every request gets a transaction, the trace header and the completion wrapper,
// and is handed to the transaction list. The counter "ratio_hooked_to_plain" is the
// hooked time over the plain time, "ratio_median" the median of the ratios of the paired
// turns; the target is at most 1.05.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "RVSAppAgent/net/RVSURLSessionHooks.h"
#include "bench/PairedTurns.h"
#include "bench/PingSession.h"
#include "bench/RatioReporter.h"

namespace {

constexpr int kRequests = 1000;
// Requests per turn: the two sides take turns this often within a round.
constexpr int kTurn = 50;

// The service, the session and the hooks, set up once per benchmark. After the set-up the
// hooks are in.
struct SessionBench : qvbench::PingSessionBench {
    bool start(benchmark::State& state) {
        if (!PingSessionBench::start(state)) return false;
        static const bool installed = (rvs::RVSInstallURLSessionHooks(), true);
        (void)installed;
        warm(kTurn, rvs::RVSExchangeURLSessionHooks);
        return true;
    }
};

void SequentialRequestsWithAndWithoutSessionHooks(benchmark::State& state) {
    SessionBench bench;
    if (!bench.start(state)) return;
    qvbench::runPairedTurns(
        state, kRequests, kTurn, [&](int count) { return bench.run(count); }, [] { rvs::RVSExchangeURLSessionHooks(); },
        [&] { bench.clear(); });
    state.counters["rows_recorded"] = static_cast<double>(bench.list->count());
}

// One side alone, for counting what a request costs (perf stat, callgrind) with a filter:
// the difference of the two runs is the hooks' share. Argument 1 runs with the hooks.
void SequentialRequestsOneSide(benchmark::State& state) {
    SessionBench bench;
    if (!bench.start(state)) return;
    if (state.range(0) == 0) rvs::RVSExchangeURLSessionHooks();
    for (auto _ : state) {
        bench.run(kRequests);
        bench.clear();
    }
    if (state.range(0) == 0) rvs::RVSExchangeURLSessionHooks();
}

BENCHMARK(SequentialRequestsWithAndWithoutSessionHooks)->Iterations(6)->Unit(benchmark::kMillisecond);
BENCHMARK(SequentialRequestsOneSide)->ArgName("hooked")->Arg(0)->Arg(1)->Iterations(6)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The agent's files go to a home of their own.
    char home[] = "/tmp/qvmo-bench-urlsession-XXXXXX";
    if (mkdtemp(home)) setenv("QVMO_HOME", home, 1);
    qvbench::runKeepingTimes(&argc, argv);
}
