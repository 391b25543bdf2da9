// Main-thread calls outside a phase, each in an after-loading window: a window that ends
// too short to be kept serves the next call, which must find it as a new window would be.
#include <gtest/gtest.h>

#include "RVSAppAgent/core/RVSAgentState.h"
#include "RVSAppAgent/ui/RVSMethodTrace.h"
#include "platform/foundation/Clock.h"

using namespace rvs;

namespace afterloading_test {

const RVSTraceNames& parseNames() {
    static const RVSTraceNames& names = *new RVSTraceNames(RVSMakeTraceNames(std::nullopt, RVSTraceCategory_Json, "J", "parse"));
    return names;
}

void setController(const std::string& cls, int64_t address) {
    RVSSetCurrentControllerRecord(std::make_shared<const RVSVexaControllerReplacer>(RVSVexaControllerReplacer{cls, address}));
}

// A hooked call of `ms` on the clock: what its window held while it ran, and the call's item.
struct SeenCall {
    const _priv_RVSUILogCenter_assistant* window = nullptr;  // not held: a held window is never reused
    RVSAssistantRef held;                                     // only with `hold`
    std::string windowName;
    int64_t windowStart = 0, windowFinish = 0, address = 0;
    std::vector<std::shared_ptr<_priv_RVSTraceItem>> windowCalls;
    std::shared_ptr<_priv_RVSTraceItem> item;
};

SeenCall hookedCall(platform::ManualClock& clock, int64_t ms, bool hold = false) {
    SeenCall seen;
    _priv_RVSFinishArgumentsHelper record;
    EXPECT_TRUE(RVSTraceBeginInFrame(record, parseNames(), clock.nowMs()));
    seen.window = record.object.get();
    if (hold) seen.held = record.object;
    seen.windowName = record.object->controllerName.str();
    seen.windowStart = record.object->startTime;
    seen.windowFinish = record.object->finishTime;
    seen.address = record.object->VC_Address;
    if (auto tree = record.object->traceInfo->treeOfThread("1")) seen.windowCalls = tree->root->subList();
    seen.item = record.traceItem;
    clock.advanceMs(ms);
    RVSTraceEndInFrame(record);
    return seen;
}

}  // namespace afterloading_test

using namespace afterloading_test;

TEST(AfterLoadingWindow, AWindowEndedTooShortServesTheNextCallAsANewOne) {
    platform::ScopedManualClock clock;
    RVSStartUITracing();
    RVSAgentState::setUITracing(true);
    ASSERT_TRUE(RVSUIAssistantStack()->isEmpty());
    setController("FirstViewController", 0x100);
    auto first = hookedCall(*clock, 10);  // below the 300 ms threshold: not kept
    EXPECT_EQ(first.windowCalls, std::vector{first.item});

    clock->advanceMs(50);
    setController("SecondViewController", 0x200);
    const int64_t secondStart = clock->nowMs();
    auto second = hookedCall(*clock, 20);
    EXPECT_EQ(second.window, first.window) << "the short window served again";
    EXPECT_EQ(second.windowName, "MobileView/Controller/SecondViewController#AfterLoading");
    EXPECT_EQ(second.address, -0x200);
    EXPECT_EQ(second.windowStart, secondStart);
    EXPECT_EQ(second.windowFinish, -1);
    EXPECT_EQ(second.windowCalls, std::vector{second.item}) << "nothing of the first call is left";
    EXPECT_EQ(second.window->traceInfo->viewName.str(), second.windowName);
    EXPECT_EQ(second.window->traceInfo->time_start, secondStart);
    EXPECT_EQ(second.window->traceInfo->rvs_getDuration(), 20);

    // A window long enough to be kept goes to the buffer and is never emptied for another.
    auto kept = hookedCall(*clock, 400, true);
    auto next = hookedCall(*clock, 10);
    EXPECT_NE(next.window, kept.window);
    EXPECT_EQ(kept.held->finishTime - kept.held->startTime, 400);
    auto keptTree = kept.held->traceInfo->treeOfThread("1");
    ASSERT_TRUE(keptTree);
    EXPECT_EQ(keptTree->root->subList(), std::vector{kept.item});
    EXPECT_TRUE(kept.item->isClosed);
    EXPECT_EQ(kept.item->time_finish - kept.item->time_start, 400);
    EXPECT_EQ(next.windowCalls, std::vector{next.item});
}
