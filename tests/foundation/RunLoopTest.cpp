/*
 * Exercises the run loop through its callouts: timers, observers, work items, main-queue blocks
 * and sources append to an ordered log or bump a counter, and the test compares the result after
 * running the loop. The timer tests install a manual clock first, so deadlines are reached by
 * explicit advances and a run delivers what came due. Several tests share their thread's loop,
 * which outlives them, so repeating items that capture locals are invalidated or removed before
 * the test returns. The last test forks a child per kind of item, because the failure it looks for
 * is a hang.
 */
#include "platform/foundation/NSRunLoop.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/NSTimer.h"

using platform::ScopedManualClock;

namespace {

// Thread-safe list of events in the order they happened.
class Log {
public:
    void add(std::string event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    // Empties the list as it returns it, so each check compares just the events added since the
    // previous take.
    std::vector<std::string> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(events_, {});
    }

private:
    std::mutex mutex_;
    std::vector<std::string> events_;
};

// Logs each activity as its number in decimal, so before-waiting appears as "32". The observer
// keeps a reference to the log and must be gone from its loop before the log is.
std::shared_ptr<NSRunLoopObserver> recordingObserver(Log& log, uint64_t mask = NSRunLoopAllActivities) {
    return NSRunLoopObserver::create(mask, true, 0, [&log](NSRunLoopObserver&, uint64_t activity) {
        log.add(std::to_string(activity));
    });
}

}  // namespace

TEST(RunLoopTimers, FireInDeadlineOrderKeepTheirScheduleAndCoalesceMissedFires) {
    ScopedManualClock clock;
    auto loop = NSRunLoop::currentRunLoop();
    Log log;
    auto once = NSTimer::scheduledTimerWithTimeInterval(1.5, false, [&](NSTimer&) { log.add("once"); });
    auto repeating = NSTimer::scheduledTimerWithTimeInterval(1.0, true, [&](NSTimer&) { log.add("repeat"); });
    int64_t start = platform::Clock::current().nowMs();

    loop->runUntilIdle();
    EXPECT_TRUE(log.take().empty());

    // At 0.999 s the 1 s timer is 1 ms short of its deadline and must stay silent; the next step
    // lands exactly on it, which is enough to fire.
    clock->advanceSeconds(0.999);
    loop->runUntilIdle();
    EXPECT_TRUE(log.take().empty());

    clock->advanceSeconds(0.001);
    loop->runUntilIdle();
    EXPECT_EQ(log.take(), std::vector<std::string>{"repeat"});

    // Both due in one pass: earlier deadline first.
    clock->advanceSeconds(1.0);
    loop->runUntilIdle();
    EXPECT_EQ(log.take(), (std::vector<std::string>{"once", "repeat"}));
    EXPECT_FALSE(once->isValid());

    // Fires at 3, 4 and 5 s missed: one fire, and the next slot stays on the grid.
    clock->advanceSeconds(3.2);
    loop->runUntilIdle();
    EXPECT_EQ(log.take(), std::vector<std::string>{"repeat"});
    // At 5.2 s the next multiple of the interval is 6 s after the start. Counting from the late
    // fire instead would give 6200 ms.
    EXPECT_EQ(repeating->fireDate().ms, start + 6000);
    EXPECT_TRUE(repeating->isValid());
    // The block refers to this test's log, and the thread's loop lives on, so a timer left valid
    // could fire into a destroyed log.
    repeating->invalidate();
}

