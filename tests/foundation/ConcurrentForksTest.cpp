// fork() from several threads at once, each child exiting at once: the process lives through
// a storm of such forks, and after it, as in a child forked during it, a serial queue, the
// main queue and the log answer, which they cannot while a fork's locks are left held. The
// storm runs in a child of the test, so that a crash ends that child alone, and its alarm
// ends a hang.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSRunLoop.h"
#include "tests/support/TempDir.h"

namespace concurrentforkstest {
namespace {

// Forks each thread makes: two threads forking 100 times each broke the process every time,
// most often within their first tens. The forks of all threads take turns on the locks, and
// a crowded machine takes up to a tenth of a second for each.
constexpr int kForksPerThread = 100;
// Children of one thread not yet waited for.
constexpr size_t kChildrenAtOnce = 8;
// How long a check waits for its block, stretched for a slower build: far past what a loaded
// machine takes.
constexpr double kAnswerWaitSeconds = 10;
// The alarm of the child that checks during the storm: past its three waits, and short of
// the storm's own, so that a hang there is named.
constexpr double kCheckingChildAlarmSeconds = 40;
// The alarm of the storm's process: twice what it takes at a load of twenty a core, and short
// of the tests' time-out, so that a hang is named.
constexpr double kStormAlarmSeconds = 100;

// How the storm's process ends: 0, or which answer did not come and where.
enum StormEnd {
    kSound = 0,
    kSerialQueue = 2,
    kMainQueue = 3,
    kLog = 4,
    kForkFailed = 5,
    kChildDied = 6,    // a child of the storm ended by a signal (its alarm included)
    kBeforeStorm = 7,  // the queues or the log did not answer before it: no verdict on forks
    kInChild = 10,     // + the answer that did not come, in the child forked during the storm
};

bool signalledInTime(const std::function<void(dispatch_block_t)>& queue) {
    const dispatch_semaphore_t done = dispatch_semaphore_create(0);
    queue([done] { dispatch_semaphore_signal(done); });
    const auto wait = static_cast<int64_t>(kAnswerWaitSeconds * platform::realWaitScale() * 1e9);
    return dispatch_semaphore_wait(done, dispatch_time(DISPATCH_TIME_NOW, wait)) == 0;
}

// Whether the serial queue, the main queue and the log answer in this process: kSound, or
// the first that did not.
int answers(const dispatch_queue_t& serial, const std::string& logPath, const std::string& line) {
    if (!signalledInTime([&](dispatch_block_t block) { dispatch_async(serial, std::move(block)); }))
        return kSerialQueue;
    bool mainRan = false;
    dispatch_async(dispatch_get_main_queue(), [&mainRan] { mainRan = true; });
    if (!NSRunLoop::mainRunLoop()->runUntil([&mainRan] { return mainRan; }, kAnswerWaitSeconds)) return kMainQueue;
    platform::logInfo(line);
    return qvtest::readFile(logPath).find(line) != std::string::npos ? kSound : kLog;
}

// How a child of the storm ended: kSound, or how it did not.
int childEnd(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) return kChildDied;
    return WEXITSTATUS(status) == kSound ? kSound : kInChild + WEXITSTATUS(status);
}

// One thread's part of the storm: forks kForksPerThread children, with at most
// kChildrenAtOnce not yet waited for, so that forks follow each other without waiting for
// each child's turn on a loaded machine. They exit at once, but the one at `checkingAt`
// checks the answers first.
int forkStorm(int checkingAt, const std::function<int()>& checkInChild) {
    std::deque<pid_t> running;
    for (int i = 0; i < kForksPerThread || !running.empty();) {
        if (running.size() == kChildrenAtOnce || i == kForksPerThread) {
            if (const int end = childEnd(running.front()); end != kSound) return end;
            running.pop_front();
            continue;
        }
        const pid_t pid = fork();
        if (pid < 0) return kForkFailed;
        if (pid == 0) {
            if (i != checkingAt) _exit(kSound);
            alarm(static_cast<unsigned>(kCheckingChildAlarmSeconds * platform::realWaitScale()));
            _exit(checkInChild());
        }
        running.push_back(pid);
        ++i;
    }
    return kSound;
}

// In the storm's process: the queues and the log used once, so that their statics are made
// before any thread forks (platform/foundation/ForkLocks.h), then `threads` storms at once,
// then the answers here. Ends the process with the first failure, or kSound.
[[noreturn]] void stormAndAnswer(int threads, const std::string& logPath) {
    alarm(static_cast<unsigned>(kStormAlarmSeconds * platform::realWaitScale()));
    const dispatch_queue_t serial = dispatch_queue_create("concurrent-forks.serial");
    if (answers(serial, logPath, "before the storm") != kSound) _exit(kBeforeStorm);
    std::atomic<int> ready{0};
    std::vector<std::atomic<int>> ends(threads);
    std::vector<std::thread> forking;
    for (int t = 0; t < threads; ++t)
        forking.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < threads) std::this_thread::yield();  // every thread forks from the start
            ends[t] = forkStorm(kForksPerThread / 2, [&] {
                return answers(serial, logPath, "in a child of storm thread " + std::to_string(t));
            });
        });
    for (std::thread& thread : forking) thread.join();
    for (const std::atomic<int>& end : ends)
        if (end.load() != kSound) _exit(end.load());
    _exit(answers(serial, logPath, "after the storm"));
}

const char* endName(int end) {
    switch (end) {
        case kSound: return "sound";
        case kSerialQueue: return "the serial queue did not answer after the storm";
        case kMainQueue: return "the main queue did not answer after the storm";
        case kLog: return "the log did not answer after the storm";
        case kForkFailed: return "a fork failed";
        case kChildDied: return "a child forked during the storm was killed by a signal";
        case kInChild + kSerialQueue: return "the serial queue did not answer in a child forked during the storm";
        case kInChild + kMainQueue: return "the main queue did not answer in a child forked during the storm";
        case kInChild + kLog: return "the log did not answer in a child forked during the storm";
        case kBeforeStorm: return "the queues or the log did not answer before the storm";
        default: return "an end of its own";
    }
}

class ConcurrentForks : public ::testing::TestWithParam<int> {};

TEST_P(ConcurrentForks, LeaveTheProcessAndEveryChildTheirQueuesAndTheLog) {
    const int threads = GetParam();
    qvtest::TempDir folder;
    const std::string logPath = folder.file("forks.log");
    ASSERT_TRUE(platform::setLogFile(logPath));
    const pid_t storm = fork();
    ASSERT_GE(storm, 0);
    if (storm == 0) stormAndAnswer(threads, logPath);
    int status = 0;
    while (waitpid(storm, &status, 0) < 0 && errno == EINTR) {
    }
    platform::setLogFile("");
    ASSERT_FALSE(WIFSIGNALED(status)) << "the storm's process ended by signal " << WTERMSIG(status) << " ("
                                      << strsignal(WTERMSIG(status)) << ")";
    EXPECT_EQ(WEXITSTATUS(status), kSound) << endName(WEXITSTATUS(status));
}

INSTANTIATE_TEST_SUITE_P(Threads, ConcurrentForks, ::testing::Values(2, 4),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "Threads";
                         });

}  // namespace
}  // namespace concurrentforkstest
