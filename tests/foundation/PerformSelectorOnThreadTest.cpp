// -performSelector:onThread:withObject:waitUntilDone:modes: over a thread's run loop:
// where and in which mode the message runs, its order, and waiting for it.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "platform/foundation/NSRunLoop.h"
#include "platform/foundation/NSThread.h"
#include "platform/runtime/NSObject.h"

// Records where each message ran. Messages arrive on another thread while the test reads, so runs
// is written under the mutex and seen() hands out a copy made under it.
class PerformOnThreadTarget : public NSObject {
    QV_OBJECT(PerformOnThreadTarget)
public:
    struct Run {
        std::string text;
        uint64_t thread;
        NSRunLoopMode mode;
    };
    std::mutex mutex;  // guards runs
    std::vector<Run> runs;

    std::vector<Run> seen() {
        std::lock_guard lock(mutex);
        return runs;
    }

protected:
    void note(const std::string& text) {
        std::lock_guard lock(mutex);
        // Thread and mode are read while the message runs, so they describe the receiving side and
        // not the caller.
        runs.push_back({text, NSThread::currentThread()->number(), NSRunLoop::currentRunLoop()->currentMode()});
    }
};
QV_REGISTER_CLASS(PerformOnThreadTarget, NSObject, QV_METHOD("note:", note))

namespace performonthreadtest {
namespace {

// Differs from the default mode, so a message filed under the wrong mode would not run in a loop
// that serves only this one.
const NSRunLoopMode kTargetMode = "PerformTargetMode";

// A thread whose loop runs one mode until told to end.
struct LoopThread {
    std::shared_ptr<NSThread> thread;
    std::atomic<bool> running{false}, end{false}, ended{false};

    explicit LoopThread(NSRunLoopMode mode) {
        // The block uses this object's members, so the object must not go away before the block
        // has finished. The destructor sees to that.
        thread = NSThread::initWithBlock([this, mode] {
            running = true;
            NSRunLoop::currentRunLoop()->runUntil([this] { return end.load(); }, 30, mode);
            ended = true;
        });
        thread->start();
        while (!running) std::this_thread::yield();
    }
    ~LoopThread() {
        // end is set before the wake-up, so the woken loop finds it true. Waiting for ended then
        // keeps the flags alive until the block's last write to them.
        end = true;
        thread->runLoop()->wakeUp();
        while (!ended) std::this_thread::yield();
    }
};

TEST(PerformSelectorOnThreadTest, TheMessageRunsInOrderOnTheThreadInAGivenMode) {
    auto target = std::make_shared<PerformOnThreadTarget>();
    LoopThread loop(kTargetMode);
    target->performSelectorOnThread(QV_SEL("note:"), loop.thread, std::string("first"), false, {kTargetMode});
    // Listed under two modes but expected to run once: a second run would make the count below 4
    // instead of 3.
    target->performSelectorOnThread(QV_SEL("note:"), loop.thread, std::string("second"), false,
                                    {NSDefaultRunLoopMode, kTargetMode});
    // Waiting: the message has run when the call returns, after the two before it.
    target->performSelectorOnThread(QV_SEL("note:"), loop.thread, std::string("waited"), true, {kTargetMode});

    const auto runs = target->seen();
    ASSERT_EQ(runs.size(), 3u);
    const char* order[] = {"first", "second", "waited"};
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(order[i]);
        EXPECT_EQ(runs[i].text, order[i]);
        EXPECT_EQ(runs[i].thread, loop.thread->number());
        EXPECT_EQ(runs[i].mode, kTargetMode);
    }
}

TEST(PerformSelectorOnThreadTest, NoModesMeansTheDefaultModeAndAWaitOnTheOwnThreadRunsAtOnce) {
    auto target = std::make_shared<PerformOnThreadTarget>();
    {
        LoopThread loop(NSDefaultRunLoopMode);
        target->performSelectorOnThread(QV_SEL("note:"), loop.thread, std::string("default"), true, {});
        ASSERT_EQ(target->seen().size(), 1u);
        EXPECT_EQ(target->seen()[0].mode, NSDefaultRunLoopMode);
    }
    // This thread is not running its loop, so a queued message would never be served and the wait
    // would not end. It has to run directly, whatever modes are given.
    target->performSelectorOnThread(QV_SEL("note:"), NSThread::currentThread(), std::string("here"), true,
                                    {kTargetMode});
    ASSERT_EQ(target->seen().size(), 2u);
    EXPECT_EQ(target->seen()[1].thread, NSThread::currentThread()->number());
}

}  // namespace
}  // namespace performonthreadtest