TEST(RunLoopTimers, InvalidateInsideTheCallbackAndFireByHand) {
    ScopedManualClock clock;
    auto loop = NSRunLoop::currentRunLoop();
    int fires = 0;
    auto timer = NSTimer::timerWithTimeInterval(1.0, true, [&](NSTimer& t) {
        if (++fires == 3) t.invalidate();
    });
    loop->addTimer(timer, NSDefaultRunLoopMode);

    // Firing by hand counts but leaves the schedule alone.
    timer->fire();
    EXPECT_EQ(fires, 1);
    platform::Date due = timer->fireDate();
    // The clock has not moved, so the deadline is still one interval away. Had the hand fire used
    // up a slot, this would be 2000 ms.
    EXPECT_EQ(due.ms, platform::Clock::current().nowMs() + 1000);

    // One hand fire plus the first two advances make three; the other three advances find the
    // timer already invalid.
    for (int i = 0; i < 5; ++i) {
        clock->advanceSeconds(1.0);
        loop->runUntilIdle();
    }
    EXPECT_EQ(fires, 3);
    EXPECT_FALSE(timer->isValid());
    timer->fire();
    EXPECT_EQ(fires, 3);

    // A delayed block is a one-shot timer that can be cancelled.
    int delayed = 0;
    loop->performAfterDelay(0.5, [&] { ++delayed; });
    // Adds 100 rather than 1, so a cancelled block that ran anyway would show as 101.
    auto cancelled = loop->performAfterDelay(0.5, [&] { delayed += 100; });
    cancelled->invalidate();
    clock->advanceSeconds(0.5);
    loop->runUntilIdle();
    EXPECT_EQ(delayed, 1);
}

TEST(RunLoopTimers, RunLoopOnSecondThreadWakesWhenTheManualClockAdvances) {
    ScopedManualClock clock;
    std::atomic<int> fires{0};
    std::atomic<bool> ready{false}, quit{false}, ended{false};
    std::atomic<uint64_t> firedOn{0};
    // The detached thread works on this function's locals by reference, so the test waits for
    // ended before it returns.
    NSThread::detachNewThreadWithBlock([&] {
        auto timer = NSTimer::scheduledTimerWithTimeInterval(10.0, true, [&](NSTimer&) {
            // Stored ahead of the increment, so whoever sees the new count also sees the thread
            // number.
            firedOn = NSThread::currentThread()->number();
            ++fires;
        });
        // Set once the timer exists: an advance made earlier would move the time from which its 10
        // s are counted, and the first expected fire would not come.
        ready = true;
        NSRunLoop::currentRunLoop()->runUntil([&] { return quit.load(); }, 30);
        timer->invalidate();
        ended = true;
    });
    auto main = NSRunLoop::currentRunLoop();
    ASSERT_TRUE(main->runUntil([&] { return ready.load(); }));
    clock->advanceSeconds(10);
    // The first fire is awaited before the second advance. Two advances in a row could make 20 s
    // pass at once, and the missed fires would merge into one.
    ASSERT_TRUE(main->runUntil([&] { return fires.load() == 1; }));
    clock->advanceSeconds(10);
    ASSERT_TRUE(main->runUntil([&] { return fires.load() == 2; }));
    EXPECT_GT(firedOn.load(), 1u);
    quit = true;
    ASSERT_TRUE(main->runUntil([&] { return ended.load(); }));
}

TEST(RunLoopObservers, SeeTheActivitiesOfAPassThatRunsAMainQueueBlock) {
    auto loop = NSRunLoop::mainRunLoop();
    Log log;
    auto observer = recordingObserver(log);
    loop->addObserver(observer, NSDefaultRunLoopMode);
    dispatch_async(dispatch_get_main_queue(), [&] { log.add("block"); });

    // The log shows entry as 1, before timers as 2, before sources as 4, before and after waiting
    // as 32 and 64, and exit as 128. The block already queued keeps the wait from lasting until
    // the distant date.
    EXPECT_TRUE(loop->runMode(NSDefaultRunLoopMode, platform::kDistantFuture));
    // The block runs after "after waiting" (64) and before the next "before waiting":
    // a watchdog that last saw 64 knows the main thread is busy.
    EXPECT_EQ(log.take(), (std::vector<std::string>{"1", "2", "4", "32", "64", "block", "128"}));

    // A one-shot observer with a mask sees its activity once.
    auto once = NSRunLoopObserver::create(NSRunLoopBeforeWaiting, false, 0,
                                          [&](NSRunLoopObserver&, uint64_t a) { log.add("once" + std::to_string(a)); });
    loop->removeObserver(observer, NSDefaultRunLoopMode);
    loop->addObserver(once, NSDefaultRunLoopMode);
    loop->runUntilIdle();
    loop->runUntilIdle();
    EXPECT_EQ(log.take(), std::vector<std::string>{"once32"});
    EXPECT_FALSE(loop->containsObserver(once, NSDefaultRunLoopMode));
}

