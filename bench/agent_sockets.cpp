// The socket and TLS hooks' cost, in paired turns as bench/agent_urlsession.cpp takes
// them (the hooks rebound and undone between the turns, which side goes first
// alternating):
// - 1000 sequential loopback HTTPS requests through an URL session with the URL-session,
//   socket and TLS hooks against the URL-session hooks alone: every request then passes
//   the send, read and TLS hooks and gets its socket item; target at most 1.05x wall;
// - 10k writes of 4 KB to a file with and without the socket hooks: each write costs the
//   hook one registry lookup of a descriptor that is no socket; target at most 1.05x wall.
// "ratio_hooked_to_plain" is the hooked time over the plain time, "ratio_median" the
// median of the ratios of the paired turns. Wall time on a shared machine moves more
// than the target between runs: `--instructions` counts the instructions of 200 HTTPS
// requests a side instead (bench/InstructionCount.h), target at most 1.05 too.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "RVSAppAgent/core/RVSAgentState.h"
#include "RVSAppAgent/core/_priv_RVSHTTPTransactionList.h"
#include "RVSAppAgent/net/RVSRebindSymbols.h"
#include "RVSAppAgent/net/RVSURLSessionHooks.h"
#include "RVSAppAgent/net/_priv_RVSVexaSocketAgent.h"
#include "bench/InstructionCount.h"
#include "bench/PingSession.h"
#include "bench/RatioReporter.h"
#include "bench/SequentialSessionRequests.h"
#include "platform/net/NSURLSession.h"
#include "platform/net/TLSSettings.h"
#include "tools/fake-service/FakeService.h"

namespace {

constexpr int kRequests = 1000;
constexpr int kRequestTurn = 50;
constexpr int kWrites = 10000;
constexpr int kWriteTurn = 500;
constexpr size_t kWriteBytes = 4096;

void hooksIn() { rvs::_priv_RVSVexaSocketAgent::install(); }
void hooksOut() { rvs::RVSUndoRebindings(); }

// Runs `total` units in turns of `turn`, hooked and plain alternating first; the hooks
// are out before and after. Fills the state's counters.
void pairedTurns(benchmark::State& state, int total, int turn, const std::function<double(int)>& run) {
    double hookedMs = 0, plainMs = 0;
    std::vector<double> pairRatios;
    for (auto _ : state) {
        for (int done = 0; done < total; done += turn) {
            const bool hookedFirst = (done / turn) % 2 == 0;
            if (hookedFirst) hooksIn();
            const double first = run(turn);
            if (hookedFirst) {
                hooksOut();
            } else {
                hooksIn();
            }
            const double second = run(turn);
            if (!hookedFirst) hooksOut();
            const double hooked = hookedFirst ? first : second, plain = hookedFirst ? second : first;
            hookedMs += hooked;
            plainMs += plain;
            pairRatios.push_back(hooked / plain);
        }
    }
    auto middle = pairRatios.begin() + static_cast<std::ptrdiff_t>(pairRatios.size() / 2);
    std::nth_element(pairRatios.begin(), middle, pairRatios.end());
    state.counters["hooked_ms"] = hookedMs / static_cast<double>(state.iterations());
    state.counters["plain_ms"] = plainMs / static_cast<double>(state.iterations());
    state.counters["ratio_hooked_to_plain"] = hookedMs / plainMs;
    state.counters["ratio_median"] = *middle;
}

// The service, the session with the URL-session hooks and the request, set up once per
// benchmark; the socket hooks are out after the set-up.
struct HTTPSBench {
    qvfake::FakeService service;
    std::shared_ptr<rvs::_priv_RVSHTTPTransactionList> list = rvs::_priv_RVSHTTPTransactionList::create();
    std::shared_ptr<NSURLSession> session;
    std::shared_ptr<NSMutableURLRequest> request;

    // False, the benchmark skipped with the reason when there is one, when the service
    // cannot start.
    bool start(benchmark::State* state = nullptr) {
        if (!qvbench::startPingService(service, state)) return false;
        platform::setExtraCAFile(service.caFile());
        std::string url = qvbench::pingURL(service, qvfake::Scheme::Https);
        url.replace(url.find("127.0.0.1"), 9, "localhost");
        rvs::RVSAgentState::setTransactionList(list);
        static const bool installed = (rvs::RVSInstallURLSessionHooks(), true);
        (void)installed;
        session = qvbench::serialEphemeralSession();
        request = NSMutableURLRequest::requestWithURL(NSURL::URLWithString(url));
        hooksIn();
        run(kRequestTurn);
        hooksOut();
        run(kRequestTurn);
        return true;
    }
    double run(int count) {
        const double ms = qvbench::sequentialSessionRequestsMs(session, request, count);
        service.clearRequests();
        list->clearSession();
        return ms;
    }
    ~HTTPSBench() { rvs::RVSAgentState::setTransactionList(nullptr); }
};

void SequentialHTTPSRequestsWithAndWithoutSocketHooks(benchmark::State& state) {
    HTTPSBench bench;
    if (!bench.start(&state)) return;
    pairedTurns(state, kRequests, kRequestTurn, [&](int count) { return bench.run(count); });
}

// One side alone, for counting what a request costs (perf stat, callgrind) with a filter:
// the difference of the two runs is the socket hooks' share. Argument 1 runs with them.
void SequentialHTTPSRequestsOneSide(benchmark::State& state) {
    HTTPSBench bench;
    if (!bench.start(&state)) return;
    if (state.range(0) == 1) hooksIn();
    for (auto _ : state) bench.run(kRequests);
    if (state.range(0) == 1) hooksOut();
}

void FileWritesWithAndWithoutSocketHooks(benchmark::State& state) {
    const std::string path = std::string(std::getenv("QVMO_HOME")) + "/writes.bin";
    const std::vector<char> block(kWriteBytes, 'x');
    const auto run = [&](int count) {
        const int file = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
        if (file < 0) std::abort();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i) {
            if (::write(file, block.data(), block.size()) != static_cast<ssize_t>(block.size())) std::abort();
        }
        const auto end = std::chrono::steady_clock::now();
        ::close(file);
        return std::chrono::duration<double, std::milli>(end - start).count();
    };
    pairedTurns(state, kWrites, kWriteTurn, run);
}

// The counting run of --instructions: the URL-session hooks in on both sides, the set-up
// (which runs both) and the exchange of the hooks left out of the count.
constexpr int kCountedRequests = 200;
void countSides() {
    HTTPSBench bench;
    if (!bench.start()) std::abort();
    qvbench::countedSection("plain", [&] { bench.run(kCountedRequests); });
    hooksIn();
    qvbench::countedSection("hooked", [&] { bench.run(kCountedRequests); });
    hooksOut();
}

BENCHMARK(SequentialHTTPSRequestsWithAndWithoutSocketHooks)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(SequentialHTTPSRequestsOneSide)->ArgName("hooked")->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(FileWritesWithAndWithoutSocketHooks)->Iterations(6)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The agent's files go to a home of their own.
    char home[] = "/tmp/qvmo-bench-sockets-XXXXXX";
    if (mkdtemp(home)) setenv("QVMO_HOME", home, 1);
    if (qvbench::countInstructions(argc, argv, countSides, {1.05, "request", kCountedRequests})) return 0;
    const auto times = qvbench::runKeepingTimes(&argc, argv);
    if (!times.empty()) std::printf("target: hooked / plain <= 1.05 for the HTTPS requests and the file writes\n");
}
