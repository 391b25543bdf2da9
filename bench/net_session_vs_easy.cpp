// 1000 sequential loopback GETs through an URL session, each started from the
// previous one's completion handler, against the same through
// libcurl's easy interface with a reused handle; reports both times and their ratio.
// Both send the same request bytes and keep the reply's headers and body.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/PingSession.h"
#include "bench/SequentialSessionRequests.h"
#include "platform/foundation/Dispatch.h"
#include "platform/net/NSURLSession.h"
#include "tools/fake-service/FakeService.h"

namespace {

constexpr int kRequests = 1000;
// Requests per turn: the two sides take turns this often within a round.
constexpr int kTurn = 50;

size_t collect(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// One easy handle for the whole run, as the session keeps its connections.
struct Easy {
    CURL* handle = curl_easy_init();
    std::string headers, body;

    explicit Easy(const std::string& url) {
        curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
        // What the session's loader sends: the same agent and accepted encodings.
        curl_easy_setopt(handle, CURLOPT_USERAGENT, "qvmo");
        curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(handle, CURLOPT_TCP_NODELAY, 1L);
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &collect);
        curl_easy_setopt(handle, CURLOPT_HEADERDATA, &headers);
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &collect);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
    }
    ~Easy() { curl_easy_cleanup(handle); }
    Easy(const Easy&) = delete;
    Easy& operator=(const Easy&) = delete;

    double run(int count) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i) {
            headers.clear();
            body.clear();
            if (curl_easy_perform(handle) != CURLE_OK || body.empty()) std::abort();
        }
        auto end = std::chrono::steady_clock::now();
        return std::chrono::duration<double, std::milli>(end - start).count();
    }
};

// The service and both sides, set up once per benchmark.
struct Sides {
    qvfake::FakeService service;
    std::string url;
    std::shared_ptr<NSURLSession> session;
    std::unique_ptr<Easy> easy;

    bool start(benchmark::State& state) {
        if (!qvbench::startPingService(service, state)) return false;
        url = qvbench::pingURL(service);
        session = qvbench::serialEphemeralSession();
        easy = std::make_unique<Easy>(url);
        return true;
    }
    double sessionRun(int count) {
        return qvbench::sequentialSessionRequestsMs(session, NSURLRequest::requestWithURL(NSURL::URLWithString(url)),
                                                    count);
    }
};

// Each iteration is one round of kRequests on both sides, taking turns every
// kTurn requests so that a change in the machine's load falls on both alike.
void SequentialLoopbackRequests(benchmark::State& state) {
    Sides sides;
    if (!sides.start(state)) return;
    sides.sessionRun(kTurn);  // warm both paths
    sides.easy->run(kTurn);
    double easyMs = 0, sessionMs = 0;
    std::vector<double> ratios;
    for (auto _ : state) {
        double e = 0, s = 0;
        for (int done = 0; done < kRequests; done += kTurn) {
            e += sides.easy->run(kTurn);
            s += sides.sessionRun(kTurn);
        }
        easyMs += e;
        sessionMs += s;
        ratios.push_back(s / e);
        sides.service.clearRequests();
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["easy_ms_per_1000"] = easyMs / static_cast<double>(state.iterations());
    state.counters["session_ms_per_1000"] = sessionMs / static_cast<double>(state.iterations());
    state.counters["ratio_session_to_easy"] = sessionMs / easyMs;
    state.counters["ratio_median"] = ratios[ratios.size() / 2];
    state.counters["ratio_min"] = ratios.front();
    state.counters["ratio_max"] = ratios.back();
    state.SetLabel("target: ratio_median <= 1.05; by instructions (OneSide runs) <= 1.08");
}

// One side alone, for counting what a request costs (perf stat, callgrind) with a filter:
// the difference of the two runs is what the session adds. Argument 1 runs the session,
// 2 neither: what is left of a run without requests is the set-up, to take off both.
void SequentialLoopbackRequestsOneSide(benchmark::State& state) {
    Sides sides;
    if (!sides.start(state)) return;
    const auto side = state.range(0);
    for (auto _ : state) {
        if (side == 1) sides.sessionRun(kRequests);
        else if (side == 0) sides.easy->run(kRequests);
        sides.service.clearRequests();
    }
    if (side == 1) state.SetLabel("target: (session - none) / (easy - none) <= 1.08 by instructions");
}

BENCHMARK(SequentialLoopbackRequests)->Iterations(6)->Unit(benchmark::kMillisecond);
BENCHMARK(SequentialLoopbackRequestsOneSide)->ArgName("session")->Arg(0)->Arg(1)->Arg(2)->Iterations(6)->Unit(benchmark::kMillisecond);

}  // namespace