TEST(RunLoopObservers, OrderAndModes) {
    auto loop = NSRunLoop::currentRunLoop();
    Log log;
    std::vector<std::shared_ptr<NSRunLoopObserver>> made;
    auto make = [&](const std::string& tag, int64_t order) {
        made.push_back(NSRunLoopObserver::create(NSRunLoopEntry, true, order,
                                                 [&log, tag](NSRunLoopObserver&, uint64_t) { log.add(tag); }));
        return made.back();
    };
    // The observers are not added in the sequence of their order values, so a log that runs -1, 1,
    // 5 shows that the loop sorts them.
    loop->addObserver(make("default-late", 5), NSDefaultRunLoopMode);
    loop->addObserver(make("default-early", -1), NSDefaultRunLoopMode);
    loop->addObserver(make("tracking", 0), UITrackingRunLoopMode);
    loop->addObserver(make("common", 1), NSRunLoopCommonModes);

    loop->runUntilIdle(NSDefaultRunLoopMode);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"default-early", "common", "default-late"}));
    loop->runUntilIdle(UITrackingRunLoopMode);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"tracking", "common"}));
    loop->runUntilIdle("CustomMode");
    EXPECT_TRUE(log.take().empty());
    for (auto& o : made) o->invalidate();
}

// A loop keeps the lists it last looked up for a mode: a list made afterwards (here the
// common modes') still counts, and so does a loop run in another mode from a callout, whose
// callouts leave the outer callout's list whole.
TEST(RunLoopObservers, ListsMadeLaterAndLoopsNestedInACalloutAreSeen) {
    // A new thread gets a fresh loop, so no common-mode list made by an earlier test exists when
    // the first run looks its lists up.
    std::thread([] {
        auto loop = NSRunLoop::currentRunLoop();
        Log log;
        auto tagged = [&log](const std::string& tag, int64_t order) {
            return NSRunLoopObserver::create(NSRunLoopEntry, true, order,
                                             [&log, tag](NSRunLoopObserver&, uint64_t) { log.add(tag); });
        };
        auto plain = tagged("default", 0);
        loop->addObserver(plain, NSDefaultRunLoopMode);
        loop->runUntilIdle(NSDefaultRunLoopMode);
        EXPECT_EQ(log.take(), std::vector<std::string>{"default"});

        auto common = tagged("common", 0);
        loop->addObserver(common, NSRunLoopCommonModes);
        loop->runUntilIdle(NSDefaultRunLoopMode);
        EXPECT_EQ(log.take(), (std::vector<std::string>{"default", "common"}));

        auto tracking = tagged("tracking", 0);
        loop->addObserver(tracking, UITrackingRunLoopMode);
        // Order -1 puts this ahead of the two observers at 0, so the nested run happens while the
        // outer callout still has both to call.
        auto nesting = NSRunLoopObserver::create(NSRunLoopEntry, true, -1, [&](NSRunLoopObserver&, uint64_t) {
            log.add("nest");
            loop->runUntilIdle(UITrackingRunLoopMode);
        });
        loop->addObserver(nesting, NSDefaultRunLoopMode);
        loop->runUntilIdle(NSDefaultRunLoopMode);
        // The nested run contributes "tracking" and the first "common"; then the outer callout
        // goes on with its own "default" and "common". Equal orders keep the order of adding.
        EXPECT_EQ(log.take(), (std::vector<std::string>{"nest", "tracking", "common", "default", "common"}));
    }).join();
}

