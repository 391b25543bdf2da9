// What the socket recorders add to a send: recognising a request in a 1 KiB buffer (a
// request line with its Host line, and a body that is no request), and a whole
// RVSRecordSend for a connection already classified as carrying no tracked HTTP while
// transactions run (one integer test after the record's lookup), against the lookup of
// a descriptor that has no record.
#include <benchmark/benchmark.h>

#include <string>

#include "RVSAppAgent/core/_priv_RVSHTTPTransaction.h"
#include "RVSAppAgent/net/_priv_RVSVexaSocketHTTP.h"
#include "platform/net/NSURLRequest.h"

namespace {

std::string padded(std::string head) {
    head.resize(1024, 'x');
    return head;
}

void BM_RecogniseRequest(benchmark::State& state) {
    const std::string buffer = padded("GET /api/v1/items?page=2 HTTP/1.1\r\nHost: api.example:8080\r\nAccept: */*\r\n");
    for (auto _ : state) {
        std::optional<std::string> key, host;
        if (rvs::RVSIsHTTPRequest(buffer.data(), buffer.size())) {
            rvs::RVSParseHTTPRequest(buffer.data(), buffer.size(), &key, &host);
        }
        benchmark::DoNotOptimize(key);
    }
}
BENCHMARK(BM_RecogniseRequest);

void BM_RecogniseBody(benchmark::State& state) {
    const std::string buffer = padded("{\"items\":[1,2,3]}");
    for (auto _ : state) benchmark::DoNotOptimize(rvs::RVSIsHTTPRequest(buffer.data(), buffer.size()));
}
BENCHMARK(BM_RecogniseBody);

void BM_RecordSendOnUntrackedConnection(benchmark::State& state) {
    auto& registry = rvs::_priv_RVSVexaSocketActivingHTTPs::sharedObject();
    auto running = rvs::_priv_RVSHTTPTransaction::init();
    running->startWithIP(std::nullopt, -1, 1, NSMutableURLRequest::requestWithURL(NSURL::URLWithString("http://h/r")));
    auto record = std::make_shared<rvs::_priv_RVSVexaSocketConnection>();
    record->setIp("10.0.0.1");
    record->port = 443;
    record->isHTTP = 0;
    rvs::_priv_RVSVexaSocketConnections::sharedObject().registerSocketItem(record, 910001);
    const std::string buffer = padded("body");
    for (auto _ : state) {
        rvs::RVSRecordSend(910001, nullptr, std::nullopt, std::nullopt, 1024, buffer.data(), 1000);
    }
    state.counters["transactions"] = static_cast<double>(registry.count());
}
BENCHMARK(BM_RecordSendOnUntrackedConnection);

void BM_RecordSendWithoutRecord(benchmark::State& state) {
    const std::string buffer = padded("body");
    for (auto _ : state) rvs::RVSRecordSend(910002, nullptr, std::nullopt, std::nullopt, 1024, buffer.data(), 1000);
}
BENCHMARK(BM_RecordSendWithoutRecord);

}  // namespace
