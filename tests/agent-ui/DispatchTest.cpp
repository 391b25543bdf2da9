#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "RVSAppAgent/core/RVSAgentState.h"
#include "RVSAppAgent/ui/RVSDispatch.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/foundation/NSThread.h"
#include "tests/support/CrashChild.h"

using namespace rvs;

namespace {

// Records what the tracer is asked, on which thread, in order.
class RecordingTracer : public RVSDispatchTracer {
public:
    struct Event {
        std::string what;
        std::thread::id thread;
    };
    std::shared_ptr<void> traceBegin(const char* method) override {
        add(std::string("begin ") + method);
        return refuse ? nullptr : std::make_shared<int>(7);
    }
    void traceEnd(const std::shared_ptr<void>& record) override { add(record ? "end" : "end nil"); }
    std::shared_ptr<void> blockStarting(const std::shared_ptr<void>& record) override {
        add(record ? "start" : "start nil");
        auto assistant = std::make_shared<int>(9);
        if (record) NSThread::currentThread()->threadDictionary()[kRVSSubThreadAssistantKey] = assistant;
        return assistant;
    }
    void blockFinished(const std::shared_ptr<void>&, const std::shared_ptr<void>&) override { add("finish"); }

    std::vector<Event> events() {
        std::lock_guard guard(mutex);
        return events_;
    }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto& e : events()) out.push_back(e.what);
        return out;
    }
    void add(std::string what) {
        std::lock_guard guard(mutex);
        events_.push_back({std::move(what), std::this_thread::get_id()});
    }
    bool refuse = false;

private:
    std::mutex mutex;  // guards events_
    std::vector<Event> events_;
};

}  // namespace

TEST(TracedDispatch, BlocksRunOnTheirQueues) {
    auto serial = dispatch_queue_create("rvs.test.serial");
    std::string label;
    RVSDispatchSync(serial, [&] { label = dispatch_queue_get_label(DISPATCH_CURRENT_QUEUE_LABEL); });
    EXPECT_EQ(label, "rvs.test.serial");

    std::atomic<bool> ran{false};
    std::string asyncLabel;
    RVSDispatchAsync(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [&] {
        asyncLabel = dispatch_queue_get_label(DISPATCH_CURRENT_QUEUE_LABEL);
        ran = true;
    });
    // Blocks on a serial queue keep their order.
    std::vector<int> order;
    for (int i = 0; i < 5; ++i) RVSDispatchAsync(serial, [&order, i] { order.push_back(i); });
    RVSDispatchSync(serial, [] {});
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    while (!ran) std::this_thread::yield();
    EXPECT_EQ(asyncLabel, dispatch_queue_get_label(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0)));

    // Main-queue blocks run on the main thread when its run loop turns.
    std::atomic<bool> onMain{false};
    std::thread other([&] { RVSDispatchAsync(dispatch_get_main_queue(), [&] { onMain = NSThread::isMainThread(); }); });
    other.join();
    NSRunLoop::mainRunLoop()->runUntil([&] { return onMain.load(); }, 10);
    EXPECT_TRUE(onMain);
    RVSDispatchAsync(serial, nullptr);  // a nil block: nothing to run, no failure
    RVSDispatchSync(serial, nullptr);
}

TEST(TracedDispatch, TracingOffLeavesTheTracerAlone) {
    QVMO_RUN_ALONE_IN_PROCESS();  // the tracer it sets stays, as tracing, once on, does
    auto tracer = std::make_shared<RecordingTracer>();
    RVSSetDispatchTracer(tracer);
    auto serial = dispatch_queue_create("rvs.test.quiet");
    bool ran = false;
    RVSDispatchSync(serial, [&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(tracer->events().empty());
}

TEST(TracedDispatch, TracingRecordsTheDispatchAroundTheBlock) {
    QVMO_RUN_ALONE_IN_PROCESS();  // the tracer it sets stays, as tracing, once on, does
    auto tracer = std::make_shared<RecordingTracer>();
    RVSSetDispatchTracer(tracer);
    RVSAgentState::setUITracing(true);
    auto serial = dispatch_queue_create("rvs.test.traced");

    // Sync: the record spans the block; the assistant entry is gone afterwards.
    bool sawAssistant = false;
    RVSDispatchSync(serial, [&] {
        sawAssistant = NSThread::currentThread()->threadDictionary().count(kRVSSubThreadAssistantKey) == 1;
        tracer->add("block");
    });
    EXPECT_TRUE(sawAssistant);
    EXPECT_EQ(tracer->names(), (std::vector<std::string>{"begin dispatch_sync", "start", "block", "finish", "end"}));
    EXPECT_EQ(NSThread::currentThread()->threadDictionary().count(kRVSSubThreadAssistantKey), 0u);

    // Async: the record ends on the calling thread; the block's bookkeeping runs on the queue's.
    auto tracer2 = std::make_shared<RecordingTracer>();
    RVSSetDispatchTracer(tracer2);
    std::atomic<bool> release{false}, done{false};
    RVSDispatchAsync(serial, [&] {
        while (!release) std::this_thread::yield();
        tracer2->add("block");
    });
    RVSDispatchAsync(serial, [&] { done = true; });
    // The record ended while the first block was still held back.
    auto early = tracer2->names();
    EXPECT_NE(std::find(early.begin(), early.end(), "end"), early.end());
    EXPECT_EQ(std::find(early.begin(), early.end(), "block"), early.end());
    release = true;
    while (!done || tracer2->events().size() < 9) std::this_thread::yield();
    std::vector<std::string> caller, queue;
    for (const auto& e : tracer2->events()) (e.thread == std::this_thread::get_id() ? caller : queue).push_back(e.what);
    EXPECT_EQ(caller, (std::vector<std::string>{"begin dispatch_async", "end", "begin dispatch_async", "end"}));
    EXPECT_EQ(queue, (std::vector<std::string>{"start", "block", "finish", "start", "finish"}));

    // A refused record: the block still runs, with no entry and no hand-over.
    auto tracer3 = std::make_shared<RecordingTracer>();
    tracer3->refuse = true;
    RVSSetDispatchTracer(tracer3);
    bool entry = true;
    RVSDispatchSync(serial, [&] { entry = NSThread::currentThread()->threadDictionary().count(kRVSSubThreadAssistantKey) != 0; });
    EXPECT_FALSE(entry);
    EXPECT_EQ(tracer3->names(), (std::vector<std::string>{"begin dispatch_sync", "start nil", "end nil"}));
}