TEST(RunLoopWork, WorkItemsAndMainQueueBlocksRunOnlyInTheirModes) {
    auto loop = NSRunLoop::mainRunLoop();
    Log log;
    loop->performInModes({UITrackingRunLoopMode}, [&] { log.add("tracking-only"); });
    loop->performBlock([&] { log.add("common"); });
    dispatch_async(dispatch_get_main_queue(), [&] { log.add("main-queue"); });

    // This mode is not one of the common ones. What it may not run stays queued, as the two runs
    // below show.
    loop->runUntilIdle("CustomMode");
    EXPECT_TRUE(log.take().empty());
    loop->runUntilIdle(NSDefaultRunLoopMode);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"common", "main-queue"}));
    loop->runUntilIdle(UITrackingRunLoopMode);
    EXPECT_EQ(log.take(), std::vector<std::string>{"tracking-only"});
}

TEST(RunLoopWork, MainQueueBlocksNeverNestInsideOneAnother) {
    auto loop = NSRunLoop::mainRunLoop();
    Log log;
    dispatch_async(dispatch_get_main_queue(), [&] {
        log.add("outer-start");
        // Queued from inside the main-queue block, yet it runs in the nested loop before
        // "outer-end"; "second", queued earlier than this item, waits for the outer block to
        // return.
        loop->performBlock([&] { log.add("work-item"); });
        loop->runUntilIdle();  // a nested run handles work items, not the next main-queue block
        log.add("outer-end");
    });
    dispatch_async(dispatch_get_main_queue(), [&] { log.add("second"); });
    loop->runUntilIdle();
    EXPECT_EQ(log.take(), (std::vector<std::string>{"outer-start", "work-item", "outer-end", "second"}));
}

TEST(RunLoopSources, SignalFromAnotherThreadWakesTheLoopOncePerSignal) {
    auto loop = NSRunLoop::currentRunLoop();
    std::atomic<int> performed{0};
    auto source = NSRunLoopSource::create(0, [&] { ++performed; });
    loop->addSource(source, NSDefaultRunLoopMode);

    NSThread::detachNewThreadWithBlock([source] { source->signal(); });
    ASSERT_TRUE(loop->runMode(NSDefaultRunLoopMode, platform::kDistantFuture));  // returns after the source
    EXPECT_EQ(performed.load(), 1);
    // No new signal came, so the source must not perform again: a signal is used up by the pass
    // that serves it.
    loop->runUntilIdle();
    EXPECT_EQ(performed.load(), 1);

    source->invalidate();
    source->signal();
    loop->runUntilIdle();
    EXPECT_EQ(performed.load(), 1);
}

TEST(RunLoopRuns, SecondThreadRunsUntilStoppedAndReportsItsMode) {
    std::shared_ptr<NSRunLoop> loop;
    std::atomic<bool> ended{false};
    std::atomic<uint64_t> ranOn{0};
    NSThread::detachNewThreadWithBlock([&] {
        auto own = NSRunLoop::currentRunLoop();
        // Nothing to run: a run ends at once.
        EXPECT_FALSE(own->runMode(NSDefaultRunLoopMode, platform::kDistantFuture));
        // Its block does nothing; its presence gives run() something to wait for once the work
        // item is done, so the run does not end at once as above.
        own->addSource(NSRunLoopSource::create(0, [] {}), NSDefaultRunLoopMode);
        own->performBlock([&, own] {
            loop = own;  // published by the atomic store below
            ranOn = NSThread::currentThread()->number();
        });
        own->run();
        ended = true;
    });
    auto main = NSRunLoop::currentRunLoop();
    ASSERT_TRUE(main->runUntil([&] { return ranOn.load() != 0; }));
    EXPECT_GT(ranOn.load(), 1u);
    ASSERT_TRUE(main->runUntil([&] { return loop && loop->currentMode() == NSDefaultRunLoopMode; }));
    EXPECT_FALSE(ended.load());
    loop->stop();
    ASSERT_TRUE(main->runUntil([&] { return ended.load(); }));
    EXPECT_EQ(loop->currentMode(), "");
}

