/*
 * Follows a customer-defined busy item through its two roles: an interaction segment on the shared
 * event stack (actionEventStart, actionEventFinishAtTime) and a node in the trace tree
 * (traceStart, traceFinish). The fixture turns tracing on and empties the shared stack, and a
 * manual clock makes the durations exact. Where the node ends up depends on the thread and on
 * whether a load phase is running: in the phase's window, in a window opened for it, or in the
 * other-work list.
 */
#include <gtest/gtest.h>

#include "RVSAppAgent/ui/_priv_RVSUILogCenter.h"
#include "RVSAppAgent/ui/_priv_RVSVexaCustomerAPIBusyItem.h"
#include "RVSAppAgent/ui/_priv_RVSVexaInterfaceEventLogger.h"
#include "TraceTestSupport.h"

using namespace rvs;
using namespace uitrace;

namespace customitem_test {

RVSCustomItemRef newCustomItem(const std::string& event) {
    auto item = std::make_shared<_priv_RVSVexaCustomerAPIBusyItem>();
    item->eventName = event;
    item->clsName = "Checkout";
    item->methodName = "pay";
    return item;
}

class CustomTraceItem : public testing::Test {
protected:
    void SetUp() override {
        startTracing();
        stack().clearStack();
    }
    static RVSVexaUIEventStack& stack() { return _priv_RVSVexaInterfaceEventLogger::shareObject().theStack(); }
    platform::ScopedManualClock clock;
};

}  // namespace customitem_test

using namespace customitem_test;

TEST_F(CustomTraceItem, SegmentIsPoppedOnlyWhenOnTop) {
    auto item = newCustomItem("pay");
    item->actionEventStart();
    ASSERT_TRUE(item->traceSegment);
    EXPECT_EQ(item->traceSegment->segmentName(), "<_QV_C_API>Checkout#pay");
    EXPECT_EQ(stack().peer(), item->traceSegment);
    clock->advanceMs(700);
    item->actionEventFinishAtTime(static_cast<double>(clock->nowMs()));
    EXPECT_TRUE(stack().isEmpty());
    ASSERT_TRUE(item->traceSegment);
    EXPECT_EQ(item->traceSegment->exitTime() - item->traceSegment->entryTime(), 700);

    // This item finishes with another segment above it. It lets go of its own segment but leaves
    // the stack as it is, so both entries are still counted.
    auto buried = newCustomItem("buried");
    buried->actionEventStart();
    auto above = RVSOpenInteractionSegment("Other#tap");
    buried->actionEventFinishAtTime(static_cast<double>(clock->nowMs()));
    EXPECT_FALSE(buried->traceSegment);
    EXPECT_EQ(stack().count(), 2);
    EXPECT_EQ(stack().peer(), above);
}

TEST_F(CustomTraceItem, RegistryKeepsNamedItemsOnly) {
    auto& items = _priv_RVSVexaCustomerAPIBusyItems::sharedObject();
    // An empty name or a null item is ignored rather than stored, and removing an unknown name
    // gives null.
    items.registerEvent("", newCustomItem("x"));
    items.registerEvent("nothing", nullptr);
    EXPECT_FALSE(items.getObjOfEvent(""));
    EXPECT_FALSE(items.getObjOfEvent("nothing"));
    EXPECT_FALSE(items.unregisterEvent("absent"));
    auto item = newCustomItem("pay");
    items.registerEvent("pay", item);
    EXPECT_EQ(items.getObjOfEvent("pay"), item);
    EXPECT_EQ(items.unregisterEvent("pay"), item);
    EXPECT_FALSE(items.getObjOfEvent("pay"));
}

TEST_F(CustomTraceItem, NodeJoinsTheTreeButNotTheAggregates) {
    const std::string cls = "CheckoutViewController";
    auto item = newCustomItem("pay");
    // The item starts and finishes inside the load phase, so it takes that phase's window as its
    // assistant, and the 50 ms between the two calls become the node's length.
    auto window = loadPhase(*clock, cls, 0x500, 400, [&] {
        item->traceStart();
        clock->advanceMs(50);
        item->traceFinish();
    });
    ASSERT_TRUE(item->traceItem());
    EXPECT_EQ(item->traceAssistant(), window);
    EXPECT_EQ(item->traceItem()->category, RVSTraceCategory_Custom);
    EXPECT_EQ(item->traceItem()->key, "<_QV_C_API>Checkout#pay");
    EXPECT_TRUE(item->traceItem()->isClosed);
    EXPECT_EQ(item->traceItem()->time_finish - item->traceItem()->time_start, 50);

    window->close();
    auto main = window->traceInfo->treeOfThread("1");
    ASSERT_TRUE(main);
    std::vector<std::string> keys;
    // The node sits two levels below the root, under the phase's own call, so the walk gathers the
    // keys of the grandchildren.
    for (const auto& call : main->root->subList()) {
        for (const auto& child : call->subList()) keys.push_back(child->key);
    }
    EXPECT_EQ(keys, std::vector<std::string>{"<_QV_C_API>Checkout#pay"});
    for (const auto& [key, row] : window->UIDataInfo->componentDataList()) {
        EXPECT_EQ(key.find("Checkout/pay"), std::string::npos) << key;
    }
    // Rows 0 and ViewLifeCycle are skipped because the load phase may count there; the custom node
    // must add to none of the others.
    for (int32_t i = 0; i < kRVSUIDataRowCount; ++i) {
        if (i == 0 || i == RVSTraceCategory_ViewLifeCycle) continue;
        EXPECT_EQ(window->UIDataInfo->UIDataList()[i]->count, 0) << i;
    }
}

TEST_F(CustomTraceItem, OnTheMainThreadWithNoPhaseItOpensAnAfterLoadingWindow) {
    auto item = newCustomItem("refresh");
    item->traceStart();
    ASSERT_TRUE(item->isOtherStage());
    EXPECT_EQ(item->traceAssistant()->controllerName, "MobileView/Controller/ApplicationViewController#AfterLoading");
    EXPECT_EQ(RVSUIAssistantStack()->peer(), item->traceAssistant());
    clock->advanceMs(301);
    item->traceFinish();
    EXPECT_TRUE(RVSUIAssistantStack()->isEmpty());
    EXPECT_EQ(item->traceAssistant()->finishTime - item->traceAssistant()->startTime, 301);
    // The finished window may reach the buffer after traceFinish has returned, so its arrival is
    // polled.
    EXPECT_TRUE(waitFor([&] { return _priv_RVSVEXA_VCSBuffer::sharedObj().buff().size() == 1; }));

    auto worker = newCustomItem("sync");
    // Off the main thread no window is opened: the assistant stays null and the node goes to the
    // other-work tree of its thread. The join comes first so that the item can be read here
    // without a race.
    std::thread([&] { worker->traceStart(); }).join();
    ASSERT_TRUE(worker->traceItem());
    EXPECT_FALSE(worker->traceAssistant());
    EXPECT_TRUE(RVSOtherWorkTraceList()->treeOfThread(worker->threadId()));
}
