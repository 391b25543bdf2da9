// Recording 100k shared transaction records from 8 threads and building the upload
// payload through the agent's transaction list, against a plain mutex-protected vector
// doing the same work, timed side by side in each iteration: the list keeps a copy of
// each record's row (the records and what they hold go once recorded), so the vector
// keeps a copy of each row too, and the payload's rows are JSON, so the vector's batch is
// rendered and made JSON the same way. The counter "ratio" is list time / vector time;
// the target is at most 2 ("target_ratio").
//
// Before that, the vector kept the shared records themselves and stopped at the rendered
// rows: not the same work. The list may not keep a record (it holds the request, the reply
// and its data until the upload, a minute of an app's traffic), so it copies the row out
// as it stores it; and an upload sends JSON, so its rows are made JSON. That vector's time
// is still measured, "ratio_to_records" (2.7-6.0 then), for comparison with older figures;
// it has no target.
#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "RVSAppAgent/core/_priv_RVSHTTPTransactionList.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Json.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kThreads = 8;
constexpr int kPerThread = 100'000 / kThreads;

using Record = std::shared_ptr<rvs::_priv_RVSHTTPTransaction>;

std::vector<Record> sample(int thread) {
    std::vector<Record> items(kPerThread);
    const double now = static_cast<double>(platform::Clock::current().nowMs());
    for (int i = 0; i < kPerThread; ++i) {
        auto t = rvs::_priv_RVSHTTPTransaction::init();
        t->setUrl("https://api.example.com/v2/orders/" + std::to_string(thread * kPerThread + i) + "?page=2&sort=asc");
        t->statusCode = i % 10 ? 200 : 500;
        t->tm_pnt_send = now;
        t->tm_dur_firstP = 40;
        t->tm_dur_end = 120;
        t->ip = "10.0.0.1";
        items[static_cast<size_t>(i)] = std::move(t);
    }
    return items;
}

template <class Recorder>
void fromThreads(const std::vector<std::vector<Record>>& input, Recorder record) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (const auto& item : input[t]) record(item);
        });
    }
    for (auto& thread : threads) thread.join();
}

void BM_TransactionListVersusMutexVector(benchmark::State& state) {
    // The largest batch the configuration allows; the plain vector renders as many rows.
    rvs::_priv_RVSConfig::sharedConfig().setMaxCountOfActionToSent(10'000);
    const size_t batch = static_cast<size_t>(rvs::_priv_RVSConfig::sharedConfig().maxCountOfActionToSent());
    std::vector<std::vector<Record>> input;
    for (int t = 0; t < kThreads; ++t) input.push_back(sample(t));
    const auto& clock = platform::Clock::current();
    int64_t listNs = 0, vectorNs = 0, recordsNs = 0;
    for (auto _ : state) {
        auto list = rvs::_priv_RVSHTTPTransactionList::create();
        int64_t t0 = clock.monotonicNs();
        fromThreads(input, [&](const Record& item) { list->logHTTPWithTranItem(item); });
        auto payload = list->buildPayload();
        int64_t t1 = clock.monotonicNs();

        std::mutex mutex;
        std::vector<rvs::RVSActionRow> plain;
        fromThreads(input, [&](const Record& item) {
            rvs::RVSActionRow row = item->actionRow();
            std::lock_guard guard(mutex);
            plain.push_back(std::move(row));
        });
        platform::Json rows = platform::Json::object();
        {
            platform::PlistArray actions;
            std::lock_guard guard(mutex);
            for (size_t i = 0; i < std::min(batch, plain.size()); ++i) plain[i].addIntoArray(actions);
            rows["actions"] = platform::jsonFromPlist(std::move(actions));
        }
        int64_t t2 = clock.monotonicNs();

        std::vector<Record> records;
        fromThreads(input, [&](const Record& item) {
            std::lock_guard guard(mutex);
            records.push_back(item);
        });
        platform::PlistArray rendered;
        {
            std::lock_guard guard(mutex);
            for (size_t i = 0; i < std::min(batch, records.size()); ++i) records[i]->addIntoArray(rendered);
        }
        int64_t t3 = clock.monotonicNs();
        benchmark::DoNotOptimize(payload);
        benchmark::DoNotOptimize(rows);
        benchmark::DoNotOptimize(rendered);
        listNs += t1 - t0;
        vectorNs += t2 - t1;
        recordsNs += t3 - t2;
    }
    state.counters["ratio"] = vectorNs > 0 ? static_cast<double>(listNs) / static_cast<double>(vectorNs) : 0;
    state.counters["target_ratio"] = 2;
    state.counters["ratio_to_records"] =
        recordsNs > 0 ? static_cast<double>(listNs) / static_cast<double>(recordsNs) : 0;
    state.counters["list_ms"] = static_cast<double>(listNs) / 1e6 / static_cast<double>(state.iterations());
    state.counters["vector_ms"] = static_cast<double>(vectorNs) / 1e6 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_TransactionListVersusMutexVector)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
