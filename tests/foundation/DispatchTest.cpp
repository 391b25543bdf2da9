/*
 * Sends blocks to the main, serial, concurrent and global queues and carries what they saw back to
 * the test through atomics, semaphores or a mutex. The tests run on the main thread, so those that
 * need the main queue pump its run loop instead of blocking. Where a deadline matters, a manual
 * clock stands still until the test advances it, which makes time-outs exact to the millisecond.
 * Blocks mostly capture the test's locals by reference, so a test has to see its blocks finish
 * before its frame goes.
 */
#include "platform/foundation/Dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/foundation/NSThread.h"
#include "tests/support/CrashChild.h"
#include "tests/support/RealWait.h"
#include "tests/support/ThreadStates.h"

using platform::ScopedManualClock;

namespace {

dispatch_queue_t globalQueue() { return dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0); }

// Waits by running the calling thread's loop, so blocks sent to the main queue can run in the
// meantime. Blocking the main thread instead would leave them, and any worker that waits for them,
// stuck. The result tells whether the condition came true.
bool pumpUntil(const std::function<bool()>& done) { return NSRunLoop::currentRunLoop()->runUntil(done); }

}  // namespace

TEST(Dispatch, SyncToMainFromAWorkerCompletesWhileTheMainLoopRuns) {
    std::atomic<bool> ranOnMain{false}, returned{false};
    std::atomic<int> order{0};
    dispatch_async(globalQueue(), [&] {
        // The worker stays in this call until the main thread has run the block, which happens
        // only because the test pumps its loop below.
        dispatch_sync(dispatch_get_main_queue(), [&] {
            ranOnMain = NSThread::isMainThread() && dispatch_queue_get_label(DISPATCH_CURRENT_QUEUE_LABEL) ==
                                                        dispatch_queue_get_label(dispatch_get_main_queue());
            order = 1;
        });
        // Had the call returned early, `order` would still be 0 here and would never reach 2.
        if (order.load() == 1) order = 2;  // sync returned only after the block ran
        returned = true;
    });
    ASSERT_TRUE(pumpUntil([&] { return returned.load(); }));
    EXPECT_TRUE(ranOnMain.load());
    EXPECT_EQ(order.load(), 2);
}

TEST(Dispatch, SerialQueueRunsOneBlockAtATimeInOrderAndSyncWaitsItsTurn) {
    auto queue = dispatch_queue_create("rvs_serial");
    std::vector<int> seen;  // touched only by the queue's blocks
    std::atomic<int> running{0}, overlap{0};
    for (int i = 0; i < 200; ++i) {
        dispatch_async(queue, [&, i] {
            // `fetch_add` returns the count before the addition, so anything but 0 means that
            // another block is in the middle of its run.
            if (running.fetch_add(1) != 0) ++overlap;
            seen.push_back(i);
            running.fetch_sub(1);
        });
    }
    std::string label;
    uint64_t syncThread = 0;
    size_t seenBeforeSync = 0;
    // Queued behind the 200 blocks, this one also acts as a barrier: once it returns, none of them
    // is left running and the test may read `seen` without a lock.
    dispatch_sync(queue, [&] {
        label = dispatch_queue_get_label(DISPATCH_CURRENT_QUEUE_LABEL);
        syncThread = NSThread::currentThread()->number();
        seenBeforeSync = seen.size();
    });
    EXPECT_EQ(seenBeforeSync, 200u);
    EXPECT_EQ(overlap.load(), 0);
    for (int i = 0; i < 200; ++i) ASSERT_EQ(seen[i], i);
    EXPECT_EQ(label, "rvs_serial");
    EXPECT_EQ(syncThread, 1u);  // sync runs the block on the caller's thread
    EXPECT_EQ(dispatch_queue_get_label(queue), "rvs_serial");
    // After the sync call the thread must be back under the main queue's label, not keep that of
    // the queue whose block it ran.
    EXPECT_EQ(dispatch_queue_get_label(DISPATCH_CURRENT_QUEUE_LABEL), dispatch_queue_get_label(dispatch_get_main_queue()));
}

