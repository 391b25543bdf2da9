// The hang watchdog against the real main run loop on the test's main thread, its own
// queue and a manual clock that a driver thread moves only while the watchdog waits.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/epoll.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "RVSAppAgent/core/RVSAgentState.h"
#include "RVSAppAgent/core/RVSVexa_iOSANREntity.h"
#include "RVSAppAgent/core/RVSVexa_iOSANRManager.h"
#include "RVSAppAgent/core/RVSVexa_iOSANRMonitor.h"
#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NSRunLoop.h"
#include "tests/support/SandboxHome.h"
#include "tests/support/RealWait.h"
#include "tests/support/ThreadStates.h"

namespace hangtest {
// A leaf without a frame pointer (HangFramelessLeaf.cpp).
void spinUntilReleased(const std::atomic<bool>& released);
}  // namespace hangtest

namespace {

using rvs::RVSAgentState;
using rvs::RVSVexa_iOSANRManager;
using rvs::RVSVexa_iOSANRMonitor;

constexpr int64_t kThresholdMs = 5000;  // the configuration's default

// Polls in real time; false when the cap (stretched for a busy machine) passes first.
bool eventually(const std::function<bool()>& condition, std::chrono::seconds cap = std::chrono::seconds(20)) {
    const auto end = qvtest::realDeadline(static_cast<double>(cap.count()));
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A wait of the watchdog later than `after`, with every signal taken; 0 when none came.
uint64_t parkedAfter(uint64_t after) {
    uint64_t wait = 0;
    eventually([&] {
        wait = RVSVexa_iOSANRMonitor::shareInstance().parkedWait();
        return wait > after;
    });
    return wait > after ? wait : 0;
}

struct Gate {
    std::atomic<bool> entered{false};
    std::atomic<bool> released{false};
    std::atomic<bool> left{false};
};


// Waits in a libc call, whose frames have no frame pointer either.
[[gnu::noinline]] void sleepUntilReleased(Gate& gate) {
    while (!gate.released.load()) usleep(1000);
}

// Waits of six seconds in the kernel that a signal would cut short: each returns EINTR
// after a handler, SA_RESTART or not. Each gives its result (0 when the time ran out).
[[gnu::noinline]] int sixSecondsInNanosleep() {
    timespec duration{6, 0};
    return nanosleep(&duration, nullptr);
}

[[gnu::noinline]] int sixSecondsInPoll() { return poll(nullptr, 0, 6000); }

[[gnu::noinline]] int sixSecondsInEpollWait() {
    const int epoll = epoll_create1(EPOLL_CLOEXEC);
    epoll_event event{};
    const int result = epoll_wait(epoll, &event, 1, 6000);
    const int error = errno;
    close(epoll);
    errno = error;
    return result;
}

struct KernelWait {
    const char* name;
    const char* function;  // the waiting function, whose frame the record must show
    int (*wait)();
    std::vector<long> syscalls;  // what the kernel shows while it waits
};

void PrintTo(const KernelWait& w, std::ostream* os) { *os << w.name; }

struct KernelSleep {
    int result = 0;
    int error = 0;
    std::chrono::steady_clock::duration slept{};
};

[[gnu::noinline]] void sleepInTheKernel(Gate& gate, const KernelWait& wait, KernelSleep& sleep) {
    gate.entered = true;
    const auto start = std::chrono::steady_clock::now();
    sleep.result = wait.wait();
    sleep.error = errno;
    sleep.slept = std::chrono::steady_clock::now() - start;
    gate.left = true;
}

[[gnu::noinline]] void hangInTheKernel(Gate& gate, const KernelWait& wait, KernelSleep& sleep) {
    sleepInTheKernel(gate, wait, sleep);
    gate.released = true;  // after the call, so that it is not a tail call
}

// Whether the thread waits in one of the system calls now.
bool waitsInTheKernel(pid_t tid, const std::vector<long>& syscalls) {
    auto text = platform::readWholeFile("/proc/self/task/" + std::to_string(tid) + "/syscall", 4096);
    if (!text.ok() || text.value().rfind("running", 0) == 0) return false;
    const long number = std::strtol(text.value().c_str(), nullptr, 10);
    return std::find(syscalls.begin(), syscalls.end(), number) != syscalls.end();
}

// The frames that a hang record must show: the blocking function and its caller. The
// store after the call keeps it from becoming a tail call, which would take this frame
// off the stack.
[[gnu::noinline]] void blockMainThread(Gate& gate, bool sleeps) {
    gate.entered = true;
    if (sleeps) {
        sleepUntilReleased(gate);
    } else {
        hangtest::spinUntilReleased(gate.released);
    }
    gate.left = true;
}

class HangDetectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        RVSAgentState::setMainThreadPort(rvs::RVSCurrentThreadPort());
        RVSAgentState::setInBackground(false);
        startMonitorMovingClock();
        ASSERT_NE(monitor().observer(), nullptr);
        ASSERT_EQ(monitor().runningWatchdogs(), 1);
    }

