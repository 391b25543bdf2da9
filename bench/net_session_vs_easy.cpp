// 1000 sequential loopback GETs through an URL session against the same through
// libcurl's easy interface with a reused handle; reports both times and their ratio.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <string>

#include "platform/foundation/Dispatch.h"
#include "platform/net/NSURLSession.h"
#include "tools/fake-service/FakeService.h"

namespace {

constexpr int kRequests = 1000;

size_t collect(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

double easyRun(const std::string& url) {
    CURL* easy = curl_easy_init();
    std::string body;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRequests; ++i) {
        body.clear();
        if (curl_easy_perform(easy) != CURLE_OK || body.empty()) std::abort();
    }
    auto end = std::chrono::steady_clock::now();
    curl_easy_cleanup(easy);
    return std::chrono::duration<double, std::milli>(end - start).count();
}

double sessionRun(const std::shared_ptr<NSURLSession>& session, const std::string& url) {
    auto request = NSURLRequest::requestWithURL(NSURL::URLWithString(url));
    auto done = dispatch_semaphore_create(0);
    bool ok = true;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRequests; ++i) {
        session->dataTaskWithRequest(request, [&](const std::string& data, const auto&, const auto& error) {
                   ok = ok && !error && !data.empty();
                   dispatch_semaphore_signal(done);
               })->resume();
        dispatch_semaphore_wait(done, DISPATCH_TIME_FOREVER);
    }
    auto end = std::chrono::steady_clock::now();
    if (!ok) std::abort();
    return std::chrono::duration<double, std::milli>(end - start).count();
}

void SequentialLoopbackRequests(benchmark::State& state) {
    qvfake::FakeService service;
    if (!service.start()) {
        state.SkipWithError(service.error().c_str());
        return;
    }
    service.setReply(qvfake::Host::Portal, "GET", "/ping", qvfake::Reply::jsonText(R"({"status":200})"));
    std::string url = service.url(qvfake::Host::Portal, "/ping", qvfake::Scheme::Http);
    auto queue = std::make_shared<NSOperationQueue>();
    queue->setMaxConcurrentOperationCount(1);
    auto session = NSURLSession::sessionWithConfiguration(NSURLSessionConfiguration::ephemeralSessionConfiguration(),
                                                          nullptr, queue);
    sessionRun(session, url);  // warm both paths
    easyRun(url);
    double easyMs = 0, sessionMs = 0;
    for (auto _ : state) {
        easyMs += easyRun(url);
        sessionMs += sessionRun(session, url);
    }
    service.clearRequests();
    state.counters["easy_ms_per_1000"] = easyMs / static_cast<double>(state.iterations());
    state.counters["session_ms_per_1000"] = sessionMs / static_cast<double>(state.iterations());
    state.counters["ratio_session_to_easy"] = sessionMs / easyMs;
}

BENCHMARK(SequentialLoopbackRequests)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