TEST(Dispatch, GlobalAndConcurrentQueuesRunBlocksAtTheSameTime) {
    // Two blocks that each wait for the other finish only if they run concurrently.
    for (auto queue : {globalQueue(), dispatch_queue_create("rvs_concurrent", DISPATCH_QUEUE_CONCURRENT)}) {
        // Each block signals its own semaphore before it waits for the other's. If the queue ran
        // one block at a time, the first would wait forever, `met` would stay 0 and the pump below
        // would report it.
        auto a = dispatch_semaphore_create(0), b = dispatch_semaphore_create(0);
        std::atomic<int> met{0};
        dispatch_async(queue, [&] {
            dispatch_semaphore_signal(a);
            if (dispatch_semaphore_wait(b, DISPATCH_TIME_FOREVER) == 0) ++met;
        });
        dispatch_async(queue, [&] {
            dispatch_semaphore_signal(b);
            if (dispatch_semaphore_wait(a, DISPATCH_TIME_FOREVER) == 0) ++met;
        });
        ASSERT_TRUE(pumpUntil([&] { return met.load() == 2; })) << dispatch_queue_get_label(queue);
    }
}

TEST(Dispatch, AfterFiresOnlyOnceTheManualClockPassesTheDeadline) {
    // From here on time moves only through `advanceMs`, so a slow machine can't make a block fire
    // early.
    ScopedManualClock clock;
    std::atomic<int> mainFired{0}, globalFired{0}, marker{0};
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 2 * NSEC_PER_SEC), dispatch_get_main_queue(), [&] {
        EXPECT_TRUE(NSThread::isMainThread());
        ++mainFired;
    });
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 2 * NSEC_PER_SEC), globalQueue(), [&] {
        EXPECT_FALSE(NSThread::isMainThread());
        ++globalFired;
    });
    // A marker due just before: once it has run, the timer thread has looked past that moment.
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 1999 * NSEC_PER_MSEC), globalQueue(), [&] { ++marker; });

    auto loop = NSRunLoop::currentRunLoop();
    clock->advanceMs(1999);
    ASSERT_TRUE(loop->runUntil([&] { return marker.load() == 1; }));
    // Runs whatever already waits for the main loop, so that a main-queue block released too early
    // would be counted before the check for 0.
    loop->runUntilIdle();
    EXPECT_EQ(mainFired.load(), 0);
    EXPECT_EQ(globalFired.load(), 0);

    // 1999 + 1 ms is exactly the 2 s deadline: a block is due at its moment, not only after it.
    clock->advanceMs(1);
    ASSERT_TRUE(loop->runUntil([&] { return mainFired.load() == 1 && globalFired.load() == 1; }));
}

// Delayed blocks wait in their pool: an idle worker keeps their time, and no thread is
// started for them while one is idle.
TEST(Dispatch, AfterOnAGlobalQueueIsTimedAndRunByAnIdleWorkerWithoutAThreadOfItsOwn) {
    // Thread counts and the identity of the one idle worker mean something only in a pool that no
    // earlier test has filled with workers.
    QVMO_RUN_ALONE_IN_PROCESS();
    ScopedManualClock clock;
    auto ran = dispatch_semaphore_create(0);
    std::atomic<pid_t> worker{0}, runner{0};
    dispatch_async(globalQueue(), [&] {
        worker = qvtest::currentTid();
        dispatch_semaphore_signal(ran);
    });
    ASSERT_EQ(dispatch_semaphore_wait(ran, DISPATCH_TIME_FOREVER), 0);
    // The worker signals before its block has ended, so the semaphore alone doesn't show that it
    // is idle. Without this wait the delayed block could find it still busy, and the pool might
    // start a second thread.
    ASSERT_TRUE(qvtest::waitUntilAsleep(worker));
    const size_t threads = qvtest::threadCount();

    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 2 * NSEC_PER_SEC), globalQueue(), [&] {
        runner = qvtest::currentTid();
        dispatch_semaphore_signal(ran);
    });
    clock->advanceMs(1999);
    // A wait until now is a poll: 1 says that nothing has been signalled at 1999 ms, and it takes
    // nothing from the later wait.
    EXPECT_EQ(dispatch_semaphore_wait(ran, DISPATCH_TIME_NOW), 1);
    clock->advanceMs(1);
    ASSERT_EQ(dispatch_semaphore_wait(ran, DISPATCH_TIME_FOREVER), 0);
    EXPECT_EQ(runner.load(), worker.load());
    EXPECT_EQ(qvtest::threadCount(), threads);

    // A serial queue's: each goes to its queue when its time comes, in time order.
    std::vector<std::string> order;  // written by the serial queue's blocks only
    auto serialRan = dispatch_semaphore_create(0);
    auto serial = dispatch_queue_create("after.serial");
    // The later block is submitted first, so the expected order can come only from the deadlines,
    // not from the order of submission.
    for (auto [ms, name] : {std::pair{1500, "serial 1.5 s"}, std::pair{500, "serial 0.5 s"}}) {
        // The name is copied into the block as a string because the loop's bindings are gone by
        // the time the block runs.
        dispatch_after(dispatch_time(DISPATCH_TIME_NOW, ms * NSEC_PER_MSEC), serial, [&, name = std::string(name)] {
            order.push_back(name);
            dispatch_semaphore_signal(serialRan);
        });
    }
    // One step makes both blocks due together, which is the harder case for keeping them in time
    // order.
    clock->advanceMs(1500);
    for (int i = 0; i < 2; ++i) ASSERT_EQ(dispatch_semaphore_wait(serialRan, DISPATCH_TIME_FOREVER), 0);
    EXPECT_EQ(order, (std::vector<std::string>{"serial 0.5 s", "serial 1.5 s"}));
}

