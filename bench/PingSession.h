// The loopback set-up of the loading benchmarks: the fake service answering GET /ping
// with a short JSON body, and an ephemeral session whose handlers run one at a time on
// a queue of its own; PingSessionBench adds the transaction list the agent records
// into while it lives.
#pragma once

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "RVSAppAgent/core/RVSAgentState.h"
#include "RVSAppAgent/core/_priv_RVSHTTPTransactionList.h"
#include "bench/SequentialSessionRequests.h"
#include "platform/net/NSURLSession.h"
#include "tools/fake-service/FakeService.h"

namespace qvbench {

// Starts the service with its ping reply; false, the benchmark skipped with the reason,
// when it cannot.
inline bool startPingService(qvfake::FakeService& service, benchmark::State* state = nullptr) {
    if (!service.start()) {
        if (state) state->SkipWithError(service.error().c_str());
        return false;
    }
    service.setReply(qvfake::Host::Portal, "GET", "/ping", qvfake::Reply::jsonText(R"({"status":200})"));
    return true;
}
inline bool startPingService(qvfake::FakeService& service, benchmark::State& state) {
    return startPingService(service, &state);
}

inline std::string pingURL(const qvfake::FakeService& service, qvfake::Scheme scheme = qvfake::Scheme::Http) {
    return service.url(qvfake::Host::Portal, "/ping", scheme);
}

inline std::shared_ptr<NSURLSession> serialEphemeralSession() {
    auto queue = std::make_shared<NSOperationQueue>();
    queue->setMaxConcurrentOperationCount(1);
    return NSURLSession::sessionWithConfiguration(NSURLSessionConfiguration::ephemeralSessionConfiguration(), nullptr,
                                                  queue);
}

// The service, the session and the agent's transaction list, set up once per benchmark.
struct PingSessionBench {
    qvfake::FakeService service;
    std::string url;
    std::shared_ptr<rvs::_priv_RVSHTTPTransactionList> list = rvs::_priv_RVSHTTPTransactionList::create();
    std::shared_ptr<NSURLSession> session;

    bool start(benchmark::State& state) {
        if (!startPingService(service, state)) return false;
        url = pingURL(service);
        rvs::RVSAgentState::setTransactionList(list);
        session = serialEphemeralSession();
        return true;
    }
    // Milliseconds for `count` sequential requests, each from the previous one's handler.
    double run(int count) {
        return sequentialSessionRequestsMs(session, NSMutableURLRequest::requestWithURL(NSURL::URLWithString(url)),
                                           count);
    }
    // What a round leaves: the service's requests and the list's rows.
    void clear() {
        service.clearRequests();
        list->clearSession();
    }
    // Both sides warmed by `turn` requests; exchange() puts the agent in or takes it out,
    // and it is in again after this.
    template <class Exchange>
    void warm(int turn, Exchange exchange) {
        exchange();
        run(turn);
        exchange();
        run(turn);
    }
    ~PingSessionBench() { rvs::RVSAgentState::setTransactionList(nullptr); }
};

}  // namespace qvbench
