#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "RVSAppAgent/net/_priv_RVSVexaSocketRecords.h"

using rvs::_priv_RVSVexaSocketSSLItem;
using rvs::_priv_RVSVexaSocketSSLItems;

// The TLS items are found without the lock when a connection surely has none: threads
// that register, look up and drop items whose addresses share the registry's slots find
// each of their own exactly while it is registered, and none after.
TEST(SocketSSLItemsRace, ItemsSharingSlotsAreFoundExactlyWhileRegistered) {
    _priv_RVSVexaSocketSSLItems items;
    constexpr int kThreads = 4, kItems = 400;
    std::vector<std::thread> threads;
    std::vector<int> wrong(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kItems; ++i) {
                // Addresses 16 bytes apart, so the threads' items meet in the same slots.
                const int64_t key = 0x10000000 + (static_cast<int64_t>(i) * kThreads + t) * 16;
                auto item = std::make_shared<_priv_RVSVexaSocketSSLItem>();
                item->sslConnectionAddr = key;
                if (items.findItem(key)) ++wrong[t];
                items.registerItem(item);
                items.registerItem(item);  // again: still one item, dropped by one unregister
                if (items.findItem(key) != item || !items.mayHaveItem(key)) ++wrong[t];
                items.unregisterItem(key);
                if (items.findItem(key)) ++wrong[t];
                items.unregisterItem(key);  // nothing left to drop
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
    // Every slot is empty again: no lookup takes the lock.
    for (int i = 0; i < kItems * kThreads; ++i) EXPECT_FALSE(items.mayHaveItem(0x10000000 + int64_t{i} * 16));
}