TEST(Dispatch, DelayedBlocksComeDueWhileEveryWorkerOfThePoolWaitsForThem) {
    ScopedManualClock clock;
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0, delayedRan = 0, finished = 0, sawBoth = 0;  // guarded by mutex
    // Takes the mutex that the blocked workers wait with, so it can run only because their
    // condition wait releases it.
    const auto delayed = [&] {
        std::lock_guard lock(mutex);
        ++delayedRan;
        changed.notify_all();
    };
    // One idle worker, as a pool has after its first block.
    auto first = dispatch_semaphore_create(0);
    std::atomic<pid_t> worker{0};
    dispatch_async(globalQueue(), [&] {
        worker = qvtest::currentTid();
        dispatch_semaphore_signal(first);
    });
    ASSERT_EQ(dispatch_semaphore_wait(first, DISPATCH_TIME_FOREVER), 0);
    // Makes sure that the first delayed block meets an idle worker, which the blocks below then
    // take away from it.
    ASSERT_TRUE(qvtest::waitUntilAsleep(worker));
    // One waits from before the workers are taken, one is added after.
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 1 * NSEC_PER_SEC), globalQueue(), delayed);
    constexpr int kBlocked = 4;
    // Each of these blocks holds its worker until both delayed blocks have run. If the pool left
    // timing to a worker that is now occupied, or refused to add another, nobody would be left to
    // run them.
    for (int i = 0; i < kBlocked; ++i) {
        dispatch_async(globalQueue(), [&] {
            std::unique_lock lock(mutex);
            ++started;
            changed.notify_all();
            // Real time bounds the wait, so a lost block fails the test instead of hanging it.
            if (changed.wait_for(lock, qvtest::realWait(30), [&] { return delayedRan == 2; })) ++sawBoth;
            ++finished;
            changed.notify_all();
        });
    }
    {
        std::unique_lock lock(mutex);
        // The second delayed block must be added when all four workers are taken, so the test
        // waits for the fourth start first. The inner scope then releases the mutex.
        ASSERT_TRUE(changed.wait_for(lock, qvtest::realWait(30), [&] { return started == kBlocked; }));
    }
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 2 * NSEC_PER_SEC), globalQueue(), delayed);
    // Reaches both deadlines, 1 s and 2 s, in one step.
    clock->advanceMs(2000);
    std::unique_lock lock(mutex);
    // Waits longer than the 30 s inside the blocks. They raise `finished` even when they give up,
    // so a lost delayed block ends in the two counts below instead of a bare time-out.
    ASSERT_TRUE(changed.wait_for(lock, qvtest::realWait(70), [&] { return finished == kBlocked; }));
    EXPECT_EQ(delayedRan, 2);
    EXPECT_EQ(sawBoth, kBlocked);
}

// The last hold on what a block captured may go with the block, and what goes may dispatch.
TEST(Dispatch, WhatABlockCapturedMayDispatchAsItGoes) {
    struct DispatchesWhenDestroyed {
        dispatch_semaphore_t done;
        ~DispatchesWhenDestroyed() {
            // The semaphore is copied into the new block: the object is going away, so a block
            // that reached it through `this` would read a dead member.
            dispatch_async(globalQueue(), [done = done] { dispatch_semaphore_signal(done); });
        }
    };
    auto done = dispatch_semaphore_create(0);
    auto serial = dispatch_queue_create("captures.serial");
    for (const dispatch_queue_t& queue : {globalQueue(), serial}) {
        dispatch_async(queue, [held = std::make_shared<DispatchesWhenDestroyed>(DispatchesWhenDestroyed{done})] {});
        // Real time bounds the wait, so a worker stuck on the pool's lock fails the test.
        const auto cap = qvtest::realDeadline(30);
        bool signalled = false;
        // Polls instead of blocking, so the real-time limit is checked between tries; the
        // semaphore's own time-outs follow the dispatch clock.
        while (!(signalled = dispatch_semaphore_wait(done, DISPATCH_TIME_NOW) == 0) &&
               std::chrono::steady_clock::now() < cap)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(signalled) << dispatch_queue_get_label(queue);
    }
}

