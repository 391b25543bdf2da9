// fork() from a process whose threads use the queues without pause: every child has a main
// queue that runs, a pool that starts workers of its own, a serial queue made before the fork
// that takes its blocks, and delayed blocks that come due, whatever the parent's threads held
// or were doing at the fork.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NSRunLoop.h"
#include "tests/support/ForkedChildren.h"
#include "tests/support/Sanitizers.h"

namespace forkedqueuestest {
namespace {

// Blocks a busy thread keeps queued at most: the queues stay short, their locks busy.
constexpr int kMostQueued = 256;
// How long a child waits for each of its blocks, stretched for a slower build: far past what
// a loaded machine takes, and short of the parent's cap on the child.
constexpr double kChildWaitSeconds = 20;

// The exit codes of a child: which of its blocks did not run.
enum ChildEnd { kAllRan = 0, kMainQueue = 2, kPool = 3, kSerialQueue = 4, kDelayed = 5 };

dispatch_time_t inChildWait() {
    return dispatch_time(DISPATCH_TIME_NOW,
                         static_cast<int64_t>(kChildWaitSeconds * platform::realWaitScale() * 1e9));
}

bool ranAndSignalled(const std::function<void(dispatch_block_t)>& queue) {
    const dispatch_semaphore_t done = dispatch_semaphore_create(0);
    queue([done] { dispatch_semaphore_signal(done); });
    return dispatch_semaphore_wait(done, inChildWait()) == 0;
}

// One child's checks, each block on a queue the parent's threads were using at the fork.
[[noreturn]] void checkChildQueues(const dispatch_queue_t& serial) {
    bool mainRan = false;
    dispatch_async(dispatch_get_main_queue(), [&mainRan] { mainRan = true; });
    if (!NSRunLoop::mainRunLoop()->runUntil([&mainRan] { return mainRan; }, kChildWaitSeconds)) _exit(kMainQueue);
    const dispatch_queue_t pool = dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0);
    if (!ranAndSignalled([&](dispatch_block_t block) { dispatch_async(pool, std::move(block)); })) _exit(kPool);
    if (!ranAndSignalled([&](dispatch_block_t block) { dispatch_async(serial, std::move(block)); }))
        _exit(kSerialQueue);
    if (!ranAndSignalled([&](dispatch_block_t block) {
            dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 1'000'000), pool, std::move(block));
        }))
        _exit(kDelayed);
    _exit(kAllRan);
}

// A thread that queues blocks on one queue for as long as the test runs, keeping at most
// kMostQueued of them waiting.
struct BusyQueuer {
    struct Shared {
        std::atomic<bool> stop{false};
        std::atomic<int> queued{0};
    };
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    std::thread thread;

    explicit BusyQueuer(std::function<void(dispatch_block_t)> queue) {
        thread = std::thread([shared = shared, queue = std::move(queue)] {
            while (!shared->stop.load()) {
                if (shared->queued.load() >= kMostQueued) {
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
                    continue;
                }
                shared->queued.fetch_add(1);
                queue([shared] { shared->queued.fetch_sub(1); });
            }
        });
    }
    ~BusyQueuer() {
        shared->stop.store(true);
        thread.join();
    }
};

TEST(ForkedChildQueues, EveryChildOfABusyProcessRunsItsMainQueueAndItsDispatchQueues) {
    // Their runtimes keep locks of their own that a fork from busy threads copies held: a
    // child hangs in AddressSanitizer's allocator, or in ThreadSanitizer's as it starts a thread.
    if (QVMO_SANITIZED_ALLOCATOR) GTEST_SKIP() << "a sanitizer's runtime does not bear a fork from busy threads";
    constexpr int children = 150;
    const dispatch_queue_t serial = dispatch_queue_create("forked-queues.serial");
    const dispatch_queue_t pool = dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0);
    const dispatch_queue_t main = dispatch_get_main_queue();
    // Each queue used once first: a static's first use under way on another thread at a fork
    // leaves the child its guard taken, whatever the queues do.
    ASSERT_TRUE(ranAndSignalled([&](dispatch_block_t block) {
        dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 1'000'000), pool, [block, serial] { dispatch_async(serial, block); });
    }));
    qvtest::ForkedChildrenEnds ends;
    {
        std::vector<std::unique_ptr<BusyQueuer>> queuers;
        for (int i = 0; i < 2; ++i)
            queuers.push_back(std::make_unique<BusyQueuer>([main](dispatch_block_t b) { dispatch_async(main, b); }));
        queuers.push_back(std::make_unique<BusyQueuer>([pool](dispatch_block_t b) { dispatch_async(pool, b); }));
        queuers.push_back(std::make_unique<BusyQueuer>([serial](dispatch_block_t b) { dispatch_async(serial, b); }));
        queuers.push_back(std::make_unique<BusyQueuer>([pool](dispatch_block_t b) {
            dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 100'000), pool, b);
        }));
        ends = qvtest::forkChildren(
            children, [&serial] { checkChildQueues(serial); },
            [] { NSRunLoop::mainRunLoop()->runFor(0.001); });
    }
    // The main queue's blocks queued last run before the test's memory goes.
    NSRunLoop::mainRunLoop()->runFor(0.05);
    std::string failed;
    for (const auto& [code, count] : ends.failed) failed += " code " + std::to_string(code) + ": " + std::to_string(count);
    std::fprintf(stderr, "%d children: %d ran every block, %d stuck;%s\n", ends.forked, ends.passed, ends.stuck,
                 failed.c_str());
    EXPECT_EQ(ends.stuck, 0) << "children stuck past the cap";
    EXPECT_TRUE(ends.failed.empty()) << "children whose block did not run (2 main queue, 3 pool, 4 serial queue, "
                                        "5 delayed):"
                                     << failed;
    EXPECT_EQ(ends.passed, children);  // and so every child was forked
}

}  // namespace
}  // namespace forkedqueuestest
