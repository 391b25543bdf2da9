// The paired turns of a hooks benchmark: per iteration, `requests` requests in turns of
// `turn`, the hooked and the plain side alternating which goes first (exchanging the hooks
// again takes them out, once more puts them back), so that a change in the machine's load
// falls on both alike. Sets the counters "hooked_ms_per_1000", "plain_ms_per_1000",
// "ratio_hooked_to_plain" and "ratio_median" (the median of the pairs' ratios).
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <vector>

namespace qvbench {

// run(count) answers milliseconds; the hooks are in when this starts and when it returns;
// afterIteration clears what the iteration left (recorded requests, rows).
inline void runPairedTurns(benchmark::State& state, int requests, int turn, const std::function<double(int)>& run,
                           const std::function<void()>& exchangeHooks, const std::function<void()>& afterIteration) {
    double hookedMs = 0, plainMs = 0;
    // One ratio per pair of turns: on a shared machine a burst of other work spoils a
    // few pairs, which move the ratio of the totals but not the median of the pairs.
    std::vector<double> pairRatios;
    for (auto _ : state) {
        for (int done = 0; done < requests; done += turn) {
            // Which side goes first alternates, so that neither always follows the exchange.
            const bool hookedFirst = (done / turn) % 2 == 0;
            if (!hookedFirst) exchangeHooks();
            const double first = run(turn);
            exchangeHooks();
            const double second = run(turn);
            if (hookedFirst) exchangeHooks();
            const double hooked = hookedFirst ? first : second, plain = hookedFirst ? second : first;
            hookedMs += hooked;
            plainMs += plain;
            pairRatios.push_back(hooked / plain);
        }
        afterIteration();
    }
    if (pairRatios.empty()) return;
    auto middle = pairRatios.begin() + static_cast<std::ptrdiff_t>(pairRatios.size() / 2);
    std::nth_element(pairRatios.begin(), middle, pairRatios.end());
    state.counters["hooked_ms_per_1000"] = hookedMs / static_cast<double>(state.iterations());
    state.counters["plain_ms_per_1000"] = plainMs / static_cast<double>(state.iterations());
    state.counters["ratio_hooked_to_plain"] = hookedMs / plainMs;
    state.counters["ratio_median"] = *middle;
}

}  // namespace qvbench