// Workers carry their pool's name for ps and top, set once as they start.
TEST(Dispatch, PoolWorkersAreNamedAfterTheirPool) {
    struct Case {
        long priority;
        // Linux keeps at most 15 characters of a thread's name. `pool.background` has exactly 15,
        // so a longer prefix would be cut and no longer match.
        const char* name;
    };
    for (const Case& c : {Case{DISPATCH_QUEUE_PRIORITY_HIGH, "pool.high"}, Case{DISPATCH_QUEUE_PRIORITY_DEFAULT, "pool.default"},
                          Case{DISPATCH_QUEUE_PRIORITY_LOW, "pool.low"},
                          Case{DISPATCH_QUEUE_PRIORITY_BACKGROUND, "pool.background"}}) {
        SCOPED_TRACE(c.name);
        auto ran = dispatch_semaphore_create(0);
        std::string name;
        dispatch_async(dispatch_get_global_queue(c.priority, 0), [&] {
            // The worker reads its own entry while it runs the block. The file is finished with
            // before the signal, and the test reads `name` only after the wait.
            std::ifstream comm("/proc/self/task/" + std::to_string(qvtest::currentTid()) + "/comm");
            std::getline(comm, name);
            dispatch_semaphore_signal(ran);
        });
        ASSERT_EQ(dispatch_semaphore_wait(ran, DISPATCH_TIME_FOREVER), 0);
        EXPECT_EQ(name, c.name);
    }
}

TEST(Dispatch, GroupNotifiesWhenEmptyAndWaitTimesOutOnTheManualClock) {
    ScopedManualClock clock;
    auto group = dispatch_group_create();
    std::atomic<int> done{0};
    std::atomic<bool> notified{false};
    // Holds the four blocks open, so that the group is certain to be busy while the notification
    // is registered and the time-outs are tried.
    auto gate = dispatch_semaphore_create(0);
    for (int i = 0; i < 4; ++i)
        dispatch_group_async(group, globalQueue(), [&] {
            dispatch_semaphore_wait(gate, DISPATCH_TIME_FOREVER);
            ++done;
        });
    // Stores whether all four had finished, not just that the block ran: a notification sent too
    // early would leave false behind and the later wait for it would fail.
    dispatch_group_notify(group, dispatch_get_main_queue(), [&] { notified = done.load() == 4; });
    EXPECT_NE(dispatch_group_wait(group, DISPATCH_TIME_NOW), 0);

    // A waiter with a 5 s time-out gives up only when the clock gets there.
    std::atomic<long> waitResult{-1};
    // Fixed before the thread starts, so the clock steps count from here. Even if the thread comes
    // to its wait after them, the deadline is past and it still times out.
    dispatch_time_t deadline = dispatch_time(DISPATCH_TIME_NOW, 5 * NSEC_PER_SEC);
    NSThread::detachNewThreadWithBlock([&] { waitResult = dispatch_group_wait(group, deadline); });
    auto loop = NSRunLoop::currentRunLoop();
    clock->advanceMs(4999);
    clock->advanceMs(1);
    ASSERT_TRUE(loop->runUntil([&] { return waitResult.load() != -1; }));
    EXPECT_NE(waitResult.load(), 0);

    for (int i = 0; i < 4; ++i) dispatch_semaphore_signal(gate);
    // Blocking the main thread is fine here, as the group's blocks run on workers. The
    // notification goes to the main queue and needs the loop on the next line.
    EXPECT_EQ(dispatch_group_wait(group, DISPATCH_TIME_FOREVER), 0);
    ASSERT_TRUE(loop->runUntil([&] { return notified.load(); }));

    // An extra leave is ignored; the group stays usable.
    dispatch_group_leave(group);
    // Shows that the extra leave wasn't counted: at -1 this enter would bring the group back to 0
    // and the poll below would find it empty.
    dispatch_group_enter(group);
    EXPECT_NE(dispatch_group_wait(group, DISPATCH_TIME_NOW), 0);
    dispatch_group_leave(group);
    EXPECT_EQ(dispatch_group_wait(group, DISPATCH_TIME_NOW), 0);
}