TEST(RunLoopRuns, RunModeEndsAtItsDateOnTheManualClock) {
    ScopedManualClock clock;
    auto loop = NSRunLoop::mainRunLoop();
    // Shared rather than local, because the detached thread may check the flag after the test has
    // returned.
    auto returned = std::make_shared<std::atomic<bool>>(false);
    platform::ManualClock* manual = &*clock;  // installed clocks live until exit
    // Another thread moves the clock while the main loop runs.
    NSThread::detachNewThreadWithBlock([returned, manual, loop] {
        while (!returned->load()) {
            // Steps are taken while the main loop is in the mode, so four of them reach the 1 s
            // date. More may slip in before the run returns, which is why the check below accepts
            // 1000 ms or more.
            if (loop->currentMode() == NSDefaultRunLoopMode) manual->advanceSeconds(0.25);
            std::this_thread::yield();
        }
    });
    int64_t start = platform::Clock::current().nowMs();
    EXPECT_TRUE(loop->runMode(NSDefaultRunLoopMode, platform::dateAfter(1.0)));
    *returned = true;
    EXPECT_GE(platform::Clock::current().nowMs() - start, 1000);
}

namespace {

// Set by the main-queue block that a QueuesOnDestruction queues as it goes.
std::atomic<bool> gDestructorBlockRan{false};

// Queues main-queue work from its destructor, as a web view that leaves its page in a
// turn of its own does.
struct QueuesOnDestruction {
    // Needs the lock that guards the main queue, so a release made with that lock held would stop
    // here.
    ~QueuesOnDestruction() {
        dispatch_async(dispatch_get_main_queue(), [] { gDestructorBlockRan = true; });
    }
};

// Each hands the only reference to the object to the main run loop in one kind of item.
struct ReleasedItem {
    const char* kind;
    // Takes over the caller's reference; the object dies when the item gives it up.
    void (*hand)(std::shared_ptr<QueuesOnDestruction> object);
};

const ReleasedItem kReleasedItems[] = {
    {"a dispatch_after block whose main-queue copy drops its reference",
     [](std::shared_ptr<QueuesOnDestruction> o) {
         // The reset empties the copy that runs; the object goes once any other copy of the block
         // has gone too.
         dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 0), dispatch_get_main_queue(),
                        [o = std::move(o)]() mutable { o.reset(); });
     }},
    {"a dispatch_after block", [](std::shared_ptr<QueuesOnDestruction> o) {
         dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 0), dispatch_get_main_queue(), [o = std::move(o)] {});
     }},
    {"a dispatch_async block", [](std::shared_ptr<QueuesOnDestruction> o) {
         dispatch_async(dispatch_get_main_queue(), [o = std::move(o)] {});
     }},
    {"a work item", [](std::shared_ptr<QueuesOnDestruction> o) {
         NSRunLoop::mainRunLoop()->performBlock([o = std::move(o)] {});
     }},
    {"a cancelled delayed block", [](std::shared_ptr<QueuesOnDestruction> o) {
         // An hour is far beyond the run's bound, so the release has to come from the
         // invalidation, not from firing.
         NSRunLoop::mainRunLoop()->performAfterDelay(3600, [o = std::move(o)] {})->invalidate();
     }},
    {"a repeating timer its own block invalidates", [](std::shared_ptr<QueuesOnDestruction> o) {
         auto timer = NSTimer::timerWithTimeInterval(0.001, true, [o = std::move(o)](NSTimer& t) { t.invalidate(); });
         NSRunLoop::mainRunLoop()->addTimer(timer, NSDefaultRunLoopMode);
     }},
    {"a repeating timer invalidated before it fires", [](std::shared_ptr<QueuesOnDestruction> o) {
         auto timer = NSTimer::timerWithTimeInterval(3600, true, [o = std::move(o)](NSTimer&) {});
         NSRunLoop::mainRunLoop()->addTimer(timer, NSRunLoopCommonModes);
         timer->invalidate();
     }},
    // The loop runs only the default mode: the tracking mode's lists are never looked at.
    {"a repeating timer of the tracking mode, invalidated while the default mode runs",
     [](std::shared_ptr<QueuesOnDestruction> o) {
         auto timer = NSTimer::timerWithTimeInterval(3600, true, [o = std::move(o)](NSTimer&) {});
         NSRunLoop::mainRunLoop()->addTimer(timer, UITrackingRunLoopMode);
         NSRunLoop::mainRunLoop()->performBlock([timer] { timer->invalidate(); });
     }},
    {"a repeating timer of the tracking mode, invalidated by another thread while the default mode runs",
     [](std::shared_ptr<QueuesOnDestruction> o) {
         auto timer = NSTimer::timerWithTimeInterval(3600, true, [o = std::move(o)](NSTimer&) {});
         NSRunLoop::mainRunLoop()->addTimer(timer, UITrackingRunLoopMode);
         // The thread takes over the local reference to the timer and waits for the default mode,
         // so that the invalidation happens during the run.
         std::thread([timer = std::move(timer)] {
             while (NSRunLoop::mainRunLoop()->currentMode() != NSDefaultRunLoopMode) std::this_thread::yield();
             timer->invalidate();
         }).detach();
     }},
    {"a one-shot observer", [](std::shared_ptr<QueuesOnDestruction> o) {
         auto observer = NSRunLoopObserver::create(NSRunLoopBeforeTimers, false, 0,
                                                   [o = std::move(o)](NSRunLoopObserver&, uint64_t) {});
         NSRunLoop::mainRunLoop()->addObserver(observer, NSDefaultRunLoopMode);
     }},
    {"an invalidated source", [](std::shared_ptr<QueuesOnDestruction> o) {
         auto source = NSRunLoopSource::create(0, [o = std::move(o)] {});
         NSRunLoop::mainRunLoop()->addSource(source, NSDefaultRunLoopMode);
         source->invalidate();
     }},
    {"the items of a run loop that is destroyed", [](std::shared_ptr<QueuesOnDestruction> o) {
         auto loop = NSRunLoop::create(false);
         // Two items copy the reference and the last takes it over, so the destructor runs after
         // all three have let go.
         loop->performBlock([o] {});
         loop->addTimer(NSTimer::timerWithTimeInterval(3600, false, [o](NSTimer&) {}), NSDefaultRunLoopMode);
         loop->addSource(NSRunLoopSource::create(0, [o = std::move(o)] {}), NSDefaultRunLoopMode);
     }},
};

}  // namespace

