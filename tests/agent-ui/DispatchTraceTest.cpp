/*
 * Checks that work done inside a dispatched block hangs under the item of the dispatch that sent
 * it, whichever thread runs it, and stays out of the other-work list. The fixture pushes a
 * screen's assistant, so a dispatch made by the test body becomes a top-level call in that
 * screen's tree for thread 1. Blocks run on the global queue at their own pace, so the tests poll
 * for the expected children before they compare keys.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "RVSAppAgent/core/RVSAgentState.h"
#include "RVSAppAgent/ui/RVSDispatch.h"
#include "TraceTestSupport.h"
#include "platform/foundation/Dispatch.h"

using namespace rvs;
using namespace uitrace;

namespace dispatchtrace_test {

using ItemRef = std::shared_ptr<_priv_RVSTraceItem>;

// A traced call on the system clock, as a hook makes it.
void traced(const std::string& cls) {
    // The current controller record is read at the time of the call, on the thread that makes it,
    // so clearing the record, as the last test does, affects the calls made afterwards.
    auto record = RVSTraceBegin(std::nullopt, RVSTraceCategory_Json, cls, "parse", RVSCurrentControllerRecord(),
                                platform::Clock::current().nowMs());
    RVSTraceEnd(record);
}

std::vector<std::string> keysOf(const std::vector<ItemRef>& items) {
    std::vector<std::string> keys;
    for (const auto& item : items) keys.push_back(item->key);
    return keys;
}

class DispatchTraceTest : public testing::Test {
protected:
    void SetUp() override {
        startTracing();
        RVSAgentState::setUITracing(true);
        RVSUIAssistantStack()->push(screen);
    }
    // The top-level items of the screen's main-thread tree.
    std::vector<ItemRef> screenCalls() { return screen->traceInfo->treeOfThread("1")->root->subList(); }

    RVSAssistantRef screen = _priv_RVSUILogCenter_assistant::initWithControllerName(loadingName("Screen"));
    dispatch_queue_t global = dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0);
};

}  // namespace dispatchtrace_test

using namespace dispatchtrace_test;

TEST_F(DispatchTraceTest, BlockCallsBecomeChildrenOfTheDispatchItem) {
    std::atomic<bool> nestedRan{false};
    RVSDispatchAsync(global, [&] {
        traced("Outer");
        RVSDispatchAsync(global, [&] {
            traced("Nested");
            nestedRan = true;
        });
    });
    // The dispatch item is made on the calling thread, so it is there as soon as RVSDispatchAsync
    // returns. The block's own calls come later and need the wait below.
    ASSERT_EQ(keysOf(screenCalls()), std::vector<std::string>{"GCD#dispatch_async"});
    auto dispatch = screenCalls()[0];
    EXPECT_EQ(dispatch->category, RVSTraceCategory_Dispatch);
    ASSERT_TRUE(waitFor([&] { return dispatch->subList().size() == 2; }));
    EXPECT_EQ(keysOf(dispatch->subList()), (std::vector<std::string>{"Outer#parse", "GCD#dispatch_async"}));
    auto nested = dispatch->subList()[1];
    ASSERT_TRUE(waitFor([&] { return nested->subList().size() == 1; }));
    EXPECT_EQ(keysOf(nested->subList()), std::vector<std::string>{"Nested#parse"});
    EXPECT_TRUE(nestedRan);
    // Nothing of it reached the other-work list.
    EXPECT_TRUE(RVSOtherWorkTraceList()->treeList().empty());
}

TEST_F(DispatchTraceTest, InlineSyncBlockGivesTheCallerItsAssistantBack) {
    std::atomic<bool> done{false};
    RVSDispatchAsync(global, [&] {
        RVSDispatchSync(global, [] { traced("Inline"); });  // runs on this very thread
        traced("After");
        done = true;
    });
    auto dispatch = screenCalls().at(0);
    // The second child is made after the sync call has returned, so once there are two, the child
    // of the sync item is in place as well. If the inline block did not give the assistant back,
    // After#parse would not land here.
    ASSERT_TRUE(waitFor([&] { return dispatch->subList().size() == 2; }));
    auto children = dispatch->subList();
    EXPECT_EQ(keysOf(children), (std::vector<std::string>{"GCD#dispatch_sync", "After#parse"}));
    EXPECT_EQ(keysOf(children[0]->subList()), std::vector<std::string>{"Inline#parse"});
    EXPECT_TRUE(RVSOtherWorkTraceList()->treeList().empty());
}

TEST_F(DispatchTraceTest, UntracedWithoutAControllerRecord) {
    RVSSetCurrentControllerRecord(nullptr);
    std::atomic<bool> ran{false};
    RVSDispatchAsync(global, [&] {
        traced("Early");
        ran = true;
    });
    // Without a controller record neither the dispatch nor the call in its block leaves an item,
    // but the block still runs. The wait also keeps the captured flag alive until the block has
    // set it.
    ASSERT_TRUE(waitFor([&] { return ran.load(); }));
    EXPECT_FALSE(screen->traceInfo->treeOfThread("1"));
    EXPECT_TRUE(RVSOtherWorkTraceList()->treeList().empty());
}
