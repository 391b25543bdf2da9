// The other-work list while no upload runs (no collector): its size stays bounded however
// many calls worker threads trace, and the upload loop's tick drops only what no window
// can claim any more.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "RVSAppAgent/ui/_priv_RVSUILogCenter.h"
#include "TraceTestSupport.h"
#include "platform/foundation/NSThread.h"

using namespace rvs;
using namespace uitrace;

namespace otherwork_limit_test {

using ItemRef = std::shared_ptr<_priv_RVSTraceItem>;

size_t callsUnder(const ItemRef& item) {
    size_t calls = 0;
    for (const auto& child : item->subList()) calls += 1 + callsUnder(child);
    return calls;
}

// Runs `work` on a thread of its own, whose tree in the other-work list comes back.
std::shared_ptr<_priv_RVSTraceTree> treeOfWorker(const std::function<void()>& work) {
    std::string threadId;
    std::thread worker([&] {
        threadId = RVSThreadIdString(*NSThread::currentThread());
        work();
    });
    worker.join();
    return RVSOtherWorkTraceList()->treeOfThread(threadId);
}

// Every item of the tree, in render order.
void collect(const ItemRef& item, std::vector<ItemRef>& out) {
    for (const auto& child : item->subList()) {
        out.push_back(child);
        collect(child, out);
    }
}

}  // namespace otherwork_limit_test

using namespace otherwork_limit_test;

// 200,000 calls once kept 200,001 items (and 160 MB) until an upload that never came.
TEST(OtherWorkLimit, ManyCallsWithoutAnUploadKeepTheListBoundedAndKeepTheNewest) {
    struct Case {
        const char* name;
        bool insideOneOpenCall;  // all calls nested in one call that is still running
    } cases[] = {{"calls one after another", false}, {"calls inside one open call", true}};
    constexpr int kCalls = 50000;
    constexpr size_t kBound = 10000;
    platform::ScopedManualClock clock;
    startTracing();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t firstStart = clock->nowMs();
        int64_t lastStart = 0;
        RVSTraceRecord outer;
        auto tree = treeOfWorker([&] {
            if (c.insideOneOpenCall) {
                outer = RVSTraceBegin(std::nullopt, RVSTraceCategory_Storage, "Worker", "run",
                                      RVSCurrentControllerRecord(), clock->nowMs());
            }
            for (int i = 0; i < kCalls; ++i) {
                lastStart = clock->nowMs();
                tracedCall(*clock, "Store", "read", 1, RVSTraceCategory_Storage);
            }
        });
        ASSERT_TRUE(tree);
        EXPECT_LE(callsUnder(tree->root), kBound);
        std::vector<ItemRef> items;
        collect(tree->root, items);
        ASSERT_FALSE(items.empty());
        // The newest calls stay, the oldest went.
        EXPECT_EQ(items.back()->time_start, lastStart);
        EXPECT_GT(items[c.insideOneOpenCall ? 1 : 0]->time_start, firstStart);
        if (c.insideOneOpenCall) {
            // The running call stays, and its end still closes it.
            EXPECT_EQ(items.front(), outer->traceItem);
            EXPECT_FALSE(tree->isClosed());
            RVSTraceEnd(outer);
            EXPECT_TRUE(outer->traceItem->isClosed);
            EXPECT_TRUE(tree->isClosed());
        }
        clock->advanceMs(1000);
    }
}

// No upload has run: the tick keeps a call that a buffered window still claims and drops
// one that ended before every window.
TEST(OtherWorkLimit, TheUploadTickDropsOnlyCallsNoWindowCanClaim) {
    platform::ScopedManualClock clock;
    startTracing();
    _priv_RVSVEXA_VCSBuffer::sharedObj().commitToLogCenter();  // no window of another test
    auto& center = _priv_RVSUILogCenter::sharedObject();
    auto tree = treeOfWorker([&] { tracedCall(*clock, "Store", "early", 1, RVSTraceCategory_Storage); });
    ASSERT_TRUE(tree);
    clock->advanceMs(100'000);

    // A window buffered for the next upload, with a worker call inside it.
    auto window = _priv_RVSUILogCenter_assistant::initWithControllerName("MobileView/Controller/W#loading");
    window->VC_Address = 0x2000;
    window->setStartTime(clock->nowMs());
    window->finishTime = clock->nowMs() + 1000;
    _priv_RVSVEXA_VCSBuffer::sharedObj().admit(window);
    clock->advanceMs(500);
    auto claimed = treeOfWorker([&] { tracedCall(*clock, "Store", "inside", 10, RVSTraceCategory_Storage); });
    ASSERT_TRUE(claimed);

    // Long after every window could have begun: only the buffered window holds the horizon.
    clock->advanceMs(10 * 60'000);
    center.sweepOtherWork();
    EXPECT_FALSE(RVSOtherWorkTraceList()->treeOfThread(tree->threadId)) << "ended before every window";
    auto kept = RVSOtherWorkTraceList()->treeOfThread(claimed->threadId);
    ASSERT_TRUE(kept);
    std::vector<ItemRef> items;
    collect(kept->root, items);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->key, "Store#inside");

    // Once the window is committed, nothing can claim the call any more.
    _priv_RVSVEXA_VCSBuffer::sharedObj().commitToLogCenter();
    center.sweepOtherWork();
    EXPECT_FALSE(RVSOtherWorkTraceList()->treeOfThread(claimed->threadId));
}