// The loop lets go of what its items captured with its lock free: a destructor there may
// queue main-queue work (the same lock) or take locks of its own. Each kind runs in a
// child of its own, all at once, and a child that hangs ends by its alarm.
TEST(RunLoopRelease, WhatAnItemCapturedGoesOutsideTheLoopsLock) {
    constexpr double kRunBound = 20;       // the work is a few passes: room for a loaded machine
    // Longer than the run's bound: a child whose loop still works exits with 1 by itself, and the
    // signal is left for one that is stuck.
    constexpr double kHangAlarm = 45;      // seconds, stretched as runUntil's: a child still running then is stuck
    std::vector<pid_t> children;
    for (const auto& item : kReleasedItems) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            alarm(static_cast<unsigned>(kHangAlarm * platform::realWaitScale()));
            gDestructorBlockRan = false;
            item.hand(std::make_shared<QueuesOnDestruction>());
            bool ran = NSRunLoop::mainRunLoop()->runUntil([] { return gDestructorBlockRan.load(); }, kRunBound);
            // Leaves without the exit handlers and static destructors inherited from the parent,
            // and keeps the child from going on with the loop and forking more.
            _exit(ran ? 0 : 1);
        }
        children.push_back(pid);
    }
    // The ids are in table order, so index i also names the item. The children run side by side,
    // so waiting for them in turn adds little time.
    for (size_t i = 0; i < children.size(); ++i) {
        int status = 0;
        ASSERT_EQ(waitpid(children[i], &status, 0), children[i]);
        SCOPED_TRACE(kReleasedItems[i].kind);
        if (WIFSIGNALED(status))
            ADD_FAILURE() << "stuck: ended by signal " << WTERMSIG(status);
        else
            EXPECT_EQ(WEXITSTATUS(status), 0) << "the destructor's block never ran";
    }
}
