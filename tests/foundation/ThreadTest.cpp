#include "platform/foundation/NSThread.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>
#include <set>
#include <string>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NSRunLoop.h"
#include "tests/support/CrashChild.h"
#include "tests/support/ThreadStates.h"

namespace {

// Runs `body` on a new thread and pumps the main loop until it has finished.
void onNewThread(const std::function<void()>& body) {
    std::atomic<bool> done{false};
    NSThread::detachNewThreadWithBlock([&] {
        body();
        done = true;
    });
    ASSERT_TRUE(NSRunLoop::currentRunLoop()->runUntil([&] { return done.load(); }));
}

// What ps and top show for the thread.
std::string kernelName(pid_t tid) {
    std::ifstream comm("/proc/self/task/" + std::to_string(tid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// How many malloc arenas the process has made (each thread's first allocation may make one).
int mallocArenas() {
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    malloc_info(0, out);
    std::fclose(out);
    int count = 0;
    for (const char* at = text; (at = std::strstr(at, "<heap nr=")) != nullptr; ++at) ++count;
    std::free(text);
    return count;
}

}  // namespace

TEST(Thread, MainThreadIsNumberOneAndOtherThreadsGetStableNumbersOfTheirOwn) {
    auto main = NSThread::currentThread();
    EXPECT_TRUE(NSThread::isMainThread());
    EXPECT_EQ(main, NSThread::mainThread());
    EXPECT_EQ(main->number(), 1u);
    EXPECT_NE(main->description().find("number = 1,"), std::string::npos) << main->description();

    std::set<uint64_t> numbers;
    for (int i = 0; i < 3; ++i) {
        onNewThread([&] {
            auto self = NSThread::currentThread();
            EXPECT_FALSE(NSThread::isMainThread());
            EXPECT_EQ(self, NSThread::currentThread());  // stable within the thread
            EXPECT_NE(self->description().find("number = " + std::to_string(self->number())), std::string::npos);
            numbers.insert(self->number());
        });
    }
    EXPECT_EQ(numbers.size(), 3u);
    EXPECT_EQ(numbers.count(1), 0u);

    // Dispatch workers are numbered threads too.
    std::atomic<uint64_t> workerNumber{0};
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                   [&] { workerNumber = NSThread::currentThread()->number(); });
    ASSERT_TRUE(NSRunLoop::currentRunLoop()->runUntil([&] { return workerNumber.load() != 0; }));
    EXPECT_GT(workerNumber.load(), 1u);
}

TEST(Thread, StartedThreadRunsItsBlockWithItsNameAndOwnDictionary) {
    NSThread::currentThread()->threadDictionary()["key"] = std::string("main");
    std::string seenName;
    bool sawMainEntry = true;
    std::atomic<bool> done{false};
    auto thread = NSThread::initWithBlock([&] {
        seenName = NSThread::currentThread()->name();
        sawMainEntry = NSThread::currentThread()->threadDictionary().count("key") > 0;
        done = true;
    });
    thread->setName("rvs_worker");
    EXPECT_FALSE(thread->isExecuting());
    thread->start();
    ASSERT_TRUE(NSRunLoop::currentRunLoop()->runUntil([&] { return done.load(); }));
    ASSERT_TRUE(NSRunLoop::currentRunLoop()->runUntil([&] { return thread->isFinished(); }));
    EXPECT_EQ(seenName, "rvs_worker");
    EXPECT_FALSE(sawMainEntry);
    EXPECT_NE(thread->description().find("name = rvs_worker"), std::string::npos);
    thread->cancel();
    EXPECT_TRUE(thread->isCancelled());
}

TEST(Thread, AdoptedThreadBecomesTheMainThread) {
    QVMO_RUN_ALONE_IN_PROCESS();
    onNewThread([] {
        platform::adoptMainThread();
        EXPECT_TRUE(NSThread::isMainThread());
        EXPECT_EQ(NSThread::currentThread()->number(), 1u);
    });
    // The initial thread is now an ordinary numbered thread.
    EXPECT_FALSE(NSThread::isMainThread());
    EXPECT_GT(NSThread::currentThread()->number(), 1u);
}

// The sleeper reads the clock for its deadline some time after it says it is about to
// sleep, so the clock moves in steps until it wakes: an hour's sleep ends within seconds
// of real time as the manual clock moves, and not before an hour of it.
TEST(Thread, SleepFollowsTheManualClock) {
    platform::ScopedManualClock clock;
    std::atomic<int64_t> sleptAt{0}, wokeAt{0};
    NSThread::detachNewThreadWithBlock([&] {
        sleptAt = platform::Clock::current().monotonicNs();
        NSThread::sleepForTimeInterval(3600.0);
        wokeAt = platform::Clock::current().monotonicNs();
    });
    auto loop = NSRunLoop::currentRunLoop();
    ASSERT_TRUE(loop->runUntil([&] { return sleptAt.load() != 0; }));
    for (int step = 0; step < 200 && wokeAt.load() == 0; ++step) {
        clock->advanceSeconds(600);
        loop->runUntil([&] { return wokeAt.load() != 0; }, 0.05);
    }
    ASSERT_NE(wokeAt.load(), 0);
    EXPECT_GE(wokeAt.load() - sleptAt.load(), 3600LL * 1'000'000'000);
}

// The kernel keeps 15 bytes: a longer name is cut there, and never inside a character.
TEST(Thread, ANameGivenBeforeStartOrByTheThreadItselfIsTheKernelsNameToo) {
    struct Case {
        const char* name;
        bool beforeStart;
        const char* kernel;
    };
    const Case cases[] = {
        {"rvs_anrMonitor", true, "rvs_anrMonitor"},
        {"rvs_Loop_uploadData", false, "rvs_Loop_upload"},
        {"qvmo.上传线程", true, "qvmo.上传线"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string seen;
        auto thread = NSThread::initWithBlock([&] {
            if (!c.beforeStart) NSThread::currentThread()->setName(c.name);
            seen = kernelName(qvtest::currentTid());
        });
        if (c.beforeStart) thread->setName(c.name);
        thread->start();
        ASSERT_TRUE(NSRunLoop::currentRunLoop()->runUntil([&] { return thread->isFinished(); }));
        EXPECT_EQ(seen, c.kernel);
        EXPECT_EQ(thread->name(), c.name);  // the thread's own name stays whole
    }

    // The main thread's kernel name is the process's: naming the thread leaves it alone.
    const std::string processName = kernelName(qvtest::currentTid());
    NSThread::mainThread()->setName("renamed-main");
    EXPECT_EQ(kernelName(qvtest::currentTid()), processName);
    NSThread::mainThread()->setName("");
}

// Knowing its own object costs a thread no allocation: one that allocates nothing else (the
// hang watchdog) makes no malloc arena. Each thread's object goes when the thread ends,
// whether the thread was started as one or only asked for its object.
TEST(Thread, AThreadKnowsItsObjectWithoutAnArenaAndLetsItGoWhenItEnds) {
    NSRunLoop::currentRunLoop()->runFor(0.01);  // the loop's own helpers first
    const int arenas = mallocArenas();
    std::atomic<NSThread*> seen{nullptr};
    std::atomic<pid_t> tid{0};
    auto thread = NSThread::initWithBlock([&] {
        seen = NSThread::currentThread().get();
        tid = qvtest::currentTid();
    });
    thread->start();
    auto loop = NSRunLoop::currentRunLoop();
    ASSERT_TRUE(loop->runUntil([&] { return thread->isFinished(); }));
    const std::string task = "/proc/self/task/" + std::to_string(tid.load());
    ASSERT_TRUE(loop->runUntil([&] { return access(task.c_str(), F_OK) != 0; }));  // gone from the kernel too
    EXPECT_EQ(seen.load(), thread.get());
    EXPECT_EQ(mallocArenas(), arenas);

    std::weak_ptr<NSThread> started = thread;
    thread.reset();
    EXPECT_TRUE(started.expired());

    std::weak_ptr<NSThread> adopted;
    std::thread([&] {
        auto self = NSThread::currentThread();
        EXPECT_EQ(self, NSThread::currentThread());
        adopted = self;
    }).join();
    EXPECT_TRUE(adopted.expired());
}
