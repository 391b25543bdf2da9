// The connection hooks' and the URL-creation hooks' costs, each with the hooks in and out
// in paired turns of one run (exchanging the hooks again takes them out, once more puts
// them back), so that a change in the machine's load falls on both alike:
// - 1000 sequential loopback GETs through the asynchronous class-level send, each sent
//   from the previous one's handler on an operation queue; with the hooks every request
//   gets a transaction, the trace header, a marked copy and the handler's wrapper, and is
//   handed to the transaction list. Target: at most 1.05.
// - 100k +[NSURL URLWithString:] of absolute strings; with the hooks each pays for one
//   more message and the "://" search. Target: at most 1.1.
// The counter "ratio_hooked_to_plain" is the hooked time over the plain time,
// "ratio_median" the median of the ratios of the paired turns.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "RVSAppAgent/core/RVSAgentState.h"
#include "RVSAppAgent/core/_priv_RVSHTTPTransactionList.h"
#include "RVSAppAgent/net/RVSURLConnectionHooks.h"
#include "RVSAppAgent/net/RVSVEXA_hookNSURL.h"
#include "bench/PairedTurns.h"
#include "bench/PingSession.h"
#include "bench/RatioReporter.h"
#include "platform/net/NSURLConnection.h"
#include "tools/fake-service/FakeService.h"

namespace {

constexpr int kRequests = 1000;
constexpr int kRequestTurn = 50;
constexpr int kCreations = 100000;
constexpr int kCreationTurn = 5000;

double nowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// The hooks are installed once per process; after that they are only exchanged.
void installConnectionHooksOnce() {
    static const bool installed = (rvs::RVSInstallURLConnectionHooks(), true);
    (void)installed;
}

// `count` sends one after another, each from the previous one's handler; the time of all.
double sequentialSendsMs(const std::shared_ptr<NSOperationQueue>& queue, const std::string& url, int count) {
    std::mutex mutex;  // guards left
    std::condition_variable finished;
    int left = count;
    auto request = NSMutableURLRequest::requestWithURL(NSURL::URLWithString(url));
    std::function<void()> sendNext;
    sendNext = [&] {
        NSURLConnection::sendAsynchronousRequest(
            request, queue, [&](const std::shared_ptr<NSURLResponse>&, const std::string&, const std::optional<NSError>&) {
                bool more;
                {
                    std::lock_guard guard(mutex);
                    more = --left > 0;
                }
                if (more) sendNext();
                else finished.notify_one();
            });
    };
    const double start = nowMs();
    sendNext();
    std::unique_lock lock(mutex);
    finished.wait(lock, [&] { return left == 0; });
    return nowMs() - start;
}

// The service, the queue and the hooks, set up once per benchmark. After the set-up the
// hooks are in.
struct ConnectionBench {
    qvfake::FakeService service;
    std::string url;
    std::shared_ptr<rvs::_priv_RVSHTTPTransactionList> list = rvs::_priv_RVSHTTPTransactionList::create();
    std::shared_ptr<NSOperationQueue> queue = std::make_shared<NSOperationQueue>();

    bool start(benchmark::State& state) {
        if (!qvbench::startPingService(service, state)) return false;
        url = qvbench::pingURL(service);
        rvs::RVSAgentState::setTransactionList(list);
        installConnectionHooksOnce();
        queue->setMaxConcurrentOperationCount(1);
        // Warm both paths; the hooks are in after this.
        rvs::RVSExchangeURLConnectionHooks();
        run(kRequestTurn);
        rvs::RVSExchangeURLConnectionHooks();
        run(kRequestTurn);
        return true;
    }
    double run(int count) {
        const double ms = sequentialSendsMs(queue, url, count);
        service.clearRequests();
        return ms;
    }
    ~ConnectionBench() {
        list->waitForRecordings();
        rvs::RVSAgentState::setTransactionList(nullptr);
    }
};

void SequentialAsyncSendsWithAndWithoutConnectionHooks(benchmark::State& state) {
    ConnectionBench bench;
    if (!bench.start(state)) return;
    qvbench::runPairedTurns(
        state, kRequests, kRequestTurn, [&](int count) { return bench.run(count); },
        rvs::RVSExchangeURLConnectionHooks, [] {});
    state.counters["target_ratio"] = 1.05;  // ratio_median at most
    state.counters["rows_recorded"] = static_cast<double>(bench.list->count());
}

// The sends of one side alone, for counting what a request costs (perf stat, callgrind)
// with a filter: the difference of the two runs is the hooks' share. Argument 1 runs
// with the hooks.
void SequentialAsyncSendsOneSide(benchmark::State& state) {
    ConnectionBench bench;
    if (!bench.start(state)) return;
    if (state.range(0) == 0) rvs::RVSExchangeURLConnectionHooks();
    for (auto _ : state) {
        bench.run(kRequests);
        bench.list->clearSession();
    }
    if (state.range(0) == 0) rvs::RVSExchangeURLConnectionHooks();
}

void URLCreationWithAndWithoutHooks(benchmark::State& state) {
    const std::vector<std::string> texts = {"https://qv.example/api/v1/items?page=2", "http://127.0.0.1:8080/ping",
                                            "https://cdn.qv.example/img/a.png"};
    rvs::RVSInstallURLCreationHooks();
    qvbench::runPairedTurns(
        state, kCreations, kCreationTurn,
        [&](int count) {
            const double start = nowMs();
            for (int i = 0; i < count; ++i) benchmark::DoNotOptimize(NSURL::URLWithString(texts[i % texts.size()]));
            return nowMs() - start;
        },
        rvs::RVSExchangeURLCreationHooks, [] {});
    state.counters["target_ratio"] = 1.1;  // ratio_median at most
}

BENCHMARK(SequentialAsyncSendsWithAndWithoutConnectionHooks)->Iterations(6)->Unit(benchmark::kMillisecond);
BENCHMARK(SequentialAsyncSendsOneSide)->ArgName("hooked")->Arg(0)->Arg(1)->Iterations(6)->Unit(benchmark::kMillisecond);
BENCHMARK(URLCreationWithAndWithoutHooks)->Iterations(6)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The agent's files go to a home of their own.
    char home[] = "/tmp/qvmo-bench-urlconnection-XXXXXX";
    if (mkdtemp(home)) setenv("QVMO_HOME", home, 1);
    qvbench::runKeepingTimes(&argc, argv);
}
