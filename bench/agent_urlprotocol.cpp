// 1000 sequential loopback GETs through an URL session with the agent (the session hooks
// and the registered session URL protocol) and without it, in paired turns as in
// agent_urlsession.cpp. A request that the hooks record carries their mark and the trace
// header, so the protocol costs it only its refusal tests: the target is a "ratio_median"
// of at most 1.05.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "RVSAppAgent/core/RVSAgentState.h"
#include "RVSAppAgent/core/_priv_RVSHTTPTransactionList.h"
#include "RVSAppAgent/net/RVSURLSessionHooks.h"
#include "RVSAppAgent/net/_priv_RVSURLProtocol_Session.h"
#include "bench/RatioReporter.h"
#include "bench/SequentialSessionRequests.h"
#include "platform/net/NSURLProtocol.h"
#include "platform/net/NSURLSession.h"
#include "tools/fake-service/FakeService.h"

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

struct ProtocolBench {
    qvfake::FakeService service;
    std::string url;
    std::shared_ptr<rvs::_priv_RVSHTTPTransactionList> list = rvs::_priv_RVSHTTPTransactionList::create();
    std::shared_ptr<NSURLSession> session;

    bool start(benchmark::State& state) {
        if (!service.start()) {
            state.SkipWithError(service.error().c_str());
            return false;
        }
        service.setReply(qvfake::Host::Portal, "GET", "/ping", qvfake::Reply::jsonText(R"({"status":200})"));
        url = service.url(qvfake::Host::Portal, "/ping", qvfake::Scheme::Http);
        rvs::RVSAgentState::setTransactionList(list);
        static const bool installed = (rvs::RVSInstallURLSessionHooks(), true);
        (void)installed;
        NSURLProtocol::registerClass(rvs::_priv_RVSURLProtocol_Session::staticClass());
        auto queue = std::make_shared<NSOperationQueue>();
        queue->setMaxConcurrentOperationCount(1);
        session = NSURLSession::sessionWithConfiguration(NSURLSessionConfiguration::ephemeralSessionConfiguration(),
                                                         nullptr, queue);
        // Warm both sides; the agent is in after this.
        setAgent(false);
        run(kTurn);
        setAgent(true);
        run(kTurn);
        return true;
    }
    double run(int count) {
        return qvbench::sequentialSessionRequestsMs(
            session, NSMutableURLRequest::requestWithURL(NSURL::URLWithString(url)), count);
    }
    ~ProtocolBench() {
        NSURLProtocol::unregisterClass(rvs::_priv_RVSURLProtocol_Session::staticClass());
        rvs::RVSAgentState::setTransactionList(nullptr);
    }
};

void SequentialRequestsWithAndWithoutTheAgentsProtocol(benchmark::State& state) {
    ProtocolBench bench;
    if (!bench.start(state)) return;
    double agentMs = 0, plainMs = 0;
    std::vector<double> pairRatios;
    for (auto _ : state) {
        for (int done = 0; done < kRequests; done += kTurn) {
            const bool agentFirst = (done / kTurn) % 2 == 0;
            if (!agentFirst) setAgent(false);
            const double first = bench.run(kTurn);
            setAgent(!agentFirst);
            const double second = bench.run(kTurn);
            if (agentFirst) setAgent(true);
            const double agent = agentFirst ? first : second, plain = agentFirst ? second : first;
            agentMs += agent;
            plainMs += plain;
            pairRatios.push_back(agent / plain);
        }
        bench.service.clearRequests();
        bench.list->clearSession();
    }
    auto middle = pairRatios.begin() + static_cast<std::ptrdiff_t>(pairRatios.size() / 2);
    std::nth_element(pairRatios.begin(), middle, pairRatios.end());
    state.counters["agent_ms_per_1000"] = agentMs / static_cast<double>(state.iterations());
    state.counters["plain_ms_per_1000"] = plainMs / static_cast<double>(state.iterations());
    state.counters["ratio_agent_to_plain"] = agentMs / plainMs;
    state.counters["ratio_median"] = *middle;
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