TEST(Dispatch, SemaphoreCountsAndTimesOutOnTheManualClock) {
    ScopedManualClock clock;
    EXPECT_EQ(dispatch_semaphore_create(-1), nullptr);
    // The count goes from 1 to 0 with the first wait, stays 0 through the failed poll, returns to
    // 1 with the signal and is taken again by the last wait.
    auto sema = dispatch_semaphore_create(1);
    EXPECT_EQ(dispatch_semaphore_wait(sema, DISPATCH_TIME_NOW), 0);
    EXPECT_NE(dispatch_semaphore_wait(sema, DISPATCH_TIME_NOW), 0);
    EXPECT_EQ(dispatch_semaphore_signal(sema), 0);  // nobody was waiting
    EXPECT_EQ(dispatch_semaphore_wait(sema, DISPATCH_TIME_NOW), 0);

    // The watchdog pattern: wait with a time-out; a timed-out wait takes nothing.
    std::atomic<int> results[2] = {-1, -1};
    std::atomic<bool> firstTimedOut{false};
    // Computed before the thread starts, so the 3 s are counted from this moment however late the
    // thread gets to its wait.
    dispatch_time_t deadline = dispatch_time(DISPATCH_TIME_NOW, 3 * NSEC_PER_SEC);
    NSThread::detachNewThreadWithBlock([&] {
        results[0] = static_cast<int>(dispatch_semaphore_wait(sema, deadline));
        firstTimedOut = true;
        results[1] = static_cast<int>(dispatch_semaphore_wait(sema, DISPATCH_TIME_FOREVER));
    });
    auto loop = NSRunLoop::currentRunLoop();
    clock->advanceMs(2999);
    clock->advanceMs(1);
    ASSERT_TRUE(loop->runUntil([&] { return firstTimedOut.load(); }));
    EXPECT_NE(results[0].load(), 0);
    // A single signal has to satisfy the second wait. It may come before that wait begins, in
    // which case the count keeps it; had the timed-out wait left a claim behind, the thread would
    // hang.
    dispatch_semaphore_signal(sema);
    ASSERT_TRUE(loop->runUntil([&] { return results[1].load() != -1; }));
    EXPECT_EQ(results[1].load(), 0);
}

TEST(Dispatch, OnceRunsOnceAcrossThreads) {
    dispatch_once_t onceToken;  // this run's: outlives the blocks, which all end before the test does
    std::atomic<int> runs{0}, finished{0};
    for (int i = 0; i < 8; ++i)
        dispatch_async(globalQueue(), [&] {
            // The calls may race from several workers; the token lets one of them run the block.
            // Each counts itself as finished only afterwards, so `runs` is settled once eight
            // have.
            dispatch_once(&onceToken, [&] { ++runs; });
            ++finished;
        });
    ASSERT_TRUE(pumpUntil([&] { return finished.load() == 8; }));
    EXPECT_EQ(runs.load(), 1);
}

TEST(Dispatch, LabelsOfTheCurrentQueue) {
    std::mutex mutex;
    std::set<std::string> labels;
    std::atomic<int> count{0};
    auto record = [&] {
        {
            // The three callers are on different threads and may insert at the same time.
            std::lock_guard lock(mutex);
            labels.insert(dispatch_queue_get_label(DISPATCH_CURRENT_QUEUE_LABEL));
        }
        ++count;  // last touch of the test's frame
    };
    // The test keeps no reference to this queue after the call, yet its block must still run under
    // its label.
    dispatch_async(dispatch_queue_create("rvs_anrMonitor"), record);
    dispatch_async(globalQueue(), record);
    NSThread::detachNewThreadWithBlock(record);  // outside every queue
    ASSERT_TRUE(pumpUntil([&] { return count.load() == 3; }));
    EXPECT_EQ(labels, (std::set<std::string>{"", "rvs_anrMonitor", dispatch_queue_get_label(globalQueue())}));
}

