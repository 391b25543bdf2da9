#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <thread>

#include "TraceTestSupport.h"
#include "platform/foundation/Json.h"

using namespace rvs;
using namespace uitrace;

namespace otherwork_test {

constexpr int kWorkers = 8;
constexpr int kCallsPerWorker = 400;

// A slow call's innermost item lasts a millisecond at least: a window keeps no item of no
// duration, and most calls here take none.
void traceNested(int depth, bool slow) {
    auto record = RVSTraceBegin(std::nullopt, RVSTraceCategory_Storage, "Store", "level" + std::to_string(depth),
                                RVSCurrentControllerRecord(), platform::Clock::current().nowMs());
    if (depth < 2) traceNested(depth + 1, slow);
    else if (slow) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    RVSTraceEnd(record);
}

}  // namespace otherwork_test

using namespace otherwork_test;

// Workers push and pop in the other-work list while this thread claims and renders it.
TEST(OtherWorkList, ClaimsAndRendersWhileWorkersTrace) {
    startTracing();
    auto otherWork = RVSOtherWorkTraceList();
    // The first window opens before any worker starts: on a loaded machine the workers may
    // be done before this thread runs again.
    int64_t windowStart = platform::Clock::current().nowMs();
    std::atomic<int> finished{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&] {
            for (int i = 0; i < kCallsPerWorker; ++i) traceNested(0, i % 50 == 0);
            ++finished;
        });
    }
    const std::set<std::string> keys{"Store#level0", "Store#level1", "Store#level2"};
    size_t claimedItems = 0;
    // A claimed tree that lay wholly inside its window is shared with the list, so its
    // thread may still add to it: every item must be whole, wherever it lies.
    std::function<void(const std::shared_ptr<_priv_RVSTraceItem>&)> check =
        [&](const std::shared_ptr<_priv_RVSTraceItem>& item) {
            ++claimedItems;
            EXPECT_EQ(keys.count(item->key), 1u) << item->key;
            EXPECT_LE(item->time_start, item->time_finish);
            EXPECT_GE(item->time_exclusive, 0);
            for (const auto& child : item->subList()) check(child);
        };
    int rounds = 0;
    // Windows follow one another without a gap, and a round drops only what ended before
    // its window's end, so every call is offered to a window however the threads are
    // scheduled. Once something was claimed, rounds also remove the closed trees (what
    // ended since is lost to the windows) while the workers push.
    while (finished < kWorkers || rounds < 3) {
        const int64_t now = platform::Clock::current().nowMs();
        auto window = _priv_RVSUILogCenter_assistant::initWithControllerName("window");
        window->setStartTime(windowStart);
        windowStart = now;
        window->finishTime = now;
        window->claimSubThreadTreeFrom(*otherWork);
        for (const auto& [id, tree] : window->traceInfo->treeList()) {
            EXPECT_NE(id, "1");
            for (const auto& item : tree->root->subList()) check(item);
        }
        otherWork->lastModiTime = otherWork->time_start + 1000;  // a span that renders
        // The workers move the span as they trace, so this render may be left out.
        if (auto render = otherWork->render()) {
            EXPECT_TRUE(platform::parseJson((*render)[3].toString()).ok());
        }
        otherWork->dropEndedBefore(now);
        if (claimedItems > 0) otherWork->removeClosedTree();
        ++rounds;
    }
    for (auto& worker : workers) worker.join();
    EXPECT_GT(claimedItems, 0u);
    otherWork->lastModiTime = otherWork->time_start + 1000;
    auto render = otherWork->render();
    ASSERT_TRUE(render);
    EXPECT_TRUE(platform::parseJson((*render)[3].toString()).ok());
    otherWork->removeClosedTree();
    EXPECT_TRUE(otherWork->treeList().empty()) << "every call was popped";
}

// A call begun on one thread and ended on another (a URL trace's completion) closes its
// item and pops its thread's tree while that thread goes on tracing: every item ends up
// closed, whichever call the other thread popped, and nothing stays open.
TEST(OtherWorkList, ACallEndedOnAnotherThreadWhileItsThreadKeepsTracing) {
    startTracing();
    static const RVSTraceNames& names = *new RVSTraceNames(RVSMakeTraceNames(std::nullopt, RVSTraceCategory_Storage,
                                                                             "Store", "inFrame"));
    std::atomic<RVSTraceRecord*> handed{nullptr};
    std::atomic<bool> ended{false};
    RVSTraceRecord record;
    std::string threadId;
    std::thread tracing([&] {
        record = RVSTraceBegin(std::nullopt, RVSTraceCategory_Network, "Session", "task",
                               RVSCurrentControllerRecord(), platform::Clock::current().nowMs());
        threadId = record ? record->threadId : "";
        handed = &record;
        // Goes on until the other thread has ended the call, and some more.
        for (int i = 0; !ended || i < 200; ++i) {
            _priv_RVSFinishArgumentsHelper inFrame;
            if (RVSTraceBeginInFrame(inFrame, names, platform::Clock::current().nowMs())) RVSTraceEndInFrame(inFrame);
            traceNested(0, false);
        }
    });
    std::thread ending([&] {
        while (!handed) std::this_thread::yield();
        RVSTraceEnd(*handed.load());
        ended = true;
    });
    ending.join();
    tracing.join();
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->traceItem->isClosed);
    auto tree = RVSOtherWorkTraceList()->treeOfThread(threadId);
    ASSERT_TRUE(tree);
    EXPECT_TRUE(tree->isClosed()) << "nothing of the thread stays open";
    size_t items = 0;
    std::function<void(const std::shared_ptr<_priv_RVSTraceItem>&)> check = [&](const auto& item) {
        ++items;
        EXPECT_TRUE(item->isClosed) << item->key;
        EXPECT_FALSE(item->ignore) << item->key;
        for (const auto& child : item->subList()) check(child);
    };
    for (const auto& item : tree->root->subList()) check(item);
    EXPECT_GE(items, 1u + 200u * 4u);
}
