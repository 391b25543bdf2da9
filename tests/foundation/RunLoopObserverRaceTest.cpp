#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "platform/foundation/NSRunLoop.h"
#include "platform/foundation/NSThread.h"
#include "tests/support/RealWait.h"

namespace {

// A loop run on a thread of its own until the test ends; each poke makes it pass once.
struct LoopOnItsThread {
    std::shared_ptr<NSRunLoop> loop;
    std::atomic<bool> ready{false}, done{false};
    std::thread thread;

    LoopOnItsThread() {
        thread = std::thread([this] {
            loop = NSRunLoop::currentRunLoop();
            ready = true;
            loop->runUntil([this] { return done.load(); }, 60);
        });
        while (!ready) std::this_thread::yield();
    }
    ~LoopOnItsThread() {
        done = true;
        loop->wakeUp();
        thread.join();
    }
    void poke() { loop->performBlock([] {}); }
    // Pokes until `count` reaches `at least`; false after 10 s.
    bool pokeUntil(const std::atomic<int>& count, int atLeast) {
        const auto end = qvtest::realDeadline(10);
        while (count.load() < atLeast) {
            if (std::chrono::steady_clock::now() > end) return false;
            poke();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }
};

std::shared_ptr<NSRunLoopObserver> counting(std::atomic<int>& count) {
    return NSRunLoopObserver::create(NSRunLoopBeforeSources, true, 0,
                                     [&count](NSRunLoopObserver&, uint64_t) { count.fetch_add(1); });
}

}  // namespace

// A running loop keeps the observers it looked up while its lists stay the same: one added
// or removed on another thread meanwhile is heeded from the next pass on.
TEST(RunLoopObserverRace, ObserversChangedOnAnotherThreadAreHeededFromTheNextPass) {
    LoopOnItsThread running;
    std::atomic<int> first{0}, marker{0};
    auto firstObserver = counting(first);
    running.loop->addObserver(firstObserver, NSDefaultRunLoopMode);
    ASSERT_TRUE(running.pokeUntil(first, 3));

    // The marker comes after the removal: once it is called, the removal was seen.
    running.loop->removeObserver(firstObserver, NSDefaultRunLoopMode);
    auto markerObserver = counting(marker);
    running.loop->addObserver(markerObserver, NSDefaultRunLoopMode);
    ASSERT_TRUE(running.pokeUntil(marker, 1));
    const int firstCalls = first.load();
    ASSERT_TRUE(running.pokeUntil(marker, 6));
    EXPECT_EQ(first.load(), firstCalls);
    running.loop->removeObserver(markerObserver, NSDefaultRunLoopMode);
}

// Threads that add and remove observers while the loop passes: every observer the loop
// calls is one of its lists (never a destroyed one), and each present long enough is called.
TEST(RunLoopObserverRace, ListsChangingOnManyThreadsWhileTheLoopPasses) {
    LoopOnItsThread running;
    std::atomic<bool> stop{false};
    std::thread poker([&] {
        while (!stop) {
            running.poke();
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    std::vector<std::thread> changers;
    std::atomic<int> unseen{0};
    for (int t = 0; t < 3; ++t) {
        changers.emplace_back([&] {
            for (int i = 0; i < 30; ++i) {
                auto count = std::make_shared<std::atomic<int>>(0);
                auto observer = NSRunLoopObserver::create(
                    NSRunLoopAllActivities, true, i % 3, [count](NSRunLoopObserver&, uint64_t) { count->fetch_add(1); });
                running.loop->addObserver(observer, i % 2 ? NSDefaultRunLoopMode : NSRunLoopCommonModes);
                const auto end = qvtest::realDeadline(10);
                while (count->load() == 0 && std::chrono::steady_clock::now() < end) std::this_thread::yield();
                if (count->load() == 0) unseen.fetch_add(1);
                running.loop->removeObserver(observer, i % 2 ? NSDefaultRunLoopMode : NSRunLoopCommonModes);
                if (i % 5 == 0) observer->invalidate();
            }
        });
    }
    for (auto& changer : changers) changer.join();
    stop = true;
    poker.join();
    EXPECT_EQ(unseen.load(), 0);
}
