// 1000 sequential loopback GETs through an URL session with the agent (the session hooks
// and the registered session URL protocol) and without it, in paired turns as in
// agent_urlsession.cpp ("hooked" is the side with the agent). A request that the hooks
// record carries their mark and the trace header, so the protocol costs it only its
// refusal tests: the target is a "ratio_median" of at most 1.05.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "RVSAppAgent/net/RVSURLSessionHooks.h"
#include "RVSAppAgent/net/_priv_RVSURLProtocol_Session.h"
#include "bench/PairedTurns.h"
#include "bench/PingSession.h"
#include "bench/RatioReporter.h"
#include "platform/net/NSURLProtocol.h"

namespace {

constexpr int kRequests = 1000;
// Requests per turn: the two sides take turns this often within a round.
constexpr int kTurn = 50;

// Puts the agent in (hooks exchanged in, protocol registered) or takes it out.
void setAgent(bool in) {
    rvs::RVSExchangeURLSessionHooks();
    if (in) NSURLProtocol::registerClass(rvs::_priv_RVSURLProtocol_Session::staticClass());
    else NSURLProtocol::unregisterClass(rvs::_priv_RVSURLProtocol_Session::staticClass());
}

// Takes the agent out when it is in, and puts it back when it is out.
void toggleAgent() {
    static bool in = true;
    setAgent(in = !in);
}

// The service, the session and the agent, set up once per benchmark; the agent is in
// after the set-up.
struct ProtocolBench : qvbench::PingSessionBench {
    bool start(benchmark::State& state) {
        if (!PingSessionBench::start(state)) return false;
        static const bool installed = (rvs::RVSInstallURLSessionHooks(), true);
        (void)installed;
        NSURLProtocol::registerClass(rvs::_priv_RVSURLProtocol_Session::staticClass());
        warm(kTurn, toggleAgent);
        return true;
    }
    ~ProtocolBench() { NSURLProtocol::unregisterClass(rvs::_priv_RVSURLProtocol_Session::staticClass()); }
};

void SequentialRequestsWithAndWithoutTheAgentsProtocol(benchmark::State& state) {
    ProtocolBench bench;
    if (!bench.start(state)) return;
    qvbench::runPairedTurns(state, kRequests, kTurn, [&](int count) { return bench.run(count); }, toggleAgent,
                            [&] { bench.clear(); });
    state.counters["target_ratio"] = 1.05;  // ratio_median at most
    state.counters["rows_recorded"] = static_cast<double>(bench.list->count());
}

BENCHMARK(SequentialRequestsWithAndWithoutTheAgentsProtocol)->Iterations(6)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The agent's files go to a home of their own.
    char home[] = "/tmp/qvmo-bench-urlprotocol-XXXXXX";
    if (mkdtemp(home)) setenv("QVMO_HOME", home, 1);
    qvbench::runKeepingTimes(&argc, argv);
}
