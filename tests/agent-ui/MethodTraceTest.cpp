/*
 * Tests the life of a traced call: whether it may begin, what its item records, where the item is
 * filed and how it renders. A call on the main thread belongs to the assistant on the stack, or
 * opens an after-loading window when the stack is empty; a worker's call goes to the other-work
 * list under its thread id. Durations come from a manual clock, but resident memory also follows
 * real time, so the memory tests sleep as well as advance the clock. Tracing state is shared by
 * the whole process: the background and agent-enabled flags are put back within the test that
 * flips them.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>
#include <vector>

#include "RVSAppAgent/core/RVSAgentStart.h"
#include "RVSAppAgent/core/RVSAgentState.h"
#include "RVSAppAgent/core/RVSUIServices.h"
#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "RVSAppAgent/core/_priv_RVSDevice.h"
#include "TraceTestSupport.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NSThread.h"
#include "platform/runtime/Message.h"
#include "platform/runtime/Runtime.h"
#include "tests/support/CrashChild.h"

using namespace rvs;
using namespace uitrace;
using platform::PlistArray;
using platform::PlistValue;

namespace methodtrace_test {

// Builds a finished item without going through RVSTraceBegin and RVSTraceEnd, so a test picks
// exact times. isClosed must be set by hand because an open item renders to nothing.
std::shared_ptr<_priv_RVSTraceItem> closedItem(int64_t start, int64_t finish, const std::string& threadId = "7") {
    auto item = _priv_RVSTraceItem::item();
    item->key = "Cls#method";
    item->time_start = start;
    item->time_finish = finish;
    item->isClosed = true;
    item->setOtherData("threadId", threadId);
    item->setOtherData("threadName", "Worker thread #" + threadId);
    return item;
}

// Slot 4 of a rendered item is its other data, after the start offset, duration, key and thread
// pair; the masked and cut URL is read from there.
std::string renderedURL(const std::string& url) {
    auto item = closedItem(1000, 1010);
    item->setOtherData("url", url);
    auto render = item->renderByAbsoluteTime(1000);
    return (*render)[4]["url"].toString();
}

}  // namespace methodtrace_test

using namespace methodtrace_test;

TEST(MethodTrace, ThreadIdentityComesFromTheDescription) {
    // Both "number = " and "num = " are understood. A description without a number, the empty one
    // included, gives 9999 instead of an error.
    struct Case {
        const char* description;
        int32_t number;
    } cases[] = {
        {"<NSThread: 0x6000>{number = 5, name = (null)}", 5},
        {"<NSThread: 0x6000>{num = 12, name = x}", 12},
        {"<NSThread: 0x6000>{number = 1, name = main}", 1},
        {"<NSThread: 0x6000>{name = lonely}", 9999},
        {"", 9999},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        EXPECT_EQ(RVSThreadNumber(c.description), c.number);
    }
    // An explicit name wins over the defaults; without one, thread 1 shows as the main thread and
    // another as a numbered worker.
    NSThread worker(5), main(1);
    EXPECT_EQ(RVSThreadIdString(worker), "5");
    EXPECT_EQ(RVSThreadDisplayName(worker, "5"), "Worker thread #5");
    EXPECT_EQ(RVSThreadDisplayName(main, "1"), "Main thread");
    worker.setName("loader");
    EXPECT_EQ(RVSThreadDisplayName(worker, "5"), "loader");
}

TEST(MethodTrace, KeysAndItemFieldsOfATracedCall) {
    platform::ScopedManualClock clock;
    startTracing();
    // With an assistant on the stack the calls below belong to this screen and open no
    // after-loading window.
    RVSUIAssistantStack()->push(_priv_RVSUILogCenter_assistant::initWithControllerName("screen"));
    auto plain = RVSTraceBegin(std::nullopt, RVSTraceCategory_Json, "NSJSONSerialization", "JSONObjectWithData:",
                               RVSCurrentControllerRecord(), clock->nowMs());
    // Begun while plain is still open, so it becomes plain's child; the two must then end in
    // reverse order.
    auto network = RVSTraceBegin(std::string("Network/"), RVSTraceCategory_Network, "NSURLSession", "dataTask",
                                 RVSCurrentControllerRecord(), clock->nowMs());
    ASSERT_TRUE(plain && network);
    EXPECT_EQ(plain->traceItem->key, "NSJSONSerialization#JSONObjectWithData:");
    EXPECT_EQ(network->traceItem->key, "Network/NSURLSession#dataTask");
    EXPECT_EQ(plain->threadId, "1");
    EXPECT_EQ(plain->traceItem->otherData().at("threadName"), PlistValue("Main thread"));
    EXPECT_TRUE(plain->traceItem->ignore);  // open
    // The network call lasts these 40 ms and plain runs 10 ms more: 50 in total, and 50 - 40 = 10
    // exclusive.
    clock->advanceMs(40);
    RVSTraceEnd(network);
    clock->advanceMs(10);
    RVSTraceEnd(plain);
    EXPECT_TRUE(plain->traceItem->isClosed);
    EXPECT_FALSE(plain->traceItem->ignore);
    EXPECT_EQ(plain->traceItem->time_finish - plain->traceItem->time_start, 50);
    EXPECT_EQ(plain->traceItem->time_exclusive, 10);  // less the nested network call
    EXPECT_GT(plain->traceItem->mem_1, 0);
    // The largest int64 would pass the check above although it is no real memory size, so it is
    // ruled out separately.
    EXPECT_LT(plain->traceItem->mem_1, std::numeric_limits<int64_t>::max());
}

// A reading serves 50 ms: a wait of 60 outlasts it.
constexpr auto kPastAReading = std::chrono::milliseconds(60);

TEST(MethodTrace, ResidentMemoryFollowsTheProcessWithinFiftyMilliseconds) {
    std::this_thread::sleep_for(kPastAReading);  // an earlier test's reading no longer serves
    const int64_t first = RVSResidentMemoryMB();
    ASSERT_GT(first, 0);
    // 64 MiB touched page by page must show up in a reading taken once the last one is stale.
    std::vector<char> block(64 << 20);
    for (size_t i = 0; i < block.size(); i += 4096) block[i] = 1;
    std::this_thread::sleep_for(kPastAReading);
    // The block adds 64 MiB; asking for 60 leaves a little room for memory given back elsewhere in
    // the process meanwhile.
    EXPECT_GE(RVSResidentMemoryMB(), first + 60);
    // Using the block after the measurement keeps its pages needed until then, so the writes
    // cannot be dropped as dead.
    EXPECT_EQ(block[4096], 1);
}

TEST(MethodTrace, ResidentMemoryOfAForkedChildIsItsOwn) {
    const int64_t first = RVSResidentMemoryMB();
    ASSERT_GT(first, 0);
    // The first reading was taken before the fork, so the child starts with a copy of whatever the
    // parent has kept from it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only the child grows: readings of the parent's file would not see it.
        const auto readingAfterAWhile = [] {
            // Waiting first makes the reading inherited from the parent stale, so the child has to
            // take a new one.
            std::this_thread::sleep_for(kPastAReading);
            return RVSResidentMemoryMB();
        };
        const int64_t before = readingAfterAWhile();
        std::vector<char> block(64 << 20);
        for (size_t i = 0; i < block.size(); i += 4096) block[i] = 1;
        const int64_t grown = readingAfterAWhile();
        // The upper check matters because the largest int64 would also satisfy the growth test.
        // The child reports through its exit code, since a failed expectation in it would not
        // reach the parent's results.
        const bool own = grown >= before + 60 && grown != std::numeric_limits<int64_t>::max();
        ::_exit(block[4096] == 1 && own ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit code, so this must hold before WEXITSTATUS means
    // anything.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Without this wait the parent could answer with its earlier reading and pass even if the
    // child's growth had leaked into its figure.
    std::this_thread::sleep_for(kPastAReading);
    EXPECT_LT(RVSResidentMemoryMB(), first + 60) << "the parent still reads its own";
}

TEST(MethodTrace, ResidentMemoryGivenTheTimeServesFiftyMillisecondsFromIt) {
    std::this_thread::sleep_for(kPastAReading);  // an earlier test's reading no longer serves
    // Passing the time in lets the test pick the age of the reading exactly, without sleeping up
    // to the boundary.
    const int64_t now = platform::Clock::current().nowMs();
    const int64_t first = RVSResidentMemoryMB(now);
    ASSERT_GT(first, 0);
    std::vector<char> block(64 << 20);
    for (size_t i = 0; i < block.size(); i += 4096) block[i] = 1;
    // The block is already resident, so a low figure here can only be the kept reading. At an age
    // of 49 ms it still serves; at 50 ms it is replaced.
    EXPECT_LT(RVSResidentMemoryMB(now + 49), first + 60) << "the same 50 ms keep their reading";
    EXPECT_GE(RVSResidentMemoryMB(now + 50), first + 60);
    EXPECT_EQ(block[4096], 1);
}

TEST(MethodTrace, ResidentMemoryGivenAStoppedClocksTimeStillFollowsRealTime) {
    std::this_thread::sleep_for(kPastAReading);  // an earlier test's reading no longer serves
    platform::ScopedManualClock clock;
    // The manual clock stands still, so both readings are given the same time and the first looks
    // 0 ms old at the second. The real 60 ms slept in between must make it stale all the same.
    const int64_t now = platform::Clock::current().nowMs();
    const int64_t first = RVSResidentMemoryMB(now);
    std::vector<char> block(64 << 20);
    for (size_t i = 0; i < block.size(); i += 4096) block[i] = 1;
    std::this_thread::sleep_for(kPastAReading);
    EXPECT_GE(RVSResidentMemoryMB(now), first + 60);
    EXPECT_EQ(block[4096], 1);
}

namespace methodtrace_test {

// The number after `label` in a small file of /proc, read with one read call, so that a
// thread counting its own reads knows what the count costs; -1 when absent.
int64_t procNumber(const std::string& path, std::string_view label) {
    // O_CLOEXEC keeps the descriptor from passing to a program started by another thread while the
    // file is open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char text[4096];
    // One byte stays free for the terminator that strstr and strtoll rely on. A label beyond the
    // first 4095 bytes counts as absent.
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return -1;
    text[n] = 0;
    const char* at = std::strstr(text, std::string(label).c_str());
    // strtoll skips the blanks or tab after the label, so "syscr: 42" gives 42.
    return at ? std::strtoll(at + label.size(), nullptr, 10) : -1;
}

// Read system calls of a thread of this process, as the kernel counts them.
int64_t readsOf(pid_t tid) { return procNumber("/proc/self/task/" + std::to_string(tid) + "/io", "syscr:"); }
// thread-self resolves to whichever thread opens it, so this must run on the thread being
// measured. The read it makes shows up in that thread's next count.
int64_t ownReads() { return procNumber("/proc/thread-self/io", "syscr:"); }
// How often the thread went to sleep: it moves once the thread has looked at what woke it.
int64_t sleepsOf(pid_t tid) {
    return procNumber("/proc/self/task/" + std::to_string(tid) + "/status", "voluntary_ctxt_switches:");
}

// Whether the thread sleeps, as the kernel says ("State:\tS (sleeping)").
bool sleeping(pid_t tid) {
    std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("State:", 0) == 0) return line.find("S (sleeping)") != std::string::npos;
    }
    // A thread that has ended has no status file; no line is read and it counts as not sleeping.
    return false;
}

// Returns 0 when no thread bears the name, which callers take as "not started yet". The kernel
// keeps at most 15 characters of a thread name, so a longer one would find nothing.
pid_t threadNamed(const std::string& name) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name) return static_cast<pid_t>(std::stol(entry.path().filename()));
    }
    return 0;
}

// Keeps one screen open for the life of the object, so traced calls on the test's thread have an
// assistant to belong to. The clock, though declared last, exists before the constructor body runs
// and outlasts the destructor body, so the push and the pop both happen under manual time.
struct TracedScreen {
    TracedScreen() {
        std::this_thread::sleep_for(kPastAReading);  // an earlier test's reading no longer serves
        // Manual clocks' monotonic time starts at 0: far past it, a sample another test left is stale.
        clock->advanceMs(1'000'000'000);
        startTracing();
        RVSUIAssistantStack()->push(_priv_RVSUILogCenter_assistant::initWithControllerName("screen"));
    }
    ~TracedScreen() { RVSUIAssistantStack()->pop(); }
    // The memory a traced call recorded at its start and at its end.
    std::pair<int64_t, int64_t> tracedMemory() {
        // Built once and reused, so the hundreds of calls a test makes do not put the key together
        // again.
        static const RVSTraceNames names =
            RVSMakeTraceNames(std::nullopt, RVSTraceCategory_Storage, "NSData", "writeToFile:atomically:");
        // The clock does not move between begin and end, so both ends of the call fall at the same
        // manual time.
        auto record = RVSTraceBegin(names, RVSCurrentControllerRecord(), clock->nowMs());
        RVSTraceEnd(record);
        EXPECT_TRUE(record);
        // The expectation above has already failed the test; returning zeros avoids reading
        // through a null record.
        if (!record) return {};
        return {record->traceItem->mem_1.load(), record->traceItem->mem_2.load()};
    }
    platform::ScopedManualClock clock;
};

}  // namespace methodtrace_test

// A screen's memory curve has a point per traced call: a 64 MiB growth between two calls
// a second apart shows in the second, although no thread of the agent woke between them.
TEST(MethodTrace, TracedCallsASecondApartRecordTheGrowthBetweenThem) {
    TracedScreen screen;
    const auto [first, firstEnd] = screen.tracedMemory();
    ASSERT_GT(first, 0);
    ASSERT_LT(first, std::numeric_limits<int64_t>::max());
    // Start and end lie at the same clock time, so one sample serves both.
    EXPECT_EQ(firstEnd, first);
    std::vector<char> block(64 << 20);
    for (size_t i = 0; i < block.size(); i += 4096) block[i] = 1;
    std::this_thread::sleep_for(kPastAReading);  // past RVSResidentMemoryMB's own reuse
    // Two ages have to run out: the real 50 ms slept above and the sample's limit on the manual
    // clock, passed here by 1 ms. If either still held, the second call could record the figure
    // from before the growth.
    screen.clock->advanceMs(kRVSTraceReadingsMaxAgeMs + 1);
    const auto [second, secondEnd] = screen.tracedMemory();
    EXPECT_GE(second, first + 60);
    EXPECT_GE(secondEnd, first + 60);
    EXPECT_EQ(block[4096], 1);
}

// While calls are traced a thread of the agent refreshes their sample, so the calls
// themselves make no read; once they stop, nothing wakes it however far the clock moves,
// and the first call after the quiet spell reads a sample of its own.
TEST(MethodTrace, TheReadingsThreadReadsWhenCallsAskAndSleepsOnceTheyStop) {
    TracedScreen screen;
    screen.tracedMemory();  // finds no young sample
    // What counting its own reads costs the test's thread.
    const int64_t counted = ownReads();
    // The second count includes the read made by the first, so the difference is what one
    // measurement adds by itself. Later differences are compared with it rather than with zero.
    const int64_t countCost = ownReads() - counted;
    // Stays 0 until the thread is found by name, which happens inside the first wait below, since
    // it may start only when calls ask for it.
    pid_t refresher = 0;
    for (int second = 0; second < 3; ++second) {
        SCOPED_TRACE(second);
        // In the first round the thread is still unknown, so a single read of its own is enough;
        // later rounds need one more than it had before the calls.
        const int64_t refresherReads = refresher ? readsOf(refresher) : 0;
        // Nearly due, not yet too old: the calls keep the sample, and the refresher reads the next.
        screen.clock->advanceMs(kRVSTraceReadingsMaxAgeMs - 1);
        const int64_t before = ownReads();
        for (int call = 0; call < 100; ++call) screen.tracedMemory();
        // A hundred calls record memory at both start and end, yet the thread's reads may grow
        // only by the cost of counting them.
        EXPECT_EQ(ownReads() - before, countCost) << "traced calls read /proc";
        ASSERT_TRUE(waitFor([&] {
            if (!refresher) refresher = threadNamed(kRVSTraceReadingsThreadName);
            return refresher && readsOf(refresher) > refresherReads;
        }));
        // Asleep again, so the next calls' asking is what wakes it: between its read and
        // its sleep it neither sleeps nor reads.
        ASSERT_TRUE(waitFor([&] { return sleeping(refresher); }));
    }
    // Taken while the thread is known to sleep, so a later change in either count means that
    // something woke it.
    const int64_t sleeps = sleepsOf(refresher);
    const int64_t reads = readsOf(refresher);
    for (int second = 0; second < 10; ++second) {
        // Each step alone stays within the sample's limit, but ten of them make it far too old.
        // The real pause gives a wrongly woken thread time to run and be counted.
        screen.clock->advanceMs(kRVSTraceReadingsMaxAgeMs - 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    const int64_t before = ownReads();
    screen.tracedMemory();
    EXPECT_GT(ownReads() - before, countCost) << "the call after the quiet spell read no sample of its own";
    // The last call took its own sample and so had nothing to ask for; this wait lets a mistaken
    // wake-up show in the counts.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(sleepsOf(refresher), sleeps) << "the refresher woke with no call asking";
    EXPECT_EQ(readsOf(refresher), reads);
}

TEST(MethodTrace, RenderMovesTheThreadOutOfOtherDataOnce) {
    auto item = closedItem(1000, 1250);
    // Before rendering, the id still comes from the other data, where closedItem put it.
    EXPECT_EQ(item->threadId(), 7);
    auto first = item->renderByAbsoluteTime(1000);
    ASSERT_TRUE(first);
    // The start is given relative to the time passed in, 1000 - 1000 = 0, and followed by the
    // duration, 1250 - 1000 = 250. The thread pair holds the id as a number, and the last array is
    // for nested calls.
    EXPECT_EQ(*first, (PlistArray{0, 250, "Cls#method", PlistArray{7, "Worker thread #7"}, platform::PlistDictionary{},
                                  PlistArray{}}));
    // Rendering took the id out of the other data, so threadId() now falls back to 1, the main
    // thread's. Code that needs the real id must ask before the first render.
    EXPECT_EQ(item->threadId(), 1);
    EXPECT_EQ(item->otherData().count("threadId"), 0u);
    auto second = item->renderByAbsoluteTime(1000);
    // The pair survives the move, so a repeated render still names the right thread.
    EXPECT_EQ((*second)[3], (*first)[3]);
    item->isClosed = false;
    EXPECT_FALSE(item->renderByAbsoluteTime(1000));
}

TEST(MethodTrace, RenderedURLIsMaskedThenCut) {
    const std::string base = "https://api.example.com/p?";
    // The base has 26 characters, so 998 more make exactly 1024, the longest URL that is kept
    // whole. One more character is cut off.
    const std::string exact = base + std::string(1024 - base.size(), 'a');
    EXPECT_EQ(renderedURL(exact), exact);
    EXPECT_EQ(renderedURL(exact + "b"), exact);
    // The secret straddles the cut: masked first, so no piece of it survives.
    const std::string padding(1024 - base.size() - 8, 'a');
    const std::string secret = base + padding + "&token=S3CRETVALUE&x=1";
    const std::string shown = renderedURL(secret);
    EXPECT_EQ(shown.find("S3C"), std::string::npos);
    // Base and padding make 1016 characters and "&token=" brings them to 1023, so one character of
    // the value fits. Masking first makes it an asterisk; cutting first would leave the secret's
    // first letter.
    EXPECT_EQ(shown, (base + padding + "&token=***&x=1").substr(0, 1024));
    // A short URL is masked too, and a parameter directly after the question mark counts like one
    // after an ampersand.
    EXPECT_EQ(renderedURL(base + "authkey=K9K9K9K9"), base + "authkey=***");
}

TEST(MethodTrace, NothingIsTracedWithoutACallerThatMayBeTraced) {
    QVMO_RUN_ALONE_IN_PROCESS();  // its first check needs tracing not yet started
    platform::ScopedManualClock clock;
    auto begin = [&] {
        return RVSTraceBegin(std::nullopt, RVSTraceCategory_Json, "C", "m", RVSCurrentControllerRecord(), clock->nowMs());
    };
    // The controller is set first, so the missing tracing state is the one thing that can refuse
    // this call.
    RVSSetCurrentControllerRecord(controller());
    EXPECT_FALSE(begin()) << "before the tracing state exists";
    RVSStartUITracing();
    RVSSetCurrentControllerRecord(nullptr);
    EXPECT_FALSE(begin()) << "no controller record";
    // Each condition is put back before the next is tried, so a refusal has a single cause.
    RVSSetCurrentControllerRecord(controller());

    RVSAgentState::setInBackground(true);
    EXPECT_FALSE(begin()) << "background";
    RVSAgentState::setInBackground(false);

    _priv_RVSConfig::sharedConfig().setSdk_enabled(false);
    EXPECT_FALSE(begin()) << "agent off";
    _priv_RVSConfig::sharedConfig().setSdk_enabled(true);

    // Starts as a non-null record, so a null afterwards proves that begin ran on the thread and
    // refused.
    RVSTraceRecord onAgentThread = std::make_shared<_priv_RVSFinishArgumentsHelper>();
    std::thread agent([&] {
        NSThread::currentThread()->setName("rvs_upload");
        onAgentThread = begin();
    });
    agent.join();
    EXPECT_FALSE(onAgentThread) << "rvs_ thread";

    RVSTraceRecord onAgentQueue = std::make_shared<_priv_RVSFinishArgumentsHelper>();
    // The thread itself gets no rvs_ name here, so the refusal must come from the name of the
    // queue whose block is running.
    std::thread pool([&] { dispatch_sync(dispatch_queue_create("rvs_serial_queue"), [&] { onAgentQueue = begin(); }); });
    pool.join();
    EXPECT_FALSE(onAgentQueue) << "block of an rvs_ queue";

    // Starts null, the other way round from the two above, because here begin has to succeed.
    RVSTraceRecord onAppQueue;
    std::thread app([&] { dispatch_sync(dispatch_queue_create("app.queue"), [&] { onAppQueue = begin(); }); });
    app.join();
    EXPECT_TRUE(onAppQueue) << "the app's own queue is traced";
    RVSTraceEnd(nullptr);  // nothing to end
}

TEST(MethodTrace, AThreadRenamedBetweenOrDuringCallsIsJudgedByItsNewName) {
    platform::ScopedManualClock clock;
    RVSStartUITracing();
    RVSSetCurrentControllerRecord(controller());
    auto begin = [&] {
        return RVSTraceBegin(std::nullopt, RVSTraceCategory_Json, "C", "m", RVSCurrentControllerRecord(), clock->nowMs());
    };
    RVSTraceRecord first, renamedDuring, afterAgentName, afterAppName;
    std::string firstName, laterName;
    std::thread worker([&] {
        NSThread::currentThread()->setName("loader");
        first = begin();
        RVSTraceEnd(first);
        firstName = first->traceItem->otherData()["threadName"].toString();
        // The name is judged at both ends: begun as "loader" and ended as "rvs_late", this call
        // stays open.
        renamedDuring = begin();
        NSThread::currentThread()->setName("rvs_late");
        RVSTraceEnd(renamedDuring);
        afterAgentName = begin();
        NSThread::currentThread()->setName("parser");
        // A refusal does not stick to the thread; the next call under an app name is traced and
        // records that name.
        afterAppName = begin();
        RVSTraceEnd(afterAppName);
        laterName = afterAppName->traceItem->otherData()["threadName"].toString();
    });
    worker.join();
    // afterAgentName is left out because it is expected to be null.
    ASSERT_TRUE(first && renamedDuring && afterAppName);
    EXPECT_TRUE(first->traceItem->isClosed);
    EXPECT_EQ(firstName, "loader");
    EXPECT_FALSE(renamedDuring->traceItem->isClosed) << "an end on a thread now named rvs_ closes nothing";
    EXPECT_FALSE(afterAgentName) << "the rvs_ name counts from the next call on";
    EXPECT_EQ(laterName, "parser");
}

TEST(MethodTrace, ACallEndedUntracedLeavesNothingOpenForTheThreadsLaterCalls) {
    platform::ScopedManualClock clock;
    startTracing();
    // Three ways in which a call may lose its permission while it runs, tried with a shared record
    // and with one in the caller's frame: six runs in all.
    struct Switch {
        const char* name;
        std::function<void(bool)> set;  // true: the call may no longer be traced
    } switches[] = {
        {"agent off", [](bool off) { _priv_RVSConfig::sharedConfig().setSdk_enabled(!off); }},
        {"background", [](bool off) { RVSAgentState::setInBackground(off); }},
        {"rvs_ thread", [](bool off) { NSThread::currentThread()->setName(off ? "rvs_late" : "worker"); }},
    };
    const RVSTraceNames names = RVSMakeTraceNames(std::nullopt, RVSTraceCategory_Json, "Untraced", "call");
    for (const auto& each : switches) {
        for (const bool inFrame : {false, true}) {
            SCOPED_TRACE(std::string(each.name) + (inFrame ? ", in frame" : ""));
            std::string threadId;
            RVSTraceRecord untraced;
            // A new thread per run gives each its own tree, so what one run leaves behind cannot
            // hide in another's.
            std::thread worker([&] {
                threadId = RVSThreadIdString(*NSThread::currentThread());
                if (inFrame) {
                    // This record is a local of the worker, so its end must be called before the
                    // scope closes; nothing of it can be looked at after the join.
                    _priv_RVSFinishArgumentsHelper frame;
                    ASSERT_TRUE(RVSTraceBeginInFrame(frame, names, clock->nowMs()));
                    // The switch flips between begin and end, so the call starts traced and
                    // finishes untraced.
                    each.set(true);
                    RVSTraceEndInFrame(frame);
                } else {
                    untraced = tracedCall(*clock, "Untraced", "call", 0, RVSTraceCategory_Json,
                                          [&] { each.set(true); });
                }
                // Permission returns before the later call, which must be traced normally; this
                // also resets the process-wide flags for the next run.
                each.set(false);
                tracedCall(*clock, "Later", "call", 3);
            });
            worker.join();
            auto tree = RVSOtherWorkTraceList()->treeOfThread(threadId);
            ASSERT_TRUE(tree);
            EXPECT_TRUE(tree->isClosed());
            // The untraced call took 0 ms and the later one 3, so the current time less 3 is where
            // the later call began.
            const PlistArray rendered = tree->renderWithStartTime(clock->nowMs() - 3);
            ASSERT_EQ(rendered.size(), 1u) << "the later call renders, the untraced one does not";
            ASSERT_TRUE(rendered[0].arrayValue());
            EXPECT_EQ((*rendered[0].arrayValue())[2], PlistValue("Later#call"));
            if (untraced) {
                EXPECT_FALSE(untraced->traceItem->isClosed);
            }
        }
    }

    // On the main thread the call opened an after-loading window, which is not left open either.
    auto record = tracedCall(*clock, "Untraced", "call", 400, RVSTraceCategory_Json,
                             [] { _priv_RVSConfig::sharedConfig().setSdk_enabled(false); });
    // Switched back on before the checks, since a failing ASSERT returns at once and would leave
    // the agent off for later tests.
    _priv_RVSConfig::sharedConfig().setSdk_enabled(true);
    // The flag shows that the call did open a window of its own; the empty stack then shows that
    // its untraced end still removed it.
    ASSERT_TRUE(record && record->isOtherStage);
    EXPECT_TRUE(RVSUIAssistantStack()->isEmpty());
}

TEST(MethodTrace, AThreadMadeTheMainThreadIsTracedAsTheMainThreadFromItsNextCall) {
    platform::ScopedManualClock clock;
    startTracing();
    RVSTraceRecord before, after;
    std::thread worker([&] {
        before = tracedCall(*clock, "Before", "call", 1);
        platform::adoptMainThread();
        after = tracedCall(*clock, "After", "call", 1);
    });
    worker.join();
    // Gives the main-thread role back to the test's thread. It comes before the checks because a
    // failing ASSERT would skip it and leave the role with a thread that has ended.
    platform::adoptMainThread();
    ASSERT_TRUE(before && after);
    // A null object means the call was filed under no assistant.
    EXPECT_FALSE(before->object) << "a worker's call goes to the other-work list";
    EXPECT_EQ(after->threadId, kRVSMainThreadId);
    ASSERT_TRUE(after->object);
    EXPECT_TRUE(after->isOtherStage);
}

TEST(MethodTrace, MainThreadWorkBetweenPhasesOpensAnAfterLoadingWindow) {
    platform::ScopedManualClock clock;
    startTracing();
    RVSSetCurrentControllerRecord(controller("HomeViewController", 0x2000));
    auto& buffer = _priv_RVSVEXA_VCSBuffer::sharedObj();

    // Nested calls share the one assistant the outer call opened; 300 ms in all (the
    // default threshold) is not buffered, 301 ms is.
    RVSTraceRecord inner;
    // The inner call's 100 ms run within the outer one on top of its own 200, so the window lasts
    // 300 ms.
    auto outer = tracedCall(*clock, "Outer", "work", 200, RVSTraceCategory_Json,
                            [&] { inner = tracedCall(*clock, "Inner", "work", 100); });
    ASSERT_TRUE(outer && inner);
    EXPECT_TRUE(outer->isOtherStage);
    EXPECT_FALSE(inner->isOtherStage);
    EXPECT_EQ(inner->object, outer->object);
    EXPECT_EQ(outer->object->controllerName, "MobileView/Controller/HomeViewController#AfterLoading");
    // The window carries the controller's address negated, here 0x2000 as -0x2000, and isOther
    // marks it besides.
    EXPECT_EQ(outer->object->VC_Address, -0x2000);
    EXPECT_TRUE(outer->object->isOther);
    EXPECT_EQ(outer->traceItem->subList(), std::vector{inner->traceItem});
    EXPECT_TRUE(RVSUIAssistantStack()->isEmpty());

    auto admitted = tracedCall(*clock, "Longer", "work", 301);
    // The test does not count on the window being in the buffer as soon as the call returns, so it
    // waits for it.
    ASSERT_TRUE(waitFor([&] { return !buffer.buff().empty(); }));
    auto windows = buffer.buff();
    // Exactly one window also proves that the earlier one of 300 ms was not admitted, as it had
    // the same wait to appear in.
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0], admitted->object);
    EXPECT_EQ(windows[0]->finishTime - windows[0]->startTime, 301);
    // The aggregates a kept window uploads span it from its own start.
    ASSERT_TRUE(windows[0]->UIDataInfo);
    EXPECT_EQ(windows[0]->UIDataInfo->time_start, windows[0]->startTime.load());
}

TEST(MethodTrace, WorkerThreadCallsGoToTheOtherWorkList) {
    platform::ScopedManualClock clock;
    startTracing();
    RVSTraceRecord record;
    std::thread worker([&] { record = tracedCall(*clock, "Decoder", "decode", 20); });
    worker.join();
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->object);
    auto tree = RVSOtherWorkTraceList()->treeOfThread(record->threadId);
    ASSERT_TRUE(tree);
    // A call with no traced caller around it hangs directly under the root of its thread's tree.
    EXPECT_EQ(tree->root->subList(), std::vector{record->traceItem});
    EXPECT_EQ(record->traceItem->otherData().at("threadName"), PlistValue("Worker thread #" + record->threadId));
}

TEST(MethodTrace, CallEndedAfterItsWindowClosedStaysOpen) {
    platform::ScopedManualClock clock;
    startTracing();
    auto screen = _priv_RVSUILogCenter_assistant::initWithControllerName("screen");
    RVSUIAssistantStack()->push(screen);
    auto record = RVSTraceBegin(std::nullopt, 5, "C", "m", RVSCurrentControllerRecord(), clock->nowMs());
    // Closes the window while its call is still running, so the end below comes too late to count.
    screen->isClosed = true;
    clock->advanceMs(5);
    RVSTraceEnd(record);
    EXPECT_FALSE(record->traceItem->isClosed);
    // The item is still the tree's peer, so the late end changed neither the item nor the tree's
    // place.
    EXPECT_EQ(screen->traceInfo->treeOfThread("1")->peer(), record->traceItem);
}

TEST(MethodTrace, BackgroundEmptiesTheOpenAssistants) {
    RVSControllerAssistantDictionary().setObject(_priv_RVSUILogCenter_assistant::initWithControllerName("a"), "1#appear");
    RVSApplicationDidEnterBackground();
    EXPECT_EQ(RVSControllerAssistantDictionary().count(), 0u);
    RVSAgentState::setInBackground(false);  // later tests trace in the foreground
}

TEST(MethodTrace, RealClassSeesThroughAClassThatHidesItself) {
    auto plain = std::make_shared<NSObject>();
    EXPECT_EQ(RVSRealClassOfObject(plain), NSObject::staticClass());
    EXPECT_EQ(RVSRealClassOfObject(nullptr), nullptr);
    // A run-time subclass that answers -class with its superclass, as observers' classes do.
    static int made = 0;  // a name of its own each time the test runs in this process
    const std::string name = "RVSTraceTestHiddenClass" + std::to_string(++made);
    Class hidden = objc_allocateClassPair(NSObject::staticClass(), name.c_str(), 0);
    ASSERT_TRUE(hidden);
    // The type string "#@:" says that the method returns a class and takes the object and the
    // selector.
    ASSERT_TRUE(class_addMethod(hidden, sel_registerName("class"),
                                imp_implementationWithBlock([](NSObject*) { return NSObject::staticClass(); }), "#@:"));
    // The pair must be registered before an object may be given the class.
    objc_registerClassPair(hidden);
    auto observed = std::make_shared<NSObject>();
    object_setClass(observed.get(), hidden);
    // Makes sure the disguise works: if klass() already gave the hidden class, the check below
    // would prove nothing.
    ASSERT_EQ(observed->klass(), NSObject::staticClass());
    EXPECT_EQ(RVSRealClassOfObject(observed), hidden);
}
