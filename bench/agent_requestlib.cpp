// 1000 sequential loopback GETs through the request library's class with the agent's
// replacements in and out: each request starts from the previous one's completion block,
// and the two sides take turns within a round (exchanging the replacements again takes
// them out, once more puts them back), so that a change in the machine's load falls on
// both alike. With the replacements every request gets a transaction, the trace header
// and the step bookkeeping, and is handed to the transaction list. The counter
// "ratio_hooked_to_plain" is the hooked time over the plain time, "ratio_median" the
// median of the ratios of the paired turns; the target is at most 1.05.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "RVSAppAgent/core/RVSAgentState.h"
#include "RVSAppAgent/core/_priv_RVSHTTPTransactionList.h"
#include "RVSAppAgent/net/RVSRequestLibraryHooks.h"
#include "bench/PairedTurns.h"
#include "bench/PingSession.h"
#include "bench/RatioReporter.h"
#include "platform/foundation/Dispatch.h"
#include "platform/kits/QVHTTPRequest.h"
#include "tools/fake-service/FakeService.h"

namespace {

constexpr int kRequests = 1000;
// Requests per turn: the two sides take turns this often within a round.
constexpr int kTurn = 50;

// Milliseconds for `count` requests one after another, each started from the previous
// one's completion block; aborts when one fails or answers nothing.
double sequentialLibraryRequestsMs(const std::shared_ptr<NSURL>& url, int count) {
    auto done = dispatch_semaphore_create(0);
    bool ok = true;
    int left = count;
    std::function<void()> next = [&] {
        auto request = QVHTTPRequest::requestWithURL(url);
        request->setCompletionBlock([&](const std::shared_ptr<QVHTTPRequest>& r) {
            ok = ok && !r->responseString().empty();
            if (--left > 0) next();
            else dispatch_semaphore_signal(done);
        });
        request->setFailedBlock([&](const std::shared_ptr<QVHTTPRequest>&) {
            ok = false;
            dispatch_semaphore_signal(done);
        });
        request->startAsynchronous();
    };
    const auto start = std::chrono::steady_clock::now();
    next();
    dispatch_semaphore_wait(done, DISPATCH_TIME_FOREVER);
    const auto end = std::chrono::steady_clock::now();
    if (!ok) std::abort();
    return std::chrono::duration<double, std::milli>(end - start).count();
}

// The service and the hooks, set up once per benchmark. After the set-up the hooks are in.
struct LibraryBench {
    qvfake::FakeService service;
    std::shared_ptr<NSURL> url;
    std::shared_ptr<rvs::_priv_RVSHTTPTransactionList> list = rvs::_priv_RVSHTTPTransactionList::create();

    bool start(benchmark::State& state) {
        if (!qvbench::startPingService(service, state)) return false;
        url = NSURL::URLWithString(qvbench::pingURL(service));
        rvs::RVSAgentState::setTransactionList(list);
        static const bool installed = (rvs::RVSInstallRequestLibraryHooks(), true);
        (void)installed;
        // Warm both paths; the hooks are in after this.
        rvs::RVSExchangeRequestLibraryHooks();
        run(kTurn);
        rvs::RVSExchangeRequestLibraryHooks();
        run(kTurn);
        return true;
    }
    double run(int count) { return sequentialLibraryRequestsMs(url, count); }
    ~LibraryBench() { rvs::RVSAgentState::setTransactionList(nullptr); }
};

void SequentialRequestsWithAndWithoutLibraryHooks(benchmark::State& state) {
    LibraryBench bench;
    if (!bench.start(state)) return;
    qvbench::runPairedTurns(
        state, kRequests, kTurn, [&](int count) { return bench.run(count); },
        [] { rvs::RVSExchangeRequestLibraryHooks(); },
        [&] {
            bench.service.clearRequests();
            bench.list->clearSession();
        });
    state.counters["target_ratio"] = 1.05;  // ratio_median at most
    state.counters["rows_recorded"] = static_cast<double>(bench.list->count());
}

// One side alone, for counting what a request costs (perf stat, callgrind) with a filter:
// the difference of the two runs is the replacements' share. Argument 1 runs with them.
void SequentialLibraryRequestsOneSide(benchmark::State& state) {
    LibraryBench bench;
    if (!bench.start(state)) return;
    if (state.range(0) == 0) rvs::RVSExchangeRequestLibraryHooks();
    for (auto _ : state) {
        bench.run(kRequests);
        bench.service.clearRequests();
        bench.list->clearSession();
    }
    if (state.range(0) == 0) rvs::RVSExchangeRequestLibraryHooks();
}

BENCHMARK(SequentialRequestsWithAndWithoutLibraryHooks)->Iterations(6)->Unit(benchmark::kMillisecond);
BENCHMARK(SequentialLibraryRequestsOneSide)->ArgName("hooked")->Arg(0)->Arg(1)->Iterations(6)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The agent's files go to a home of their own.
    char home[] = "/tmp/qvmo-bench-requestlib-XXXXXX";
    if (mkdtemp(home)) setenv("QVMO_HOME", home, 1);
    qvbench::runKeepingTimes(&argc, argv);
}