TEST(Dispatch, ALentThreadRunsBlocksOfIdleQueuesAtOnceAndQueuesTheRest) {
    auto idle = dispatch_queue_create("lent.idle");
    auto busy = dispatch_queue_create("lent.busy");
    // Hold `busy` on a worker so that a block for it must wait its turn.
    auto holding = dispatch_semaphore_create(0), release = dispatch_semaphore_create(0);
    dispatch_async(busy, [&] {
        dispatch_semaphore_signal(holding);
        dispatch_semaphore_wait(release, DISPATCH_TIME_FOREVER);
    });
    ASSERT_EQ(dispatch_semaphore_wait(holding, dispatch_time(DISPATCH_TIME_NOW, 10 * NSEC_PER_SEC)), 0);

    // Neither `lends` nor `order` is guarded: the blocks that write them are expected to run on
    // this very thread, inside their `dispatch_async` calls.
    int lends = 0;
    std::vector<std::string> order;
    std::atomic<bool> busyRan{false};
    auto nestedDone = dispatch_semaphore_create(0);
    {
        // The callback decides whether the thread may be lent. It is asked when a block first
        // needs it, not on construction, which is why `lent()` is still false on the next check.
        platform::ScopedThreadLoan loan([&] {
            ++lends;
            return true;
        });
        EXPECT_FALSE(loan.lent());
        // The queue is idle, so the block runs to its end within this call; both of its entries
        // therefore come before `after idle`.
        dispatch_async(idle, [&] {
            order.push_back("idle");
            EXPECT_EQ(dispatch_queue_get_label(DISPATCH_CURRENT_QUEUE_LABEL), "lent.idle");
            // Submitted from inside a lent block: queued, so it runs after this block.
            dispatch_async(globalQueue(), [&] { dispatch_semaphore_signal(nestedDone); });
            order.push_back("idle end");
        });
        order.push_back("after idle");
        // A worker still holds this queue. Running the block here would break the queue's
        // one-at-a-time rule, so it is left queued and the call returns.
        dispatch_async(busy, [&] { busyRan = true; });
        order.push_back("after busy");
        dispatch_async(globalQueue(), [&] { order.push_back("global"); });
        EXPECT_TRUE(loan.lent());
    }
    EXPECT_EQ(lends, 1);  // asked once for the whole scope
    EXPECT_EQ(order, (std::vector<std::string>{"idle", "idle end", "after idle", "after busy", "global"}));
    EXPECT_FALSE(busyRan.load());
    EXPECT_EQ(dispatch_semaphore_wait(nestedDone, dispatch_time(DISPATCH_TIME_NOW, 10 * NSEC_PER_SEC)), 0);
    dispatch_semaphore_signal(release);
    // An empty sync block on a serial queue waits until everything queued before it has run, the
    // held block and the `busyRan` one included.
    dispatch_sync(busy, [] {});
    EXPECT_TRUE(busyRan.load());
}

TEST(Dispatch, AThreadThatMayNotBeLentHandsBlocksToTheWorkers) {
    auto queue = dispatch_queue_create("lent.refused");
    auto done = dispatch_semaphore_create(0);
    // Starts as true, so only a block that really ran on another thread can turn it to false.
    std::atomic<bool> onCaller{true};
    auto caller = std::this_thread::get_id();
    {
        platform::ScopedThreadLoan loan([] { return false; });
        dispatch_async(queue, [&] {
            onCaller = std::this_thread::get_id() == caller;
            dispatch_semaphore_signal(done);
        });
        EXPECT_FALSE(loan.lent());
    }
    ASSERT_EQ(dispatch_semaphore_wait(done, dispatch_time(DISPATCH_TIME_NOW, 10 * NSEC_PER_SEC)), 0);
    EXPECT_FALSE(onCaller.load());
}

// The waiter drops the only reference as soon as it wakes, while the signalling
// thread may still be in the call that woke it.
TEST(Dispatch, ASemaphoreOrGroupMayGoAsSoonAsItsWaiterWakes) {
    // The window between the wake-up and the end of the signalling call is narrow, so the race is
    // tried many times.
    for (int round = 0; round < 50; ++round) {
        auto semaphore = dispatch_semaphore_create(0);
        // Captures by reference: a copy in the lambda would be a second owner and keep the
        // semaphore alive past the reset.
        std::thread signaller([&semaphore] { dispatch_semaphore_signal(semaphore); });
        EXPECT_EQ(dispatch_semaphore_wait(semaphore, DISPATCH_TIME_FOREVER), 0);
        // Comes before the join on purpose; joining first would end the signalling call and close
        // the window under test.
        semaphore.reset();
        signaller.join();

        auto group = dispatch_group_create();
        // Entered before the thread starts: otherwise the leave could come first and be ignored,
        // or the wait could find an empty group and return at once.
        dispatch_group_enter(group);
        std::thread leaver([&group] { dispatch_group_leave(group); });
        EXPECT_EQ(dispatch_group_wait(group, DISPATCH_TIME_FOREVER), 0);
        group.reset();
        leaver.join();
    }
}