    void TearDown() override {
        monitor().stopMonitor();
        if (monitor().runningWatchdogs() != 0) timeOutWatchdog();
        EXPECT_TRUE(eventually([] { return RVSVexa_iOSANRMonitor::shareInstance().runningWatchdogs() == 0; }));
    }

    // Lets the watchdog's current wait run out.
    void timeOutWatchdog() {
        ASSERT_NE(parkedAfter(0), 0u);
        clock_->advanceMs(kThresholdMs + 1);
    }

    static RVSVexa_iOSANRMonitor& monitor() { return RVSVexa_iOSANRMonitor::shareInstance(); }

    // The start runs the main run loop for 10 ms of clock time: moves the clock while the
    // loop sleeps, until the start has returned.
    void startMonitorMovingClock() {
        std::atomic<bool> started{false};
        std::thread mover([&] {
            while (!started.load()) {
                if (monitor().activity() == NSRunLoopBeforeWaiting) clock_->advanceMs(10);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        rvs::RVSStartANRMonitoring();
        started = true;
        mover.join();
    }

    // Runs the main run loop while `drive` works on another thread; ends once the main
    // thread sleeps again with the watchdog parked.
    void runMainLoopWhile(const std::function<void()>& drive) {
        std::atomic<bool> finished{false};
        std::thread driver([&] {
            drive();
            eventually([] {
                return RVSVexa_iOSANRMonitor::shareInstance().activity() == NSRunLoopBeforeWaiting &&
                       RVSVexa_iOSANRMonitor::shareInstance().parkedWait() != 0;
            });
            finished = true;
            NSRunLoop::mainRunLoop()->wakeUp();
        });
        NSRunLoop::mainRunLoop()->runUntil([&] { return finished.load(); }, 60);
        driver.join();
    }

    qvtest::SandboxHome home_;
    platform::ScopedManualClock clock_;
};

struct BlockCase {
    const char* name;
    std::vector<int64_t> advancesMs;  // clock moves while the main thread is blocked
    bool inBackground;
    bool trackingMode;  // the block runs inside a nested run of the tracking mode
    size_t records;
    bool sleeps = false;  // the block waits in a libc sleep instead of spinning
};

void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.name; }

class HangBlockTest : public HangDetectionTest, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(HangBlockTest, ReportsOneRecordPerHangOnlyInTheForegroundDefaultMode) {
    const BlockCase& c = GetParam();
    RVSAgentState::setInBackground(c.inBackground);
    const int64_t wakeSeconds = clock_->nowMs() / 1000;
    Gate gate;
    std::atomic<bool> recordOpen{false};
    std::atomic<bool> timedOutAsExpected{true};
    if (c.trackingMode) {
        dispatch_async(dispatch_get_main_queue(), [&] {
            auto loop = NSRunLoop::mainRunLoop();
            loop->performInModes({UITrackingRunLoopMode}, [&] { blockMainThread(gate, c.sleeps); });
            loop->runUntil([&] { return gate.left.load(); }, 60, UITrackingRunLoopMode);
        });
    } else {
        dispatch_async(dispatch_get_main_queue(), [&] { blockMainThread(gate, c.sleeps); });
    }
    runMainLoopWhile([&] {
        if (!eventually([&] { return gate.entered.load(); })) return;
        uint64_t wait = parkedAfter(0);
        recordOpen = monitor().openRecord() != nullptr;
        for (int64_t ms : c.advancesMs) {
            clock_->advanceMs(ms);
            if (ms > kThresholdMs) {
                // A time-out was handled in full once the watchdog waits again.
                wait = parkedAfter(wait);
                if (wait == 0) timedOutAsExpected = false;
            }
        }
        gate.released = true;
        eventually([&] { return gate.left.load(); });
    });
    EXPECT_TRUE(timedOutAsExpected);
    // The wake-up before the block opened a pass with a record (in every case), so the
    // verdict is the watchdog's.
    EXPECT_TRUE(recordOpen);

    const platform::PlistArray rows = RVSVexa_iOSANRManager::cachedRows();
    ASSERT_EQ(rows.size(), c.records);
    if (c.records == 0) return;
    const platform::PlistArray& row = *rows[0].arrayValue();
    EXPECT_EQ(row[3].toString(), "ANR");
    EXPECT_EQ(row[5].toString(), "Dear developer,a slowly operation is blocking the main thread.");
    // The record's time is the wake-up that opened it, before the clock moved.
    EXPECT_EQ(row[0].toInteger(), wakeSeconds);
    ASSERT_TRUE(row[6].isArray());
    ASSERT_EQ(row[6].arrayValue()->size(), 1u);
    const platform::PlistArray& thread = *(*row[6].arrayValue())[0].arrayValue();
    EXPECT_EQ(thread[0].toInteger(), 1);
    EXPECT_EQ(thread[1].toString(), "Main thread");
    const std::string frames = thread[2].toString();
    for (const char* function : {c.sleeps ? "sleepUntilReleased" : "spinUntilReleased", "blockMainThread"}) {
        EXPECT_NE(frames.find(function), std::string::npos) << function << " in\n" << frames;
    }
    ASSERT_FALSE(row[14].arrayValue()->empty());
    EXPECT_EQ((*row[14].arrayValue())[0].toString().rfind("test_agent_hang,", 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, HangBlockTest,
    ::testing::Values(BlockCase{"ShorterThanThreshold", {4900}, false, false, 0},
                      BlockCase{"JustPastThreshold", {5100}, false, false, 1},
                      BlockCase{"ThreeThresholdsLong", {5100, 5100, 5100}, false, false, 1},
                      BlockCase{"JustPastThresholdInASleep", {5100}, false, false, 1, true},
                      BlockCase{"InBackground", {5100, 5100, 5100}, true, false, 0},
                      BlockCase{"InTrackingMode", {5100, 5100, 5100}, false, true, 0}),
    [](const ::testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.name); });

class HangInTheKernelTest : public HangDetectionTest, public ::testing::WithParamInterface<KernelWait> {};

TEST_P(HangInTheKernelTest, AMainThreadWaitingInTheKernelWaitsItsWholeTimeAndItsHangStillHasItsFrames) {
    const KernelWait& wait = GetParam();
    Gate gate;
    KernelSleep sleep;
    dispatch_async(dispatch_get_main_queue(), [&] { hangInTheKernel(gate, wait, sleep); });
    const pid_t mainTid = RVSAgentState::mainThreadPort()->tid;
    bool reported = false;
    runMainLoopWhile([&] {
        if (!eventually([&] { return gate.entered.load() && waitsInTheKernel(mainTid, wait.syscalls); })) return;
        const uint64_t parked = parkedAfter(0);
        clock_->advanceMs(kThresholdMs + 100);
        // The hang was reported once the watchdog waits again; its frames show that its
        // sample was taken during the wait.
        reported = parkedAfter(parked) != 0;
        eventually([&] { return gate.left.load(); });
    });
    EXPECT_TRUE(reported);
    EXPECT_EQ(sleep.result, 0) << "the wait ended early: " << std::strerror(sleep.error);
    EXPECT_GE(sleep.slept, std::chrono::seconds(6));

    const platform::PlistArray rows = RVSVexa_iOSANRManager::cachedRows();
    ASSERT_EQ(rows.size(), 1u);
    const platform::PlistArray& row = *rows[0].arrayValue();
    ASSERT_TRUE(row[6].isArray());
    ASSERT_EQ(row[6].arrayValue()->size(), 1u);
    const std::string frames = (*(*row[6].arrayValue())[0].arrayValue())[2].toString();
    for (const char* function : {wait.function, "sleepInTheKernel", "hangInTheKernel"}) {
        EXPECT_NE(frames.find(function), std::string::npos) << function << " in\n" << frames;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Waits, HangInTheKernelTest,
    ::testing::Values(KernelWait{"Nanosleep", "sixSecondsInNanosleep", sixSecondsInNanosleep,
                                 {SYS_clock_nanosleep, SYS_nanosleep}},
                      KernelWait{"Poll", "sixSecondsInPoll", sixSecondsInPoll, {SYS_poll, SYS_ppoll}},
                      KernelWait{"EpollWait", "sixSecondsInEpollWait", sixSecondsInEpollWait,
                                 {SYS_epoll_wait, SYS_epoll_pwait}}),
    [](const ::testing::TestParamInfo<KernelWait>& info) { return std::string(info.param.name); });

TEST_F(HangDetectionTest, IdleMainThreadNeverHangsAndItsWatchdogSleepsUntilTheNextWakeUp) {
    runMainLoopWhile([&] {
        if (!eventually([] { return RVSVexa_iOSANRMonitor::shareInstance().activity() == NSRunLoopBeforeWaiting; }))
            return;
        // A wait begun before the main thread slept runs out, and so does a whole one in which
        // it slept throughout; the next has no deadline, and no time-outs come while the main
        // thread sleeps, however far the clock moves.
        uint64_t wait = parkedAfter(0);
        for (int timeOuts = 0; timeOuts < 2 && !monitor().parkedUntilWakeUp(); ++timeOuts) {
            clock_->advanceMs(kThresholdMs + 1);
            wait = parkedAfter(wait);
        }
        ASSERT_TRUE(monitor().parkedUntilWakeUp());
        clock_->advanceMs(kThresholdMs * 3);
        EXPECT_TRUE(monitor().parkedUntilWakeUp());
        EXPECT_EQ(monitor().parkedWait(), wait);
        // The wake-up ends the park; the watchdog waits again, now with a deadline, as the main
        // thread went back to sleep within it.
        NSRunLoop::mainRunLoop()->wakeUp();
        EXPECT_NE(parkedAfter(wait), 0u);
        EXPECT_FALSE(monitor().parkedUntilWakeUp());
    });
    EXPECT_TRUE(RVSVexa_iOSANRManager::cachedRows().empty());
}

// The kernel id of the pool worker that runs a block on the default global queue.
pid_t workerOfAGlobalBlock() {
    auto ran = dispatch_semaphore_create(0);
    std::atomic<pid_t> worker{0};
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [&] {
        worker = qvtest::currentTid();
        dispatch_semaphore_signal(ran);
    });
    dispatch_semaphore_wait(ran, DISPATCH_TIME_FOREVER);
    return worker;
}

// A pool worker is idle when the monitor starts.
class HangWatchdogThreadTest : public HangDetectionTest {
protected:
    void SetUp() override {
        idleWorker_ = workerOfAGlobalBlock();
        ASSERT_TRUE(qvtest::waitUntilAsleep(idleWorker_));
        HangDetectionTest::SetUp();
    }

    pid_t idleWorker_ = 0;
};

// The watchdog waits for good: on a pool worker it would leave the pool short of one
// for everyone's blocks, and the pool would start another and keep it.
TEST_F(HangWatchdogThreadTest, TheWatchdogHasAThreadOfItsOwnAndLeavesThePoolsIdleWorkerToOtherBlocks) {
    const size_t threads = qvtest::threadCount();
    EXPECT_EQ(workerOfAGlobalBlock(), idleWorker_);
    EXPECT_EQ(qvtest::threadCount(), threads);
}

TEST_F(HangDetectionTest, SecondStartChangesNothingAndSwitchingTheAgentOffStopsTheDetector) {
    auto observer = monitor().observer();
    auto semaphore = monitor().semaphore();
    ASSERT_TRUE(NSRunLoop::mainRunLoop()->containsObserver(observer, NSDefaultRunLoopMode));
    EXPECT_FALSE(NSRunLoop::mainRunLoop()->containsObserver(observer, UITrackingRunLoopMode));

    monitor().startMonitor();
    EXPECT_EQ(monitor().observer(), observer);
    EXPECT_EQ(monitor().semaphore(), semaphore);
    EXPECT_EQ(monitor().runningWatchdogs(), 1);

    // Seen after the watchdog's next wait, here its time-out.
    ASSERT_NE(parkedAfter(0), 0u);
    rvs::_priv_RVSConfig::sharedConfig().setSdk_enabled(false);
    timeOutWatchdog();
    ASSERT_TRUE(eventually([] { return RVSVexa_iOSANRMonitor::shareInstance().runningWatchdogs() == 0; }));
    EXPECT_EQ(monitor().observer(), nullptr);
    EXPECT_FALSE(NSRunLoop::mainRunLoop()->containsObserver(observer, NSDefaultRunLoopMode));
    EXPECT_EQ(monitor().semaphore(), semaphore);  // switched off, not lost: the values stay

    // A later start begins anew.
    rvs::_priv_RVSConfig::sharedConfig().setSdk_enabled(true);
    startMonitorMovingClock();
    EXPECT_NE(monitor().observer(), observer);
    EXPECT_NE(monitor().semaphore(), semaphore);
    EXPECT_EQ(monitor().runningWatchdogs(), 1);

    // An observer removed by other means ends the watchdog at its next time-out, which
    // clears the semaphore and the activity.
    monitor().stopMonitor();
    timeOutWatchdog();
    ASSERT_TRUE(eventually([] { return RVSVexa_iOSANRMonitor::shareInstance().runningWatchdogs() == 0; }));
    EXPECT_EQ(monitor().semaphore(), nullptr);
    EXPECT_EQ(monitor().activity(), 0u);
}

}  // namespace
